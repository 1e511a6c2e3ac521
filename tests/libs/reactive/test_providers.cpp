// Synchronous providers: cascade, select, listen, notifiers, overrides, failures.

#include <gtest/gtest.h>

#include <QString>
#include <stdexcept>
#include <string>
#include <vector>

#include "dm/reactive/reactive.h"

namespace r = dm::reactive;
using r::Ref;

namespace {

// Checks how values spread between providers without an event loop: a build registers what it
// watches, and setState() on a notifier rebuilds dependents and calls listeners before it returns.
// The base, doubled and label providers form a chain shared by several tests, with the builds of
// the last two tallied in one global object. SetUp() zeroes that tally, while provider values live
// in the Container each test creates, so neither carries over. Local providers cover the remaining
// rules, such as select, overrides, errors and cycles.
struct Counts {
  int doubled = 0;
  int label = 0;
};
Counts counts;

const auto baseProvider = r::StateProvider<int>([](Ref&) { return 1; });
const auto doubledProvider = r::Provider<int>([](Ref& ref) {
  ++counts.doubled;
  return ref.watch(baseProvider) * 2;
});
const auto labelProvider = r::Provider<QString>([](Ref& ref) {
  ++counts.label;
  return QString("n=%1").arg(ref.watch(doubledProvider));
});

class ProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override { counts = {}; }
};

TEST_F(ProvidersTest, DependentsRebuildInCascadeSynchronously) {
  r::Container c;
  EXPECT_EQ(c.read(labelProvider), "n=2");
  std::vector<QString> seen;
  auto sub = c.listen(labelProvider, [&](const QString& v) { seen.push_back(v); });

  // The 5 becomes 10 in doubledProvider and "n=10" in labelProvider. Both were built once for the
  // first read and once here, hence counts of 2.
  c.read(baseProvider.notifier()).setState(5);
  // Delivered before setState returned.
  EXPECT_EQ(seen, std::vector<QString>{"n=10"});
  EXPECT_EQ(c.read(labelProvider), "n=10");
  EXPECT_EQ(counts.doubled, 2);
  EXPECT_EQ(counts.label, 2);

  // The same value again changes nothing down the chain.
  c.read(baseProvider.notifier()).setState(5);
  EXPECT_EQ(counts.doubled, 2);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ProvidersTest, EqualIntermediateValueStopsTheCascade) {
  // Runs again when the base changes, but its dependents hear only of a different result: 1 and 3
  // both give false, while 4 gives true and rebuilds text.
  const auto parity = r::Provider<bool>([](Ref& ref) { return ref.watch(baseProvider) % 2 == 0; });
  int texts = 0;
  const auto text = r::Provider<QString>([&](Ref& ref) {
    ++texts;
    return ref.watch(parity) ? QString("even") : QString("odd");
  });
  r::Container c;
  EXPECT_EQ(c.read(text), "odd");
  auto keep = c.watch(text);
  c.read(baseProvider.notifier()).setState(3);  // still odd: parity unchanged
  EXPECT_EQ(texts, 1);
  c.read(baseProvider.notifier()).setState(4);
  EXPECT_EQ(texts, 2);
  EXPECT_EQ(keep.read(), "even");
}

struct Profile {
  QString name;
  int visits = 0;
};

TEST_F(ProvidersTest, SelectNotifiesOnlyWhenTheSelectedPartChanges) {
  const auto profile = r::StateProvider<Profile>([](Ref&) { return Profile{"a", 0}; });
  int builds = 0;
  const auto greeting = r::Provider<QString>([&](Ref& ref) -> QString {
    ++builds;
    return "hi " + ref.watch(profile.select([](const Profile& p) { return p.name; }));
  });
  r::Container c;
  std::vector<std::pair<QString, QString>> changes;
  // The two-argument callback takes the previous value as a pointer, which can be null. A "-" in
  // changes would reveal a call without an earlier value.
  auto sub =
      c.listen(profile.select([](const Profile& p) { return p.name; }),
               [&](const QString* prev, const QString& next) { changes.emplace_back(prev ? *prev : "-", next); });
  EXPECT_EQ(c.read(greeting), "hi a");

  auto& ctl = c.read(profile.notifier());
  ctl.update([](Profile p) {
    ++p.visits;
    return p;
  });  // Profile has no ==: the provider notifies, select does not
  ctl.update([](Profile p) {
    ++p.visits;
    return p;
  });
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(builds, 1);

  ctl.update([](Profile p) {
    p.name = "b";
    return p;
  });
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], std::make_pair(QString("a"), QString("b")));
  EXPECT_EQ(c.read(greeting), "hi b");
  EXPECT_EQ(builds, 2);
  // Both visits were stored even though the selecting listener and greeting stayed silent about
  // them.
  EXPECT_EQ(c.read(profile).visits, 2);
}

TEST_F(ProvidersTest, ListenInsideABuildDoesNotRebuildIt) {
  int builds = 0;
  std::vector<int> heard;
  const auto logger = r::Provider<int>([&](Ref& ref) {
    ++builds;
    // Packs both arguments into one number: a change from 1 to 2 gives 1 * 100 + 2 = 102, and 2 to
    // 3 gives 203. A call on attaching would leave an extra entry, so the lists below also show
    // that there is none.
    ref.listen(baseProvider,
               [&](const int* prev, const int& next) { heard.push_back(prev ? *prev * 100 + next : next); });
    return 0;
  });
  r::Container c;
  // Nothing reads logger, so this watch is what runs the build that attaches the listener.
  auto keep = c.watch(logger);
  c.read(baseProvider.notifier()).setState(2);
  c.read(baseProvider.notifier()).setState(3);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(heard, (std::vector<int>{102, 203}));

  // A rebuild replaces the listener instead of adding a second one.
  c.invalidate(logger);
  EXPECT_EQ(builds, 2);
  c.read(baseProvider.notifier()).setState(4);
  EXPECT_EQ(heard, (std::vector<int>{102, 203, 304}));
}

TEST_F(ProvidersTest, ContainerListenCanFireImmediatelyAndStopsWhenClosed) {
  r::Container c;
  std::vector<int> heard;
  // The trailing true makes the callback run at once with the current value, hence the leading 1
  // in heard. The 8 is set after close() and never arrives.
  auto sub = c.listen(
      baseProvider, [&](int v) { heard.push_back(v); }, true);
  c.read(baseProvider.notifier()).setState(7);
  sub.close();
  c.read(baseProvider.notifier()).setState(8);
  EXPECT_EQ(heard, (std::vector<int>{1, 7}));
  EXPECT_FALSE(sub.active());
}

class Counter : public r::Notifier<int> {
 public:
  // Supplies the starting value and runs again on refresh(), which drops whatever add() has built
  // up: 10 + 5 = 15 goes back to 10.
  int build() override { return 10; }
  void add(int n) {
    update([n](int v) { return v + n; });
  }
};
const auto counterProvider = r::NotifierProvider<Counter>();

TEST_F(ProvidersTest, NotifierChangesReachWatchers) {
  r::Container c;
  std::vector<int> heard;
  auto sub = c.listen(counterProvider, [&](int v) { heard.push_back(v); });
  c.read(counterProvider.notifier()).add(5);
  c.read(counterProvider.notifier()).add(0);  // equal: no notification
  EXPECT_EQ(c.read(counterProvider), 15);
  EXPECT_EQ(heard, std::vector<int>{15});
  EXPECT_EQ(c.refresh(counterProvider), 10);  // a fresh build, told to listeners
  EXPECT_EQ(heard, (std::vector<int>{15, 10}));
}

class Scaled : public r::Notifier<int> {
 public:
  // Receives the family key, so scaledFamily(3) and scaledFamily(4) each get a notifier with its
  // own factor.
  explicit Scaled(int factor) : factor_(factor) {}
  // Watching from build() ties the value to the base: with factor 3 it is 3 for a base of 1 and 6
  // for a base of 2.
  int build() override { return factor_ * ref().watch(baseProvider); }

 private:
  int factor_;
};
const auto scaledFamily = r::NotifierProviderFamily<Scaled, int>();

TEST_F(ProvidersTest, NotifierFamilyGetsItsKeyAndRebuildsOnDependency) {
  r::Container c;
  EXPECT_EQ(c.read(scaledFamily(3)), 3);
  EXPECT_EQ(c.read(scaledFamily(4)), 4);
  c.read(baseProvider.notifier()).setState(2);
  EXPECT_EQ(c.read(scaledFamily(3)), 6);
  // Compares addresses: two lookups with the same key must lead to one and the same notifier
  // object.
  EXPECT_EQ(&c.read(scaledFamily(3).notifier()), &c.read(scaledFamily(3).notifier()));
}

TEST_F(ProvidersTest, OverridesReplaceValuesBuildersAndWholeFamilies) {
  const auto nameFamily =
      r::ProviderFamily<QString, int>([](Ref&, const int& id) { return QString("real %1").arg(id); });
  r::Container c({
      baseProvider.overrideWithValue(21),
      counterProvider.overrideWith([] { return std::make_shared<Counter>(); }),
      nameFamily.overrideWith(
          [](Ref& ref, const int& id) { return QString("fake %1/%2").arg(id).arg(ref.watch(baseProvider)); }),
  });
  // Only the base is overridden here; doubledProvider still runs its own build and gets 21 * 2 =
  // 42.
  EXPECT_EQ(c.read(labelProvider), "n=42");  // dependents see the override
  EXPECT_EQ(c.read(nameFamily(7)), "fake 7/21");
  // The overriding value is just a starting state. The notifier can still change it, and the
  // replaced family builder, which watches the base, follows from 21 to 1.
  c.read(baseProvider.notifier()).setState(1);
  EXPECT_EQ(c.read(nameFamily(7)), "fake 7/1");

  r::Container plain;  // other containers are untouched
  EXPECT_EQ(plain.read(labelProvider), "n=2");
  EXPECT_EQ(plain.read(nameFamily(7)), "real 7");

  // Replaces a single member; key 3 still goes through the family's own builder.
  r::Container one({nameFamily(2).overrideWithValue("only two")});
  EXPECT_EQ(one.read(nameFamily(2)), "only two");
  EXPECT_EQ(one.read(nameFamily(3)), "real 3");
}

TEST_F(ProvidersTest, FailingBuildIsRethrownUntilItRebuilds) {
  const auto checked = r::Provider<int>([](Ref& ref) {
    const int v = ref.watch(baseProvider);
    // Thrown after the watch, so the dependency on the base is already registered and a later
    // change can rebuild this provider and clear the error.
    if (v < 0) throw std::runtime_error("negative");
    return v;
  });
  const auto dependent = r::Provider<int>([&](Ref& ref) { return ref.watch(checked) + 1; });
  r::Container c;
  auto keep = c.watch(dependent);
  // Returns normally although a build fails. The error surfaces when checked is read, and also
  // through dependent, whose own watch runs into it.
  c.read(baseProvider.notifier()).setState(-1);
  EXPECT_THROW(c.read(checked), std::runtime_error);
  EXPECT_THROW(c.read(dependent), std::runtime_error);
  c.read(baseProvider.notifier()).setState(4);
  EXPECT_EQ(c.read(dependent), 5);
}

TEST_F(ProvidersTest, ThrowingListenerReachesTheCallerWithoutBreakingTheOthers) {
  r::Container c;
  std::vector<int> heard;
  auto bad = c.listen(baseProvider, [](int v) {
    if (v == 2) throw std::runtime_error("listener bug");
  });
  auto good = c.listen(labelProvider, [&](const QString&) { heard.push_back(1); });
  auto after = c.listen(baseProvider, [&](int v) { heard.push_back(v); });
  // The exception leaves setState(), yet the other listeners have still run: good adds 1 because
  // the label changed, and after adds the new value 2.
  EXPECT_THROW(c.read(baseProvider.notifier()).setState(2), std::runtime_error);
  EXPECT_EQ(heard, (std::vector<int>{1, 2}));
  EXPECT_EQ(c.read(labelProvider), "n=4");
  c.read(baseProvider.notifier()).setState(3);  // nothing is left half-built
  EXPECT_EQ(c.read(labelProvider), "n=6");
}

TEST_F(ProvidersTest, CycleIsReportedNotRecursedForever) {
  // The two providers refer to each other, so a starts as an empty optional that b captures by
  // reference. It is filled before the first read, which is when b's build dereferences it.
  std::optional<r::Provider<int>> a;
  const auto b = r::Provider<int>([&a](Ref& ref) { return ref.watch(*a) + 1; });
  a.emplace([b](Ref& ref) { return ref.watch(b) + 1; });
  r::Container c;
  // Building a builds b, which watches a while a is still unfinished. That raises ProviderCycle
  // instead of recursing until the stack runs out.
  EXPECT_THROW(c.read(*a), r::ProviderCycle);
  std::optional<r::Provider<int>> self;
  // The shortest cycle, a provider that watches itself, tried in the same container after the
  // first one was reported.
  self.emplace([&self](Ref& ref) { return ref.watch(*self); });
  EXPECT_THROW(c.read(*self), r::ProviderCycle);
}

}  // namespace
