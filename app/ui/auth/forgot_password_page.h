#pragma once

// Asks for the account's address and has the auth service send a password-reset link; then
// shows the check-your-e-mail panel. The panel's text never claims that the address has an
// account.

#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace dm {

class AuthField;
class BusyButton;
class CheckEmailPanel;
class LiveTexts;

class ForgotPasswordPage : public QWidget {
public:
  explicit ForgotPasswordPage(reactive::Container& container, QWidget* parent = nullptr);

  bool busy() const { return busy_; }
  const std::optional<QString>& sentTo() const { return sentTo_; }
  CheckEmailPanel* panel() const { return panel_; }

private:
  QCoro::Task<void> send();
  void showPanel(const QString& email);
  void showForm();
  void go(const QString& location);

  reactive::Container* c_;
  LiveTexts* texts_;
  QWidget* form_;
  AuthField* email_;
  BusyButton* send_;
  CheckEmailPanel* panel_ = nullptr;
  bool busy_ = false;
  std::optional<QString> sentTo_;
};

}  // namespace dm
