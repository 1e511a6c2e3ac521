#pragma once

// The dialog that records one manual change of a product's quantity in one branch: goods
// received, goods taken out (damaged or other), or a counted quantity that replaces the shown
// one. The server keeps the quantity and the movement.
//
//   const std::optional<double> now = co_await openStockChange(this, c, branch, store, id, name, 5);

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
QCoro::Task<std::optional<double>> openStockChange(QWidget* context, reactive::Container& container, BranchInfo branch,
                                                   StoreContext store, QString productId, QString productName,
                                                   double currentQuantity);
// The same for a branch known by its id (the till); its name comes from the store's branches.
QCoro::Task<std::optional<double>> openStockChange(QWidget* context, reactive::Container& container, QString branchId,
                                                   StoreContext store, QString productId, QString productName,
                                                   double currentQuantity);

}  // namespace dm
