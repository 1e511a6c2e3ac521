/*
 * Turns products and the copy counts typed beside them into a total and a print list. Counts pair
 * with products by position, so both lists must keep the same order; entries past the shorter list
 * are ignored. labelTotal and labelItems read counts through the same helper and differ in the
 * cap.
 */
#include "products/label_rules.h"

#include <algorithm>
#include <cmath>

namespace dm {

namespace {
// " 12 " reads as 12; text, negative numbers and values too large for the type all give 0.
long long countOf(const QString& text) {
  bool ok = false;
  const long long n = text.trimmed().toLongLong(&ok);
  return ok && n > 0 ? n : 0;
}
}  // namespace

bool hasBarcode(const ProductRecord& p) { return p.barcode && !p.barcode->isEmpty(); }

int initialLabelCount(const ProductRecord& p, const std::optional<QString>& branch) {
  if (p.isService) return 1;
  // Stock of 2.5 starts with 3 labels. The 1e9 bound keeps the conversion to int in range.
  const double q = p.stockIn(branch);
  return q > 0 ? int(std::min(std::ceil(q), 1e9)) : 0;
}

long long labelTotal(const std::vector<ProductRecord>& products, const QStringList& counts) {
  long long total = 0;
  for (std::size_t i = 0; i < products.size() && int(i) < counts.size(); ++i)
    if (hasBarcode(products[i])) total += countOf(counts[int(i)]);
  return total;
}

std::vector<LabelItem> labelItems(const std::vector<ProductRecord>& products, const QStringList& counts,
                                  const std::optional<QString>& modelName) {
  std::vector<LabelItem> out;
  for (std::size_t i = 0; i < products.size() && int(i) < counts.size(); ++i) {
    const ProductRecord& p = products[i];
    const long long n = countOf(counts[int(i)]);
    if (!hasBarcode(p) || n <= 0) continue;
    LabelItem item;
    item.name = modelName ? *modelName : p.name;
    item.detail = modelName ? p.options.join(QStringLiteral(" · ")) : QString();
    item.barcode = *p.barcode;
    item.price = p.price;
    // The cap applies per product, not to the whole list.
    item.count = int(std::clamp<long long>(n, 1, kMaxLabelCopies));
    out.push_back(item);
  }
  return out;
}

QString labelCaption(const ProductRecord& p, bool forModel) {
  return forModel ? p.options.join(QStringLiteral(" · ")) : p.name;
}

}  // namespace dm
