#pragma once

// Dialogs are opened with open(), never exec(), and their answer is awaited: the awaiting
// coroutine resumes when the dialog finishes, or with Rejected when it goes away unanswered.
//
//   auto* dialog = new QDialog(parent->window());
//   dialog->setAttribute(Qt::WA_DeleteOnClose);
//   ...
//   dialog->open();
//   DialogFinished finished(dialog);           // a named object: it lives in the coroutine frame
//   const int result = co_await finished;
//   if (!guard) co_return;                     // a QPointer to the caller, checked after the wait

#include <QDialog>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>

namespace dm {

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
