#pragma once

// A screen pushed over the whole window (the purchase screen, the count sheet): a title bar with a
// back control, the screen's own content under it, and an answer when it goes: true after the
// screen's work succeeded, nothing when the user left with the back control (or Esc).
//
//   auto* page = new FullPage(t("pu_new"));
//   page->body()->addWidget(new PurchaseForm(...));
//   const std::optional<bool> done = co_await openFullPage(this, page);
//
// A screen that must finish something first (the count sheet's pending save) sets a leave
// guard: the back control then awaits it and leaves only when it answers true.

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <coroutine>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace dm {

class FullPage : public QWidget {
  Q_OBJECT
public:
  explicit FullPage(const QString& title, QWidget* parent = nullptr);
  void setTitle(const QString& title);
  QString title() const;
  // Controls at the end of the title bar (a menu, a button).
  void addBarWidget(QWidget* w);
  QVBoxLayout* body() const { return body_; }
  QToolButton* backButton() const { return back_; }
  void setLeaveGuard(std::function<QCoro::Task<bool>()> guard) { guard_ = std::move(guard); }
  // Ends the screen with its answer (true: done; false: left without a result).
  void finish(bool done);
  // The back control: asks the guard, then leaves.
  QCoro::Task<void> leave();
  bool finished() const { return finished_; }

signals:
  void closed(bool done);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  QLabel* title_;
  QToolButton* back_;
  QHBoxLayout* bar_;
  QVBoxLayout* body_;
  std::function<QCoro::Task<bool>()> guard_;
  bool finished_ = false;
  bool leaving_ = false;
};

// Resumes when the page ends: true when it ended done, nothing when it was left or went away.
class FullPageClosed {
public:
  explicit FullPageClosed(FullPage* page) : page_(page) {}
  bool await_ready() const noexcept { return !page_; }
  void await_suspend(std::coroutine_handle<> awaiting);
  std::optional<bool> await_resume() const noexcept { return result_; }

private:
  QPointer<FullPage> page_;
  QMetaObject::Connection closed_, destroyed_;
  std::optional<bool> result_;
};

// Shows `page` over the window of `from` (it covers the window and follows its size) and awaits it.
QCoro::Task<std::optional<bool>> openFullPage(QWidget* from, FullPage* page);

}  // namespace dm
