#pragma once

// The landing of the e-mailed reset link: checks the link's one-time token (which signs the
// user in) and saves the new password. A link the auth service refuses turns the page into the
// bad-link view for good; a network that fails during the check keeps the form and offers to
// try again, since the link itself may be perfectly good.

#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace dm {

class AuthField;
class BusyButton;
class LiveTexts;

// The user whom a recovery link has signed in and who has not saved a new password since: a
// recovery always ends on the reset form, also when the link's code was exchanged for a session
// before this page was shown. Start-up sets it on every recovery sign-in; a saved password
// clears it.
extern const reactive::StateProvider<std::optional<QString>> recoveredUserProvider;

class ResetPasswordPage : public QWidget {
public:
  ResetPasswordPage(reactive::Container& container, std::optional<QString> tokenHash, QWidget* parent = nullptr);

  // A token to check, or a recovery that has already signed the user in.
  bool hasLink() const { return (tokenHash_ && !tokenHash_->isEmpty()) || recovered_; }
  bool linkBad() const { return linkBad_; }
  bool verified() const { return verified_; }
  bool busy() const { return busy_; }
  // The network failed while the link was being checked; the form offers to try again.
  bool offline() const { return offline_; }

private:
  QWidget* buildForm();
  QWidget* buildBadLink();
  QCoro::Task<void> save();
  void setBusy(bool busy);
  void setOffline(bool offline);
  void showView();
  void go(const QString& location);

  reactive::Container* c_;
  std::optional<QString> tokenHash_;
  LiveTexts* texts_;
  QWidget* form_;
  QWidget* badLink_;
  QWidget* offlineBox_;
  AuthField* password_;
  AuthField* confirm_;
  BusyButton* save_;
  bool busy_ = false;
  bool obscure_ = true;
  bool verified_ = false;
  bool linkBad_ = false;
  bool offline_ = false;
  bool recovered_ = false;
};

}  // namespace dm
