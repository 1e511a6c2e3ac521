#include "data/record_list.h"

namespace dm {

void RecordRows::searchText(QString& out, const ProductRecord& r) {
  // A newline never reaches a query (it is trimmed away), so no match spans two fields; the
  // barcode is kept as stored.
  out += r.name.toLower();
  out += u'\n';
  out += r.nameEn.value_or(QString()).toLower();
  out += u'\n';
  out += r.barcode.value_or(QString());
}

bool RecordRows::sameLayout(const ProductRecord& a, const ProductRecord& b) {
  return a.id == b.id && a.name == b.name && a.nameEn == b.nameEn && a.barcode == b.barcode &&
         a.categoryId == b.categoryId && a.modelId == b.modelId && a.options == b.options && a.isActive == b.isActive &&
         a.isService == b.isService && a.isStarter == b.isStarter && a.stock == b.stock;
}

bool RecordRows::same(const ProductRecord& a, const ProductRecord& b) {
  return sameLayout(a, b) && a.price == b.price && a.vatRate == b.vatRate && a.color == b.color && a.cost == b.cost &&
         a.needsTaxReview == b.needsTaxReview && a.vatCategory == b.vatCategory &&
         a.vatExemptionCode == b.vatExemptionCode && a.vatExemptionNote == b.vatExemptionNote &&
         a.imagePath == b.imagePath && a.reorderLevel == b.reorderLevel;
}

}  // namespace dm
