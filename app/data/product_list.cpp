#include "data/product_list.h"

namespace dm {

void ProductRows::searchText(QString& out, const Product& p) {
  // A newline never reaches a query (it is trimmed away), so no match spans two fields.
  out += p.name.toLower();
  out += u'\n';
  out += p.nameEn.value_or(QString()).toLower();
  out += u'\n';
  out += p.barcode.value_or(QString());
}

bool ProductRows::sameLayout(const Product& a, const Product& b) {
  return a.id == b.id && a.name == b.name && a.nameEn == b.nameEn && a.barcode == b.barcode &&
         a.categoryId == b.categoryId && a.modelId == b.modelId && a.options == b.options &&
         a.isService == b.isService && a.imagePath == b.imagePath && a.color == b.color;
}

bool ProductRows::same(const Product& a, const Product& b) {
  return sameLayout(a, b) && a.price == b.price && a.quantity == b.quantity && a.vatRate == b.vatRate &&
         a.vatCategory == b.vatCategory && a.vatExemptionCode == b.vatExemptionCode &&
         a.vatExemptionNote == b.vatExemptionNote;
}

}  // namespace dm
