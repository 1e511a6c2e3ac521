/*
 * Provides the two answers to the outbox questions asked before sign-out: a stub with nothing to
 * send, and an adapter that forwards to the container's outbox notifier. The provider at the end
 * builds the adapter by default.
 */
#include "ui/shell/outbox_hooks.h"

#include "offline/outbox.h"

namespace dm {
namespace {

class NoOutbox final : public OutboxHooks {
public:
  int pendingCount() const override { return 0; }
  QCoro::Task<void> sendPending() override { co_return; }
};

// The outbox of the container: a pass, then the signed-in user's sales still queued.
class OutboxOfContainer final : public OutboxHooks {
public:
  explicit OutboxOfContainer(reactive::Container* c) : container_(c) {}
  // The notifier is read afresh on each call, so the count reflects the state after a finished
  // pass.
  int pendingCount() const override { return container_->read(outboxProvider.notifier()).current().unsent(); }
  QCoro::Task<void> sendPending() override { co_await container_->read(outboxProvider.notifier()).sync(); }

private:
  // Not owned; the container must outlive these hooks.
  reactive::Container* container_;
};

}  // namespace

std::shared_ptr<OutboxHooks> noOutboxHooks() {
  static const std::shared_ptr<OutboxHooks> none = std::make_shared<NoOutbox>();
  return none;
}

const reactive::StateProvider<std::shared_ptr<OutboxHooks>> outboxHooksProvider([](reactive::Ref& ref) {
  return std::shared_ptr<OutboxHooks>(std::make_shared<OutboxOfContainer>(&ref.container()));
});

}  // namespace dm
