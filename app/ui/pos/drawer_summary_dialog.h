#pragma once

// The running drawer session of a branch: its figures, and closing it with the cash counted,
// after which the session's Z report opens.

#include "data/sales_api.h"
#include "data/sales_models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace dm {

// `say` shows the till's message ("drawer_closed_ok" with the difference); `onExpense`, when
// given, is offered as "exp_new". Completes when the summary closes, and after a close of the
// drawer when the Z report is done.
QCoro::Task<void> showDrawerSummaryDialog(QWidget* context, reactive::Container& container, QString branchName,
                                          bool canClose, BranchKey key, std::function<void()> onExpense,
                                          CashSummary summary, std::function<void(const QString&)> say);

}  // namespace dm
