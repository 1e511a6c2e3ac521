#pragma once

// The outbox of offline sales: every sale the till made while the backend was unreachable,
// queued until the backend takes it. The till hands a sale over with sellOffline after an online
// sale failed for lack of network, and tells the outbox with markOnline after each sale the
// backend took; the app shell watches the queue and its count of sent sales.
//
// Until tills are registered on this device nothing is queued: the state is loaded and empty,
// a pass has nothing to send, and an offline sale is refused with "offline_no_till".

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/reactive.h"
#include "ui/pos/cart.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace dm {

// One queued sale.
struct PendingSale {
  QString clientId;                   // also the sale's file name and "p_client_id"
  Json params = Json::object();       // the complete "create_sale" parameters of the offline form
  Json doc = Json::object();          // the invoice document the till received
  QDateTime createdAt;
  std::optional<QString> tenantId, userId;
  QString status = QStringLiteral("pending");  // "pending" or "failed"
  std::optional<QString> error;

  // The document's "invoice_no" when it is text, else empty.
  QString invoiceNo() const;
  // The document's "total", 0 when absent.
  double total() const;
  // A sale without a user counts for every user.
  bool sendableBy(const std::optional<QString>& user) const { return !userId || userId == user; }
};

struct OutboxState {
  std::vector<PendingSale> items;  // every queued sale of this device, of all users
  bool syncing = false;
  bool online = true;
  int sent = 0;  // sales the backend took since the outbox started; only grows
  bool loaded = false;
  std::optional<QString> userId;

  // Counts over the signed-in user's sales.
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

class OutboxNotifier : public reactive::Notifier<OutboxState> {
public:
  OutboxState build() override;
  // One pass over the signed-in user's pending sales.
  QCoro::Task<void> sync();
  // Puts a failed sale back to pending and runs a pass.
  QCoro::Task<void> retry(QString clientId);
  // The backend took a sale: the system is online again.
  void markOnline();
  // The offline invoice, or a failure whose message is a code of the failure table.
  QCoro::Task<InvoiceDoc> sellOffline(OfflineSale sale);
};

// Made at its first read and kept for the rest of the run.
extern const reactive::NotifierProvider<OutboxNotifier> outboxProvider;

}  // namespace dm
