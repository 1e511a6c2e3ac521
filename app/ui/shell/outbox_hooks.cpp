#include "ui/shell/outbox_hooks.h"

namespace dm {
namespace {

class NoOutbox final : public OutboxHooks {
public:
  int pendingCount() const override { return 0; }
  QCoro::Task<void> sendPending() override { co_return; }
};

}  // namespace

std::shared_ptr<OutboxHooks> noOutboxHooks() {
  static const std::shared_ptr<OutboxHooks> none = std::make_shared<NoOutbox>();
  return none;
}

const reactive::StateProvider<std::shared_ptr<OutboxHooks>> outboxHooksProvider(
    [](reactive::Ref&) { return noOutboxHooks(); });

}  // namespace dm
