#pragma once

// The till's look at a branch's product list (a ProductList, shared with the stock screens): the
// keystroke filter over it.
//
//   if (const Product* p = index->byBarcode("6281034120015")) cart.add(*p);
//   filterProducts(*index, std::nullopt, "milk");  // positions in the list, in its order

#include "data/product_list.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dm {

using ProductIndex = ProductList;

// The till's filter: positions of the products in the chosen category (none: all) whose name,
// English name or barcode contains the trimmed, lower-cased text; in list order.
std::vector<int> filterProducts(const ProductIndex& index, const std::optional<QString>& category, const QString& text);

// The filter of the grid, kept between keystrokes: a query that only adds characters to the
// previous one looks through the previous matches alone, and a list whose layout did not change
// (a sale's stock) keeps the matches it had.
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

}  // namespace dm
