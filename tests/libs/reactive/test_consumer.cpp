// Widgets that rebuild from providers.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "dm/reactive/consumer.h"
#include "helpers.h"

namespace r = dm::reactive;
using namespace std::chrono_literals;
using r::AsyncValue;
using r::Ref;
using r::test::pump;

namespace {

// Exercises widgets that rebuild from providers: a watch made during a build ties the widget to
// that state, a change posts a rebuild, and pump() runs the event loop so that the rebuild takes
// place. CartBadge covers a subclass with its own build(), while other tests hand a build callback
// straight to Consumer. The providers at file level hold no state themselves; it lives in the
// Container that each test creates.
struct Cart {
  int lines = 0;
  QString note;
};
const auto cartProvider = r::StateProvider<Cart>([](Ref&) { return Cart{}; });
const auto shopProvider = r::StateProvider<QString>([](Ref&) { return QString("Main"); });

class CartBadge : public r::ConsumerWidget {
 public:
  explicit CartBadge(r::Container& c, QWidget* parent = nullptr) : ConsumerWidget(c, parent) {
    label = new QLabel(this);
  }
  QLabel* label;

 protected:
  void build(r::WidgetRef& ref) override {
    // The select narrows the watch to the line count, so a change to note alone leaves the badge
    // as it is. Cart has no operator==, so watching it whole could not filter such a change out.
    const int lines = ref.watch(cartProvider.select([](const Cart& c) { return c.lines; }));
    label->setText(QString("%1 @ %2").arg(lines).arg(ref.watch(shopProvider)));
  }
};

TEST(ConsumerTest, RebuildsOnceAfterChangesAndOnlyForWhatItWatches) {
  r::Container c;
  CartBadge w(c);
  // The first build waits for show(), by which time the constructor has set label, which build()
  // dereferences.
  EXPECT_EQ(w.buildCount(), 0);
  w.show();
  EXPECT_EQ(w.buildCount(), 1);
  EXPECT_EQ(w.label->text(), "0 @ Main");

  auto& cart = c.read(cartProvider.notifier());
  cart.update([](Cart x) {
    ++x.lines;
    return x;
  });
  c.read(shopProvider.notifier()).setState("North");
  EXPECT_EQ(w.buildCount(), 1);  // deferred to the event loop
  pump();
  EXPECT_EQ(w.buildCount(), 2);  // two changes, one rebuild
  EXPECT_EQ(w.label->text(), "1 @ North");

  cart.update([](Cart x) {
    x.note = "gift";
    return x;
  });  // not selected
  pump();
  EXPECT_EQ(w.buildCount(), 2);
}

TEST(ConsumerTest, AsyncStateShowsLoadingThenData) {
  // Stands in for the clock behind sleepFor(), so the 10 ms pass only when the test calls
  // advance().
  dm::ScopedFakeClock fake;
  const auto greeting = r::FutureProvider<QString>(
      [](Ref&) -> QCoro::Task<QString> {
        co_await r::test::sleepFor(10ms);
        co_return QString("ahlan");
      },
      r::Lifetime::AutoDispose);
  r::Container c;
  QWidget host;
  auto* label = new QLabel(&host);
  auto* consumer = new r::Consumer(c, &host, [&](r::WidgetRef& ref) {
    label->setText(ref.watch(greeting).when([](const QString& s) { return s; },
                                            [](std::exception_ptr) { return QString("error"); },
                                            [] { return QString("..."); }));
  });
  // The host is never shown, so the first build has to be started by hand.
  consumer->rebuild();
  EXPECT_EQ(label->text(), "...");
  pump();
  EXPECT_TRUE(c.contains(greeting));  // the watch keeps it alive across turns
  fake.clock.advance(10ms);
  pump();
  EXPECT_EQ(label->text(), "ahlan");
  EXPECT_EQ(consumer->buildCount(), 2);
}

TEST(ConsumerTest, DestroyedWidgetReleasesWhatItWatched) {
  const auto draft = r::StateProvider<int>([](Ref&) { return 1; }, r::Lifetime::AutoDispose);
  r::Container c;
  int builds = 0;
  auto* host = new QWidget;
  auto* consumer = new r::Consumer(c, host, [&](r::WidgetRef& ref) {
    ++builds;
    ref.watch(draft);
  });
  consumer->rebuild();
  c.read(draft.notifier()).setState(2);  // posts a rebuild
  // Deleting the parent deletes the consumer while its rebuild is still queued. That build must
  // not run, so builds stays at 1, and the watch must end, so draft is released.
  delete host;
  pump();
  EXPECT_EQ(builds, 1);
  EXPECT_FALSE(c.contains(draft));
}

TEST(ConsumerTest, ChangeMadeFromAButtonOfTheWidgetDoesNotDestroyItMidClick) {
  // The click handler sets state that makes the build replace the very button being clicked.
  r::Container c;
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  QPointer<QPushButton> button;
  int clicks = 0;
  auto* consumer = new r::Consumer(c, &host, [&](r::WidgetRef& ref) {
    // Deletes null on the first build, which does nothing. Later builds delete the button that was
    // clicked, which works only because they run from the event loop, after its click() has
    // returned.
    delete button;
    button = new QPushButton(QString::number(ref.watch(shopProvider).size()), &host);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, [&] {
      // The string grows by one character per click, so the length shown moves from 4 ("Main") to
      // 5 and then 6.
      c.read(shopProvider.notifier()).setState(QString(++clicks + 4, 'x'));
      button->setProperty("clicked", true);  // still alive after the change
    });
  });
  consumer->rebuild();
  button->click();
  pump();
  EXPECT_EQ(button->text(), "5");
  button->click();
  pump();
  EXPECT_EQ(button->text(), "6");
}

TEST(ConsumerTest, ListenLastsForTheWidgetAndNeverRebuilds) {
  r::Container c;
  std::vector<QString> heard;
  {
    CartBadge w(c);
    w.show();
    // The consumer is a child of w, so the end of this scope destroys it together with its
    // listener, and "West" goes unheard.
    auto& ref = *new r::Consumer(c, &w, [](r::WidgetRef&) {});
    ref.ref().listen(shopProvider, [&](const QString& s) { heard.push_back(s); });
    c.read(shopProvider.notifier()).setState("East");
    pump();
    // The second build comes from the badge's own watch on shopProvider; the listener adds none.
    EXPECT_EQ(w.buildCount(), 2);
  }
  c.read(shopProvider.notifier()).setState("West");
  EXPECT_EQ(heard, std::vector<QString>{"East"});
}

}  // namespace
