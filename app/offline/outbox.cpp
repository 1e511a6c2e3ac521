#include "offline/outbox.h"

#include "core/failure.h"
#include "offline/local_store.h"

namespace dm {

QString PendingSale::invoiceNo() const {
  const Json& no = field::at(doc, "invoice_no");
  return no.is_string() ? qstr(no.get<std::string>()) : QString();
}

double PendingSale::total() const { return field::d(field::at(doc, "total")); }

int OutboxState::pending() const {
  int n = 0;
  for (const PendingSale& s : items)
    if (s.sendableBy(userId) && s.status == u"pending") ++n;
  return n;
}

int OutboxState::failed() const {
  int n = 0;
  for (const PendingSale& s : items)
    if (s.sendableBy(userId) && s.status == u"failed") ++n;
  return n;
}

OutboxState OutboxNotifier::build() {
  OutboxState s;
  // Nothing is stored on this device yet, so there is nothing to load.
  s.loaded = true;
  return s;
}

QCoro::Task<void> OutboxNotifier::sync() { co_return; }

QCoro::Task<void> OutboxNotifier::retry(QString) { co_return; }

void OutboxNotifier::markOnline() {
  LocalStore::online().set(true);
  if (!state().online) {
    OutboxState next = state();
    next.online = true;
    setState(next);
  }
}

QCoro::Task<InvoiceDoc> OutboxNotifier::sellOffline(OfflineSale sale) {
  if (!sale.store.can(QStringLiteral("pos.offline"))) throw LocalFailure(QStringLiteral("offline_forbidden"));
  // No till of this device is registered for the branch, so the sale cannot be numbered here.
  throw LocalFailure(QStringLiteral("offline_no_till"));
  co_return InvoiceDoc{};
}

const reactive::NotifierProvider<OutboxNotifier> outboxProvider;

}  // namespace dm
