#include "ui/invoices/return_flow.h"

#include "core/l10n.h"
#include "data/sales_api.h"
#include "router.h"
#include "state/providers.h"
#include "ui/widgets/snack.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace dm {

// Until the invoice finder is in place the user reads that returns are coming, and the flow
// ends without effect.
QCoro::Task<void> startReturnFlow(QWidget* context, reactive::Container&, std::optional<QString>, StoreContext) {
  if (context) showSnack(context, t(QStringLiteral("coming_soon")));
  co_return;
}

// Until the invoice finder is in place nothing can be picked.
QCoro::Task<std::optional<InvoiceRow>> pickInvoice(QWidget* context, reactive::Container&, std::optional<QString>,
                                                   StoreContext) {
  if (context) showSnack(context, t(QStringLiteral("coming_soon")));
  co_return std::nullopt;
}

QCoro::Task<void> useExchangeCredit(QWidget* context, reactive::Container& container, InvoiceDoc creditNote) {
  QPointer<QWidget> owner(context);
  const SalesApi sales(container.read(apiProvider));
  auto used = std::make_shared<double>(0);
  const QString noteId = creditNote.id;
  // A named action: GCC 12 mishandles closures that are temporaries inside a co_await expression.
  std::function<QCoro::Task<void>()> action = [sales, noteId, used]() -> QCoro::Task<void> {
    *used = co_await sales.exchangeUsed(noteId);
  };
  const bool ok = co_await runAction(context, std::move(action));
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
