#pragma once

// What the shell needs of the outbox of offline sales before it signs a user out: one pass that
// sends the user's pending sales, and the number of the user's sales still unsent after it. By
// default the container's outbox answers; a test may put its own hooks in place.

#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace dm {

class OutboxHooks {
public:
  virtual ~OutboxHooks() = default;
  // The signed-in user's queued sales that are pending or failed.
  virtual int pendingCount() const = 0;
  // One pass over the user's pending sales. A pass that stops early (network lost) completes
  // normally and leaves the rest counted by pendingCount(); any other failure throws.
  virtual QCoro::Task<void> sendPending() = 0;
};

// Reports 0 and does nothing.
std::shared_ptr<OutboxHooks> noOutboxHooks();

// The hooks in force: the container's outbox, unless a test sets its own through the state
// controller.
extern const reactive::StateProvider<std::shared_ptr<OutboxHooks>> outboxHooksProvider;

}  // namespace dm
