#include "ui/pos/product_index.h"

#include <algorithm>

namespace dm {

namespace {

QString queryOf(const QString& text) { return text.trimmed().toLower(); }

}  // namespace

std::vector<int> filterProducts(const ProductIndex& index, const std::optional<QString>& category,
                                const QString& text) {
  std::vector<int> out = index.search(queryOf(text));
  if (category) std::erase_if(out, [&](int i) { return index.at(i).categoryId != category; });
  return out;
}

const std::vector<int>& ProductFilter::apply(const std::shared_ptr<const ProductIndex>& index,
                                             const std::optional<QString>& category, const QString& text) {
  const QString query = queryOf(text);
  // The list held keeps its layout alive, so an equal layout is this same one.
  const bool sameList = index && index_ && index->layout() == index_->layout();
  if (valid_ && sameList && category == category_ && query == query_) {
    index_ = index;
    return result_;
  }
  // A few matches are narrowed one by one; many are found again in one pass over all texts.
  if (sameList && valid_ && category == category_ && !query_.isEmpty() && query.startsWith(query_) &&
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

}  // namespace dm
