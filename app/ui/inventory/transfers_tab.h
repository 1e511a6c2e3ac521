#pragma once

// The transfers tab: every transfer the server lists for the store, each with its route, number,
// time and sender, pills, pieces and note; "Confirm receipt" for the receiving branch's members
// and "Cancel transfer" for the sending branch's while it is on the road; "tr_new" to send one.

#include "ui/inventory/rows_tab.h"

#include <QCoro/QCoroTask>

namespace dm {

// A transfer row's card for a member of `store`.
CardRow transferCard(const Json& transfer, const StoreContext& store);
// "from  ←  to" with the branches' bilingual names.
QString transferRoute(const Json& transfer);

class TransfersTab : public RowsTab {
public:
  TransfersTab(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  QCoro::Task<void> startNew();
  QCoro::Task<void> receive(Json transfer);
  QCoro::Task<void> cancel(Json transfer);
  QCoro::Task<void> details(Json transfer);

protected:
  void build(reactive::WidgetRef& ref) override;
  void openRow(const Json& row) override { details(row); }
};

}  // namespace dm
