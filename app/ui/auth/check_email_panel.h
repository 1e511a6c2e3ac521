#pragma once

// What a signed-out page shows once it has had the auth service send an e-mail: the address,
// the steps to follow, and a resend button that unlocks 60 seconds after the last sending,
// counting down once a second on the application's clock.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "dm/clock.h"

class QLabel;
class QPushButton;

namespace dm {

class LiveTexts;

struct CheckEmailOptions {
  QString email;
  QString titleKey = QStringLiteral("check_email_title");
  QString messageKey;
  QStringList stepKeys;
  QString primaryKey;
  std::function<void()> onPrimary;
  // Sends the message again; its failure is shown and unlocks the button at once.
  std::function<QCoro::Task<void>()> onResend;
  QString resentKey;
  QString changeKey;
  std::function<void()> onChange;
};

class CheckEmailPanel : public QWidget {
public:
  static constexpr int kLockSeconds = 60;

  explicit CheckEmailPanel(CheckEmailOptions options, QWidget* parent = nullptr);

  int seconds() const { return seconds_; }
  bool sending() const { return sending_; }
  QPushButton* resendButton() const { return resend_; }
  QString email() const { return options_.email; }

private:
  void startCountdown();
  void tick();
  void updateResend();
  QCoro::Task<void> resend();

  CheckEmailOptions options_;
  LiveTexts* texts_;
  QPushButton* resend_;
  int seconds_ = kLockSeconds;
  bool sending_ = false;
  std::unique_ptr<TimerHandle> ticker_;
};

// The sign-up and forgot-password pages swap their form for the panel and back: the panel goes
// into the form's parent layout and the form is hidden, keeping what was typed.
CheckEmailPanel* showPanelInsteadOf(QWidget* form, CheckEmailPanel* previous, CheckEmailOptions options);
// Drops the panel (which stops its countdown) and shows the form again.
void showFormInsteadOf(QWidget* form, CheckEmailPanel*& panel);

}  // namespace dm
