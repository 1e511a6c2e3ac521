#pragma once

// The product editor, here in the form other screens open it: a new product with a barcode
// filled in (the till, after a scan that matched nothing; the products page with "new=1").

#include "data/store_context.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace dm {

// True when a product was saved; the catalogue's lists and the till's products are refreshed.
QCoro::Task<bool> openNewProductDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                       QString barcode = {});

}  // namespace dm
