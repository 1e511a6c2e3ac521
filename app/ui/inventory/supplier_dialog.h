#pragma once

// The supplier dialog: a new supplier, or an existing one edited (and switched inactive; suppliers
// are never deleted). It answers the saved supplier's id, or nothing when closed without saving.
//
//   const std::optional<QString> id = co_await showSupplierDialog(this, container, store, std::nullopt);

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dm {

QCoro::Task<std::optional<QString>> showSupplierDialog(QWidget* context, reactive::Container& container,
                                                       StoreContext store, std::optional<Json> supplier);

}  // namespace dm
