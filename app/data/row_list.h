#pragma once

// A list of records that can grow to 100,000 rows (a branch's products, a store's customers), as
// the screens hold it: immutable, shared, and indexed once: by id, by a code where records have
// one (a product's barcode), and with each record's search text already lower-cased for the
// keystroke filter. A scan, a look-up or a cart change never walks or copies the whole list.
//
// The records sit in blocks of a few thousand. A change to some of them (the stock left after a
// sale, an edited price, a customer's balance) makes a new list that shares every untouched block
// and the look-ups with the old one, so a change costs what it changed; only a record that comes
// or goes, or changes its code, rebuilds the whole list. Build and change lists off the UI thread
// (they lower-case, hash and copy); a list shared with shareOffThread is also freed there.
//
// Traits say what a list reads of its records:
//   static const QString& id(const T&);
//   static QString code(const T&);                          // empty: none
//   static QString group(const T&);                         // empty: none (a product's model)
//   static void searchText(QString& out, const T&);         // lower-cased, without NUL or newline runs
//   static bool sameLayout(const T&, const T&);             // what a filter or a grid reads is equal
//   static bool same(const T&, const T&);                   // nothing differs

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringMatcher>
#include <QtConcurrent>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace dm {

template <typename T, typename Traits>
class RowList {
public:
  using Row = T;
  using RowTraits = Traits;

  explicit RowList(std::vector<T> rows = {});

  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& at(int i) const { return block(i).rows[size_t(i % kBlock)]; }
  const T& front() const { return at(0); }

  // The first record with that id, or null.
  const T* byId(const QString& id) const {
    const auto it = keys_->ids.constFind(id);
    return it == keys_->ids.constEnd() ? nullptr : &at(*it);
  }
  // The first record, in list order, whose code is exactly this one, or null.
  const T* byCode(const QString& code) const {
    const auto it = keys_->codes.constFind(code);
    return it == keys_->codes.constEnd() ? nullptr : &at(*it);
  }
  // The place of a record, or -1.
  int indexOf(const QString& id) const { return keys_->ids.value(id, -1); }
  // The places of the records of a group (a model's variants), in list order.
  const std::vector<int>& group(const QString& key) const {
    static const std::vector<int> none;
    const auto it = keys_->groups.constFind(key);
    return it == keys_->groups.constEnd() ? none : *it;
  }
  // Whether the record at `i` is the very one `other` holds there (a list and the list it was
  // changed from share what did not change).
  bool sharesRecord(const RowList& other, int i) const {
    return i < size_ && i < other.size_ && blocks_[size_t(i / kBlock)] == other.blocks_[size_t(i / kBlock)];
  }

  // What the filter looks through for one record.
  QStringView searchText(int i) const {
    const Block& b = block(i);
    const size_t k = size_t(i % kBlock);
    return QStringView(b.texts).mid(b.starts[k], b.starts[k + 1] - b.starts[k] - 1);
  }
  // Every record whose search text contains `query` (already trimmed and lower-cased), in list
  // order: one pass over the texts kept end to end.
  std::vector<int> search(const QString& query) const;

  // Lists with the same layout hold the same records at the same places, and what a filter or a
  // grid reads of them is equal: what was worked out for one holds for the other.
  const void* layout() const { return layout_.get(); }

  // The list with these records put in place of those of the same id and the records of `gone`
  // taken out; records not in the list are added at its end. Nothing changes: nothing. A record
  // that comes or goes, or changes its code or group, builds the whole list again.
  std::optional<RowList> withChanges(const std::vector<T>& changed, const QStringList& gone) const;

  // Every record in list order: `for (const T& r : list)`.
  class const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    const_iterator(const RowList* list, int at) : list_(list), at_(at) {}
    reference operator*() const { return list_->at(at_); }
    pointer operator->() const { return &list_->at(at_); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }

  private:
    const RowList* list_ = nullptr;
    int at_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  template <typename F>
  void forEach(F&& f) const {
    for (const auto& b : blocks_)
      for (const T& r : b->rows) f(r);
  }

private:
  static constexpr int kBlock = 4096;
  struct Block {
    std::vector<T> rows;
    QString texts;                  // the search texts, each closed by a NUL that no query holds
    std::vector<qsizetype> starts;  // where each record's text begins; one past the last at the end
  };
  struct Keys {
    QHash<QString, int> ids, codes;
    QHash<QString, std::vector<int>> groups;
  };
  static std::shared_ptr<const Block> makeBlock(std::vector<T> rows);
  const Block& block(int i) const { return *blocks_[size_t(i / kBlock)]; }

  std::vector<std::shared_ptr<const Block>> blocks_;
  std::shared_ptr<const Keys> keys_;
  std::shared_ptr<const int> layout_;
  int size_ = 0;
};

template <typename T, typename Traits>
std::shared_ptr<const typename RowList<T, Traits>::Block> RowList<T, Traits>::makeBlock(std::vector<T> rows) {
  auto b = std::make_shared<Block>();
  b->rows = std::move(rows);
  b->texts.reserve(qsizetype(b->rows.size()) * 48);
  b->starts.reserve(b->rows.size() + 1);
  for (const T& r : b->rows) {
    b->starts.push_back(b->texts.size());
    Traits::searchText(b->texts, r);
    b->texts += QChar(0);
  }
  b->starts.push_back(b->texts.size());
  return b;
}

template <typename T, typename Traits>
RowList<T, Traits>::RowList(std::vector<T> rows) : layout_(std::make_shared<const int>(0)), size_(int(rows.size())) {
  const size_t n = rows.size();
  const size_t count = (n + kBlock - 1) / kBlock;
  auto keys = std::make_shared<Keys>();
  // Filled from the end, so that the first record of a key is the last to write it.
  const auto fillIds = [&] {
    keys->ids.reserve(qsizetype(n));
    for (size_t i = n; i-- > 0;) keys->ids.insert(Traits::id(rows[i]), int(i));
  };
  const auto fillCodes = [&] {
    for (size_t i = n; i-- > 0;) {
      const QString code = Traits::code(rows[i]);
      if (!code.isEmpty()) keys->codes.insert(code, int(i));
    }
    for (size_t i = 0; i < n; ++i) {
      const QString group = Traits::group(rows[i]);
      if (!group.isEmpty()) keys->groups[group].push_back(int(i));
    }
  };
  if (n < size_t(kBlock)) {
    fillIds();
    fillCodes();
  } else {
    std::vector<int> two{0, 1};
    QtConcurrent::blockingMap(two, [&](int t) { t == 0 ? fillIds() : fillCodes(); });
  }
  std::vector<std::vector<T>> parts(count);
  for (size_t b = 0; b < count; ++b) {
    const size_t from = b * kBlock, to = std::min(n, from + kBlock);
    parts[b].reserve(to - from);
    for (size_t i = from; i < to; ++i) parts[b].push_back(std::move(rows[i]));
  }
  std::vector<T>().swap(rows);
  blocks_.resize(count);
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t(0));
  // The blocks' texts are lower-cased in parallel.
  if (count <= 1) {
    for (size_t b : order) blocks_[b] = makeBlock(std::move(parts[b]));
  } else {
    QtConcurrent::blockingMap(order, [&](size_t b) { blocks_[b] = makeBlock(std::move(parts[b])); });
  }
  keys_ = std::move(keys);
}

template <typename T, typename Traits>
std::vector<int> RowList<T, Traits>::search(const QString& query) const {
  std::vector<int> out;
  if (query.isEmpty()) {
    out.resize(size_t(size_));
    std::iota(out.begin(), out.end(), 0);
    return out;
  }
  const QStringMatcher matcher(query);
  const auto searchBlock = [&](size_t b, std::vector<int>& into) {
    const Block& block = *blocks_[b];
    const QStringView all(block.texts);
    size_t row = 0;
    for (qsizetype from = 0;;) {
      const qsizetype at = matcher.indexIn(all, from);
      if (at < 0) break;
      // The record whose text holds the match (they come in order); the search goes on after it.
      while (block.starts[row + 1] <= at) ++row;
      into.push_back(int(b * kBlock + row));
      from = block.starts[++row];
    }
  };
  if (blocks_.size() < 4) {
    for (size_t b = 0; b < blocks_.size(); ++b) searchBlock(b, out);
    return out;
  }
  // A big list is searched a block per core: a keystroke over 100,000 records stays within a frame.
  std::vector<std::vector<int>> parts(blocks_.size());
  std::vector<size_t> order(blocks_.size());
  std::iota(order.begin(), order.end(), size_t(0));
  QtConcurrent::blockingMap(order, [&](size_t b) { searchBlock(b, parts[b]); });
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  out.reserve(total);
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

template <typename T, typename Traits>
std::optional<RowList<T, Traits>> RowList<T, Traits>::withChanges(const std::vector<T>& changed,
                                                                  const QStringList& gone) const {
  // Changes by place. A record that is new, gone or changes its code moves others or the
  // look-ups: the whole list is built again.
  std::map<int, const T*> places;
  bool rebuild = false;
  for (const T& r : changed) {
    const int at = indexOf(Traits::id(r));
    if (at < 0) {
      rebuild = true;
      continue;
    }
    if (Traits::code(this->at(at)) != Traits::code(r) || Traits::group(this->at(at)) != Traits::group(r)) rebuild = true;
    places[at] = &r;
  }
  QSet<QString> leaving;
  for (const QString& id : gone)
    if (keys_->ids.contains(id)) leaving.insert(id);
  if (!leaving.isEmpty()) rebuild = true;

  if (rebuild) {
    QHash<QString, const T*> fresh;
    for (const T& r : changed) fresh.insert(Traits::id(r), &r);
    std::vector<T> all;
    all.reserve(size_t(size_) + changed.size());
    forEach([&](const T& r) {
      if (leaving.contains(Traits::id(r))) return;
      const auto it = fresh.find(Traits::id(r));
      if (it == fresh.end()) {
        all.push_back(r);
      } else {
        all.push_back(**it);
        fresh.erase(it);
      }
    });
    for (const T& r : changed)
      if (fresh.contains(Traits::id(r))) all.push_back(r);  // new, in the order given
    return RowList(std::move(all));
  }

  std::optional<RowList> out(*this);
  bool any = false, moved = false;
  for (auto it = places.begin(); it != places.end();) {
    const int b = it->first / kBlock;
    std::vector<T> rows = blocks_[size_t(b)]->rows;
    bool touched = false;
    for (; it != places.end() && it->first / kBlock == b; ++it) {
      T& slot = rows[size_t(it->first % kBlock)];
      const T& fresh = *it->second;
      if (Traits::same(slot, fresh)) continue;
      moved = moved || !Traits::sameLayout(slot, fresh);
      slot = fresh;
      touched = true;
    }
    if (touched) {
      out->blocks_[size_t(b)] = makeBlock(std::move(rows));
      any = true;
    }
  }
  if (!any) return std::nullopt;
  if (moved) out->layout_ = std::make_shared<const int>(0);
  return out;
}

}  // namespace dm
