#pragma once

// The one source of invoice lists: the invoice page, the return finder and the review page each
// watch it with a key of their own, and every write that changes sales documents invalidates
// the whole family so that the open lists are read again.
//
//   ref.watch(invoiceListProvider(InvoiceListKey{std::nullopt, "review", "", tenantId}));
//   c.invalidate(invoiceListProvider);   // after a sale, a return, a debit note, a resolved review

#include "data/sales_models.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <tuple>
#include <vector>

class QWidget;

namespace dm {

struct InvoiceListKey {
  std::optional<QString> branchId;  // none: every branch
  QString filter;                   // "all", "review", ...
  QString search;                   // empty: none
  QString tenantId;
  bool operator==(const InvoiceListKey&) const = default;
  bool operator<(const InvoiceListKey& o) const {
    return std::tie(branchId, filter, search, tenantId) < std::tie(o.branchId, o.filter, o.search, o.tenantId);
  }
};

// At most 120 documents in the backend's order; never cached; released when nothing watches it.
extern const reactive::FutureProviderFamily<std::vector<InvoiceRow>, InvoiceListKey> invoiceListProvider;

// The whole document of a listed invoice, read while `owner` shows the action as running; a failed
// read shows its error there and answers none.
QCoro::Task<std::optional<InvoiceDoc>> readInvoice(QWidget* owner, reactive::Container& container, QString id);

}  // namespace dm
