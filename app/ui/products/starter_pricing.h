#pragma once

// Pricing the starter items a new store received for its business activity, which turns them
// on: the banner above the product list, the pricing dialog, and the way the till and the setup
// checklist open the same dialog.
//
//   co_await openStarterPricing(this, c, store);

#include "data/management_models.h"
#include "data/sales_models.h"
#include "data/store_context.h"

#include <QCoro/QCoroTask>
#include <QFrame>

#include <functional>
#include <vector>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// True when starter items were priced and turned on (the product records, the till's products
// and the categories are then refreshed); false in every other case.
QCoro::Task<bool> openStarterPricing(QWidget* context, reactive::Container& container, StoreContext store);

// The pricing dialog itself: true after a successful activation, false on "cancel".
QCoro::Task<bool> openStarterPriceDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                         std::vector<ProductRecord> items, std::vector<Category> categories);

// The card above the product list while starter items wait: price them, or remove the rest.
// `onChanged` runs after an activation, and after a discard whether it worked or not.
class StarterBanner : public QFrame {
public:
  StarterBanner(reactive::Container& container, StoreContext store, std::vector<ProductRecord> items,
                std::vector<Category> categories, std::function<void()> onChanged, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QCoro::Task<void> price();
  QCoro::Task<void> discard();
  reactive::Container& container_;
  StoreContext store_;
  std::vector<ProductRecord> items_;
  std::vector<Category> categories_;
  std::function<void()> onChanged_;
};

}  // namespace dm
