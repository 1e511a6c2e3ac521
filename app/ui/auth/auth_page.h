#pragma once

// The sign-in and sign-up pages. A success changes the auth state and the router's redirect
// leads on from there; the page itself never navigates after a success. A sign-up that waits
// for its e-mail confirmation shows the check-your-e-mail panel in place of the form.

#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace dm {

class AuthField;
class AuthScaffold;
class BusyButton;
class CheckEmailPanel;
class LiveTexts;

// The address last used on the signed-out pages (kept after a failed attempt too), offered by
// the forgot-password page.
extern const reactive::StateProvider<QString> lastAuthEmailProvider;

// True while the sign-in page still has to say that this run's sign-in will not be kept (the
// device has no protected store for it). Start-up sets it; the first sign-in page shows the
// notice and clears it, so that it is said once.
extern const reactive::StateProvider<bool> signInNotKeptProvider;

// The consent line under the sign-up form; its two links open the terms of use and the privacy
// policy in the system's browser.
class SignUpAgreement : public QWidget {
public:
  explicit SignUpAgreement(QWidget* parent = nullptr);
  QLabel* label() const { return label_; }
  // "terms" or "privacy": hands the page's address to the URL-opening service.
  static bool openLink(const QString& which);

private:
  void retranslate();
  QLabel* label_;
};

class AuthPage : public QWidget {
public:
  AuthPage(reactive::Container& container, bool signUp, QWidget* parent = nullptr);

  bool signUp() const { return signUp_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& sentTo() const { return sentTo_; }
  CheckEmailPanel* panel() const { return panel_; }
  AuthScaffold* scaffold() const { return scaffold_; }
  // The notice that the sign-in will not be kept, or null when this page does not show it.
  QWidget* notKeptNotice() const { return notKept_; }

private:
  QWidget* buildForm();
  QCoro::Task<void> submit();
  void forgot();
  void setBusy(bool busy);
  void showPanel(const QString& email);
  void showForm();
  void go(const QString& location);

  reactive::Container* c_;
  bool signUp_;
  AuthScaffold* scaffold_;
  LiveTexts* texts_;
  QWidget* form_;
  AuthField* email_;
  AuthField* password_;
  BusyButton* submit_;
  QPushButton* forgot_ = nullptr;
  QWidget* notKept_ = nullptr;
  CheckEmailPanel* panel_ = nullptr;
  bool busy_ = false;
  bool obscure_ = true;
  std::optional<QString> sentTo_;
};

}  // namespace dm
