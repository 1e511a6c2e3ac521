#pragma once

// Where a user whose account was made with a temporary password chooses an own one before
// anything else. The router holds such a user here; once the rebuilt session no longer asks
// for a change it leads on by itself, so a successful save keeps the spinner until then.

#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QPushButton;

namespace dm {

class AuthField;
class BusyButton;
class LiveTexts;

class ChangePasswordPage : public QWidget {
public:
  explicit ChangePasswordPage(reactive::Container& container, QWidget* parent = nullptr);
  bool busy() const { return busy_; }

private:
  QCoro::Task<void> save();
  QCoro::Task<void> signOut();

  reactive::Container* c_;
  LiveTexts* texts_;
  AuthField* password_;
  AuthField* confirm_;
  BusyButton* save_;
  bool busy_ = false;
  bool obscure_ = true;
};

}  // namespace dm
