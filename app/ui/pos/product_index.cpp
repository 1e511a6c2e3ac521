#include "ui/pos/product_index.h"

#include "data/sales_api.h"

namespace dm {

namespace {

QString queryOf(const QString& text) { return text.trimmed().toLower(); }

bool passes(const ProductIndex& index, int i, const std::optional<QString>& category, const QString& query) {
  if (category && index.at(i).categoryId != category) return false;
  return query.isEmpty() || index.searchText(i).contains(query);
}

}  // namespace

ProductIndex::ProductIndex(std::vector<Product> products) : products_(std::move(products)) {
  const int n = int(products_.size());
  ids_.reserve(n);
  barcodes_.reserve(n);
  search_.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    const Product& p = products_[size_t(i)];
    if (!ids_.contains(p.id)) ids_.insert(p.id, i);
    if (p.barcode && !p.barcode->isEmpty() && !barcodes_.contains(*p.barcode)) barcodes_.insert(*p.barcode, i);
    // A newline never reaches a query (it is trimmed away), so no match spans two fields.
    search_.push_back(p.name.toLower() + u'\n' + p.nameEn.value_or(QString()).toLower() + u'\n' +
                      p.barcode.value_or(QString()));
  }
}

const Product* ProductIndex::byId(const QString& id) const {
  const auto it = ids_.constFind(id);
  return it == ids_.constEnd() ? nullptr : &products_[size_t(*it)];
}

const Product* ProductIndex::byBarcode(const QString& code) const {
  const auto it = barcodes_.constFind(code);
  return it == barcodes_.constEnd() ? nullptr : &products_[size_t(*it)];
}

std::vector<int> filterProducts(const ProductIndex& index, const std::optional<QString>& category,
                                const QString& text) {
  const QString query = queryOf(text);
  std::vector<int> out;
  if (!category && query.isEmpty()) out.reserve(size_t(index.size()));
  for (int i = 0; i < index.size(); ++i)
    if (passes(index, i, category, query)) out.push_back(i);
  return out;
}

const std::vector<int>& ProductFilter::apply(const std::shared_ptr<const ProductIndex>& index,
                                             const std::optional<QString>& category, const QString& text) {
  const QString query = queryOf(text);
  if (valid_ && index == index_ && category == category_ && query == query_) return result_;
  if (index && valid_ && index == index_ && category == category_ && !query_.isEmpty() && query.startsWith(query_)) {
    // Every match of the longer query is among the matches of the shorter one.
    std::vector<int> narrowed;
    narrowed.reserve(result_.size());
    for (int i : result_)
      if (index->searchText(i).contains(query)) narrowed.push_back(i);
    result_ = std::move(narrowed);
  } else {
    result_ = index ? filterProducts(*index, category, query) : std::vector<int>();
  }
  index_ = index;
  category_ = category;
  query_ = query;
  valid_ = true;
  return result_;
}

const reactive::FutureProviderFamily<std::shared_ptr<const ProductIndex>, BranchKey> productIndexProvider(
    [](reactive::Ref& ref, const BranchKey& key) -> QCoro::Task<std::shared_ptr<const ProductIndex>> {
      std::vector<Product> products = co_await ref.watch(productsProvider(key).future());
      co_return std::make_shared<const ProductIndex>(std::move(products));
    },
    reactive::Lifetime::AutoDispose);

}  // namespace dm
