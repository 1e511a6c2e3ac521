#pragma once

// One customer's account, opened from the customers page: who the customer is, the balance
// with the payment action, the credit reminders, the recurring invoices and the statement of
// documents and payments. It shows the customer as the loaded list holds it, so every refresh
// of the list shows in the open sheet.

#include "data/management_models.h"
#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "ui/invoices/invoices.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;

namespace dm {

class CustomerRemindersPanel;
class CustomerRecurringList;
class Initials;
class Money;
template <class T>
class AsyncBody;

// The customer's statement ("customer_statement"), released when nothing watches it.
extern const reactive::FutureProviderFamily<std::vector<StatementEntry>, QString> statementProvider;

// "+" (U+002B) or "−" (U+2212) and the absolute value with grouping and two decimals; empty for
// an effect of zero.
QString effectText(double effect);

class StatementModel : public TileModel {
public:
  using TileModel::TileModel;
  void setEntries(std::vector<StatementEntry> entries);
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(entries_.size()); }
  Tile tileAt(int row) const override;
  static Tile tileOf(const StatementEntry& entry);

private:
  std::vector<StatementEntry> entries_;
};

class CustomerSheet : public reactive::ConsumerWidget {
  Q_OBJECT
public:
  CustomerSheet(reactive::Container& container, StoreContext store, QString customerId, QWidget* parent = nullptr);
  const std::optional<Customer>& customer() const { return customer_; }
  QPushButton* paymentButton() const { return pay_; }
  QToolButton* whatsAppButton() const { return whatsApp_; }
  QToolButton* editButton() const { return edit_; }
  StatementModel* statement() const { return statement_; }
  CustomerRemindersPanel* reminders() const { return reminders_; }
  QCoro::Task<void> recordPayment();
  QCoro::Task<void> editCustomer();

signals:
  void closeRequested();

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  QString customerId_;
  std::optional<Customer> customer_;
  QWidget* content_ = nullptr;
  Initials* avatar_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* contact_ = nullptr;
  QToolButton* whatsApp_ = nullptr;
  QToolButton* edit_ = nullptr;
  QWidget* balanceCard_ = nullptr;
  QLabel* balanceLabel_ = nullptr;
  Money* balanceMoney_ = nullptr;
  QLabel* settled_ = nullptr;
  QPushButton* pay_ = nullptr;
  CustomerRemindersPanel* reminders_ = nullptr;
  CustomerRecurringList* recurring_ = nullptr;
  AsyncBody<std::vector<StatementEntry>>* statementBody_ = nullptr;
  TileRows* statementRows_ = nullptr;
  QLabel* noMovements_ = nullptr;
  StatementModel* statement_ = nullptr;
  TileList* statementList_ = nullptr;
};

// Opens the sheet as a dialog (at most 560 x 760); completes when it closes.
QCoro::Task<void> openCustomerSheet(QWidget* context, reactive::Container& container, StoreContext store,
                                    QString customerId);

}  // namespace dm
