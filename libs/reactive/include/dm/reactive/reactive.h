#pragma once

// dm::reactive - the state container behind every screen.
//
// USAGE GUIDE
// ===========
// Declare providers once, as globals (they are cheap handles; state lives in a Container):
//
//   inline const auto localeProvider = reactive::StateProvider<QString>([](Ref&) { return QString("ar"); });
//   inline const auto apiProvider = reactive::Provider<Api>([](Ref& ref) { return Api(ref.watch(clientProvider)); });
//   inline const auto catalogProvider = reactive::FutureProvider<std::vector<PermissionInfo>>(
//       [](Ref& ref) -> QCoro::Task<std::vector<PermissionInfo>> {
//         auto api = ref.watch(apiProvider);          // watch before the first co_await when you can
//         co_return co_await api.permissions();
//       });
//   inline const auto branchesProvider = reactive::FutureProviderFamily<std::vector<BranchInfo>, QString>(
//       [](Ref& ref, const QString& tenant) -> QCoro::Task<std::vector<BranchInfo>> { ... },
//       reactive::Lifetime::AutoDispose);
//   branchesProvider(tenantId)                        // the member for one key (key needs operator<)
//
//   class SessionNotifier : public reactive::AsyncNotifier<AppSession> {
//   public:
//     QCoro::Task<AppSession> build() override { ... state().valueOrNull() is the previous value ... }
//     void selectTenant(const QString& id) {
//       if (auto* s = state().valueOrNull()) setState(reactive::AsyncValue<AppSession>::data(s->withTenant(id)));
//     }
//     QCoro::Task<> reload() { invalidateSelf(); co_await future(); }
//   };
//   inline const auto sessionProvider = reactive::AsyncNotifierProvider<SessionNotifier>();
//
// Kinds and what watch/read give:
//   Provider<T>              T(Ref&)                                   -> T
//   StateProvider<T>         initial T(Ref&); .notifier() -> StateController<T>& (state/setState/update)
//   FutureProvider<T>        QCoro::Task<T>(Ref&)                      -> AsyncValue<T>
//   StreamProvider<T>        void(Ref&, StreamSink<T>) - call sink.add(v) now or later -> AsyncValue<T>
//   NotifierProvider<N>      N : Notifier<T>, T build()                -> T;  .notifier() -> N&
//   AsyncNotifierProvider<N> N : AsyncNotifier<T>, Task<T> build()     -> AsyncValue<T>; .notifier() -> N&
//   ...Family<..., Key>      same builders with `const Key&` after Ref& (notifier families: N(Key) or a factory)
//   p.select(fn)             -> fn(value); watchers are told only when the selected value changes (needs ==)
//   p.future()               (async kinds) -> QCoro::Task<T> that ends with the current build's result
//   read and watch give copies: keep an AsyncValue in a variable before taking valueOrNull() (on a temporary it
//   does not compile); value() of a temporary is a copy too.
//
// Container (one per application; tests make their own, with overrides):
//   reactive::Container c({ apiProvider.overrideWithValue(fakeApi), catalogProvider.overrideWith(builder),
//                           branchesProvider.overrideWith(familyBuilder) });
//   c.read(p)                the value now (creates the state when needed)
//   c.read(p.notifier())     the notifier / state controller
//   co_await c.future(p)     same as co_await c.read(p.future())
//   c.listen(p, cb)          cb(next) or cb(const V* previous, const V& next); returns a Subscription that keeps the
//                            provider alive until closed or destroyed
//   c.watch(p)               a Subscription without callback: keeps the provider alive, .read() gives the value
//   c.invalidate(p)          one provider, or a whole family: c.invalidate(branchesProvider)
//   c.refresh(p)             invalidate, then read
//
// Ref (inside builders; valid for as long as that build is current):
//   ref.watch(x)             value + rebuild this provider when x changes (x: provider, p.select(..), p.future())
//   ref.read(x)              value, no dependency
//   ref.listen(x, cb)        callback on change, no rebuild; ends when this build is discarded
//   ref.onDispose(fn)        runs when this build is discarded (rebuild, invalidate, release, container end)
//   ref.hold(std::move(h))   keeps an object (a dm::TimerHandle, a QObject connection guard...) until then
//   ref.invalidateSelf()     rebuild this provider (e.g. from a timer)
//   After a co_await a build may have been superseded: ref.watch/read then throw BuildSuperseded, which simply
//   ends that stale build. Async builders must not capture locals by reference; (Ref&, const Key&) stay valid.
//   A timer callback may capture &ref when the timer itself is kept with ref.hold(...): it cannot outlive the build.
//   Builders that join strings must declare their return type (`-> QString`): with QT_USE_QSTRINGBUILDER an
//   undeclared `a + b` would dangle; the provider constructors refuse such a lambda at compile time.
//
// Families: the key needs operator< (QString, ints, std::pair/std::tuple of those, structs with <=>). Each key
//   used gets one small provider identity kept for the program's life; its state follows the member's lifetime.
//
// RULES
//   * Everything runs on the UI thread. Notification is synchronous: setting a state calls its listeners and
//     rebuilds its dependents (in cascade) before returning. Equal values (==) do not notify; types without ==
//     always notify.
//   * A rebuild of an async provider keeps its previous value (AsyncValue::isRefreshing). A build that is
//     superseded (a newer build started) or whose provider was released never delivers its result.
//   * Invalidate: a provider that something watches or listens to rebuilds at once; one that nothing watches is
//     discarded (onDispose runs) and is built afresh on its next read.
//   * Lifetime::KeepAlive (default) keeps the state until the container ends. Lifetime::AutoDispose releases it
//     when its last watcher/listener goes, DEFERRED to the event loop: the release is posted, and cancelled if
//     something watches again first. So `c.read(p)` / `c.read(p.notifier()).doIt()` in a callback are safe,
//     and a rebuild that re-watches its dependencies never drops them. Container::flush() runs pending
//     releases at once. Awaiting p.future() keeps p alive until the await ends.
//   * An exception thrown by a synchronous builder is rethrown to every reader until the provider rebuilds;
//     an async builder's exception becomes AsyncValue error.
//   * Do not destroy a Container from inside one of its own callbacks.
//
// Screens: see dm/reactive/consumer.h (ConsumerWidget / Consumer, WidgetRef::watch, deferred rebuild).

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringBuilder>
#include <QtGlobal>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dm/reactive/async_value.h"

class QObject;

namespace dm::reactive {

class Container;
class Ref;

// A build that was replaced by a newer one (or whose provider was released) used its Ref.
struct BuildSuperseded : std::runtime_error {
  BuildSuperseded() : std::runtime_error("provider_build_superseded") {}
};
// The provider's state was released or its container destroyed.
struct ProviderDisposed : std::runtime_error {
  ProviderDisposed() : std::runtime_error("provider_disposed") {}
};
// A provider watched itself, directly or through others, while building for the first time.
struct ProviderCycle : std::logic_error {
  ProviderCycle() : std::logic_error("provider_cycle") {}
};

enum class Lifetime { KeepAlive, AutoDispose };

namespace detail {

class ElementBase;

// What a provider is: how to make its element. The object's address is the provider's identity
// inside a container.
struct ProviderBase : std::enable_shared_from_this<ProviderBase> {
  Lifetime lifetime = Lifetime::KeepAlive;
  std::string name;
  const void* family = nullptr;  // the family a member belongs to
  virtual ~ProviderBase() = default;
  virtual std::shared_ptr<ElementBase> createElement(Container& c,
                                                     std::shared_ptr<const ProviderBase> identity) const = 0;
};

// With QT_USE_QSTRINGBUILDER, `a + b` of strings is a lazy expression holding references to
// its operands. A builder lambda without a declared return type would return that expression,
// and the conversion to the provider's type would then read destroyed temporaries.
template <class R>
struct IsLazyString : std::false_type {};
template <class A, class B>
struct IsLazyString<QStringBuilder<A, B>> : std::true_type {};

template <class F, class... Args>
constexpr void checkBuilder() {
  if constexpr (std::is_invocable_v<F&, Args...>) {
    static_assert(!IsLazyString<std::decay_t<std::invoke_result_t<F&, Args...>>>::value,
                  "this builder returns a QStringBuilder that dangles: declare the lambda's return type "
                  "(e.g. -> QString)");
  }
}

struct SubRef {
  std::shared_ptr<ElementBase> element;
  std::uint64_t id = 0;
};

// One provider's state inside one container.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
 public:
  ElementBase(Container& c, std::shared_ptr<const ProviderBase> identity);
  virtual ~ElementBase();
  ElementBase(const ElementBase&) = delete;
  ElementBase& operator=(const ElementBase&) = delete;

  Container* container() const { return container_; }
  const ProviderBase& identity() const { return *identity_; }
  bool autoDispose() const { return identity_->lifetime == Lifetime::AutoDispose; }
  std::uint64_t generation() const { return generation_; }
  bool disposed() const { return disposed_; }
  bool building() const { return building_; }
  Ref& currentRef();

  virtual bool hasState() const = 0;
  virtual std::size_t subscriberCount() const = 0;
  virtual void removeSubscriber(std::uint64_t id) = 0;

  void rebuild();
  void invalidate();
  void dispose();
  void dependencyChanged(std::uint64_t generation);
  void addDependency(SubRef sub) { deps_.push_back(std::move(sub)); }
  void addDisposer(std::function<void()> fn) { disposers_.push_back(std::move(fn)); }
  void detachContainer() { container_ = nullptr; }

 protected:
  // Runs the builder for the current generation. A builder's failure becomes state; only a
  // listener's exception (from the notification) leaves it.
  virtual void performBuild(Ref& ref) = 0;
  // Runs once, when the state has been discarded (released, or its container ended).
  virtual void afterDispose() {}
  void subscribersChanged();
  std::shared_ptr<Ref> refHandle() const { return ref_; }

 private:
  void teardown();

  Container* container_;
  std::shared_ptr<const ProviderBase> identity_;
  std::uint64_t generation_ = 0;
  bool building_ = false;
  bool rebuildPending_ = false;
  bool disposed_ = false;
  std::vector<SubRef> deps_;
  std::vector<std::function<void()>> disposers_;
  std::shared_ptr<Ref> ref_;
};

// An element whose state is of type S. Subscribers get (previous or null, next or null); next is
// null when a synchronous builder failed.
template <class S>
class Element : public ElementBase {
 public:
  using State = S;
  using Callback = std::function<void(const S* previous, const S* next)>;
  using ElementBase::ElementBase;

  // A value or a failure: the builder has finished at least once.
  bool hasState() const override { return state_.has_value() || error_ != nullptr; }
  std::size_t subscriberCount() const override { return subs_.size(); }

  const S& state() const {
    if (error_) std::rethrow_exception(error_);
    if (!state_) throw ProviderCycle();
    return *state_;
  }
  const S* stateOrNull() const { return state_ ? &*state_ : nullptr; }

  std::uint64_t subscribe(Callback cb) {
    const auto id = ++nextSubId_;
    subs_.emplace(id, std::make_shared<Callback>(std::move(cb)));
    return id;
  }
  void removeSubscriber(std::uint64_t id) override {
    if (subs_.erase(id) > 0) subscribersChanged();
  }

  void setState(S next) {
    if (disposed()) return;
    const bool hadError = error_ != nullptr;
    error_ = nullptr;
    if constexpr (detail::isComparable<S>) {
      if (!hadError && state_ && *state_ == next) return;
    }
    std::optional<S> previous = std::move(state_);
    state_.emplace(std::move(next));
    std::exception_ptr failed = notify(previous ? &*previous : nullptr);
    afterStateChange();
    if (failed) std::rethrow_exception(failed);
  }

  void setError(std::exception_ptr e) {
    if (disposed()) return;
    std::optional<S> previous = std::move(state_);
    state_.reset();
    error_ = std::move(e);
    if (auto failed = notify(previous ? &*previous : nullptr)) std::rethrow_exception(failed);
  }

 protected:
  virtual void afterStateChange() {}

 private:
  // Every subscriber is told even when one of them throws; the first exception is handed back
  // so that the code that changed the state sees it.
  std::exception_ptr notify(const S* previous) {
    auto keep = shared_from_this();
    std::exception_ptr failed;
    const auto last = nextSubId_;
    std::vector<std::uint64_t> ids;
    ids.reserve(subs_.size());
    for (const auto& [id, cb] : subs_) ids.push_back(id);
    for (auto id : ids) {
      if (disposed()) break;
      if (id > last) continue;
      auto it = subs_.find(id);
      if (it == subs_.end()) continue;  // closed by an earlier listener
      auto cb = it->second;
      try {
        (*cb)(previous, state_ ? &*state_ : nullptr);
      } catch (...) {
        if (!failed) failed = std::current_exception();
      }
    }
    return failed;
  }

  std::optional<S> state_;
  std::exception_ptr error_;
  std::map<std::uint64_t, std::shared_ptr<Callback>> subs_;
  std::uint64_t nextSubId_ = 0;
};

template <class T>
class AsyncElement;

}  // namespace detail

// ---- Ref ------------------------------------------------------------------------------------

class Ref {
 public:
  Ref(std::weak_ptr<detail::ElementBase> owner, std::uint64_t generation)
      : owner_(std::move(owner)), generation_(generation) {}

  // Whether this build is still the provider's current one.
  bool mounted() const {
    auto o = owner_.lock();
    return o && !o->disposed() && o->generation() == generation_ && o->container();
  }

  template <class X>
  decltype(auto) watch(const X& x);
  template <class X>
  decltype(auto) read(const X& x);
  template <class X, class F>
  void listen(const X& x, F&& callback, bool fireImmediately = false);
  template <class P>
  void invalidate(const P& p);

  void invalidateSelf() {
    if (auto o = live(false)) o->invalidate();
  }
  void onDispose(std::function<void()> fn) {
    if (auto o = live(false))
      o->addDisposer(std::move(fn));
    else if (fn)
      fn();
  }
  template <class X>
  void hold(X object) {
    auto kept = std::make_shared<X>(std::move(object));
    onDispose([kept]() mutable { kept.reset(); });
  }

  Container& container() const;

 private:
  // The owning element when this build is current; throws (or gives null) otherwise.
  std::shared_ptr<detail::ElementBase> live(bool throwing = true) const {
    auto o = owner_.lock();
    if (!o || o->disposed() || !o->container()) {
      if (throwing) throw ProviderDisposed();
      return nullptr;
    }
    if (o->generation() != generation_) {
      if (throwing) throw BuildSuperseded();
      return nullptr;
    }
    return o;
  }

  std::weak_ptr<detail::ElementBase> owner_;
  std::uint64_t generation_;
};

// ---- Overrides ------------------------------------------------------------------------------

// Replaces a provider's (or a whole family's) builder inside one container; made by
// provider.overrideWith(...) / overrideWithValue(...).
struct Override {
  const void* target = nullptr;
  std::function<std::shared_ptr<const detail::ProviderBase>(const detail::ProviderBase& original)> replace;
};

// ---- Subscriptions --------------------------------------------------------------------------

// Keeps a listener (and so its provider) alive until closed or destroyed.
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<detail::ElementBase> el, std::uint64_t id) : el_(std::move(el)), id_(id) {}
  Subscription(Subscription&& o) noexcept : el_(std::move(o.el_)), id_(std::exchange(o.id_, 0)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      close();
      el_ = std::move(o.el_);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { close(); }

  void close() {
    if (id_ == 0) return;
    const auto id = std::exchange(id_, 0);
    if (auto el = el_.lock()) el->removeSubscriber(id);
    el_.reset();
  }
  bool active() const {
    auto el = el_.lock();
    return id_ != 0 && el && !el->disposed();
  }

 protected:
  std::shared_ptr<detail::ElementBase> liveElement() const {
    auto el = el_.lock();
    if (id_ == 0 || !el || el->disposed() || !el->container()) throw ProviderDisposed();
    return el;
  }

 private:
  std::weak_ptr<detail::ElementBase> el_;
  std::uint64_t id_ = 0;
};

template <class V>
class ProviderSubscription : public Subscription {
 public:
  ProviderSubscription() = default;
  ProviderSubscription(detail::SubRef sub, std::function<V()> reader)
      : Subscription(sub.element, sub.id), reader_(std::move(reader)) {}
  // The listened value now.
  V read() const {
    liveElement();
    return reader_();
  }

 private:
  std::function<V()> reader_;
};

// ---- Notifier bases -------------------------------------------------------------------------

namespace detail {
template <class N>
class NotifierElement;
template <class N>
class AsyncNotifierElement;
}  // namespace detail

// Synchronous notifier: override build(); change the state with setState()/update().
template <class T>
class Notifier {
 public:
  using State = T;
  virtual ~Notifier() = default;
  virtual T build() = 0;

  // The state now (the previous one while build() runs a rebuild).
  const T& state() const { return element()->state(); }
  bool hasState() const {
    auto e = element_.lock();
    return e && e->hasState();
  }
  void setState(T value) {
    if (auto e = element_.lock()) e->setState(std::move(value));
  }
  template <class F>
  void update(F&& f) {
    setState(f(state()));
  }

 protected:
  Ref& ref() const { return element()->currentRef(); }
  void invalidateSelf() { ref().invalidateSelf(); }

 private:
  template <class>
  friend class detail::NotifierElement;
  std::shared_ptr<detail::Element<T>> element() const {
    auto e = element_.lock();
    if (!e || e->disposed()) throw ProviderDisposed();
    return e;
  }
  std::weak_ptr<detail::Element<T>> element_;
};

// Asynchronous notifier: override build() (a coroutine). While a rebuild runs, state() is loading and
// keeps the previous value.
template <class T>
class AsyncNotifier {
 public:
  using Value = T;
  using State = AsyncValue<T>;
  virtual ~AsyncNotifier() = default;
  virtual QCoro::Task<T> build() = 0;

  const AsyncValue<T>& state() const;
  // Replaces the state at once (a running build still delivers its result later).
  void setState(AsyncValue<T> value);
  // Ends with the result of the current (or, while loading, the next) build.
  QCoro::Task<T> future() const;

 protected:
  Ref& ref() const;
  void invalidateSelf() { ref().invalidateSelf(); }

 private:
  template <class>
  friend class detail::AsyncNotifierElement;
  std::shared_ptr<detail::AsyncElement<T>> element() const;
  std::weak_ptr<detail::AsyncElement<T>> element_;
};

// Writes values into a StreamProvider. Values from a build that was superseded are dropped.
template <class T>
class StreamSink {
 public:
  StreamSink(std::weak_ptr<detail::AsyncElement<T>> el, std::uint64_t generation)
      : el_(std::move(el)), generation_(generation) {}
  void add(T value) const;
  void addError(std::exception_ptr e) const;
  void operator()(T value) const { add(std::move(value)); }
  bool active() const;

 private:
  std::weak_ptr<detail::AsyncElement<T>> el_;
  std::uint64_t generation_;
};

// The state of a StateProvider, obtained with container.read(p.notifier()).
template <class T>
class StateController {
 public:
  explicit StateController(std::weak_ptr<detail::Element<T>> el) : el_(std::move(el)) {}
  const T& state() const {
    auto e = el_.lock();
    if (!e || e->disposed()) throw ProviderDisposed();
    return e->state();
  }
  void setState(T value) {
    if (auto e = el_.lock()) e->setState(std::move(value));
  }
  template <class F>
  void update(F&& f) {
    setState(f(state()));
  }

 private:
  std::weak_ptr<detail::Element<T>> el_;
};

// ---- Elements per kind ----------------------------------------------------------------------

namespace detail {

template <class T>
struct ValueCore : ProviderBase {
  using Fn = std::function<T(Ref&)>;
  Fn fn;
  std::shared_ptr<ElementBase> createElement(Container& c, std::shared_ptr<const ProviderBase> id) const override;
};

template <class T>
class ValueElement : public Element<T> {
 public:
  ValueElement(Container& c, std::shared_ptr<const ProviderBase> id, std::shared_ptr<const ValueCore<T>> core)
      : Element<T>(c, std::move(id)), core_(std::move(core)) {}

 protected:
  void performBuild(Ref& ref) override {
    std::optional<T> value;
    try {
      value.emplace(core_->fn(ref));
    } catch (...) {
      this->setError(std::current_exception());
      return;
    }
    this->setState(std::move(*value));
  }

 private:
  std::shared_ptr<const ValueCore<T>> core_;
};

template <class T>
std::shared_ptr<ElementBase> ValueCore<T>::createElement(Container& c, std::shared_ptr<const ProviderBase> id) const {
  return std::make_shared<ValueElement<T>>(c, std::move(id),
                                           std::static_pointer_cast<const ValueCore<T>>(shared_from_this()));
}

template <class T>
struct StateCore : ProviderBase {
  using Fn = std::function<T(Ref&)>;
  Fn fn;
  std::shared_ptr<ElementBase> createElement(Container& c, std::shared_ptr<const ProviderBase> id) const override;
};

template <class T>
class StateElement : public Element<T> {
 public:
  StateElement(Container& c, std::shared_ptr<const ProviderBase> id, std::shared_ptr<const StateCore<T>> core)
      : Element<T>(c, std::move(id)), core_(std::move(core)) {}
  StateController<T>& controller() {
    if (!controller_) controller_.emplace(std::static_pointer_cast<Element<T>>(this->shared_from_this()));
    return *controller_;
  }

 protected:
  void performBuild(Ref& ref) override {
    std::optional<T> value;
    try {
      value.emplace(core_->fn(ref));
    } catch (...) {
      this->setError(std::current_exception());
      return;
    }
    this->setState(std::move(*value));
  }

 private:
  std::shared_ptr<const StateCore<T>> core_;
  std::optional<StateController<T>> controller_;
};

template <class T>
std::shared_ptr<ElementBase> StateCore<T>::createElement(Container& c, std::shared_ptr<const ProviderBase> id) const {
  return std::make_shared<StateElement<T>>(c, std::move(id),
                                           std::static_pointer_cast<const StateCore<T>>(shared_from_this()));
}

// Shared by the future, stream and async-notifier kinds.
template <class T>
class AsyncElement : public Element<AsyncValue<T>> {
 public:
  using Element<AsyncValue<T>>::Element;

  // Ends with the value of the first state that is not loading; holds the provider alive meanwhile.
  static QCoro::Task<T> awaitValue(std::shared_ptr<AsyncElement> self) {
    struct Hold {
      std::shared_ptr<AsyncElement> el;
      std::uint64_t id;
      ~Hold() { el->removeSubscriber(id); }
    } hold{self, self->subscribe([](const AsyncValue<T>*, const AsyncValue<T>*) {})};
    for (;;) {
      if (self->disposed()) throw ProviderDisposed();
      const auto* s = self->stateOrNull();
      if (s && !s->isLoading()) {
        if (s->hasError()) std::rethrow_exception(s->error());
        co_return s->value();
      }
      Wait wait{self.get()};  // named: see tools/lint/co_await_temporaries.py
      co_await wait;
    }
  }

  void startLoading() {
    if (const auto* s = this->stateOrNull())
      this->setState(s->asLoading());
    else
      this->setState(AsyncValue<T>::loading());
  }

  // Delivers a build's outcome, unless a newer build started or the provider was released.
  void deliver(std::uint64_t generation, std::optional<T> value, std::exception_ptr error) {
    if (this->disposed() || this->generation() != generation || !this->container()) return;
    if (error) {
      const auto* s = this->stateOrNull();
      this->setState(s ? s->withError(error) : AsyncValue<T>::error(error));
    } else {
      this->setState(AsyncValue<T>::data(std::move(*value)));
    }
  }

  // Runs a build's task; `keep` holds what the coroutine refers to (builder, Ref, notifier).
  void drive(QCoro::Task<T> task, std::shared_ptr<const void> keep) {
    auto weak = std::weak_ptr<AsyncElement>(std::static_pointer_cast<AsyncElement>(this->shared_from_this()));
    auto t = runDriver(std::move(weak), this->generation(), std::move(task), std::move(keep), this->refHandle());
    (void)t;  // fire and forget: the driver frame frees itself when done
  }

 protected:
  void afterStateChange() override {
    const auto* s = this->stateOrNull();
    if (!s || s->isLoading() || waiters_.empty()) return;
    resumeWaiters();
  }
  // Whoever awaits a value that will now never come is resumed and ends with ProviderDisposed.
  // Left waiting, its coroutine (and all that its frame holds) would stay suspended for good.
  void afterDispose() override { resumeWaiters(); }

 private:
  struct Wait {
    AsyncElement* el;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { el->waiters_.push_back(h); }
    void await_resume() const noexcept {}
  };

  void resumeWaiters() {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto h : waiters) h.resume();
  }

  static QCoro::Task<> runDriver(std::weak_ptr<AsyncElement> weak, std::uint64_t generation, QCoro::Task<T> task,
                                 std::shared_ptr<const void> keep, std::shared_ptr<Ref> ref) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(co_await std::move(task));
    } catch (...) {
      error = std::current_exception();
    }
    if (auto self = weak.lock()) {
      try {
        self->deliver(generation, std::move(value), error);
      } catch (const std::exception& e) {
        // Nobody awaits this driver: a listener's failure can only be reported.
        qWarning("reactive: a listener failed: %s", e.what());
      } catch (...) {
        qWarning("reactive: a listener failed");
      }
    }
    (void)keep;
    (void)ref;
  }

  std::vector<std::coroutine_handle<>> waiters_;
};

template <class T>
struct FutureCore : ProviderBase {
  using Fn = std::function<QCoro::Task<T>(Ref&)>;
  Fn fn;
  std::shared_ptr<ElementBase> createElement(Container& c, std::shared_ptr<const ProviderBase> id) const override;
};

template <class T>
class FutureElement : public AsyncElement<T> {
 public:
  FutureElement(Container& c, std::shared_ptr<const ProviderBase> id, std::shared_ptr<const FutureCore<T>> core)
      : AsyncElement<T>(c, std::move(id)), core_(std::move(core)) {}

 protected:
  void performBuild(Ref& ref) override {
    this->startLoading();
    QCoro::Task<T> task;
    try {
      task = core_->fn(ref);
    } catch (...) {
      this->deliver(this->generation(), std::nullopt, std::current_exception());
      return;
    }
    this->drive(std::move(task), core_);
  }

 private:
  std::shared_ptr<const FutureCore<T>> core_;
};

template <class T>
std::shared_ptr<ElementBase> FutureCore<T>::createElement(Container& c, std::shared_ptr<const ProviderBase> id) const {
  return std::make_shared<FutureElement<T>>(c, std::move(id),
                                            std::static_pointer_cast<const FutureCore<T>>(shared_from_this()));
}

template <class T>
struct StreamCore : ProviderBase {
  using Fn = std::function<void(Ref&, StreamSink<T>)>;
  Fn fn;
  std::shared_ptr<ElementBase> createElement(Container& c, std::shared_ptr<const ProviderBase> id) const override;
};

template <class T>
class StreamElement : public AsyncElement<T> {
 public:
  StreamElement(Container& c, std::shared_ptr<const ProviderBase> id, std::shared_ptr<const StreamCore<T>> core)
      : AsyncElement<T>(c, std::move(id)), core_(std::move(core)) {}

 protected:
  void performBuild(Ref& ref) override {
    this->startLoading();
    auto self = std::static_pointer_cast<AsyncElement<T>>(this->shared_from_this());
    try {
      core_->fn(ref, StreamSink<T>(self, this->generation()));
    } catch (...) {
      this->deliver(this->generation(), std::nullopt, std::current_exception());
    }
  }

 private:
  std::shared_ptr<const StreamCore<T>> core_;
};

template <class T>
std::shared_ptr<ElementBase> StreamCore<T>::createElement(Container& c, std::shared_ptr<const ProviderBase> id) const {
  return std::make_shared<StreamElement<T>>(c, std::move(id),
                                            std::static_pointer_cast<const StreamCore<T>>(shared_from_this()));
}

template <class N>
struct NotifierCore : ProviderBase {
  using Fn = std::function<std::shared_ptr<N>()>;
  Fn fn;
  std::shared_ptr<ElementBase> createElement(Container& c, std::shared_ptr<const ProviderBase> id) const override;
};

template <class N>
class NotifierElement : public Element<typename N::State> {
 public:
  NotifierElement(Container& c, std::shared_ptr<const ProviderBase> id, std::shared_ptr<const NotifierCore<N>> core)
      : Element<typename N::State>(c, std::move(id)), core_(std::move(core)) {}
  N& notifier() {
    if (!notifier_) throw ProviderDisposed();
    return *notifier_;
  }

 protected:
  void performBuild(Ref& ref) override {
    (void)ref;
    std::optional<typename N::State> value;
    try {
      if (!notifier_) {
        notifier_ = core_->fn();
        notifier_->element_ = std::static_pointer_cast<Element<typename N::State>>(this->shared_from_this());
      }
      value.emplace(notifier_->build());
    } catch (...) {
      this->setError(std::current_exception());
      return;
    }
    this->setState(std::move(*value));
  }

 private:
  std::shared_ptr<const NotifierCore<N>> core_;
  std::shared_ptr<N> notifier_;
};

template <class N>
std::shared_ptr<ElementBase> NotifierCore<N>::createElement(Container& c,
                                                            std::shared_ptr<const ProviderBase> id) const {
  return std::make_shared<NotifierElement<N>>(c, std::move(id),
                                              std::static_pointer_cast<const NotifierCore<N>>(shared_from_this()));
}

template <class N>
struct AsyncNotifierCore : ProviderBase {
  using Fn = std::function<std::shared_ptr<N>()>;
  Fn fn;
  std::shared_ptr<ElementBase> createElement(Container& c, std::shared_ptr<const ProviderBase> id) const override;
};

template <class N>
class AsyncNotifierElement : public AsyncElement<typename N::Value> {
 public:
  using T = typename N::Value;
  AsyncNotifierElement(Container& c, std::shared_ptr<const ProviderBase> id,
                       std::shared_ptr<const AsyncNotifierCore<N>> core)
      : AsyncElement<T>(c, std::move(id)), core_(std::move(core)) {}
  N& notifier() {
    if (!notifier_) throw ProviderDisposed();
    return *notifier_;
  }

 protected:
  void performBuild(Ref& ref) override {
    (void)ref;
    this->startLoading();
    QCoro::Task<T> task;
    try {
      if (!notifier_) {
        notifier_ = core_->fn();
        notifier_->element_ = std::static_pointer_cast<AsyncElement<T>>(this->shared_from_this());
      }
      task = notifier_->build();
    } catch (...) {
      this->deliver(this->generation(), std::nullopt, std::current_exception());
      return;
    }
    this->drive(std::move(task), notifier_);
  }

 private:
  std::shared_ptr<const AsyncNotifierCore<N>> core_;
  std::shared_ptr<N> notifier_;
};

template <class N>
std::shared_ptr<ElementBase> AsyncNotifierCore<N>::createElement(Container& c,
                                                                 std::shared_ptr<const ProviderBase> id) const {
  return std::make_shared<AsyncNotifierElement<N>>(
      c, std::move(id), std::static_pointer_cast<const AsyncNotifierCore<N>>(shared_from_this()));
}

// A family member's provider: remembers its key so that a family-wide override can rebuild it.
template <class CoreT, class Key>
struct MemberCore : CoreT {
  Key key;
};

template <class CoreT>
std::shared_ptr<CoreT> makeCore(typename CoreT::Fn fn, Lifetime lifetime, std::string name) {
  auto c = std::make_shared<CoreT>();
  c->fn = std::move(fn);
  c->lifetime = lifetime;
  c->name = std::move(name);
  return c;
}

template <class CoreT>
Override overrideCore(const std::shared_ptr<const CoreT>& original, typename CoreT::Fn fn) {
  return Override{original.get(), [fn = std::move(fn)](const ProviderBase& o) -> std::shared_ptr<const ProviderBase> {
                    auto c = makeCore<CoreT>(fn, o.lifetime, o.name);
                    c->family = o.family;
                    return c;
                  }};
}

}  // namespace detail

// ---- Provider handles -----------------------------------------------------------------------

template <class P, class F>
struct Selected {
  using Value = std::decay_t<std::invoke_result_t<const F&, const typename P::State&>>;
  static_assert(detail::isComparable<Value>, "select() needs a value type with ==");
  P provider;
  F fn;
};

template <class P>
struct FutureOf {
  P provider;
};

template <class P>
struct NotifierOf {
  P provider;
};

namespace detail {

template <class Derived, class CoreT, class ElementT, class StateT>
class Handle {
 public:
  using Core = CoreT;
  using Element = ElementT;
  using State = StateT;

  const std::shared_ptr<const CoreT>& core() const { return core_; }
  const std::string& name() const { return core_->name; }

  template <class F>
  Selected<Derived, F> select(F fn) const {
    return {static_cast<const Derived&>(*this), std::move(fn)};
  }
  Override overrideWith(typename CoreT::Fn fn) const { return overrideCore<CoreT>(core_, std::move(fn)); }

 protected:
  Handle() = default;
  explicit Handle(std::shared_ptr<const CoreT> core) : core_(std::move(core)) {}
  std::shared_ptr<const CoreT> core_;
};

}  // namespace detail

template <class T>
class Provider : public detail::Handle<Provider<T>, detail::ValueCore<T>, detail::ValueElement<T>, T> {
  using Base = detail::Handle<Provider<T>, detail::ValueCore<T>, detail::ValueElement<T>, T>;

 public:
  template <class F>
  requires std::is_invocable_r_v<T, F&, Ref&>
  explicit Provider(F fn, Lifetime lifetime = Lifetime::KeepAlive, std::string name = {})
      : Base(detail::makeCore<detail::ValueCore<T>>((detail::checkBuilder<F, Ref&>(), std::move(fn)), lifetime,
                                                    std::move(name))) {}
  explicit Provider(std::shared_ptr<const detail::ValueCore<T>> core) : Base(std::move(core)) {}
  Override overrideWithValue(T value) const {
    return this->overrideWith([value](Ref&) { return value; });
  }
};

template <class T>
class StateProvider : public detail::Handle<StateProvider<T>, detail::StateCore<T>, detail::StateElement<T>, T> {
  using Base = detail::Handle<StateProvider<T>, detail::StateCore<T>, detail::StateElement<T>, T>;

 public:
  template <class F>
  requires std::is_invocable_r_v<T, F&, Ref&>
  explicit StateProvider(F initial, Lifetime lifetime = Lifetime::KeepAlive, std::string name = {})
      : Base(detail::makeCore<detail::StateCore<T>>((detail::checkBuilder<F, Ref&>(), std::move(initial)), lifetime,
                                                    std::move(name))) {}
  explicit StateProvider(std::shared_ptr<const detail::StateCore<T>> core) : Base(std::move(core)) {}
  NotifierOf<StateProvider> notifier() const { return {*this}; }
  Override overrideWithValue(T value) const {
    return this->overrideWith([value](Ref&) { return value; });
  }
};

template <class T>
class FutureProvider
    : public detail::Handle<FutureProvider<T>, detail::FutureCore<T>, detail::FutureElement<T>, AsyncValue<T>> {
  using Base = detail::Handle<FutureProvider<T>, detail::FutureCore<T>, detail::FutureElement<T>, AsyncValue<T>>;

 public:
  using Value = T;
  explicit FutureProvider(std::function<QCoro::Task<T>(Ref&)> fn, Lifetime lifetime = Lifetime::KeepAlive,
                          std::string name = {})
      : Base(detail::makeCore<detail::FutureCore<T>>(std::move(fn), lifetime, std::move(name))) {}
  explicit FutureProvider(std::shared_ptr<const detail::FutureCore<T>> core) : Base(std::move(core)) {}
  FutureOf<FutureProvider> future() const { return {*this}; }
  Override overrideWithValue(T value) const {
    return this->overrideWith([value](Ref&) -> QCoro::Task<T> { co_return value; });
  }
};

template <class T>
class StreamProvider
    : public detail::Handle<StreamProvider<T>, detail::StreamCore<T>, detail::StreamElement<T>, AsyncValue<T>> {
  using Base = detail::Handle<StreamProvider<T>, detail::StreamCore<T>, detail::StreamElement<T>, AsyncValue<T>>;

 public:
  using Value = T;
  explicit StreamProvider(std::function<void(Ref&, StreamSink<T>)> fn, Lifetime lifetime = Lifetime::KeepAlive,
                          std::string name = {})
      : Base(detail::makeCore<detail::StreamCore<T>>(std::move(fn), lifetime, std::move(name))) {}
  explicit StreamProvider(std::shared_ptr<const detail::StreamCore<T>> core) : Base(std::move(core)) {}
  FutureOf<StreamProvider> future() const { return {*this}; }
  Override overrideWithValue(T value) const {
    return this->overrideWith([value](Ref&, StreamSink<T> sink) { sink.add(value); });
  }
};

template <class N>
class NotifierProvider : public detail::Handle<NotifierProvider<N>, detail::NotifierCore<N>, detail::NotifierElement<N>,
                                               typename N::State> {
  using Base =
      detail::Handle<NotifierProvider<N>, detail::NotifierCore<N>, detail::NotifierElement<N>, typename N::State>;

 public:
  explicit NotifierProvider(Lifetime lifetime = Lifetime::KeepAlive, std::string name = {})
      : NotifierProvider([] { return std::make_shared<N>(); }, lifetime, std::move(name)) {}
  explicit NotifierProvider(std::function<std::shared_ptr<N>()> factory, Lifetime lifetime = Lifetime::KeepAlive,
                            std::string name = {})
      : Base(detail::makeCore<detail::NotifierCore<N>>(std::move(factory), lifetime, std::move(name))) {}
  explicit NotifierProvider(std::shared_ptr<const detail::NotifierCore<N>> core) : Base(std::move(core)) {}
  NotifierOf<NotifierProvider> notifier() const { return {*this}; }
};

template <class N>
class AsyncNotifierProvider : public detail::Handle<AsyncNotifierProvider<N>, detail::AsyncNotifierCore<N>,
                                                    detail::AsyncNotifierElement<N>, AsyncValue<typename N::Value>> {
  using Base = detail::Handle<AsyncNotifierProvider<N>, detail::AsyncNotifierCore<N>, detail::AsyncNotifierElement<N>,
                              AsyncValue<typename N::Value>>;

 public:
  using Value = typename N::Value;
  explicit AsyncNotifierProvider(Lifetime lifetime = Lifetime::KeepAlive, std::string name = {})
      : AsyncNotifierProvider([] { return std::make_shared<N>(); }, lifetime, std::move(name)) {}
  explicit AsyncNotifierProvider(std::function<std::shared_ptr<N>()> factory, Lifetime lifetime = Lifetime::KeepAlive,
                                 std::string name = {})
      : Base(detail::makeCore<detail::AsyncNotifierCore<N>>(std::move(factory), lifetime, std::move(name))) {}
  explicit AsyncNotifierProvider(std::shared_ptr<const detail::AsyncNotifierCore<N>> core) : Base(std::move(core)) {}
  NotifierOf<AsyncNotifierProvider> notifier() const { return {*this}; }
  FutureOf<AsyncNotifierProvider> future() const { return {*this}; }
};

// ---- Families -------------------------------------------------------------------------------

namespace detail {

// Binds a family builder to one key, giving the member's builder.
template <class CoreT, class Key, class FamilyFn>
typename CoreT::Fn bindKey(FamilyFn fn, Key key) {
  if constexpr (std::is_invocable_v<const FamilyFn&, const Key&>) {
    return [fn = std::move(fn), key = std::move(key)] { return fn(key); };
  } else {
    return [fn = std::move(fn), key = std::move(key)](Ref& ref, auto&&... rest) -> decltype(auto) {
      return fn(ref, key, std::forward<decltype(rest)>(rest)...);
    };
  }
}

template <class Member, class Key, class FamilyFn>
class Family {
  using CoreT = typename Member::Core;
  using MemberCoreT = MemberCore<CoreT, Key>;
  struct Shared {
    FamilyFn fn;
    Lifetime lifetime;
    std::string name;
    // One provider identity per key, made on first use. Kept for the program's life so that every
    // use of a key names the same state; the state itself still follows the member's lifetime.
    std::map<Key, std::shared_ptr<const MemberCoreT>> members;
  };

 public:
  using KeyType = Key;
  using MemberCoreType = MemberCoreT;
  template <class F>
  requires std::is_constructible_v<FamilyFn, F>
  explicit Family(F fn, Lifetime lifetime = Lifetime::KeepAlive, std::string name = {})
      : shared_(std::make_shared<Shared>(
            Shared{(checkBuilder<F, Ref&, const Key&>(), FamilyFn(std::move(fn))), lifetime, std::move(name), {}})) {}

  Member operator()(const Key& key) const {
    auto it = shared_->members.find(key);
    if (it == shared_->members.end()) {
      auto c = std::make_shared<MemberCoreT>();
      c->fn = bindKey<CoreT>(shared_->fn, key);
      c->lifetime = shared_->lifetime;
      c->name = shared_->name;
      c->family = shared_.get();
      c->key = key;
      it = shared_->members.emplace(key, std::move(c)).first;
    }
    return Member(std::static_pointer_cast<const CoreT>(it->second));
  }

  // Replaces the builder of every member inside one container.
  Override overrideWith(FamilyFn fn) const {
    return Override{shared_.get(), [fn = std::move(fn)](const ProviderBase& o) -> std::shared_ptr<const ProviderBase> {
                      const auto& m = static_cast<const MemberCoreT&>(o);
                      auto c = makeCore<CoreT>(bindKey<CoreT>(fn, m.key), o.lifetime, o.name);
                      c->family = o.family;
                      return c;
                    }};
  }

  const void* familyId() const { return shared_.get(); }

 private:
  std::shared_ptr<Shared> shared_;
};

template <class N, class Key>
std::function<std::shared_ptr<N>(const Key&)> defaultFactory() {
  return [](const Key& key) { return std::make_shared<N>(key); };
}

}  // namespace detail

template <class T, class Key>
using ProviderFamily = detail::Family<Provider<T>, Key, std::function<T(Ref&, const Key&)>>;
template <class T, class Key>
using StateProviderFamily = detail::Family<StateProvider<T>, Key, std::function<T(Ref&, const Key&)>>;
template <class T, class Key>
using FutureProviderFamily = detail::Family<FutureProvider<T>, Key, std::function<QCoro::Task<T>(Ref&, const Key&)>>;
template <class T, class Key>
using StreamProviderFamily =
    detail::Family<StreamProvider<T>, Key, std::function<void(Ref&, const Key&, StreamSink<T>)>>;

// Notifier families: the notifier is made from the key (by default N(key)).
template <class N, class Key>
class NotifierProviderFamily
    : public detail::Family<NotifierProvider<N>, Key, std::function<std::shared_ptr<N>(const Key&)>> {
  using Base = detail::Family<NotifierProvider<N>, Key, std::function<std::shared_ptr<N>(const Key&)>>;

 public:
  explicit NotifierProviderFamily(Lifetime lifetime = Lifetime::KeepAlive, std::string name = {})
      : Base(detail::defaultFactory<N, Key>(), lifetime, std::move(name)) {}
  using Base::Base;
};

template <class N, class Key>
class AsyncNotifierProviderFamily
    : public detail::Family<AsyncNotifierProvider<N>, Key, std::function<std::shared_ptr<N>(const Key&)>> {
  using Base = detail::Family<AsyncNotifierProvider<N>, Key, std::function<std::shared_ptr<N>(const Key&)>>;

 public:
  explicit AsyncNotifierProviderFamily(Lifetime lifetime = Lifetime::KeepAlive, std::string name = {})
      : Base(detail::defaultFactory<N, Key>(), lifetime, std::move(name)) {}
  using Base::Base;
};

// ---- Container ------------------------------------------------------------------------------

namespace detail {
template <class X>
struct Listenable;
}

class Container {
 public:
  explicit Container(std::vector<Override> overrides = {});
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  template <class X>
  decltype(auto) read(const X& x) {
    return detail::Listenable<X>::read(*this, x);
  }

  // Keeps the provider alive until the subscription ends; .read() gives its value.
  template <class X>
  auto watch(const X& x) {
    using V = typename detail::Listenable<X>::Value;
    auto sub = detail::Listenable<X>::watch(*this, x, [] {});
    return ProviderSubscription<V>(std::move(sub), [this, x]() -> V { return detail::Listenable<X>::read(*this, x); });
  }

  // Calls `callback` with each new value: callback(next) or callback(const V* previous, const V& next).
  template <class X, class F>
  auto listen(const X& x, F&& callback, bool fireImmediately = false) {
    using V = typename detail::Listenable<X>::Value;
    auto cb = std::make_shared<std::function<void(const V*, const V*)>>(adapt<V>(std::forward<F>(callback)));
    auto sub =
        detail::Listenable<X>::listen(*this, x, [cb](const V* previous, const V* next) { (*cb)(previous, next); });
    auto result = ProviderSubscription<V>(sub, [this, x]() -> V { return detail::Listenable<X>::read(*this, x); });
    if (fireImmediately) {
      const V now = result.read();
      (*cb)(nullptr, &now);
    }
    return result;
  }

  // One provider, or every member of a family.
  template <class P>
  void invalidate(const P& p) {
    if constexpr (requires { p.familyId(); }) {
      invalidateFamily(p.familyId());
    } else {
      invalidateIdentity(p.core().get());
    }
  }

  template <class X>
  decltype(auto) refresh(const X& x) {
    if constexpr (requires { x.provider; }) {
      invalidate(x.provider);
    } else {
      invalidate(x);
    }
    return read(x);
  }

  // The current build's result of an async provider.
  template <class P>
  auto future(const P& p) {
    return read(p.future());
  }

  // Whether the provider (or any family member) has state in this container now.
  template <class P>
  bool contains(const P& p) const {
    if constexpr (requires { p.familyId(); }) {
      for (const auto& [id, el] : elements_)
        if (id->family == p.familyId()) return true;
      return false;
    } else {
      return elements_.count(p.core().get()) > 0;
    }
  }
  std::size_t size() const { return elements_.size(); }

  // The keys of a family's members that have state in this container now.
  template <class F>
  requires requires(const F& f) { f.familyId(); }
  std::vector<typename F::KeyType> keysOf(const F& family) const {
    std::vector<typename F::KeyType> keys;
    for (const auto& [id, el] : elements_)
      if (id->family == family.familyId()) keys.push_back(static_cast<const typename F::MemberCoreType&>(*id).key);
    return keys;
  }

  // Runs the pending releases of auto-dispose providers now instead of on the event loop.
  void flush();

  // ---- internal ----
  std::shared_ptr<detail::ElementBase> elementFor(const std::shared_ptr<const detail::ProviderBase>& identity);
  void scheduleRelease(const std::shared_ptr<detail::ElementBase>& el);
  void discard(detail::ElementBase* el);

 private:
  template <class V, class F>
  static std::function<void(const V*, const V*)> adapt(F&& f) {
    return [f = std::forward<F>(f)](const V* previous, const V* next) mutable {
      if (!next) return;  // a failed synchronous build has no value to report
      if constexpr (std::is_invocable_v<F&, const V*, const V&>)
        f(previous, *next);
      else
        f(*next);
    };
  }
  void invalidateIdentity(const void* id);
  void invalidateFamily(const void* family);

  std::unordered_map<const detail::ProviderBase*, std::shared_ptr<detail::ElementBase>> elements_;
  std::unordered_map<const void*, Override> overrides_;
  std::vector<std::weak_ptr<detail::ElementBase>> pendingRelease_;
  bool flushPosted_ = false;
  bool dying_ = false;
  std::unique_ptr<QObject> context_;
};

// ---- Listenable: how read / watch / listen work for each kind of handle ---------------------

namespace detail {

template <class P>
requires requires { typename P::Element; }
struct Listenable<P> {
  using Value = typename P::State;
  using Cb = std::function<void(const Value*, const Value*)>;

  static std::shared_ptr<typename P::Element> element(Container& c, const P& p) {
    return std::static_pointer_cast<typename P::Element>(c.elementFor(p.core()));
  }
  static Value read(Container& c, const P& p) { return element(c, p)->state(); }
  static SubRef listen(Container& c, const P& p, Cb cb) {
    auto el = element(c, p);
    const auto id = el->subscribe(std::move(cb));
    return {std::move(el), id};
  }
  static SubRef watch(Container& c, const P& p, std::function<void()> changed) {
    return listen(c, p, [changed = std::move(changed)](const Value*, const Value*) { changed(); });
  }
};

template <class P, class F>
struct Listenable<Selected<P, F>> {
  using Value = typename Selected<P, F>::Value;
  using Cb = std::function<void(const Value*, const Value*)>;

  static Value read(Container& c, const Selected<P, F>& s) { return s.fn(Listenable<P>::read(c, s.provider)); }
  static SubRef listen(Container& c, const Selected<P, F>& s, Cb cb) {
    auto last = std::make_shared<std::optional<Value>>();
    auto sub = Listenable<P>::listen(
        c, s.provider, [fn = s.fn, last, cb = std::move(cb)](const typename P::State*, const typename P::State* next) {
          if (!next) return;
          Value v = fn(*next);
          if (*last && **last == v) return;
          std::optional<Value> previous = std::exchange(*last, std::move(v));
          cb(previous ? &*previous : nullptr, &**last);
        });
    try {
      if (const auto* now = static_cast<Element<typename P::State>&>(*sub.element).stateOrNull()) *last = s.fn(*now);
    } catch (...) {
      sub.element->removeSubscriber(sub.id);
      throw;
    }
    return sub;
  }
  static SubRef watch(Container& c, const Selected<P, F>& s, std::function<void()> changed) {
    return listen(c, s, [changed = std::move(changed)](const Value*, const Value*) { changed(); });
  }
};

template <class P>
struct Listenable<FutureOf<P>> {
  using T = typename P::Value;
  using Value = QCoro::Task<T>;
  static QCoro::Task<T> read(Container& c, const FutureOf<P>& f) {
    auto el = std::static_pointer_cast<AsyncElement<T>>(Listenable<P>::element(c, f.provider));
    return AsyncElement<T>::awaitValue(std::move(el));
  }
  static SubRef watch(Container& c, const FutureOf<P>& f, std::function<void()> changed) {
    return Listenable<P>::watch(c, f.provider, std::move(changed));
  }
};

template <class E>
decltype(auto) notifierOf(E& el) {
  if constexpr (requires { el.controller(); })
    return (el.controller());
  else
    return (el.notifier());
}

template <class P>
struct Listenable<NotifierOf<P>> {
  using Value = decltype(notifierOf(std::declval<typename P::Element&>()));
  static Value read(Container& c, const NotifierOf<P>& n) { return notifierOf(*Listenable<P>::element(c, n.provider)); }
  // Watching a notifier keeps its provider alive but never rebuilds the watcher.
  static SubRef watch(Container& c, const NotifierOf<P>& n, std::function<void()>) {
    return Listenable<P>::listen(c, n.provider, [](const typename P::State*, const typename P::State*) {});
  }
};

}  // namespace detail

// ---- Ref templates --------------------------------------------------------------------------

template <class X>
decltype(auto) Ref::watch(const X& x) {
  auto owner = live();
  Container& c = *owner->container();
  auto sub = detail::Listenable<X>::watch(c, x, [w = std::weak_ptr<detail::ElementBase>(owner), g = generation_] {
    if (auto o = w.lock()) o->dependencyChanged(g);
  });
  if (sub.element == owner) {
    owner->removeSubscriber(sub.id);
    throw ProviderCycle();
  }
  owner->addDependency(std::move(sub));
  return c.read(x);
}

template <class X>
decltype(auto) Ref::read(const X& x) {
  auto owner = live();
  return owner->container()->read(x);
}

template <class X, class F>
void Ref::listen(const X& x, F&& callback, bool fireImmediately) {
  auto owner = live();
  Container& c = *owner->container();
  auto sub = c.listen(x, std::forward<F>(callback), fireImmediately);
  // The subscription ends with this build.
  auto kept = std::make_shared<decltype(sub)>(std::move(sub));
  owner->addDisposer([kept] { kept->close(); });
}

template <class P>
void Ref::invalidate(const P& p) {
  live()->container()->invalidate(p);
}

inline Container& Ref::container() const { return *live()->container(); }

// ---- Notifier / sink members that need the elements -----------------------------------------

template <class T>
std::shared_ptr<detail::AsyncElement<T>> AsyncNotifier<T>::element() const {
  auto e = element_.lock();
  if (!e || e->disposed()) throw ProviderDisposed();
  return e;
}
template <class T>
const AsyncValue<T>& AsyncNotifier<T>::state() const {
  return element()->state();
}
template <class T>
void AsyncNotifier<T>::setState(AsyncValue<T> value) {
  if (auto e = element_.lock()) e->setState(std::move(value));
}
template <class T>
QCoro::Task<T> AsyncNotifier<T>::future() const {
  return detail::AsyncElement<T>::awaitValue(element());
}
template <class T>
Ref& AsyncNotifier<T>::ref() const {
  return element()->currentRef();
}

template <class T>
void StreamSink<T>::add(T value) const {
  if (auto e = el_.lock()) e->deliver(generation_, std::optional<T>(std::move(value)), nullptr);
}
template <class T>
void StreamSink<T>::addError(std::exception_ptr error) const {
  if (auto e = el_.lock()) e->deliver(generation_, std::nullopt, std::move(error));
}
template <class T>
bool StreamSink<T>::active() const {
  auto e = el_.lock();
  return e && !e->disposed() && e->generation() == generation_;
}

}  // namespace dm::reactive
