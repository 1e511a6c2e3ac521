#pragma once

// A branch's product list as the till and the stock screens hold it (see RowList): looked up by
// id and by barcode, searched by name, English name and barcode.
//
//   auto list = shareOffThread(ProductList(std::move(products)));
//   if (const Product* p = list->byBarcode("6281034120015")) cart.add(*p);

#include "data/row_list.h"
#include "data/sales_models.h"

namespace dm {

struct ProductRows {
  static const QString& id(const Product& p) { return p.id; }
  static QString code(const Product& p) { return p.barcode.value_or(QString()); }
  static QString group(const Product& p) { return p.modelId.value_or(QString()); }
  static void searchText(QString& out, const Product& p);
  static bool sameLayout(const Product& a, const Product& b);
  static bool same(const Product& a, const Product& b);
};

class ProductList : public RowList<Product, ProductRows> {
public:
  using RowList::RowList;
  ProductList(RowList list) : RowList(std::move(list)) {}
  // The first product, in list order, whose barcode is exactly the code, or null.
  const Product* byBarcode(const QString& code) const { return byCode(code); }
};

}  // namespace dm
