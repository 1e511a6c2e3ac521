#pragma once

// The buyer of the open sale: a customer of the store found by name or mobile, the walk-in
// customer, or a new customer recorded on the spot by a member who manages customers.
//
//   const auto pick = co_await showCustomerPicker(this, c, store);
//   if (pick) cart->setCustomer(pick->customer);  // none: the walk-in customer

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace dm {

struct CustomerPick {
  std::optional<Customer> customer;  // none: the walk-in customer
};

// The customers whose name or mobile contains the trimmed filter (plain, case-sensitive), in
// the list's order; an empty filter keeps all.
std::vector<Customer> matchCustomers(const std::vector<Customer>& customers, const QString& filter);

// None when the dialog closed without a choice.
QCoro::Task<std::optional<CustomerPick>> showCustomerPicker(QWidget* context, reactive::Container& container,
                                                            StoreContext store);

}  // namespace dm
