#pragma once

// Debit notes: extra amounts (VAT included) on an issued invoice's lines, with the reason, how
// the customer pays and an optional reference. The dialog's client identifier is made when it
// opens and sent by every confirm.
//
//   if (canIssueDebitNote(store, doc)) options.onDebitNote = [=] { detached(openDebitNoteDialog(...)); };

#include "data/sales_api.h"
#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/reactive.h"
#include "ui/invoices/dialog_parts.h"
#include "ui/invoices/invoice_rules.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>
#include <vector>

class QLineEdit;
class QPushButton;

namespace dm {

class MethodChips;
class NoteReasonPicker;

class DebitNoteDialog : public GuardedDialog {
  Q_OBJECT
public:
  DebitNoteDialog(QWidget* context, Api api, StoreContext store, InvoiceDoc invoice);

  const QString& clientId() const { return clientId_; }
  OrderedAmounts values() const;
  double total() const { return debitTotal(values()); }
  bool ok() const;
  QString method() const { return method_; }
  const std::optional<InvoiceDoc>& note() const { return note_; }
  QLineEdit* amountField(const QString& lineId) const;
  QLineEdit* referenceField() const { return reference_; }
  QPushButton* confirmButton() const { return confirm_; }
  void confirm();

private:
  QCoro::Task<void> run();
  void refresh();

  Api api_;
  StoreContext store_;
  InvoiceDoc invoice_;
  QString clientId_;
  QString method_ = QStringLiteral("cash");
  std::optional<InvoiceDoc> note_;
  std::vector<std::pair<QString, QLineEdit*>> amounts_;
  MethodChips* methods_ = nullptr;
  NoteReasonPicker* reason_ = nullptr;
  QWidget* referenceBox_ = nullptr;
  QLineEdit* reference_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* confirm_ = nullptr;
};

// Shows the dialog; after a note: every invoice list, the drawer figures and the customer list
// are read again, then the note is shown, freshly issued. Completes when all is closed.
QCoro::Task<void> openDebitNoteDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                      InvoiceDoc invoice);

}  // namespace dm
