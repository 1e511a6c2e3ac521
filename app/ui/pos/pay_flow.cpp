#include "ui/pos/pay_flow.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "data/quote_api.h"
#include "data/sales_api.h"
#include "data/zatca_api.h"
#include "display/cart_display.h"
#include "display/customer_display.h"
#include "core/local_store.h"
#include "print/print_settings.h"
#include "print/printing.h"
#include "state/providers.h"
#include "ui/customers/credit_reminders.h"
#include "ui/invoices/invoices.h"
#include "ui/pos/invoice_dialog.h"
#include "ui/pos/pos_controller.h"
#include "sale/pay_rules.h"

#include <QLineEdit>

#include <chrono>

namespace dm {

PayHooks defaultPayHooks(reactive::Container& container) {
  reactive::Container* c = &container;
  PayHooks h;
  h.askPayment = [](QWidget* context, PayRequest request) { return showPayDialog(context, std::move(request)); };
  h.markOnline = [c] { c->read(outboxProvider.notifier()).markOnline(); };
  h.sellOffline = [c](OfflineSale sale) { return c->read(outboxProvider.notifier()).sellOffline(std::move(sale)); };
  h.knownOffline = [c] { return !c->read(outboxProvider.notifier()).current().online; };
  h.print = [c](InvoiceDoc doc) { return printInvoice(*c, std::move(doc)); };
  h.showReceipt = [c](QWidget* context, InvoiceDoc doc) {
    InvoiceDialogOptions options;
    options.fresh = true;
    options.nextSale = true;
    return showInvoiceDialog(context, *c, std::move(doc), options);
  };
  h.askAutoRemind = [c](QWidget* context, StoreContext store, Customer customer) {
    return maybeAskAutoRemind(context, *c, std::move(store), std::move(customer));
  };
  return h;
}

const reactive::StateProvider<std::shared_ptr<const PayHooks>> payHooksProvider(
    [](reactive::Ref&) -> std::shared_ptr<const PayHooks> { return nullptr; });

namespace {

using TillRef = QPointer<PosController>;

QCoro::Task<void> linkQuote(Api api, QString quoteId, QString invoiceId) {
  try {
    const QuoteApi quotes(api);
    co_await quotes.linkQuoteInvoice(quoteId, invoiceId);
  } catch (...) {
    // The sale stands; the quote simply stays open.
  }
}

QCoro::Task<void> autoPrint(TillRef till, std::function<QCoro::Task<void>(InvoiceDoc)> print, InvoiceDoc doc) {
  try {
    co_await print(std::move(doc));
  } catch (...) {
    if (till) till->snack(t(QStringLiteral("print_failed")), true);
  }
}

bool paidOnCredit(const Json& payments) {
  for (const Json& p : payments)
    if (field::text(p, "method") == u"credit") return true;
  return false;
}

}  // namespace

QCoro::Task<void> runPayFlow(TillRef till) {
  if (!till) co_return;
  const std::shared_ptr<Cart> cart = till->cartPtr();
  if (cart->isEmpty() || till->busy()) co_return;
  reactive::Container* c = &till->container();
  const StoreContext store = till->store();
  const BranchInfo branch = till->branch();
  const BranchKey key = till->key();
  const CartKey cartKey = till->cartKey();
  const std::optional<CashSummary> summary = till->summary();
  const std::optional<ExchangeCredit> credit = c->read(exchangeCreditProvider);
  const std::shared_ptr<const PayHooks> given = c->read(payHooksProvider);
  const PayHooks hooks = given ? *given : defaultPayHooks(*c);

  // Guards: each refuses with its message and changes nothing.
  if (const auto guard = payGuard(store, summary, credit, cart->total())) {
    const MessageArgs args = credit ? MessageArgs{{QStringLiteral("a"), n2(credit->amount)}} : MessageArgs{};
    till->snack(t(*guard, args), true);
    co_return;
  }

  // Payments: the credit first and whole, then what the dialog collects for the rest.
  const double due = amountDue(cart->total(), credit);
  Json payments = Json::array();
  if (due > 0.004) {
    till->setPaying(true);
    till->pushDisplay();
    PayRequest request;
    request.allowCredit = store.can(QStringLiteral("customers.credit"));
    request.customer = cart->customer();
    request.offers = [store](const QString& method) { return store.offers(method); };
    request.total = due;
    QWidget* screen = till->screen();
    const std::optional<Json> maps = co_await hooks.askPayment(screen, request);
    if (!maps || !till) {
      if (till) {
        till->setPaying(false);
        till->pushDisplay();
        till->focusSearch();
      }
      co_return;
    }
    if (credit) payments.push_back(exchangePayment(*credit, credit->amount));
    for (const Json& m : *maps) payments.push_back(m);
  } else if (credit) {
    payments.push_back(exchangePayment(*credit, cart->total()));
  }
  // A cart of nothing to pay without a credit goes with no payments at all.

  // Sending. The busy cart keeps its client identifier for a repeat of this same sale.
  till->setBusy(true);
  cart->setBusy(true);
  const Api api = c->read(apiProvider);
  const std::optional<QString> sessionId = summary ? summary->sessionId : std::nullopt;
  const std::optional<Customer> customer = cart->customer();
  if (!cart->clientId()) cart->setClientId(uuidV4());
  const QString clientId = *cart->clientId();
  const QString type = invoiceType(cart->business(), customer);
  const std::vector<SaleLine> lines = cart->saleLines();
  const std::vector<CartLine> cartLines = cart->lines();
  const std::optional<QString> customerId = customer ? std::optional<QString>(customer->id) : std::nullopt;
  const std::optional<QString> quoteId = cart->quoteId();
  std::optional<InvoiceDoc> doc;
  std::exception_ptr error;
  std::optional<QString> messageKey;
  try {
    OfflineSale sale;
    sale.branch = branch;
    sale.cashSessionId = sessionId;
    sale.clientId = clientId;
    sale.store = store;
    sale.customer = customer;
    sale.invoiceType = type;
    sale.lines = cartLines;
    sale.payments = payments;
    // An exchange is checked against the credit note on the server: never offline.
    const bool mayGoOffline = !credit && store.can(QStringLiteral("pos.offline"));
    const bool knownOffline = hooks.knownOffline && hooks.knownOffline();
    std::exception_ptr offlineRefusal;
    if (knownOffline && mayGoOffline) {
      // A sale already went offline and no check has seen the backend since: this one goes
      // offline at once instead of waiting out the time limits again.
      try {
        doc = co_await hooks.sellOffline(sale);
      } catch (...) {
        offlineRefusal = std::current_exception();
      }
    }
    if (!doc) {
      const SalesApi sales(api);
      const backend::Timeout first = knownOffline ? std::chrono::milliseconds(std::chrono::seconds(kSaleOfflineSeconds))
                                                  : LocalStore::wait(kSaleOnlineSeconds, kSaleOfflineSeconds);
      try {
        doc = co_await sales.createSale(store.tenantId, branch.id, clientId, customerId, type, lines, payments, first);
      } catch (...) {
        error = std::current_exception();
      }
      if (!doc && isNetworkError(error)) {
        // Once more with the same client identifier: a sale that did reach the server is answered
        // again, not made twice.
        error = nullptr;
        const backend::Timeout retry = std::chrono::milliseconds(std::chrono::seconds(kSaleRetrySeconds));
        try {
          doc = co_await sales.createSale(store.tenantId, branch.id, clientId, customerId, type, lines, payments, retry);
        } catch (...) {
          error = std::current_exception();
        }
      }
      if (doc) {
        hooks.markOnline();
        if (doc->zatca && !doc->zatca->ready()) {
          try {
            const ZatcaApi zatca(api);
            const std::chrono::milliseconds limit =
                std::chrono::seconds(doc->zatca->standard ? kStampStandardSeconds : kStampSimplifiedSeconds);
            const QString id = doc->id;
            const std::optional<ZatcaState> state = co_await zatca.waitForZatca(id, limit);
            if (state && state->status != doc->zatca->status) doc = co_await sales.invoice(id);
          } catch (...) {
            // The document already received stands.
          }
          if (doc->zatca && !doc->zatca->ready())
            messageKey =
                doc->zatca->problem() ? QStringLiteral("err_zatca_rejected") : QStringLiteral("zatca_still_waiting");
        }
      } else if (isNetworkError(error)) {
        if (credit) {
          messageKey = QStringLiteral("err_exchange_online");
        } else if (mayGoOffline && offlineRefusal) {
          // The outbox already said why this sale cannot be made offline.
          error = offlineRefusal;
        } else if (mayGoOffline) {
          try {
            doc = co_await hooks.sellOffline(sale);
            error = nullptr;
          } catch (...) {
            error = std::current_exception();
          }
        }
      }
    }
  } catch (...) {
    error = std::current_exception();
  }

  // Finishing, also when the screen is gone.
  cart->setBusy(false);
  if (till) till->setPaying(false);
  if (doc) {
    if (quoteId && !doc->pendingSync) linkQuote(api, *quoteId, doc->id);
    if (store.customerDisplay.enabled) {
      const std::optional<QString> logo =
          store.logoPath ? std::optional<QString>(ManagementApi(api).logoUrl(*store.logoPath)) : std::nullopt;
      c->read(customerDisplayProvider)
          ->show(doneFrame(*doc, payments, store.memberName, logo, store.customerDisplay, store.name));
    }
    cart->clear();
    // The saved copy goes with it even when no till screen is listening any more, so the sold
    // lines never come back on the next visit.
    LocalStore::remove(cartStorageKey(cartKey));
    if (credit) c->read(exchangeCreditProvider.notifier()).setState(std::nullopt);
  }
  if (!till) co_return;
  till->setBusy(false);
  // The sold products' stock is read again and put in the list: a sale costs what it changed.
  QStringList sold;
  for (const SaleLine& l : lines) sold << l.productId;
  if (c->contains(productsProvider(key))) c->read(productsProvider(key).notifier()).refresh(sold);
  c->invalidate(cashSummaryProvider(key));
  c->invalidate(invoiceListProvider);
  if (messageKey) till->snack(t(*messageKey), true);
  if (!doc) {
    till->pushDisplay();
    if (!messageKey && error) till->snack(friendlyError(l10n(), error), true);
    till->focusSearch();
    co_return;
  }

  c->invalidate(customersProvider(store.tenantId));
  PrintSettings settings;
  try {
    settings = co_await c->future(printSettingsProvider);
  } catch (...) {
    // Without settings nothing prints by itself.
  }
  if (!till) co_return;
  if (settings.autoPrint && (!doc->zatca || doc->zatca->ready())) autoPrint(till, hooks.print, *doc);

  QWidget* screen = till->screen();
  const std::optional<QString> typed = co_await hooks.showReceipt(screen, *doc);
  if (!till) co_return;
  const QString text = typed.value_or(QString());
  if (text.trimmed().isEmpty() && customer && !doc->pendingSync && paidOnCredit(payments)) {
    co_await hooks.askAutoRemind(till->screen(), store, *customer);
    if (!till) co_return;
  }
  till->focusSearch();
  const QString next = text.trimmed();
  if (next.isEmpty()) co_return;
  QLineEdit* search = till->search();
  search->setText(next);
  search->setCursorPosition(int(next.size()));
  // A scan over the receipt ended with Enter: it goes straight into the next sale.
  if (text.endsWith(u'\n')) till->onSearchSubmit();
}

}  // namespace dm
