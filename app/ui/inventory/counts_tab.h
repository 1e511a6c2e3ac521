#pragma once

// The stock counts tab: the store's counts with their branch, number, start, summary and status;
// "cnt_new" starts (or continues) a count of one of the member's branches; an open count opens as
// the counting sheet, any other as the result of its differences.

#include "ui/inventory/rows_tab.h"

#include <QCoro/QCoroTask>

namespace dm {

CardRow countCard(const Json& count);
// "cnt_summary" of a row or document: items as they come, short and over through fmtQty.
QString countSummary(const Json& count);

class CountsTab : public RowsTab {
public:
  CountsTab(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  QCoro::Task<void> start();
  QCoro::Task<void> open(Json row);
  QCoro::Task<void> openCount(Json document);

protected:
  void build(reactive::WidgetRef& ref) override;
  void openRow(const Json& row) override { open(row); }

private:
  std::vector<BranchInfo> branches_;
};

// The result of a count that is no longer open: who closed it and when, its summary, and the lines
// whose count differs from what was expected.
QCoro::Task<void> showCountResult(QWidget* context, Json document);
// The branch to count when there is a choice.
QCoro::Task<std::optional<QString>> pickCountBranch(QWidget* context, std::vector<BranchInfo> branches);

}  // namespace dm
