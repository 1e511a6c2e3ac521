#pragma once

// The invoice dialog: one sales document shown as its receipt with what can be done with it,
// opened after a sale, after a credit or debit note, and when a document is opened again from
// the till, the invoice list, the review queue, the stock history or the outbox. Beside it the
// rule that decides whether an invoice may be returned.
//
//   InvoiceDialogOptions o;
//   o.fresh = true;
//   o.onReturn = [=] { openReturnDialog(...); };
//   const std::optional<QString> typed = co_await showInvoiceDialog(this, c, doc, o);

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace dm {

struct InvoiceDialogOptions {
  bool fresh = false;     // the document was just issued
  bool nextSale = false;  // keys typed while it is open go back to the till's search field
  // Each given action adds its button ("act_return", "act_exchange", "act_debit_note"); pressing
  // one closes the dialog, then runs the action.
  std::function<void()> onReturn, onExchange, onDebitNote;
};

// Completes when the dialog closes: in next-sale mode with the keys typed while it was open,
// otherwise, and whenever a button closed it, with nothing.
QCoro::Task<std::optional<QString>> showInvoiceDialog(QWidget* context, reactive::Container& container, InvoiceDoc doc,
                                                      InvoiceDialogOptions options = {});

// A key that next-sale mode takes for the till: one ASCII letter or digit, "*" or "-".
bool capturedKey(const QString& text);
// The change of the document's payments together, two decimals.
double changeSum(const InvoiceDoc& doc);
// The text of "flag_" + the flag, or the flag itself when the tables hold no such text.
QString reviewFlagText(const QString& flag);

// Only an invoice not yet returned in full; then "returns.any_branch" allows any, and
// "returns.create" those of the member's own branch (every branch for a member without one).
bool canReturnInvoice(const StoreContext& store, const QString& invoiceBranchId, const QString& kind,
                      const QString& returnState);

}  // namespace dm
