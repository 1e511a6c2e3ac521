#pragma once

// The till's one road to a sale. It checks that the till may sell, collects the payments (an
// exchange credit first), sends the sale with a time limit and one retry under the same client
// identifier, waits for the e-invoicing stamp, hands the sale to the offline outbox when the
// network is down (at once while the till is known to be offline), and finishes it everywhere at
// once: the customer display, the cart and its saved copy, the printer, the receipt and the
// search field, which takes what was typed over the receipt. A sale that finishes after the till
// screen closed still clears the cart.
//
// The steps that reach outside the till run through PayHooks, which default to the real ones;
// tests give their own through payHooksProvider.

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/reactive.h"
#include "offline/outbox.h"
#include "ui/pos/pay_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace dm {

class PosController;

struct PayHooks {
  std::function<QCoro::Task<std::optional<Json>>(QWidget*, PayRequest)> askPayment;
  std::function<void()> markOnline;
  std::function<QCoro::Task<InvoiceDoc>(OfflineSale)> sellOffline;
  // True while a sale has gone offline and no check has seen the backend since; none: never.
  std::function<bool()> knownOffline;
  std::function<QCoro::Task<void>(InvoiceDoc)> print;
  // The receipt in next-sale mode; answers what was typed over it.
  std::function<QCoro::Task<std::optional<QString>>(QWidget*, InvoiceDoc)> showReceipt;
  std::function<QCoro::Task<void>(QWidget*, StoreContext, Customer)> askAutoRemind;
};

// The real steps: the payment dialog, the outbox, the printer, the invoice dialog and the
// reminder question.
PayHooks defaultPayHooks(reactive::Container& container);

// None: the real steps. Tests set their own.
extern const reactive::StateProvider<std::shared_ptr<const PayHooks>> payHooksProvider;

// How long the sale call and its retry may take, and how long a stamp is awaited.
inline constexpr int kSaleOnlineSeconds = 15;
inline constexpr int kSaleOfflineSeconds = 4;
inline constexpr int kSaleRetrySeconds = 4;
inline constexpr int kStampStandardSeconds = 25;
inline constexpr int kStampSimplifiedSeconds = 12;

// Runs the whole flow for the till; its callers do not wait for it.
QCoro::Task<void> runPayFlow(QPointer<PosController> till);

}  // namespace dm
