// Lifetimes: auto-release with its timers, keep-alive, deferred release, invalidation of families,
// and builds that finish after their state is gone.

#include <gtest/gtest.h>

#include <QString>
#include <map>
#include <vector>

#include "helpers.h"

namespace r = dm::reactive;
using namespace std::chrono_literals;
using r::AsyncValue;
using r::Ref;
using r::test::pump;
using r::test::sleepFor;

namespace {

// A per-branch poller: a repeating timer that bumps a tick count, stopped through onDispose.
struct Poller {
  // The three maps are keyed by branch. Looking up a branch that was never counted yields 0, so a
  // test can expect 0 without any setup.
  std::map<QString, int> ticks;
  std::map<QString, int> builds;
  std::map<QString, int> disposed;
};

// Each call makes a separate family whose members all count into p. p must outlive the container,
// because the dispose callbacks still write to it when the container ends.
auto makePollers(Poller& p, r::Lifetime lifetime) {
  return r::ProviderFamily<QString, QString>(
      [&p](Ref& ref, const QString& branch) -> QString {
        ++p.builds[branch];
        // hold() ties the timer to this build's state, so a release or a rebuild stops it.
        // Otherwise the ticks would go on after disposal, and each rebuild would add one more
        // timer.
        ref.hold(dm::defaultClock().every(1000ms, [&p, branch] { ++p.ticks[branch]; }));
        ref.onDispose([&p, branch] { ++p.disposed[branch]; });
        return "branch " + branch;
      },
      lifetime);
}

class LifetimeTest : public ::testing::Test {
 protected:
  // As a fixture member it is in place before the test body starts and outlasts the containers and
  // timers created there.
  dm::ScopedFakeClock fake;
  void advance(std::chrono::milliseconds ms) { fake.clock.advance(ms); }
};

TEST_F(LifetimeTest, UnwatchedFamilyMemberIsReleasedWithItsTimer) {
  Poller p;
  const auto pollers = makePollers(p, r::Lifetime::AutoDispose);
  r::Container c;
  auto a = c.watch(pollers("a"));
  auto b = c.watch(pollers("b"));
  advance(2000ms);
  EXPECT_EQ(p.ticks["a"], 2);
  EXPECT_EQ(fake.clock.pendingTimers(), 2);

  a.close();
  // Released on the next turn of the event loop, not inside close().
  EXPECT_TRUE(c.contains(pollers("a")));
  // A plain read finds the live state but does not count as a watch, so the pending release still
  // goes ahead.
  EXPECT_EQ(c.read(pollers("a")), "branch a");
  pump();
  EXPECT_FALSE(c.contains(pollers("a")));
  EXPECT_EQ(p.disposed["a"], 1);
  EXPECT_EQ(fake.clock.pendingTimers(), 1);
  // Only b still has a timer: its 2 earlier ticks plus 3 new ones make 5, while a stays at 2.
  advance(3000ms);
  EXPECT_EQ(p.ticks["a"], 2);
  EXPECT_EQ(p.ticks["b"], 5);

  // Watched again: a fresh state.
  auto again = c.watch(pollers("a"));
  EXPECT_EQ(p.builds["a"], 2);
}

TEST_F(LifetimeTest, KeepAliveSurvivesWithoutWatchers) {
  Poller p;
  const auto pollers = makePollers(p, r::Lifetime::KeepAlive);
  r::Container c;
  c.watch(pollers("a")).close();
  pump();
  // Neither a turn of the event loop nor an explicit flush may release a KeepAlive state; its
  // timer keeps ticking with nobody watching.
  c.flush();
  EXPECT_TRUE(c.contains(pollers("a")));
  advance(2000ms);
  EXPECT_EQ(p.ticks["a"], 2);
  EXPECT_EQ(p.builds["a"], 1);
  EXPECT_EQ(p.disposed["a"], 0);
}

TEST_F(LifetimeTest, WatchedAgainBeforeTheReleaseRunsKeepsTheState) {
  Poller p;
  const auto pollers = makePollers(p, r::Lifetime::AutoDispose);
  r::Container c;
  c.watch(pollers("a")).close();
  // Arrives before pump() can run the release that close() left pending. A build count of 1 shows
  // that the state was kept, not dropped and rebuilt.
  auto again = c.watch(pollers("a"));
  pump();
  EXPECT_TRUE(c.contains(pollers("a")));
  EXPECT_EQ(p.builds["a"], 1);
}

TEST_F(LifetimeTest, ReadOnceIsReleasedLaterAndItsNotifierStaysUsableMeanwhile) {
  const auto draft = r::StateProvider<int>([](Ref&) { return 0; }, r::Lifetime::AutoDispose);
  r::Container c;
  // Reading the notifier creates the state without a watcher, so it is due for release on the next
  // turn. ctl is therefore used only before pump().
  auto& ctl = c.read(draft.notifier());
  ctl.setState(5);  // same turn: still the live state
  EXPECT_EQ(c.read(draft), 5);
  pump();
  EXPECT_FALSE(c.contains(draft));
  EXPECT_EQ(c.read(draft), 0);
}

TEST_F(LifetimeTest, ReleaseCascadesToDependenciesNobodyElseWatches) {
  Poller p;
  const auto pollers = makePollers(p, r::Lifetime::AutoDispose);
  // This watch is the only thing keeping pollers("x") in use, so releasing summary leaves x
  // unwatched and it goes too, along with its timer.
  const auto summary = r::Provider<QString>([&](Ref& ref) -> QString { return ref.watch(pollers("x")) + "!"; },
                                            r::Lifetime::AutoDispose);
  r::Container c;
  auto s = c.watch(summary);
  s.close();
  pump();
  EXPECT_FALSE(c.contains(summary));
  EXPECT_FALSE(c.contains(pollers("x")));
  EXPECT_EQ(fake.clock.pendingTimers(), 0);
}

TEST_F(LifetimeTest, InvalidatingAFamilyRebuildsWatchedMembersAndDropsTheOthers) {
  Poller p;
  const auto pollers = makePollers(p, r::Lifetime::KeepAlive);
  const auto other = makePollers(p, r::Lifetime::KeepAlive);  // a different family
  r::Container c;
  auto a = c.watch(pollers("a"));
  c.read(pollers("b"));  // kept alive, unwatched
  auto z = c.watch(other("z"));

  // The watched member is rebuilt before the call returns, so a's counts can be checked without
  // pump(). The unwatched b is disposed but not built again until something reads it.
  c.invalidate(pollers);
  EXPECT_EQ(p.builds["a"], 2);
  EXPECT_EQ(p.disposed["a"], 1);
  EXPECT_FALSE(c.contains(pollers("b")));  // discarded: built afresh on its next read
  EXPECT_EQ(p.disposed["b"], 1);
  EXPECT_EQ(p.builds["z"], 1);
  EXPECT_EQ(fake.clock.pendingTimers(), 2);  // a's new timer and z's; no leftovers
  c.read(pollers("b"));
  EXPECT_EQ(p.builds["b"], 2);
}

TEST_F(LifetimeTest, SelfInvalidationFromATimerRebuilds) {
  int builds = 0;
  const auto retrying = r::Provider<int>([&](Ref& ref) {
    ++builds;
    // Each build starts its own one-shot timer. The callback uses ref long after the build has
    // returned, so the timer must not outlast the state behind ref, which is why ref holds it.
    ref.hold(dm::defaultClock().start(45000ms, [&ref] { ref.invalidateSelf(); }));
    return builds;
  });
  r::Container c;
  auto sub = c.watch(retrying);
  // Fires the first timer and causes build 2, which starts the next timer. The second advance
  // leads to build 3 in the same way, leaving exactly one timer pending.
  advance(45000ms);
  EXPECT_EQ(sub.read(), 2);
  advance(45000ms);
  EXPECT_EQ(sub.read(), 3);
  EXPECT_EQ(fake.clock.pendingTimers(), 1);
}

TEST_F(LifetimeTest, BuildFinishingAfterReleaseDeliversNothing) {
  int finished = 0;
  const auto slow = r::FutureProvider<int>(
      [&](Ref& ref) -> QCoro::Task<int> {
        co_await sleepFor(100ms);
        // Counted ahead of the stale watch, so the test can tell that the coroutine resumed
        // whatever that watch does.
        ++finished;
        ref.watch(r::StateProvider<int>([](Ref&) { return 1; }));  // a stale Ref refuses further use
        co_return 1;
      },
      r::Lifetime::AutoDispose);
  r::Container c;
  auto sub = c.watch(slow);
  sub.close();
  pump();
  EXPECT_FALSE(c.contains(slow));
  advance(100ms);
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(c.contains(slow));
}

TEST_F(LifetimeTest, AwaitingKeepsAnAutoDisposeProviderAlive) {
  const auto slow = r::FutureProvider<int>(
      [](Ref&) -> QCoro::Task<int> {
        co_await sleepFor(100ms);
        co_return 7;
      },
      r::Lifetime::AutoDispose);
  r::Container c;
  std::optional<int> got;
  // The closure is kept in a named variable because a coroutine lambda reaches its captures
  // through the closure object, which must still exist when the task resumes after the await.
  auto waiter = [&]() -> QCoro::Task<> { got = co_await c.future(slow); };
  auto t = waiter();
  pump();
  // The pending await takes the place of a watcher; once it has its result, the next pump()
  // releases the provider.
  EXPECT_TRUE(c.contains(slow));
  advance(100ms);
  EXPECT_EQ(got, 7);
  pump();
  EXPECT_FALSE(c.contains(slow));
}

TEST_F(LifetimeTest, ContainerEndDisposesEverythingAndLateWorkIsHarmless) {
  Poller p;
  const auto pollers = makePollers(p, r::Lifetime::KeepAlive);
  const auto slow = r::FutureProvider<int>([](Ref&) -> QCoro::Task<int> {
    co_await sleepFor(100ms);
    co_return 1;
  });
  // Declared outside the inner scope so that it outlives the container. It must then report itself
  // inactive, throw ProviderDisposed on read, and still be destroyed without trouble.
  std::optional<r::ProviderSubscription<AsyncValue<int>>> outliving;
  {
    r::Container c;
    c.read(pollers("a"));
    outliving.emplace(c.watch(slow));
  }
  EXPECT_EQ(p.disposed["a"], 1);
  EXPECT_EQ(fake.clock.pendingTimers(), 1);  // only the slow build's own sleep
  // Wakes the slow build when its container is already gone.
  advance(100ms);
  EXPECT_FALSE(outliving->active());
  EXPECT_THROW(outliving->read(), r::ProviderDisposed);
  outliving.reset();
}

}  // namespace
