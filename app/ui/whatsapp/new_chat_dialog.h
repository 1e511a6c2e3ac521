#pragma once

// Starting a chat: a typed mobile number, or one of the store's customers with a usable number.
//
//   const std::optional<QString> phone = co_await pickNewChat(this, container(), tenant);  // "9665..."

#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace dm {

class NewChatDialog : public QDialog {
 public:
  NewChatDialog(QWidget* context, reactive::Container& container, QString tenantId);
  // The international digits the dialog closed with; none when cancelled.
  const std::optional<QString>& chosen() const { return chosen_; }

  QLineEdit* phoneField() const { return phone_; }
  QListWidget* customerList() const { return list_; }
  QPushButton* startButton() const { return start_; }
  QLabel* emptyLabel() const { return empty_; }

 private:
  void refill();
  void finishWith(const std::optional<QString>& phone);
  QString tenant_;
  QString filter_;
  std::optional<QString> chosen_;
  QLineEdit* phone_;
  QListWidget* list_;
  QLabel* empty_;
  QPushButton* start_;
  reactive::Container& container_;
};

QCoro::Task<std::optional<QString>> pickNewChat(QWidget* context, reactive::Container& container, QString tenantId);

}  // namespace dm
