/*
 * Filters the starter items by search text and pairs typed prices with item ids, both by position
 * in the item list.
 */
#include "products/starter_rules.h"

#include "core/format.h"

namespace dm {

std::vector<int> visibleStarterItems(const std::vector<ProductRecord>& items, const QString& search) {
  const QString q = search.trimmed().toLower();
  std::vector<int> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ProductRecord& p = items[i];
    if (q.isEmpty() || p.name.toLower().contains(q) || p.nameEn.value_or(QString()).toLower().contains(q))
      out.push_back(int(i));
  }
  return out;
}

std::vector<std::pair<QString, double>> enteredPrices(const std::vector<ProductRecord>& items, const QStringList& typed) {
  std::vector<std::pair<QString, double>> out;
  // typed[i] belongs to items[i] of the full list, not of a filtered one; entries beyond the
  // shorter list are ignored.
  for (std::size_t i = 0; i < items.size() && int(i) < typed.size(); ++i) {
    const auto v = parseAmount(typed[int(i)]);
    if (v && *v > 0) out.emplace_back(items[i].id, *v);
  }
  return out;
}

}  // namespace dm
