/*
 * Decides from values passed in, keeping no state, whether a sale may be paid, under which type
 * and for how much.
 */
#include "sale/pay_rules.h"

#include "core/format.h"

namespace dm {

std::optional<QString> payGuard(const StoreContext& store, const std::optional<CashSummary>& summary,
                                const std::optional<ExchangeCredit>& credit, double cartTotal) {
  // An unknown or disabled drawer stops nothing; a closed one gives a message that depends on
  // whether the user may open it.
  if (summary && summary->enabled && !summary->open)
    return store.can(QStringLiteral("cash.open")) ? QStringLiteral("drawer_closed_msg")
                                                  : QStringLiteral("drawer_closed_noperm");
  if (!store.taxReady()) return QStringLiteral("err_store_tax_details");
  // The margin absorbs floating-point dust: against a credit of 100.00, a total of 99.99 is short.
  if (credit && cartTotal < credit->amount - 0.004) return QStringLiteral("exchange_short");
  return std::nullopt;
}

double amountDue(double cartTotal, const std::optional<ExchangeCredit>& credit) {
  return credit ? round2(cartTotal - credit->amount) : cartTotal;
}

QString invoiceType(bool business, const std::optional<Customer>& customer) {
  // Without the flag even a foreign customer gets "simplified".
  if (!business) return QStringLiteral("simplified");
  return customer && customer->isForeign() ? QStringLiteral("export") : QStringLiteral("standard");
}

Json exchangePayment(const ExchangeCredit& credit, double amount) {
  return Json{{"method", "exchange"}, {"amount", amount}, {"reference", str(credit.creditNoteId)}};
}

}  // namespace dm
