#pragma once

// The dialogs of branch transfers: sending a new one, confirming a receipt (lowering what did not
// arrive), and the read-only details.

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"
#include "ui/inventory/transfer_rules.h"

#include <QCoro/QCoroTask>
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace dm {

class ItemScanField;

// The new-transfer dialog's content: it watches the branches and the source's items.
class NewTransferForm : public reactive::ConsumerWidget {
public:
  NewTransferForm(reactive::Container& container, StoreContext store, QDialog* dialog);
  const TransferDraft& draft() const { return draft_; }
  const QString& clientId() const { return clientId_; }
  bool busy() const { return busy_; }
  void add(const Product& product);
  QCoro::Task<void> send();
  ItemScanField* scanField() const { return scan_; }
  QComboBox* fromBox() const { return from_; }
  QComboBox* toBox() const { return to_; }
  QPushButton* sendButton() const { return send_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void refresh();
  void relines();
  StoreContext store_;
  QDialog* dialog_;
  TransferDraft draft_;
  QString clientId_;
  bool busy_ = false;
  std::vector<BranchInfo> mine_, active_;
  QComboBox* from_;
  QComboBox* to_;
  ItemScanField* scan_;
  QLabel* empty_;
  QVBoxLayout* lines_;
  QLineEdit* note_;
  QPushButton* cancel_;
  QPushButton* send_;
};

// True once the transfer was sent. The lists it changed reload on success in any case.
QCoro::Task<bool> showNewTransfer(QWidget* context, reactive::Container& container, StoreContext store);
// True once the receipt was recorded. The lists it changed reload on success in any case.
QCoro::Task<bool> showReceiveTransfer(QWidget* context, reactive::Container& container, QString tenantId,
                                      Json transfer);
QCoro::Task<void> showTransferDetails(QWidget* context, Json transfer);

}  // namespace dm
