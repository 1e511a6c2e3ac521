#pragma once

// What the products page shows, without a window: which records pass the search and filters,
// how the variants of a model gather into one model row, which records are starter items, and
// a model's price range. The records' search texts are made once per list (ProductRecordList),
// so that typing in the search field over 100,000 products stays quick.
//
//   const CatalogueRows rows = catalogueRows(records, modelIds, view);
//   // rows.rows[i].modelId ? a model row : a product row of records.at(rows.rows[i].record)

#include "data/management_models.h"
#include "data/record_list.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace dm {

struct CatalogueView {
  QString query;                        // trimmed and lower-cased
  std::optional<QString> category;      // none: every category
  QString stock = QStringLiteral("all");  // "all", "low" or "inactive"
  std::optional<QString> stockBranch;   // none: the total over all branches
  bool operator==(const CatalogueView&) const = default;
};

// The search field's text as the filter compares it.
QString searchText(const QString& typed);

// A product with at most this quantity counts as low.
inline constexpr double kLowStock = 10;

// The view's filters but the search text.
bool productPasses(const ProductRecord& record, const CatalogueView& view);

// One line of the list: a product (record) or a model (modelId, placed where its first passing
// variant stands; record is that variant).
struct ListRow {
  int record = -1;
  std::optional<QString> modelId;
  bool operator==(const ListRow&) const = default;
};

struct CatalogueRows {
  std::vector<ListRow> rows;
  int passing = 0;  // records that pass, variants counted one by one
};

// `models` holds the ids of the models known now; a variant of an unknown model is a product row.
CatalogueRows catalogueRows(const ProductRecordList& records, const QSet<QString>& models, const CatalogueView& view);

// Inactive items the server made for the store's activity, still to be priced.
bool isStarterItem(const ProductRecord& record);
std::vector<int> starterItems(const ProductRecordList& records);

struct PriceRange {
  double low = 0, high = 0;
  bool single() const { return low == high; }
};
PriceRange priceRange(const ProductRecordList& records, const std::vector<int>& variants);

// How a product row colours its quantity.
enum class StockTone { Service, Good, Low, Out };
StockTone stockTone(const ProductRecord& record, double quantity);

}  // namespace dm
