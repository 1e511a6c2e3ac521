#pragma once

// The dialog that changes a product's quantity in one branch, by setting it or by a movement
// with its reason.

#include "data/store_context.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// The product's new quantity in the branch as the server returned it, or none when the dialog
// closed without a change.
QCoro::Task<std::optional<double>> openStockChange(QWidget* context, reactive::Container& container, QString branchId,
                                                   StoreContext store, QString productId, QString productName,
                                                   double currentQuantity);

}  // namespace dm
