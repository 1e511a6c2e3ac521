#include "ui/pos/product_index.h"

#include "data/sales_api.h"

#include <QStringMatcher>

#include <algorithm>

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

namespace dm {

namespace {

QString queryOf(const QString& text) { return text.trimmed().toLower(); }

}  // namespace

ProductIndex::ProductIndex(std::vector<Product> products) : products_(std::move(products)) {
  const int n = int(products_.size());
  ids_.reserve(n);
  barcodes_.reserve(n);
  starts_.reserve(size_t(n) + 1);
  all_.reserve(qsizetype(n) * 48);
  for (int i = 0; i < n; ++i) {
    const Product& p = products_[size_t(i)];
    if (!ids_.contains(p.id)) ids_.insert(p.id, i);
    if (p.barcode && !p.barcode->isEmpty() && !barcodes_.contains(*p.barcode)) barcodes_.insert(*p.barcode, i);
    // A newline never reaches a query (it is trimmed away), so no match spans two fields.
    starts_.push_back(all_.size());
    all_ += p.name.toLower();
    all_ += u'\n';
    all_ += p.nameEn.value_or(QString()).toLower();
    all_ += u'\n';
    all_ += p.barcode.value_or(QString());
    all_ += QChar(0);
  }
  starts_.push_back(all_.size());
}

std::vector<int> ProductIndex::search(const QString& query) const {
  std::vector<int> out;
  if (query.isEmpty()) {
    out.resize(products_.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = int(i);
    return out;
  }
  const QStringMatcher matcher(query);
  const QStringView all(all_);
  size_t product = 0;
  for (qsizetype from = 0;;) {
    const qsizetype at = matcher.indexIn(all, from);
    if (at < 0) break;
    // The product whose text holds the match (they come in order); the search goes on after it.
    while (starts_[product + 1] <= at) ++product;
    out.push_back(int(product));
    from = starts_[++product];
  }
  return out;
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
  std::vector<int> out = index.search(queryOf(text));
  if (category) std::erase_if(out, [&](int i) { return index.at(i).categoryId != category; });
  return out;
}

const std::vector<int>& ProductFilter::apply(const std::shared_ptr<const ProductIndex>& index,
                                             const std::optional<QString>& category, const QString& text) {
  const QString query = queryOf(text);
  if (valid_ && index == index_ && category == category_ && query == query_) return result_;
  // A few matches are narrowed one by one; many are found again in one pass over all texts.
  if (index && valid_ && index == index_ && category == category_ && !query_.isEmpty() && query.startsWith(query_) &&
      result_.size() < 5000) {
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
      // Lower-casing and hashing 100,000 products is done off the UI thread.
      auto given = std::make_shared<std::vector<Product>>(std::move(products));
      const auto build = [given]() { return std::make_shared<const ProductIndex>(std::move(*given)); };
      QFuture<std::shared_ptr<const ProductIndex>> building = QtConcurrent::run(build);
      std::shared_ptr<const ProductIndex> index = co_await building;
      co_return index;
    },
    reactive::Lifetime::AutoDispose);

}  // namespace dm
