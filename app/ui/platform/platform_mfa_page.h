#pragma once

// The operator's second factor ("/platform-mfa", outside the shell): while the operator has no
// verified authenticator it enrols a fresh one and shows its QR code and secret; then it takes
// the 6-digit code, verifies it, reloads the session and opens "/platform".

#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dm {

class AuthScaffold;
class BusyButton;
class Notice;
class QrView;
class Spinner;

namespace detail {
// Exactly six digits 0 to 9.
bool isTotpCode(const QString& code);
}  // namespace detail

class PlatformMfaPage : public QWidget {
public:
  explicit PlatformMfaPage(reactive::Container& container, QWidget* parent = nullptr);

  struct Enrolment {
    QString secret;
    QString uri;
  };

  // Lists the factors; with a verified authenticator takes the first (verify mode), else removes
  // every authenticator and enrols a new one "Dunmora" (set-up mode).
  QCoro::Task<void> prepare();
  QCoro::Task<void> verify();

  bool loading() const { return loading_; }
  bool verifying() const { return verifying_; }
  bool setUp() const { return enrolment_.has_value(); }
  const std::optional<QString>& factorId() const { return factorId_; }
  const std::optional<Enrolment>& enrolment() const { return enrolment_; }
  QLineEdit* codeField() const { return code_; }
  QrView* qr() const { return qr_; }
  QLabel* secretLabel() const { return secret_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* verifyButton() const;
  QPushButton* signOutButton() const { return signOut_; }

private:
  void render();
  void retranslate();

  reactive::Container* c_;
  std::optional<QString> factorId_;
  std::optional<Enrolment> enrolment_;
  bool loading_ = true;
  bool verifying_ = false;
  std::exception_ptr error_;

  QLabel* title_;
  QLabel* subtitle_;
  Spinner* spinner_;
  QWidget* failure_;
  Notice* failureNotice_;
  QPushButton* retry_;
  QWidget* setUpBox_;
  QrView* qr_;
  QLabel* secretLine_;
  QLabel* secret_;
  QPushButton* copy_;
  QWidget* codeBox_;
  QLabel* codeLabel_;
  QLineEdit* code_;
  BusyButton* verify_;
  QPushButton* signOut_;
};

}  // namespace dm
