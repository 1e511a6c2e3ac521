#pragma once

// The store's product categories with their icons: add, rename or delete one. The list is the
// till's categories provider, read again after each change.
//
//   co_await openCategoriesDialog(this, c, store);   // the page refreshes afterwards

#include "data/store_context.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

QCoro::Task<void> openCategoriesDialog(QWidget* context, reactive::Container& container, StoreContext store);

}  // namespace dm
