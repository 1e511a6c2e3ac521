#pragma once

// Pricing the starter items a new store received for its business activity, which turns them on.

#include "data/store_context.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// True when starter items were priced and turned on (the product records, the till's products
// and the categories are then refreshed); false in every other case.
QCoro::Task<bool> openStarterPricing(QWidget* context, reactive::Container& container, StoreContext store);

}  // namespace dm
