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
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "dm/clock.h"

namespace dm {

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
  static constexpr QRgb kNormal = 0xFF10251D;
  static constexpr QRgb kError = 0xFFC0392B;

  // The host of the main window of `w` (for a widget inside a dialog, the window the dialog was
  // opened on); made on first use when `create`.
  static SnackHost* of(QWidget* w, bool create = true);
  static QWidget* messageWindow(QWidget* w);

  void present(const QString& text, bool error);
  void dismiss();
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
  std::unique_ptr<TimerHandle> timer_;
};

}  // namespace dm
