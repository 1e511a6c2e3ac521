#pragma once

// Short messages at the bottom of a window, and the one routine that runs a user's action and
// reports its outcome in such a message.
//
//   std::function<QCoro::Task<void>()> save = [api]() -> QCoro::Task<void> { co_await api.save(); };
//   bool ok = co_await runAction(this, std::move(save), t("saved"));
//   if (!ok) co_return;  // the error was shown; the dialog stays open with its input
//
// The action is named before the co_await: GCC 12 destroys a lambda (or any braced temporary)
// that sits inside a co_await expression twice (tools/lint/co_await_temporaries.py checks it).

#include <QCoro/QCoroTask>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "dm/clock.h"

class QPushButton;

namespace dm {

// A button at the end of a message (in white); pressing it runs `run` and dismisses the message.
struct SnackAction {
  QString label;
  std::function<void()> run;
};

// Shows `text` at the bottom of the main window of `anyWidgetInWindow`, replacing the message shown
// there now: 2 s on dark green, or 4 s on the failure red when `error`.
void showSnack(QWidget* anyWidgetInWindow, const QString& text, bool error = false);

// Runs `action`. On success, when `owner` still exists and `success` is given, shows `success`
// (text already localised); on failure, when `owner` still exists, shows the friendlyError text
// in red. True when the action completed. Never throws.
QCoro::Task<bool> runAction(QWidget* owner, std::function<QCoro::Task<void>()> action,
                            std::optional<QString> success = std::nullopt);

// The message host of a window: one message at a time, floating at the bottom centre.
class SnackHost : public QWidget {
  Q_OBJECT
public:
  static constexpr int kShortMs = 2000;
  static constexpr int kLongMs = 4000;
  static constexpr int kActionMs = 6000;  // a message with an action stays long enough to reach it
  static constexpr QRgb kNormal = 0xFF10251D;
  static constexpr QRgb kError = 0xFFC0392B;

  // The host of the main window of `w` (for a widget inside a dialog, the window the dialog was
  // opened on); made on first use when `create`.
  static SnackHost* of(QWidget* w, bool create = true);
  static QWidget* messageWindow(QWidget* w);

  // `margins`: the message's distance from the window's left, right and bottom edges, spanning
  // the width between them (a screen keeps it clear of its own panels); none: centred, 16 px up.
  void present(const QString& text, bool error, std::optional<SnackAction> action = std::nullopt,
               std::optional<QMargins> margins = std::nullopt);
  void dismiss();
  QPushButton* actionButton() const { return actionButton_; }
  // How long the message on screen stays (ms).
  int duration() const { return duration_; }
  bool showing() const { return showing_; }
  QString text() const { return text_; }
  bool isError() const { return error_; }
  QColor background() const;
  // How many messages this host has shown (tests check that a newer one replaced an older one).
  int shownCount() const { return shown_; }

protected:
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit SnackHost(QWidget* window);
  void place();

  QString text_;
  bool error_ = false;
  bool showing_ = false;
  int shown_ = 0;
  int duration_ = 0;
  std::optional<QMargins> margins_;
  std::function<void()> action_;
  QPushButton* actionButton_ = nullptr;
  std::unique_ptr<TimerHandle> timer_;
};

}  // namespace dm
