/*
 * Filters product records into the rows of a list and classifies prices and stock for display.
 * catalogueRows lets the record list search first, then applies productPasses to the hits and
 * folds variants into model rows. Rows refer to records by index, so they hold only for the list
 * they were made from.
 */
#include "products/product_filter.h"

#include <algorithm>

namespace dm {

QString searchText(const QString& typed) { return typed.trimmed().toLower(); }

bool productPasses(const ProductRecord& r, const CatalogueView& view) {
  if (view.category && r.categoryId != view.category) return false;
  if (view.stock == QLatin1String("inactive") && r.isActive) return false;
  // Exactly 10 still counts as low, and a service never does.
  if (view.stock == QLatin1String("low") && (r.isService || r.stockIn(view.stockBranch) > kLowStock)) return false;
  return true;
}

CatalogueRows catalogueRows(const ProductRecordList& records, const QSet<QString>& models, const CatalogueView& view) {
  CatalogueRows out;
  QSet<QString> placed;
  // A plain substring test over the names lower-cased and the barcode as stored: one pass over the
  // texts finds the records that hold the query, the other filters look at those alone.
  const std::vector<int> found = records.search(view.query);
  out.rows.reserve(found.size());
  // With no category and stock "all" productPasses could reject nothing, so it is skipped for each
  // record.
  const bool everyRecord = !view.category && view.stock == QLatin1String("all");
  for (const int i : found) {
    const ProductRecord& r = records.at(i);
    if (!everyRecord && !productPasses(r, view)) continue;
    // Counted before the folding: three passing variants of one model add 3 here but a single row.
    ++out.passing;
    if (r.modelId && models.contains(*r.modelId)) {
      if (placed.contains(*r.modelId)) continue;
      placed.insert(*r.modelId);
      out.rows.push_back({i, r.modelId});
    } else {
      out.rows.push_back({i, std::nullopt});
    }
  }
  return out;
}

bool isStarterItem(const ProductRecord& r) { return r.isStarter && !r.isActive; }

std::vector<int> starterItems(const ProductRecordList& records) {
  std::vector<int> out;
  for (int i = 0; i < records.size(); ++i)
    if (isStarterItem(records.at(i))) out.push_back(i);
  return out;
}

// An empty list of variants gives 0 to 0.
PriceRange priceRange(const ProductRecordList& records, const std::vector<int>& variants) {
  PriceRange range;
  bool first = true;
  for (const int i : variants) {
    const double p = records.at(i).price;
    range.low = first ? p : std::min(range.low, p);
    range.high = first ? p : std::max(range.high, p);
    first = false;
  }
  return range;
}

// 10.5 is Good, 10 is Low, and 0 or a negative quantity is Out.
StockTone stockTone(const ProductRecord& record, double quantity) {
  if (record.isService) return StockTone::Service;
  if (quantity > kLowStock) return StockTone::Good;
  if (quantity > 0) return StockTone::Low;
  return StockTone::Out;
}

}  // namespace dm
