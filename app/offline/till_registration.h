#pragma once

// Making sure, when the till screen opens, that this device is a till of the branch.

#include "data/api.h"
#include "offline/till_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace dm {

// The till of this device for the branch, registering it when needed; none when there is none.
// The till screen starts it without waiting and ignores its failure.
QCoro::Task<std::optional<Till>> ensureTill(Api api, QString tenantId, QString branchId);

}  // namespace dm
