#pragma once

// A new unit price for one cart line, VAT included, within the member's discount limit
// ("pos.edit_price"); the store's owner is not limited. The product's own price is always
// allowed through "reset_price".
//
//   PriceRule r = priceRule(store, product);   // limit 10 on 100.00: lowest 90.00
//   checkPrice("89.997", r).price              // 90.00
//   checkPrice("89.99", r).error               // "price_over"

#include "data/store_context.h"
#include "sale/cart.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dm {

struct PriceRule {
  std::optional<double> limit;  // percent off the product's price; none: no limit
  double lowest = 0;            // the product's price less the limit, two decimals
};
PriceRule priceRule(const StoreContext& store, const Product& product);

struct PriceCheck {
  std::optional<double> price;  // accepted, two decimals
  QString error;                // "required" or "price_over" when refused
};
// An amount above 0 and, with a limit, at least the lowest price less 0.004.
PriceCheck checkPrice(const QString& text, const PriceRule& rule);

QCoro::Task<std::optional<double>> showPriceDialog(QWidget* context, StoreContext store, CartLine line);

}  // namespace dm
