#pragma once

// The state of a list that can grow (a branch's products, a store's product records): read whole
// when first watched, on a retry and after an invalidation; after a change of a few records (a
// sale, an edit, stock received) only those are read again and put in (RowList::withChanges), so
// a change costs what it changed. The work on the whole list runs on the thread pool.
//
//   class ProductsNotifier : public ListNotifier<ProductList> {
//     QCoro::Task<std::shared_ptr<const ProductList>> build() override;       // the whole list
//     QCoro::Task<std::vector<Product>> rowsById(QStringList ids) override;   // those still listed
//   };
//   container.read(productsProvider(key).notifier()).refresh(ids);

#include "data/paged_rows.h"
#include "dm/reactive/reactive.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace dm {

template <typename List>
class ListNotifier : public reactive::AsyncNotifier<std::shared_ptr<const List>> {
public:
  using Row = typename List::Row;
  using State = typename reactive::AsyncNotifier<std::shared_ptr<const List>>::State;

  ~ListNotifier() override { *alive_ = false; }

  // Reads these records again and puts them in the list; those no longer listed leave it. A
  // failure leaves the list as it was (the next whole read brings it up to date).
  QCoro::Task<void> refresh(QStringList ids) {
    ids.removeDuplicates();
    if (ids.isEmpty()) co_return;
    const auto alive = alive_;
    std::vector<Row> fresh;
    try {
      fresh = co_await rowsById(ids);
    } catch (...) {
      co_return;
    }
    if (!*alive) co_return;
    QStringList gone = ids;
    for (const Row& r : fresh) gone.removeAll(List::RowTraits::id(r));
    // Put in on the list held when the work is done: another change may have come meanwhile.
    for (int round = 0; round < 4; ++round) {
      const State before = this->state();
      const auto* held = before.valueOrNull();
      if (!held || !*held) co_return;
      const std::shared_ptr<const List> from = *held;
      const auto work = [from, fresh, gone]() -> std::shared_ptr<const List> {
        auto changed = from->withChanges(fresh, gone);
        return changed ? shareOffThread(List(std::move(*changed))) : nullptr;
      };
      std::shared_ptr<const List> after = co_await onPool(work);
      if (!*alive) co_return;
      const State now = this->state();
      if (!now.valueOrNull() || *now.valueOrNull() != from) continue;
      if (after) this->setState(State::data(std::move(after)));
      co_return;
    }
  }

protected:
  // The records of these ids as the whole list reads them; an id the backend no longer lists is
  // left out.
  virtual QCoro::Task<std::vector<Row>> rowsById(QStringList ids) = 0;

private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dm
