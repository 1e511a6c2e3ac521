#pragma once

// A discount on the whole sale, in percent or as an amount, off the list prices and within the
// member's limit of "pos.edit_price" (which binds the owner too). The dialog applies it to the
// cart itself.
//
//   evalDiscount("20", DiscountMode::Amount, 200, 10)  // {10 %, no error}
//   evalDiscount("10.01", DiscountMode::Percent, 200, 10).error  // "disc_over_limit"

#include "data/store_context.h"
#include "sale/cart.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace dm {

enum class DiscountMode { Percent, Amount };

struct DiscountEval {
  std::optional<double> percent;  // none: nothing readable
  QString error;                  // "disc_too_much", "disc_over_limit" or empty
  bool applicable() const { return percent && error.isEmpty(); }
};
// The typed text as a percentage of the list total (`base`), and what is wrong with it.
DiscountEval evalDiscount(const QString& text, DiscountMode mode, double base, std::optional<double> limit);

// True when a discount was applied or removed; false when dismissed.
QCoro::Task<bool> showCartDiscountDialog(QWidget* context, std::shared_ptr<Cart> cart, StoreContext store);

}  // namespace dm
