#pragma once

// Credit reminders over the store's WhatsApp, here the question the till asks after a sale on
// credit to a customer who was never asked.

#include "data/sales_models.h"
#include "data/store_context.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// Asks whether to remind the customer automatically and saves the answer; completes at once
// when it does not ask. Never fails towards the caller.
QCoro::Task<void> maybeAskAutoRemind(QWidget* context, reactive::Container& container, StoreContext store,
                                     Customer customer);

}  // namespace dm
