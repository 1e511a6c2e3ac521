// Future, stream and async-notifier providers: AsyncValue, superseded builds, awaiting, cascade.

#include <gtest/gtest.h>

#include <QString>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "dm/test/async.h"
#include "helpers.h"

namespace r = dm::reactive;
using namespace std::chrono_literals;
using r::AsyncValue;
using r::Ref;
using r::test::sleepFor;

namespace {

// Time in these tests moves only through advance(). Builds suspend in sleepFor() on the default
// clock, which the fixture replaces for its lifetime, so a suspended build resumes inside an
// advance() call and its result can be checked on the next line.
class AsyncTest : public ::testing::Test {
 protected:
  dm::ScopedFakeClock fake;
  void advance(std::chrono::milliseconds ms) { fake.clock.advance(ms); }
};

TEST(AsyncValueTest, WhenPicksTheBranchThatScreensShow) {
  auto err = std::make_exception_ptr(std::runtime_error("boom"));
  const auto pick = [](const AsyncValue<int>& v) {
    return v.when([](int x) { return QString("data %1").arg(x); }, [](std::exception_ptr) { return QString("error"); },
                  [] { return QString("loading"); });
  };
  // What is shown and the three flags are checked apart because they can differ:
  // data(3).withError(err) still has a value but shows the error, while data(3).asLoading() is
  // loading yet shows the data. An error turned to loading has nothing to keep, so it shows plain
  // loading.
  struct Case {
    AsyncValue<int> value;
    QString shown;
    bool loading, hasValue, hasError;
  } cases[] = {
      {AsyncValue<int>::loading(), "loading", true, false, false},
      {AsyncValue<int>::data(3), "data 3", false, true, false},
      {AsyncValue<int>::data(3).asLoading(), "data 3", true, true, false},  // refresh does not flash
      {AsyncValue<int>::error(err), "error", false, false, true},
      {AsyncValue<int>::data(3).withError(err), "error", false, true, true},
      {AsyncValue<int>::error(err).asLoading(), "loading", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    EXPECT_EQ(pick(c.value), c.shown);
    EXPECT_EQ(c.value.isLoading(), c.loading);
    EXPECT_EQ(c.value.hasValue(), c.hasValue);
    EXPECT_EQ(c.value.hasError(), c.hasError);
  }
  // value() prefers a kept value to the error beside it. It throws only when there is none: the
  // stored exception for an error, a logic_error while loading.
  EXPECT_EQ(AsyncValue<int>::data(3).withError(err).value(), 3);
  EXPECT_THROW(AsyncValue<int>::error(err).value(), std::runtime_error);
  EXPECT_EQ(AsyncValue<int>::error(err).errorMessage(), "boom");
  EXPECT_THROW(AsyncValue<int>::loading().value(), std::logic_error);
}

// read() and watch() give AsyncValues by value. A pointer into such a temporary dangles once the
// statement ends, so valueOrNull() refuses to compile on one, and value() hands out a copy.
template <class V>
concept GivesPointerInto = requires(V&& v) { std::forward<V>(v).valueOrNull(); };
// The template argument sets the value category being probed: a reference type tests an lvalue, a
// plain type an rvalue. The const rvalue gets its own check because it could otherwise bind to an
// overload taking a const reference.
static_assert(GivesPointerInto<const AsyncValue<int>&>);
static_assert(!GivesPointerInto<AsyncValue<int>>);
static_assert(!GivesPointerInto<const AsyncValue<int>>);
static_assert(std::is_same_v<decltype(std::declval<const AsyncValue<int>&>().value()), const int&>);
static_assert(std::is_same_v<decltype(std::declval<AsyncValue<int>>().value()), int>);

TEST(AsyncValueTest, TheValueOfATemporaryOutlivesIt) {
  const auto listProvider = r::FutureProvider<std::vector<std::string>>(
      [](Ref&) -> QCoro::Task<std::vector<std::string>> { co_return std::vector<std::string>{"a", "b"}; });
  r::Container c;
  (void)c.read(listProvider);
  std::string seen;
  // Before C++23 the temporary from read() is gone when the loop body first runs; only what
  // value() returns has its life extended by the range. A reference into the temporary would
  // dangle here, a returned copy does not.
  for (const auto& s : c.read(listProvider).value()) seen += s;
  EXPECT_EQ(seen, "ab");
  const auto& kept = c.read(listProvider).value();
  EXPECT_EQ(kept.size(), 2u);
}

TEST_F(AsyncTest, RebuildKeepsPreviousDataThenFailureKeepsItToo) {
  int run = 0;
  const auto stock = r::FutureProvider<int>([&](Ref&) -> QCoro::Task<int> {
    // The run number is taken before the first suspension, so each build keeps its own even if
    // another starts meanwhile. The third build is the one that fails.
    const int mine = ++run;
    co_await sleepFor(10ms);
    if (mine == 3) throw std::runtime_error("offline");
    co_return mine * 100;
  });
  r::Container c;
  std::vector<AsyncValue<int>> seen;
  // The final true delivers the current state at once, which is why seen.back() is valid right
  // after this call and why loading counts among the six states.
  auto sub = c.listen(
      stock, [&](const AsyncValue<int>& v) { seen.push_back(v); }, true);
  EXPECT_TRUE(seen.back().isLoading());
  EXPECT_FALSE(seen.back().hasValue());
  advance(10ms);
  EXPECT_EQ(seen.back().value(), 100);

  c.invalidate(stock);
  EXPECT_TRUE(seen.back().isRefreshing());
  EXPECT_EQ(seen.back().value(), 100);
  advance(10ms);
  EXPECT_EQ(seen.back().value(), 200);
  EXPECT_FALSE(seen.back().isLoading());

  c.invalidate(stock);
  advance(10ms);
  EXPECT_TRUE(seen.back().hasError());
  EXPECT_EQ(seen.back().errorMessage(), "offline");
  EXPECT_EQ(seen.back().value(), 200);
  EXPECT_EQ(seen.size(), 6u);  // loading, 100, refreshing, 200, refreshing, error
}

// Two builds race: the first one started is made slower or faster than the second. Only the
// second (latest) result may ever be delivered.
TEST_F(AsyncTest, SupersededBuildNeverDelivers) {
  // With the second build started at 5 ms, the first pair would end at 100 ms and 25 ms, the
  // second pair at 20 ms and 105 ms. Both orders of finishing are covered, and the 205 ms advanced
  // in total outlast every build.
  struct Case {
    std::chrono::milliseconds firstDelay, secondDelay;
  } cases[] = {{100ms, 20ms}, {20ms, 100ms}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.firstDelay.count());
    int run = 0;
    const auto search = r::FutureProvider<QString>([&](Ref&) -> QCoro::Task<QString> {
      const int mine = ++run;
      co_await sleepFor(mine == 1 ? cs.firstDelay : cs.secondDelay);
      co_return QString("result %1").arg(mine);
    });
    r::Container c;
    std::vector<QString> delivered;
    // Loading states are skipped because the first has no value, and value() would throw on it.
    auto sub = c.listen(search, [&](const AsyncValue<QString>& v) {
      if (!v.isLoading()) delivered.push_back(v.value());
    });
    advance(5ms);
    c.invalidate(search);  // second build starts while the first runs
    advance(200ms);
    EXPECT_EQ(delivered, std::vector<QString>{"result 2"});
    EXPECT_EQ(c.read(search).value(), "result 2");
  }
}

TEST_F(AsyncTest, AwaitingTheFutureGivesTheLatestBuildsResult) {
  int run = 0;
  const auto total = r::FutureProvider<int>([&](Ref&) -> QCoro::Task<int> {
    const int mine = ++run;
    co_await sleepFor(mine == 1 ? 50ms : 10ms);
    if (mine == 3) throw std::runtime_error("denied");
    co_return mine;
  });
  r::Container c;
  std::optional<int> got;
  // The lambda needs a name that outlives the task: its coroutine reaches the captures through the
  // closure object, also after it resumes.
  auto waiter = [&]() -> QCoro::Task<> { got = co_await c.future(total); };
  auto t = waiter();
  advance(5ms);
  c.invalidate(total);  // the waiter is a watcher: the provider rebuilds at once
  advance(10ms);
  EXPECT_EQ(got, 2);
  // Runs past the 50 ms at which the first build ends, to show that its late result does not
  // replace the 2.
  advance(100ms);
  EXPECT_EQ(c.read(total).value(), 2);

  // An already finished value is given without waiting.
  EXPECT_EQ(dm::test::run(c.future(total)), 2);

  // A failed build is thrown to the waiter.
  c.invalidate(total);
  // Taken after the invalidation, so this future belongs to the third build and not to the
  // finished value 2.
  auto failing = c.future(total);
  advance(10ms);
  EXPECT_THROW(dm::test::run(std::move(failing)), std::runtime_error);
}

const auto tenantProvider = r::StateProvider<QString>([](Ref&) { return QString("t1"); });

TEST_F(AsyncTest, AsyncDependentsRebuildWhenWhatTheyAwaitChanges) {
  std::vector<QString> fetched;
  const auto context = r::FutureProvider<QString>([&](Ref& ref) -> QCoro::Task<QString> {
    const auto tenant = ref.watch(tenantProvider);
    fetched.push_back(tenant);
    co_await sleepFor(10ms);
    co_return "ctx:" + tenant;
  });
  const auto title = r::FutureProvider<QString>([&](Ref& ref) -> QCoro::Task<QString> {
    // Watching the future both waits for context and makes title depend on it, so a new tenant
    // rebuilds title through context although title never names the tenant.
    const auto ctx = co_await ref.watch(context.future());
    co_return ctx.toUpper();
  });
  r::Container c;
  auto sub = c.watch(title);
  advance(10ms);
  EXPECT_EQ(sub.read().value(), "CTX:T1");

  c.read(tenantProvider.notifier()).setState("t2");
  EXPECT_TRUE(sub.read().isRefreshing());
  EXPECT_EQ(sub.read().value(), "CTX:T1");
  advance(10ms);
  EXPECT_EQ(sub.read().value(), "CTX:T2");
  // One fetch per tenant: the cascade must not run the context build twice for a single change.
  EXPECT_EQ(fetched, (std::vector<QString>{"t1", "t2"}));
}

struct Session {
  QString user;
  QStringList tenants;
  QString chosen;
};

// Points to a map local to the test, which sets it before any build with a user and clears it at
// the end. A build with an empty user returns before reading it.
std::map<QString, QStringList>* serverTenants = nullptr;
const auto userProvider = r::StateProvider<QString>([](Ref&) { return QString(); });

// A build carries the chosen tenant over from the previous state, so a choice made through
// setState() survives later rebuilds as long as the tenant is still listed.
class SessionNotifier : public r::AsyncNotifier<Session> {
 public:
  int builds = 0;
  QCoro::Task<Session> build() override {
    ++builds;
    const auto user = ref().watch(userProvider);
    // The choice is copied out before the suspension, since the pointer leads into state that may
    // be replaced while the build waits.
    const Session* previous = state().valueOrNull();
    const QString keep = previous ? previous->chosen : QString();
    co_await sleepFor(10ms);
    if (user.isEmpty()) co_return Session{};
    const auto tenants = serverTenants->at(user);
    // With "b" kept, the list {"a", "b"} gives "b" and {"c"} gives "c". An empty list gives an
    // empty choice, because QStringList::value() returns a default string when out of range.
    co_return Session{user, tenants, tenants.contains(keep) ? keep : tenants.value(0)};
  }
  void selectTenant(const QString& id) {
    if (const auto* s = state().valueOrNull()) {
      auto next = *s;
      next.chosen = id;
      setState(AsyncValue<Session>::data(next));
    }
  }
  QCoro::Task<> reload() {
    // Invalidating first matters: future() would otherwise give the value already there instead of
    // waiting for the new build.
    invalidateSelf();
    co_await future();
  }
};
const auto sessionProvider = r::AsyncNotifierProvider<SessionNotifier>();

// A container that ends while someone awaits one of its providers tells that waiter, instead
// of leaving it suspended for good.
TEST_F(AsyncTest, WhoAwaitsAProviderWhoseContainerEndsIsToldSo) {
  const auto slow = r::FutureProvider<int>([](Ref&) -> QCoro::Task<int> {
    co_await sleepFor(1h);
    co_return 1;
  });
  bool toldDisposed = false;
  auto waiter = [&](r::Container& c) -> QCoro::Task<> {
    try {
      co_await c.future(slow);
    } catch (const r::ProviderDisposed&) {
      toldDisposed = true;
    }
  };
  // Declared outside the block so that the task outlives the container and can be examined after
  // it ends.
  std::optional<QCoro::Task<>> waiting;
  {
    r::Container c;
    waiting.emplace(waiter(c));
    advance(1s);
    EXPECT_FALSE(waiting->isReady());
  }
  EXPECT_TRUE(toldDisposed);
  EXPECT_TRUE(waiting->isReady());
  advance(1h);  // the abandoned build ends too, delivering nowhere
}

TEST_F(AsyncTest, AsyncNotifierRebuildsKeepsChoiceAndReloads) {
  std::map<QString, QStringList> tenants{{"u1", {"a", "b"}}};
  serverTenants = &tenants;
  r::Container c;
  auto sub = c.watch(sessionProvider);
  auto& notifier = c.read(sessionProvider.notifier());

  notifier.selectTenant("b");  // no value yet: ignored
  advance(10ms);
  EXPECT_TRUE(sub.read().value().user.isEmpty());

  c.read(userProvider.notifier()).setState("u1");
  advance(10ms);
  EXPECT_EQ(sub.read().value().chosen, "a");
  notifier.selectTenant("b");
  EXPECT_EQ(sub.read().value().chosen, "b");

  auto reloaded = notifier.reload();
  EXPECT_TRUE(sub.read().isRefreshing());
  advance(10ms);
  EXPECT_TRUE(reloaded.isReady());
  EXPECT_EQ(sub.read().value().chosen, "b");  // still listed: kept

  tenants["u1"] = {"c"};
  auto again = notifier.reload();
  advance(10ms);
  EXPECT_EQ(sub.read().value().chosen, "c");  // removed on the server: first store
  // The empty user, "u1" and two reloads make four builds; selectTenant() sets the state without
  // building.
  EXPECT_EQ(notifier.builds, 4);
  serverTenants = nullptr;
}

TEST_F(AsyncTest, StreamDeliversEmitsAndDropsThoseOfAReplacedBuild) {
  std::vector<r::StreamSink<int>> sinks;
  const auto feed = r::StreamProvider<int>([&](Ref&, r::StreamSink<int> sink) { sinks.push_back(sink); });
  r::Container c;
  std::vector<int> seen;
  auto sub = c.listen(feed, [&](const AsyncValue<int>& v) {
    // After the invalidation the refreshing state still carries the old 2. Without the loading
    // check it would be recorded again, giving 1, 2, 2, 3.
    if (v.hasValue() && !v.isLoading()) seen.push_back(v.value());
  });
  std::optional<int> first;
  auto waiter = [&]() -> QCoro::Task<> { first = co_await c.future(feed); };
  auto t = waiter();
  EXPECT_TRUE(c.read(feed).isLoading());
  sinks.at(0).add(1);
  EXPECT_EQ(first, 1);
  sinks.at(0).add(2);
  c.invalidate(feed);
  // The listener makes the provider rebuild at once, so the second sink exists before anything
  // reads the feed again.
  ASSERT_EQ(sinks.size(), 2u);
  EXPECT_FALSE(sinks[0].active());
  sinks[0].add(99);  // from the replaced build
  sinks[1].add(3);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST_F(AsyncTest, FutureOverrideWithValueIsReadyAtOnce) {
  const auto remote = r::FutureProvider<int>([](Ref&) -> QCoro::Task<int> {
    co_await sleepFor(1000ms);
    co_return 1;
  });
  r::Container c({remote.overrideWithValue(42)});
  // No time is advanced, and the provider's own build would give 1 after a second, so 42 can only
  // come from the override.
  EXPECT_EQ(c.read(remote).value(), 42);
}

}  // namespace
