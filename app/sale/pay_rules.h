#pragma once

// The rules of paying for a sale, which need no window: which guard stops a sale, what the sale
// is called and how much is due, and how an exchange credit is paid with.
//
//   invoiceType(true, foreignCustomer)  // "export"
//   amountDue(100, credit)              // 100 less the credit note's amount

#include "data/sales_api.h"
#include "data/sales_models.h"
#include "data/store_context.h"

#include <QString>

#include <optional>

namespace dm {

// The first guard that stops a sale, as the message key to show; none when it may go on. The
// drawer counts only once its summary is known.
std::optional<QString> payGuard(const StoreContext& store, const std::optional<CashSummary>& summary,
                                const std::optional<ExchangeCredit>& credit, double cartTotal);
// The cart total less a credit spent on it, two decimals.
double amountDue(double cartTotal, const std::optional<ExchangeCredit>& credit);
// "simplified" without the business flag; with it "export" for a buyer abroad, else "standard".
QString invoiceType(bool business, const std::optional<Customer>& customer);
// The exchange credit's payment map: {"method": "exchange", "amount", "reference": credit note}.
Json exchangePayment(const ExchangeCredit& credit, double amount);

}  // namespace dm
