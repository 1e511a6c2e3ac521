#include "offline/till_registration.h"

#include "data/json_read.h"
#include "offline/device_registration.h"
#include "offline/device_unit.h"
#include "core/local_store.h"
#include "offline/serial_queue.h"
#include "offline/till_clock.h"

namespace dm {

namespace {

// Stores `till`, in the queue, never lowering a last number stored meanwhile; gives what was
// stored.
QCoro::Task<Till> storeTill(QString tenantId, QString branchId, Till till) {
  // Named: GCC 12 destroys a temporary inside a co_await expression twice.
  std::function<QCoro::Task<Till>()> action = [tenantId, branchId, till]() -> QCoro::Task<Till> {
    Till stored = till;
    if (const std::optional<Till> now = TillStore::readOrNone(tenantId, branchId); now && now->id == till.id)
      stored = till.withLast(std::max(till.lastNumber, now->lastNumber));
    co_await TillStore::write(tenantId, branchId, stored);
    co_return stored;
  };
  Till stored = co_await offlineQueue().run<Till>(action);
  co_return stored;
}

}  // namespace

QCoro::Task<std::optional<Till>> ensureTill(Api api, QString tenantId, QString branchId) {
  // A record that cannot be read is no till: the device registers anew.
  std::optional<Till> till = TillStore::readOrNone(tenantId, branchId);
  try {
    TillClock::ServerTime fetch = [api]() { return serverTime(api); };
    co_await TillClock::measure(fetch);
  } catch (...) {
    // Measured again at the next pass of the outbox.
  }
  std::exception_ptr failed;
  try {
    Json status;
    if (till) {
      const Json params = procParams({{"device", str(till->id)}});
      status = co_await api.rpc("pos_device_status", params);
    }
    std::optional<Till> next;
    if (till && status.is_object()) {
      const long long backend = field::integer(field::at(status, "last_number")).value_or(0);
      next = backend > till->lastNumber ? till->withLast(backend) : *till;
    } else {
      const Json params = procParams({{"tenant", str(tenantId)}, {"branch", str(branchId)}, {"label", "windows"}});
      const Json answer = co_await api.rpc("register_pos_device", params);
      next = Till::fromJson(answer);
    }
    till = co_await storeTill(tenantId, branchId, *next);
    co_await refreshZatcaSeller(api, tenantId, branchId);
    co_await checkDeviceUnit(api, tenantId, branchId);
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed && !isNetworkError(failed)) std::rethrow_exception(failed);
  co_return till;
}

}  // namespace dm
