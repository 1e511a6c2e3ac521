#pragma once

// The return dialog: the pieces the customer brings back (+ and − per line, or everything that
// is left), the refund method and the reason, and the call that issues the credit note. Its
// client identifier is made when it opens and sent by every confirm, so a confirm repeated
// after a lost answer gives the same note.

#include "data/sales_api.h"
#include "data/sales_models.h"
#include "data/store_context.h"
#include "ui/invoices/dialog_parts.h"
#include "ui/invoices/invoice_rules.h"

#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace dm {

class MethodChips;
class NoteReasonPicker;

class ReturnDialog : public GuardedDialog {
  Q_OBJECT
public:
  ReturnDialog(QWidget* context, Api api, StoreContext store, InvoiceDoc invoice);

  const QString& clientId() const { return clientId_; }
  QString method() const { return method_; }
  const ReturnQuantities& quantities() const { return quantities_; }
  double total() const { return returnTotal(invoice_, quantities_); }
  bool canConfirm() const;
  // The credit note once the call succeeded.
  const std::optional<InvoiceDoc>& note() const { return note_; }
  QPushButton* confirmButton() const { return confirm_; }

  void confirm();

private:
  struct LineBox {
    InvoiceLine line;
    QWidget* box = nullptr;
    QLabel* quantity = nullptr;
    QPushButton* minus = nullptr;
    QPushButton* plus = nullptr;
  };
  QCoro::Task<void> run();
  void refresh();

  Api api_;
  StoreContext store_;
  InvoiceDoc invoice_;
  QString clientId_;
  QString method_;
  ReturnQuantities quantities_;
  std::optional<InvoiceDoc> note_;
  std::vector<LineBox> lines_;
  MethodChips* methods_ = nullptr;
  NoteReasonPicker* reason_ = nullptr;
  QWidget* exchangeNote_ = nullptr;
  QPushButton* all_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* confirm_ = nullptr;
};

}  // namespace dm
