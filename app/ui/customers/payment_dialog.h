#pragma once

// Money a customer pays against the balance: amount (the whole balance to start with), method,
// the branch that took it and a note. The client identifier is made when the dialog opens and
// sent by every press of "record_payment", so a press after a lost answer records the payment
// once.

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "ui/invoices/invoices.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace dm {

class MethodChips;

// The amount field's first text: the balance with two decimals and no grouping (1234.5 -> "1234.50").
QString paymentStartText(double balance);
// The active branches, in the list's order.
std::vector<BranchInfo> activeBranches(const std::vector<BranchInfo>& branches);
// "cash", "mada", "credit_card", "applepay", "stcpay", "transfer" as the store offers them.
QStringList paymentMethods(const StoreContext& store);

class PaymentDialog : public GuardedDialog {
  Q_OBJECT
public:
  PaymentDialog(QWidget* context, reactive::Container& container, StoreContext store, Customer customer);

  const QString& clientId() const { return clientId_; }
  std::optional<QString> branch() const;
  const std::optional<double>& balance() const { return balance_; }
  QLineEdit* amountField() const { return amount_; }
  QComboBox* branchBox() const { return branchBox_; }
  MethodChips* methods() const { return methods_; }
  QLineEdit* noteField() const { return note_; }
  QPushButton* saveButton() const { return save_; }
  void save();

private:
  QCoro::Task<void> run(double amount, QString branch);
  void build(reactive::WidgetRef& ref);

  reactive::Container* container_;
  StoreContext store_;
  Customer customer_;
  QString clientId_;
  std::optional<QString> chosenBranch_;
  std::optional<double> balance_;
  reactive::Consumer* consumer_ = nullptr;
  QLineEdit* amount_ = nullptr;
  MethodChips* methods_ = nullptr;
  QWidget* branchRow_ = nullptr;
  QComboBox* branchBox_ = nullptr;
  QLineEdit* note_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

// Opens the dialog; the customer's new balance after a payment, or none.
QCoro::Task<std::optional<double>> openPaymentDialog(QWidget* context, reactive::Container& container,
                                                     StoreContext store, Customer customer);

}  // namespace dm
