#pragma once

// Returns: the invoice finder in its two modes, the return flow that issues a credit note, and
// taking a credit note's exchange credit to the till.
//
//   co_await startReturnFlow(this, c, branchId, store);   // the till's and the invoice list's "ret_btn"
//   const auto row = co_await pickInvoice(this, c, branchId, store);  // the till's recent invoices

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dm {

// The finder in returns mode, then the return dialog for the chosen invoice; completes when the
// flow has ended. The callers offer it only to members who may return.
QCoro::Task<void> startReturnFlow(QWidget* context, reactive::Container& container, std::optional<QString> branchId,
                                  StoreContext store);

// The finder in look-up mode: the invoice the user picked, or none.
QCoro::Task<std::optional<InvoiceRow>> pickInvoice(QWidget* context, reactive::Container& container,
                                                   std::optional<QString> branchId, StoreContext store);

// The return dialog for an invoice; after a credit note: every invoice list, the till's product
// lists, the drawer figures and the customer list are read again, an exchange refund becomes
// the till's exchange credit, the note is shown, and an exchange then goes on to the till.
QCoro::Task<void> openReturnDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                   InvoiceDoc invoice);

// Sets the till's exchange credit to the credit note's total and goes to the till, unless
// earlier sales already spent it ("err_exchange_exceeds"). A failed read shows its error.
QCoro::Task<void> useExchangeCredit(QWidget* context, reactive::Container& container, InvoiceDoc creditNote);

}  // namespace dm
