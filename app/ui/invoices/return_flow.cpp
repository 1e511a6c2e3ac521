/*
 * Runs the steps of a return as coroutines: find an invoice, read its document, take the return,
 * show the credit note and, for an exchange, go on to the till. useExchangeCredit() reaches the
 * till from an existing credit note. Both ways hand the credit over in exchangeCreditProvider,
 * which is set before the route changes to "/pos". The calling widget may be closed during a wait,
 * so the flows hold it in a QPointer and check that before they use it again.
 */
#include "ui/invoices/return_flow.h"

#include "core/l10n.h"
#include "data/sales_api.h"
#include "router.h"
#include "state/providers.h"
#include "ui/invoices/invoice_finder.h"
#include "ui/invoices/invoice_list_source.h"
#include "ui/invoices/return_dialog.h"
#include "ui/pos/pos.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace dm {

// The container is held by reference across the waits and must outlive the flow; the branch and
// the store are copies.
QCoro::Task<void> startReturnFlow(QWidget* context, reactive::Container& container, std::optional<QString> branchId,
                                  StoreContext store) {
  QPointer<QWidget> owner(context);
  // The last argument selects the finder's mode: true for returns, while pickInvoice() passes
  // false to look an invoice up.
  QCoro::Task<std::optional<InvoiceRow>> finding = findInvoice(context, container, branchId, store, true);
  const std::optional<InvoiceRow> row = co_await std::move(finding);
  if (!row || !owner) co_return;
  // The finder gives only a list row, and the return dialog needs the whole document with its
  // lines.
  QCoro::Task<std::optional<InvoiceDoc>> reading = readInvoice(owner, container, row->id);
  const std::optional<InvoiceDoc> doc = co_await std::move(reading);
  if (!owner || !doc) co_return;
  const InvoiceDoc invoice = *doc;
  QCoro::Task<void> returning = openReturnDialog(owner, container, store, invoice);
  co_await std::move(returning);
}

QCoro::Task<std::optional<InvoiceRow>> pickInvoice(QWidget* context, reactive::Container& container,
                                                   std::optional<QString> branchId, StoreContext store) {
  QCoro::Task<std::optional<InvoiceRow>> finding = findInvoice(context, container, branchId, store, false);
  std::optional<InvoiceRow> row = co_await std::move(finding);
  co_return row;
}

QCoro::Task<void> openReturnDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                   InvoiceDoc invoice) {
  QPointer<QWidget> owner(context);
  auto* dialog = new ReturnDialog(context, container.read(apiProvider), std::move(store), std::move(invoice));
  dialog->open();
  // The note is copied out when the dialog is accepted, so the code after the wait doesn't touch
  // the dialog. A cancelled dialog leaves it empty and the flow ends there.
  auto note = std::make_shared<std::optional<InvoiceDoc>>();
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, note] { *note = dialog->note(); });
  DialogFinished finished(dialog);
  co_await finished;
  if (!*note || !owner) co_return;
  // Stock, the drawer and customer balances change with a return.
  container.invalidate(invoiceListProvider);
  container.invalidate(productsProvider);
  container.invalidate(cashSummaryProvider);
  container.invalidate(customersProvider);
  const InvoiceDoc credit = **note;
  // Judged by the payments on the issued note and not by the method chosen in the dialog.
  const bool exchange = std::any_of(credit.payments.begin(), credit.payments.end(),
                                    [](const Payment& p) { return p.method == u"exchange"; });
  // Set before the note is shown, so the credit is kept even if the calling widget goes away while
  // that dialog is open; only the move to the till is then skipped.
  if (exchange)
    container.read(exchangeCreditProvider.notifier())
        .setState(ExchangeCredit{credit.total, credit.id, credit.invoiceNo});
  InvoiceDialogOptions options;
  options.fresh = true;
  QCoro::Task<std::optional<QString>> shown = showInvoiceDialog(owner, container, credit, options);
  co_await std::move(shown);
  if (exchange && owner) container.read(routerProvider)->go(QStringLiteral("/pos"));
}

QCoro::Task<void> useExchangeCredit(QWidget* context, reactive::Container& container, InvoiceDoc creditNote) {
  QPointer<QWidget> owner(context);
  const SalesApi sales(container.read(apiProvider));
  // Shared with the action below, which fills it in; it is read only after runAction() has
  // reported success.
  auto used = std::make_shared<double>(0);
  const QString noteId = creditNote.id;
  const std::function<QCoro::Task<void>()> read = [sales, noteId, used]() -> QCoro::Task<void> {
    QCoro::Task<double> call = sales.exchangeUsed(noteId);
    *used = co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(context, read);
  const bool ok = co_await std::move(running);
  if (!ok || !owner) co_return;
  // A credit is spent whole by one sale: any use at all means it is gone.
  if (*used >= creditNote.total - 0.004) {
    showSnack(owner, t(QStringLiteral("err_exchange_exceeds")), true);
    co_return;
  }
  container.read(exchangeCreditProvider.notifier())
      .setState(ExchangeCredit{creditNote.total, creditNote.id, creditNote.invoiceNo});
  container.read(routerProvider)->go(QStringLiteral("/pos"));
}

}  // namespace dm
