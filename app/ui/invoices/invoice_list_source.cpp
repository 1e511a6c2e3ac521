#include "ui/invoices/invoice_list_source.h"

#include "data/sales_api.h"
#include "state/providers.h"

namespace dm {

const reactive::FutureProviderFamily<std::vector<InvoiceRow>, InvoiceListKey> invoiceListProvider(
    [](reactive::Ref& ref, const InvoiceListKey& key) -> QCoro::Task<std::vector<InvoiceRow>> {
      const SalesApi sales(ref.watch(apiProvider));
      QCoro::Task<std::vector<InvoiceRow>> call = sales.invoices(key.tenantId, key.branchId, key.filter, key.search);
      std::vector<InvoiceRow> rows = co_await std::move(call);
      co_return rows;
    },
    reactive::Lifetime::AutoDispose);

}  // namespace dm
