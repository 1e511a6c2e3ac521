#include "ui/pos/product_index.h"

#include "data/sales_api.h"

#include <QStringMatcher>
#include <QThread>

#include <algorithm>
#include <numeric>

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

namespace dm {

namespace {

QString queryOf(const QString& text) { return text.trimmed().toLower(); }

}  // namespace

ProductIndex::ProductIndex(std::vector<Product> products) : products_(std::move(products)) {
  const size_t n = products_.size();
  // The search texts are lower-cased in slices on the pool while the two lookups, which keep the
  // first product of each key, are filled one each: 100,000 products take a fifth of a second on
  // one thread.
  const size_t slices = std::clamp<size_t>(n / 5000, 1, size_t(std::max(1, QThread::idealThreadCount())));
  std::vector<QString> texts(slices);
  std::vector<std::vector<qsizetype>> starts(slices);
  const auto buildSlice = [&](size_t s) {
    QString& text = texts[s];
    const size_t from = s * n / slices, to = (s + 1) * n / slices;
    text.reserve(qsizetype(to - from) * 48);
    starts[s].reserve(to - from);
    for (size_t i = from; i < to; ++i) {
      const Product& p = products_[i];
      // A newline never reaches a query (it is trimmed away), so no match spans two fields.
      starts[s].push_back(text.size());
      text += p.name.toLower();
      text += u'\n';
      text += p.nameEn.value_or(QString()).toLower();
      text += u'\n';
      text += p.barcode.value_or(QString());
      text += QChar(0);
    }
  };
  // Filled from the end, so that the first product of a key is the last to write it: one
  // lookup per product.
  const auto buildIds = [&] {
    ids_.reserve(qsizetype(n));
    for (size_t i = n; i-- > 0;) ids_.insert(products_[i].id, int(i));
  };
  const auto buildBarcodes = [&] {
    barcodes_.reserve(qsizetype(n));
    for (size_t i = n; i-- > 0;) {
      const auto& code = products_[i].barcode;
      if (code && !code->isEmpty()) barcodes_.insert(*code, int(i));
    }
  };
  std::vector<size_t> tasks(slices + 2);
  std::iota(tasks.begin(), tasks.end(), size_t(0));
  // The lookups first: each is one task, longer than a slice.
  QtConcurrent::blockingMap(tasks, [&](size_t t) {
    if (t == 0) buildIds();
    else if (t == 1) buildBarcodes();
    else buildSlice(t - 2);
  });
  qsizetype total = 0;
  for (const QString& text : texts) total += text.size();
  all_.reserve(total);
  starts_.reserve(n + 1);
  for (size_t s = 0; s < slices; ++s) {
    for (const qsizetype start : starts[s]) starts_.push_back(all_.size() + start);
    all_ += texts[s];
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
