/*
 * Keeps one registered element per provider identity and decides when it is built, rebuilt or
 * released. A first lookup creates the element, registers it and builds it; later lookups share
 * it. An invalidated element is rebuilt in place while it has subscribers and otherwise dropped,
 * so that the next lookup starts afresh. Auto-dispose elements without subscribers are queued and
 * released from the event loop, which gives a new subscriber time to arrive.
 */
#include <QObject>
#include <QTimer>
#include <algorithm>

#include "dm/reactive/reactive.h"

namespace dm::reactive {
namespace detail {

ElementBase::ElementBase(Container& c, std::shared_ptr<const ProviderBase> identity)
    : container_(&c), identity_(std::move(identity)) {}

ElementBase::~ElementBase() = default;

Ref& ElementBase::currentRef() {
  if (disposed_ || !ref_) throw ProviderDisposed();
  return *ref_;
}

void ElementBase::rebuild() {
  if (disposed_ || !container_) return;
  if (building_) {
    // A change that arrives while the builder runs (a dependency set from inside it, or
    // invalidateSelf) is honoured by building once more when this build returns.
    rebuildPending_ = true;
    return;
  }
  // Clean-ups and the builder may make the container drop this element, so it holds itself until
  // the loop has ended.
  auto keep = shared_from_this();
  int rounds = 0;
  do {
    rebuildPending_ = false;
    teardown();
    // dependencyChanged() compares against this number: once it is 3, a notification carrying 2
    // belongs to a build already torn down and is ignored.
    ++generation_;
    ref_ = std::make_shared<Ref>(weak_from_this(), generation_);
    building_ = true;
    // Resets the flag even when performBuild() throws; left set, it would turn later rebuilds into
    // mere pending requests.
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{building_};
    performBuild(*ref_);
  } while (rebuildPending_ && !disposed_ && container_ && ++rounds < 100);
}

void ElementBase::invalidate() {
  if (disposed_ || !container_) return;
  if (building_) {
    rebuildPending_ = true;
    return;
  }
  if (subscriberCount() > 0)
    rebuild();
  else
    container_->discard(this);
}

void ElementBase::dependencyChanged(std::uint64_t generation) {
  if (disposed_ || generation != generation_) return;
  rebuild();
}

void ElementBase::dispose() {
  if (disposed_) return;
  auto keep = shared_from_this();
  // Set before the clean-ups run, so that one which calls back into rebuild(), invalidate() or
  // dispose() returns at once.
  disposed_ = true;
  teardown();
  afterDispose();
}

void ElementBase::teardown() {
  // Moved out first, so a clean-up that touches disposers_ cannot disturb this loop. They run last
  // to first, letting later ones still use what earlier ones guard.
  auto disposers = std::move(disposers_);
  disposers_.clear();
  for (auto it = disposers.rbegin(); it != disposers.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
      // A failing clean-up must not stop the others.
    }
  }
  auto deps = std::move(deps_);
  deps_.clear();
  for (auto& d : deps) d.element->removeSubscriber(d.id);
}

void ElementBase::subscribersChanged() {
  if (!disposed_ && container_ && autoDispose() && subscriberCount() == 0)
    container_->scheduleRelease(shared_from_this());
}

}  // namespace detail

Container::Container(std::vector<Override> overrides) : context_(std::make_unique<QObject>()) {
  for (auto& o : overrides) overrides_[o.target] = std::move(o);
}

Container::~Container() {
  // Makes elementFor() throw and scheduleRelease() return while clean-ups run below. Elements are
  // detached in a second pass, after the last dispose().
  dying_ = true;
  context_.reset();  // drops a posted release
  auto elements = std::move(elements_);
  elements_.clear();
  for (auto& [id, el] : elements) el->dispose();
  for (auto& [id, el] : elements) el->detachContainer();
}

std::shared_ptr<detail::ElementBase> Container::elementFor(
    const std::shared_ptr<const detail::ProviderBase>& identity) {
  if (dying_) throw ProviderDisposed();
  if (auto it = elements_.find(identity.get()); it != elements_.end()) {
    // If A's first build asks for B and B asks for A, A is found here building with no state to
    // hand out. An element that already has state is returned instead.
    if (it->second->building() && !it->second->hasState()) throw ProviderCycle();
    return it->second;
  }
  std::shared_ptr<const detail::ProviderBase> impl = identity;
  if (auto o = overrides_.find(identity.get()); o != overrides_.end())
    impl = o->second.replace(*identity);
  else if (identity->family)
    if (auto f = overrides_.find(identity->family); f != overrides_.end()) impl = f->second.replace(*identity);
  auto el = impl->createElement(*this, identity);
  // Registered before it is built, because the cycle check above can only recognise an element it
  // finds in the map.
  elements_[identity.get()] = el;
  el->rebuild();
  // Read once and never watched: released on the next turn of the event loop.
  if (el->autoDispose() && el->subscriberCount() == 0 && !el->disposed()) scheduleRelease(el);
  return el;
}

void Container::scheduleRelease(const std::shared_ptr<detail::ElementBase>& el) {
  if (dying_) return;
  pendingRelease_.push_back(el);
  if (flushPosted_) return;
  flushPosted_ = true;
  QTimer::singleShot(0, context_.get(), [this] {
    flushPosted_ = false;
    flush();
  });
}

void Container::flush() {
  while (!pendingRelease_.empty()) {
    auto pending = std::move(pendingRelease_);
    pendingRelease_.clear();
    for (auto& w : pending) {
      auto el = w.lock();
      // Checked again because the element may have gained a subscriber since it was queued.
      // Duplicate entries are harmless: the second finds it disposed or gone.
      if (!el || el->disposed() || el->building() || el->subscriberCount() > 0) continue;
      discard(el.get());
    }
  }
}

void Container::discard(detail::ElementBase* raw) {
  auto it = elements_.find(&raw->identity());
  // A newer element may be registered under the same identity, and that one must stay.
  if (it == elements_.end() || it->second.get() != raw) return;
  auto el = it->second;
  // Erased before disposal, so a lookup made by a clean-up cannot get the element being disposed.
  elements_.erase(it);
  el->dispose();
}

void Container::invalidateIdentity(const void* id) {
  auto it = elements_.find(static_cast<const detail::ProviderBase*>(id));
  if (it == elements_.end()) return;
  auto el = it->second;
  el->invalidate();
}

void Container::invalidateFamily(const void* family) {
  // Collected first, because invalidate() can erase from or add to elements_ and break the
  // iteration.
  std::vector<std::shared_ptr<detail::ElementBase>> members;
  for (const auto& [id, el] : elements_)
    if (id->family == family) members.push_back(el);
  for (auto& el : members) el->invalidate();
}

}  // namespace dm::reactive
