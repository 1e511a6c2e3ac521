#pragma once

// What the products page shows, without a window: which records pass the search and filters,
// how the variants of a model gather into one model row, which records are starter items, and
// a model's price range. Names are lower-cased once per load (CatalogueIndex), so that typing in
// the search field over 100,000 products stays quick.
//
//   const CatalogueIndex index(records);
//   const CatalogueRows rows = catalogueRows(records, index, modelIds, view);
//   // rows.rows[i].modelId ? a model row : a product row of records[rows.rows[i].record]

#include "data/management_models.h"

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

class CatalogueIndex {
public:
  explicit CatalogueIndex(const std::vector<ProductRecord>& records);
  const QString& nameLower(int i) const { return names_[std::size_t(i)]; }
  const QString& nameEnLower(int i) const { return namesEn_[std::size_t(i)]; }
  // Every record of a model, passing the filter or not, in list order.
  const std::vector<int>& variantsOf(const QString& modelId) const;

private:
  std::vector<QString> names_, namesEn_;
  QHash<QString, std::vector<int>> variants_;
};

// A product with at most this quantity counts as low.
inline constexpr double kLowStock = 10;

bool productMatches(const ProductRecord& record, const QString& nameLower, const QString& nameEnLower,
                    const CatalogueView& view);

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
CatalogueRows catalogueRows(const std::vector<ProductRecord>& records, const CatalogueIndex& index,
                            const QSet<QString>& models, const CatalogueView& view);

// Inactive items the server made for the store's activity, still to be priced.
bool isStarterItem(const ProductRecord& record);
std::vector<int> starterItems(const std::vector<ProductRecord>& records);

struct PriceRange {
  double low = 0, high = 0;
  bool single() const { return low == high; }
};
PriceRange priceRange(const std::vector<ProductRecord>& records, const std::vector<int>& variants);

// How a product row colours its quantity.
enum class StockTone { Service, Good, Low, Out };
StockTone stockTone(const ProductRecord& record, double quantity);

}  // namespace dm
