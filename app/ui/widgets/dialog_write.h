#pragma once

// The one write of a form dialog (add a member, save a branch): the dialog is locked while it
// runs, closes accepted when it went through, and opens again for another try when it failed
// (the failure was shown by runAction).

#include <QCoro/QCoroTask>

#include <functional>

class QDialog;

namespace dm {

// `lock(true)` before the write, `lock(false)` after a failed one, while the dialog still exists.
QCoro::Task<void> writeAndAccept(QDialog* dialog, std::function<void(bool locked)> lock,
                                 std::function<QCoro::Task<void>()> action);

}  // namespace dm
