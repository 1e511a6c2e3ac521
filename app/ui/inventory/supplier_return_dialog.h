#pragma once

// Goods of a recorded purchase going back to the supplier: how many pieces of each line (never
// more than is left to return), why, an optional note, and what they are worth. Answers the
// purchase after the return ("create_purchase_return"), or nothing when cancelled.

#include "dm/json.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

namespace dm {

class ReturnDraft;

// The return recorded, or none. The lists it changed reload on success in any case.
QCoro::Task<std::optional<Json>> showSupplierReturn(QWidget* context, reactive::Container& container,
                                                    QString tenantId, Json purchase);

}  // namespace dm
