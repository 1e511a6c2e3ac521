#pragma once

// Making sure, when the till screen opens, that this device is a till of the branch: registered
// with the backend when needed, its last number kept in step with the backend's, the till clock
// measured, the seller snapshot refreshed and the till's own e-invoicing unit checked.

#include "data/api.h"
#include "offline/till_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace dm {

// The till of this device for the branch, registering it when needed; none when there is none
// and the backend cannot be reached. A lost network ends the steps silently; other failures
// reach the caller. The till screen starts it without waiting and ignores its failure.
//
// The till is written in the outbox's serial queue, with the larger of the stored last number
// and the backend's, so that an offline sale made meanwhile never sees its number go down.
QCoro::Task<std::optional<Till>> ensureTill(Api api, QString tenantId, QString branchId);

}  // namespace dm
