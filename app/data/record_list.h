#pragma once

// The products page's records (every product of the store with its stock in each branch and its
// cost) as one shared list (see RowList): searched by name, English name and barcode, the
// variants of a model found at once.

#include "data/management_models.h"
#include "data/row_list.h"

namespace dm {

struct RecordRows {
  static const QString& id(const ProductRecord& r) { return r.id; }
  static QString code(const ProductRecord& r) { return r.barcode.value_or(QString()); }
  static QString group(const ProductRecord& r) { return r.modelId.value_or(QString()); }
  static void searchText(QString& out, const ProductRecord& r);
  // What the list's rows and filters read.
  static bool sameLayout(const ProductRecord& a, const ProductRecord& b);
  static bool same(const ProductRecord& a, const ProductRecord& b);
};

class ProductRecordList : public RowList<ProductRecord, RecordRows> {
public:
  using RowList::RowList;
  ProductRecordList(RowList list) : RowList(std::move(list)) {}
};

}  // namespace dm
