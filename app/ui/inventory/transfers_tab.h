#pragma once

// The transfers tab: every transfer the server lists for the store, each with its route, number,
// time and sender, pills, pieces and note; "Confirm receipt" for the receiving branch's members
// and "Cancel transfer" for the sending branch's while it is on the road; "tr_new" to send one.

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>

class QPushButton;

namespace dm {

template <class T>
class AsyncBody;
class ListArea;
struct CardRow;

// A transfer row's card for a member of `store`.
CardRow transferCard(const Json& transfer, const StoreContext& store);
// "from  ←  to" with the branches' bilingual names.
QString transferRoute(const Json& transfer);

class TransfersTab : public reactive::ConsumerWidget {
public:
  TransfersTab(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  ListArea* listArea() const { return area_; }
  QPushButton* newButton() const { return new_; }
  const std::vector<Json>& rows() const { return rows_; }
  QCoro::Task<void> startNew();
  QCoro::Task<void> receive(Json transfer);
  QCoro::Task<void> cancel(Json transfer);
  QCoro::Task<void> details(Json transfer);

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  QPushButton* new_;
  AsyncBody<std::vector<Json>>* body_;
  ListArea* area_;
  std::vector<Json> rows_;
};

}  // namespace dm
