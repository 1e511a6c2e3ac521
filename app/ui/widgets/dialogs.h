#pragma once

// Dialogs are opened with open() and their answer awaited, never with exec():
//
//   dialog->setAttribute(Qt::WA_DeleteOnClose);
//   dialog->open();
//   DialogFinished finished(dialog);
//   const int result = co_await finished;  // QDialog::Rejected when it went away unanswered
//   if (!self) co_return;                  // the page that asked may be gone by now

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <coroutine>

namespace dm {

// Resumes the awaiting coroutine with the dialog's result once it closes (rejected when the
// dialog goes away unanswered). Kept as a named object: it must live in the coroutine's frame.
class DialogFinished {
public:
  explicit DialogFinished(QDialog* dialog) : dialog_(dialog) {}
  bool await_ready() const noexcept { return !dialog_; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    auto resume = [this, awaiting](int result) {
      QObject::disconnect(finished_);
      QObject::disconnect(destroyed_);
      result_ = result;
      awaiting.resume();
    };
    finished_ = QObject::connect(dialog_, &QDialog::finished, resume);
    destroyed_ = QObject::connect(dialog_, &QObject::destroyed, [resume] { resume(QDialog::Rejected); });
  }
  int await_resume() const noexcept { return result_; }

private:
  QPointer<QDialog> dialog_;
  QMetaObject::Connection finished_, destroyed_;
  int result_ = QDialog::Rejected;
};

}  // namespace dm
