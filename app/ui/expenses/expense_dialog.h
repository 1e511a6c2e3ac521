#pragma once

// Recording an expense, from the home screen, the expenses section and the till's drawer.

#include "data/store_context.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// The member holds "expenses.manage" or "expenses.drawer".
bool canRecordExpense(const StoreContext& store);

// True when an expense was saved; the branch name is shown when the store has several branches.
QCoro::Task<bool> showExpenseDialog(QWidget* context, reactive::Container& container, QString branchId,
                                    StoreContext store, std::optional<QString> branchName = std::nullopt);

}  // namespace dm
