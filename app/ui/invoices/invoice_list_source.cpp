/*
 * Reads invoices from the sales API in two ways: as a watched list per key, and as a single
 * document fetched on demand through runAction. A watched list depends on apiProvider as well, so
 * a new API value reads it again.
 */
#include "ui/invoices/invoice_list_source.h"

#include "data/sales_api.h"
#include "state/providers.h"
#include "ui/widgets/snack.h"

#include <functional>
#include <memory>

namespace dm {

const reactive::FutureProviderFamily<std::vector<InvoiceRow>, InvoiceListKey> invoiceListProvider(
    [](reactive::Ref& ref, const InvoiceListKey& key) -> QCoro::Task<std::vector<InvoiceRow>> {
      const SalesApi sales(ref.watch(apiProvider));
      QCoro::Task<std::vector<InvoiceRow>> call = sales.invoices(key.tenantId, key.branchId, key.filter, key.search);
      std::vector<InvoiceRow> rows = co_await std::move(call);
      co_return rows;
    },
    reactive::Lifetime::AutoDispose);

QCoro::Task<std::optional<InvoiceDoc>> readInvoice(QWidget* owner, reactive::Container& container, QString id) {
  const SalesApi sales(container.read(apiProvider));
  // The action itself returns nothing, so the document travels through this shared slot. It is
  // taken out below once the action reports success.
  auto doc = std::make_shared<std::optional<InvoiceDoc>>();
  const std::function<QCoro::Task<void>()> load = [sales, id, doc]() -> QCoro::Task<void> {
    QCoro::Task<InvoiceDoc> call = sales.invoice(id);
    *doc = co_await std::move(call);
  };
  QCoro::Task<bool> running = runAction(owner, load);
  const bool ok = co_await std::move(running);
  std::optional<InvoiceDoc> read;
  if (ok) read = *doc;
  co_return read;
}

}  // namespace dm
