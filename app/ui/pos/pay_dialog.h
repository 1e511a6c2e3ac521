#pragma once

// The payment dialog: how the customer pays what the sale still owes. It answers the payment
// maps that go with the sale ("p_payments") or nothing when the cashier cancels; the pay flow
// puts an exchange credit's payment in front of them. The rules are plain functions so that
// the maps are tested without a window.
//
//   PayEntry e{.method = "cash", .received = "100"};
//   paymentMaps(e, 57.5, false)  // [{"method":"cash","amount":57.5,"received":100.0}]
//   quickAmounts(57.5)           // {57.5, 100, 500}

#include "data/sales_models.h"
#include "dm/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace dm {

struct PayRequest {
  bool allowCredit = false;                    // the member may sell on the customer's account
  std::optional<Customer> customer;            // the cart's
  std::function<bool(const QString&)> offers;  // the store's method test (StoreContext::offers)
  double total = 0;                            // the amount due, above 0.004
};

// "cash", "mada", "credit_card", "applepay", "stcpay", "tabby", "tamara", "transfer", "split",
// "credit": those the store offers, "credit" only with `allowCredit`; "cash" always.
QStringList offeredMethods(const PayRequest& request);

// What the cashier has entered.
struct PayEntry {
  QString method = QStringLiteral("cash");
  QString received, cashPart, reference;
};

// Cash received: the amount due for a blank field, the typed amount, or none for text that is
// not an amount.
std::optional<double> receivedValue(const PayEntry& entry, double total);
// Received less the amount due, two decimals (none counts as 0).
double changeOf(const PayEntry& entry, double total);
// The split's cash part, held to 0..due (unreadable counts as 0).
double cashPartValue(const PayEntry& entry, double total);
// Whether the method takes a reference (card, wallet and transfer methods, and the split's Mada).
bool takesReference(const QString& method);
// The payment maps for the entry, or none while it cannot be confirmed.
std::optional<Json> paymentMaps(const PayEntry& entry, double total, bool hasCustomer);
// The due amount and its roundings up to 50, 100 and 500, each once, ascending.
std::vector<double> quickAmounts(double total);

// Opens the dialog; the maps once confirmed, or none when cancelled or dismissed.
QCoro::Task<std::optional<Json>> showPayDialog(QWidget* context, PayRequest request);

}  // namespace dm
