#pragma once

// The purchase screen: a supplier invoice recorded as goods received into one branch, or the
// receipt of an open purchase order. It collects the supplier, the invoice number and day, the
// branch, whether prices include VAT, the pieces and their costs, and a note; shows the amounts
// as the server will record them; and saves once, with one client id however often it is retried.

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"
#include "ui/inventory/purchase_rules.h"

#include <QCoro/QCoroTask>
#include <QDate>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace dm {

class FullPage;
class ItemScanField;
class Money;
class Notice;

class PurchaseScreen : public reactive::ConsumerWidget {
public:
  // Without an order: a new purchase; with one (a row of "list_purchase_orders"): its receipt.
  PurchaseScreen(reactive::Container& container, StoreContext store, std::optional<Json> order, QWidget* parent = nullptr);
  void attach(FullPage* page) { page_ = page; }
  QString title() const;

  const PurchaseDraft& draft() const { return draft_; }
  PurchaseDraft& draft() { return draft_; }
  const QString& clientId() const { return clientId_; }
  QDate invoiceDay() const { return day_; }
  void setInvoiceDay(const QDate& day);
  bool claims() const { return claims_; }
  bool saving() const { return saving_; }
  PurchaseAmounts amounts() const { return draft_.totals(claims_); }

  void add(const Product& product);
  void removeLine(int index);
  void chooseSupplier(const std::optional<QString>& supplier);
  QCoro::Task<void> save();
  QCoro::Task<void> newSupplier();
  QCoro::Task<void> pickDate();

  ItemScanField* scanField() const { return scan_; }
  QPushButton* saveButton() const { return save_; }
  QComboBox* supplierBox() const { return supplierBox_; }
  QComboBox* branchBox() const { return branchBox_; }
  QCheckBox* inclusiveBox() const { return inclusive_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void refresh();
  void relines();
  void fillSuppliers();
  void fillBranches();

  StoreContext store_;
  PurchaseDraft draft_;
  QString clientId_;
  QDate day_;
  bool claims_ = false;
  bool saving_ = false;
  bool suppliersLoaded_ = false;
  std::vector<Json> suppliers_;   // as loaded
  std::vector<BranchInfo> branches_;
  std::shared_ptr<const ProductList> products_;
  FullPage* page_ = nullptr;

  QComboBox* supplierBox_;
  QToolButton* newSupplier_;
  QLineEdit* invoiceNo_;
  QPushButton* date_;
  QWidget* branchField_;
  QComboBox* branchBox_;
  QCheckBox* inclusive_;
  QWidget* inclusiveBlock_;
  QWidget* suppliersFailed_;
  Notice* noVat_;
  Notice* skipped_;
  ItemScanField* scan_;
  QLabel* empty_;
  QVBoxLayout* lines_;
  QLineEdit* note_;
  Money* subtotal_;
  Money* vat_;
  Money* total_;
  QPushButton* save_;
};

// Shows the screen over the window; true once the purchase (or receipt) was recorded.
QCoro::Task<std::optional<bool>> openPurchaseScreen(QWidget* from, PurchaseScreen* screen);

// The day picker of the invoice day, between `first` and `last`.
QCoro::Task<std::optional<QDate>> pickDay(QWidget* context, QDate current, QDate first, QDate last);

}  // namespace dm
