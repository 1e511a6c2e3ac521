/*
 * Locks the form, awaits runAction, then either accepts the dialog or unlocks it.
 */
#include "ui/widgets/dialog_write.h"

#include "ui/widgets/snack.h"

#include <QDialog>
#include <QPointer>

namespace dm {

QCoro::Task<void> writeAndAccept(QDialog* dialog, std::function<void(bool locked)> lock,
                                 std::function<QCoro::Task<void>()> action) {
  QPointer<QDialog> self(dialog);
  lock(true);
  QCoro::Task<bool> running = runAction(dialog, action);
  const bool ok = co_await std::move(running);
  // The dialog may have died during the wait, and lock may reach into it.
  if (!self) co_return;
  if (ok) {
    dialog->accept();
    co_return;
  }
  lock(false);
}

}  // namespace dm
