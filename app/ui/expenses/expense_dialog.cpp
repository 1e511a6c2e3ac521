#include "ui/expenses/expense_dialog.h"

#include "core/l10n.h"
#include "ui/widgets/snack.h"

namespace dm {

bool canRecordExpense(const StoreContext& store) {
  return store.can(QStringLiteral("expenses.manage")) || store.can(QStringLiteral("expenses.drawer"));
}

// Until the expense dialog is in place the user reads that it is coming, and nothing is saved.
QCoro::Task<bool> showExpenseDialog(QWidget* context, reactive::Container&, QString, StoreContext,
                                    std::optional<QString>) {
  if (context) showSnack(context, t(QStringLiteral("coming_soon")));
  co_return false;
}

}  // namespace dm
