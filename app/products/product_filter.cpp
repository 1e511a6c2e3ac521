#include "products/product_filter.h"

#include <algorithm>

namespace dm {

QString searchText(const QString& typed) { return typed.trimmed().toLower(); }

CatalogueIndex::CatalogueIndex(const std::vector<ProductRecord>& records) {
  names_.reserve(records.size());
  namesEn_.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ProductRecord& r = records[i];
    names_.push_back(r.name.toLower());
    namesEn_.push_back(r.nameEn ? r.nameEn->toLower() : QString());
    if (r.modelId) variants_[*r.modelId].push_back(int(i));
  }
}

const std::vector<int>& CatalogueIndex::variantsOf(const QString& modelId) const {
  static const std::vector<int> none;
  const auto it = variants_.find(modelId);
  return it == variants_.end() ? none : *it;
}

bool productMatches(const ProductRecord& r, const QString& nameLower, const QString& nameEnLower,
                    const CatalogueView& view) {
  if (view.category && r.categoryId != view.category) return false;
  if (view.stock == QLatin1String("inactive") && r.isActive) return false;
  if (view.stock == QLatin1String("low") && (r.isService || r.stockIn(view.stockBranch) > kLowStock)) return false;
  if (view.query.isEmpty()) return true;
  // A plain substring test: no digit folding, and the barcode as stored (not lower-cased).
  return nameLower.contains(view.query) || nameEnLower.contains(view.query) ||
         (r.barcode && r.barcode->contains(view.query));
}

CatalogueRows catalogueRows(const std::vector<ProductRecord>& records, const CatalogueIndex& index,
                            const QSet<QString>& models, const CatalogueView& view) {
  CatalogueRows out;
  QSet<QString> placed;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ProductRecord& r = records[i];
    if (!productMatches(r, index.nameLower(int(i)), index.nameEnLower(int(i)), view)) continue;
    ++out.passing;
    if (r.modelId && models.contains(*r.modelId)) {
      if (placed.contains(*r.modelId)) continue;
      placed.insert(*r.modelId);
      out.rows.push_back({int(i), r.modelId});
    } else {
      out.rows.push_back({int(i), std::nullopt});
    }
  }
  return out;
}

bool isStarterItem(const ProductRecord& r) { return r.isStarter && !r.isActive; }

std::vector<int> starterItems(const std::vector<ProductRecord>& records) {
  std::vector<int> out;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (isStarterItem(records[i])) out.push_back(int(i));
  return out;
}

PriceRange priceRange(const std::vector<ProductRecord>& records, const std::vector<int>& variants) {
  PriceRange range;
  bool first = true;
  for (const int i : variants) {
    const double p = records[std::size_t(i)].price;
    range.low = first ? p : std::min(range.low, p);
    range.high = first ? p : std::max(range.high, p);
    first = false;
  }
  return range;
}

StockTone stockTone(const ProductRecord& record, double quantity) {
  if (record.isService) return StockTone::Service;
  if (quantity > kLowStock) return StockTone::Good;
  if (quantity > 0) return StockTone::Low;
  return StockTone::Out;
}

}  // namespace dm
