#pragma once

// Screens that rebuild from providers.
//
//   class CartPanel : public reactive::ConsumerWidget {
//   public:
//     explicit CartPanel(reactive::Container& c, QWidget* parent = nullptr) : ConsumerWidget(c, parent) {
//       label_ = new QLabel(this);
//     }
//   protected:
//     void build(reactive::WidgetRef& ref) override {
//       const auto total = ref.watch(cartProvider.select([](const Cart& c) { return c.total; }));
//       label_->setText(n2(total));
//     }
//   };
//
// * build() runs on the first show (or ensureBuilt()), then again whenever something it watched changes.
//   Those rebuilds are DEFERRED: a change posts one rebuild to the event loop, and several changes before it
//   runs give a single rebuild. So a provider change never tears widgets down in the middle of the
//   handler that caused it. rebuildNow() rebuilds at once.
// * Each build replaces the previous build's watches (new ones are taken before the old ones end, so an
//   auto-dispose provider watched by both survives).
// * ref.listen(...) outside build() (e.g. in the constructor) lasts for the widget's life and never rebuilds.
// * After a co_await inside a widget, check a QPointer to it before touching it.
// * The container must outlive the widgets that consume it (the application's container lives for the run).

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "dm/reactive/reactive.h"

namespace dm::reactive {

class Consumer;

// What a consumer's build sees: watch subscribes for a rebuild, read does not.
class WidgetRef {
 public:
  explicit WidgetRef(Consumer& consumer) : consumer_(&consumer) {}

  template <class X>
  decltype(auto) watch(const X& x);
  template <class X>
  decltype(auto) read(const X& x) {
    return container().read(x);
  }
  // For the consumer's life; the callback never rebuilds the widget by itself.
  template <class X, class F>
  void listen(const X& x, F&& callback, bool fireImmediately = false);
  template <class P>
  void invalidate(const P& p) {
    container().invalidate(p);
  }
  Container& container() const;

 private:
  Consumer* consumer_;
};

// Attaches provider watching to a widget: build(ref) runs on rebuild(); watched changes schedule one.
// Owned by the widget (a child QObject).
class Consumer : public QObject {
 public:
  Consumer(Container& container, QWidget* widget, std::function<void(WidgetRef&)> build);
  ~Consumer() override;

  Container& container() const { return *container_; }
  WidgetRef& ref() { return ref_; }

  // Builds now, replacing the watches of the previous build.
  void rebuild();
  // Posts one rebuild to the event loop (coalesced).
  void scheduleRebuild();
  bool rebuildScheduled() const { return scheduled_; }
  int buildCount() const { return builds_; }
  bool built() const { return builds_ > 0; }

 private:
  friend class WidgetRef;
  void addWatch(Subscription s) { watches_.push_back(std::move(s)); }
  void addListen(Subscription s) { listens_.push_back(std::move(s)); }
  // Taken by watch callbacks, so a callback that outlives this object does nothing.
  std::weak_ptr<Consumer*> alive() const { return alive_; }

  Container* container_;
  QPointer<QWidget> widget_;
  std::function<void(WidgetRef&)> build_;
  WidgetRef ref_;
  std::vector<Subscription> watches_;
  std::vector<Subscription> listens_;
  std::shared_ptr<Consumer*> alive_;
  bool scheduled_ = false;
  bool building_ = false;
  int builds_ = 0;
};

// A QWidget whose content is built from providers: override build().
class ConsumerWidget : public QWidget {
 public:
  explicit ConsumerWidget(Container& container, QWidget* parent = nullptr);

  // Runs the first build if it has not happened yet (it also happens on the first show).
  void ensureBuilt();
  void rebuildNow() { consumer_->rebuild(); }
  int buildCount() const { return consumer_->buildCount(); }
  Container& container() const { return consumer_->container(); }

 protected:
  virtual void build(WidgetRef& ref) = 0;
  // For event handlers: read, invalidate, listen.
  WidgetRef& ref() { return consumer_->ref(); }
  void showEvent(QShowEvent* event) override;

 private:
  Consumer* consumer_;
};

template <class X>
decltype(auto) WidgetRef::watch(const X& x) {
  Container& c = container();
  auto sub = detail::Listenable<X>::watch(c, x, [alive = consumer_->alive()] {
    if (auto p = alive.lock()) (*p)->scheduleRebuild();
  });
  consumer_->addWatch(Subscription(sub.element, sub.id));
  return c.read(x);
}

template <class X, class F>
void WidgetRef::listen(const X& x, F&& callback, bool fireImmediately) {
  consumer_->addListen(container().listen(x, std::forward<F>(callback), fireImmediately));
}

inline Container& WidgetRef::container() const { return consumer_->container(); }

}  // namespace dm::reactive
