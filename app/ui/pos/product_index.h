#pragma once

// One branch's product list as the till searches it, indexed once per list: by id for the saved
// cart, quotes and refreshes, by barcode for the scanner, and with each product's search text
// already lower-cased for the keystroke filter. The till keeps one per list it receives, so a
// scan or a cart change never walks or copies 100,000 products.
//
//   auto index = std::make_shared<const ProductIndex>(products);
//   if (const Product* p = index->byBarcode("6281034120015")) cart.add(*p);
//   filterProducts(*index, std::nullopt, "milk");  // positions in the list, in its order

#include "data/sales_models.h"
#include "dm/reactive/reactive.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dm {

struct BranchKey;

class ProductIndex {
public:
  explicit ProductIndex(std::vector<Product> products = {});

  const std::vector<Product>& products() const { return products_; }
  int size() const { return int(products_.size()); }
  bool empty() const { return products_.empty(); }
  const Product& at(int i) const { return products_[size_t(i)]; }

  // The first product with that id, or null.
  const Product* byId(const QString& id) const;
  // The first product, in list order, whose barcode is exactly the code, or null.
  const Product* byBarcode(const QString& code) const;
  // The lower-cased name and English name and the barcode as stored, one per line: what the
  // filter looks through.
  QStringView searchText(int i) const {
    return QStringView(all_).mid(starts_[size_t(i)], starts_[size_t(i) + 1] - starts_[size_t(i)] - 1);
  }
  // Every product whose search text contains `query` (already trimmed and lower-cased), in
  // list order: one pass over the texts of all products kept end to end.
  std::vector<int> search(const QString& query) const;

private:
  std::vector<Product> products_;
  QHash<QString, int> ids_, barcodes_;
  QString all_;                    // the search texts, each closed by a NUL that no query holds
  std::vector<qsizetype> starts_;  // where each product's text begins; one past the last at the end
};

// The till's filter: positions of the products in the chosen category (none: all) whose name,
// English name or barcode contains the trimmed, lower-cased text; in list order.
std::vector<int> filterProducts(const ProductIndex& index, const std::optional<QString>& category, const QString& text);

// The filter of the grid, kept between keystrokes: a query that only adds characters to the
// previous one looks through the previous matches alone.
class ProductFilter {
public:
  const std::vector<int>& apply(const std::shared_ptr<const ProductIndex>& index,
                                const std::optional<QString>& category, const QString& text);

private:
  std::shared_ptr<const ProductIndex> index_;
  std::optional<QString> category_;
  QString query_;
  bool valid_ = false;
  std::vector<int> result_;
};

// The branch's products as one index, built again whenever the branch's list arrives anew.
extern const reactive::FutureProviderFamily<std::shared_ptr<const ProductIndex>, BranchKey> productIndexProvider;

}  // namespace dm
