#pragma once

// The outbox of offline sales: every sale the till made while the backend was unreachable, each
// kept in a durable file of its own and sent, one after the other, once the backend answers
// again. It also keeps the till's own e-invoicing unit and the till's e-invoice archive in step
// with what the backend has accepted.
//
// The till hands a sale over with sellOffline after an online sale failed for lack of network,
// and tells the outbox with markOnline after each sale the backend took; the app shell creates
// the outbox as soon as a signed-in page shows, asks it before signing out, and refreshes the
// invoice list when `sent` grows.
//
//   auto& outbox = container.read(outboxProvider.notifier());
//   const InvoiceDoc doc = co_await outbox.sellOffline(sale);   // throws with a code of the table

#include "data/api.h"
#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/reactive.h"
#include "offline/sale_files.h"
#include "offline/till_archive.h"
#include "offline/till_store.h"
#include "sale/cart.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace dm::backend {
class Client;
}

namespace dm {

class TimerHandle;

struct OutboxState {
  std::vector<PendingSale> items;  // every queued sale of this device, of all users, in queue order
  bool syncing = false;
  bool online = true;  // false from a sale that went offline, or a pass without network, to the next answer
  int sent = 0;  // sales the backend took since the outbox started; only grows
  bool loaded = false;
  std::optional<QString> userId;  // the signed-in user as last seen
  // What the load found but could not read, left on disk untouched for a manager to see to: sale
  // files (by name) in `salesFolder`, and entries of the e-invoice archive's indexes in
  // `archiveFolder`.
  QStringList unreadableSales;
  QString salesFolder;
  int unreadableArchive = 0;
  QString archiveFolder;

  // Counts over the signed-in user's sales (and those without a user).
  int pending() const;
  int failed() const;
  int unsent() const { return pending() + failed(); }
};

// What the till hands over for an offline sale.
struct OfflineSale {
  BranchInfo branch;
  std::optional<QString> cashSessionId;
  QString clientId;
  StoreContext store;
  std::optional<Customer> customer;
  QString invoiceType = QStringLiteral("simplified");
  std::vector<CartLine> lines;
  Json payments = Json::array();
};

// The VAT category of a line: none for a store that is not VAT-registered; "S" above 0 %; else
// the product's category unless it is "S".
std::optional<QString> lineVatCategory(const Product& product, bool registered);
// The product's exemption code when the line's category is present and not "S".
std::optional<QString> lineVatCode(const Product& product, bool registered);

class OutboxNotifier : public reactive::Notifier<OutboxState>, public std::enable_shared_from_this<OutboxNotifier> {
public:
  ~OutboxNotifier() override;
  OutboxState build() override;

  // One pass over the signed-in user's pending sales. Returns at once while a pass runs, before
  // the load has finished and with nobody signed in.
  QCoro::Task<void> sync();
  // Puts a failed sale back to pending and runs a pass; nothing for a client id not queued.
  QCoro::Task<void> retry(QString clientId);
  // The backend took a sale: the system is online again.
  void markOnline();
  // While the outbox counts the backend as gone (a sale went offline, or a pass found no
  // network), the timer also looks for it with a short call; the first answer of any kind is
  // markOnline. Till then the till sells offline at once.
  QCoro::Task<void> probe();
  // The offline invoice, or a failure whose message is a code of the failure table.
  QCoro::Task<InvoiceDoc> sellOffline(OfflineSale sale);

  // The state as this notifier last published it (also after its provider was released).
  const OutboxState& current() const { return cur_; }

private:
  std::optional<QString> currentUser() const;
  void publish();
  // Runs a task whose failure is only reported.
  void detach(QCoro::Task<void> task, const char* what);
  void userChanged();

  QCoro::Task<void> load();
  QCoro::Task<void> loadInQueue();
  QCoro::Task<bool> keepSigned(PendingSale sale);
  QCoro::Task<void> commit(PendingSale sale);
  QCoro::Task<void> recordFailure(PendingSale sale);
  QCoro::Task<void> rewrite(PendingSale sale);
  QCoro::Task<InvoiceDoc> sellInQueue(OfflineSale sale);
  long long lastUsed(const Till& till) const;
  std::vector<std::pair<QString, long long>> stamps(const QString& unitId) const;
  QCoro::Task<void> takeFromCachedStock(QString tenantId, QString branchId, std::vector<CartLine> lines);

  Api api_;
  backend::Client* client_ = nullptr;
  QString supportFolder_;
  std::unique_ptr<SaleFiles> files_;
  std::shared_ptr<TillArchive> archive_;
  std::unique_ptr<TimerHandle> timer_;
  std::shared_ptr<void> authListener_;
  OutboxState cur_;
  bool building_ = false;
  bool disposed_ = false;
  int generation_ = 0;  // builds so far
  bool probing_ = false;
};

// Made at its first read and kept for the rest of the run.
extern const reactive::NotifierProvider<OutboxNotifier> outboxProvider;

}  // namespace dm
