// The announcement bar: live and hidden announcements, the device's hidden set (also when it is
// dismissed before the stored set was read), the ten-minute refresh on a fake clock.

#include "shell_fixture.h"

#include "dm/clock.h"
#include "core/local_store.h"
#include "ui/shell/announcement_bar.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <chrono>

namespace dm {
namespace {

using test::run;
using test::ShellFixture;
using test::waitUntil;

// Tests hiding at two levels: the stored set alone on a temporary preferences file, and the bar in
// the running application. A dismissal passes through the notifier into the provider's set and
// from there into a JSON array in LocalStore, which storedHidden reads back for comparison. The
// application tests sign in first and wait for the bar before they dismiss, script a reply or move
// the clock. Fetches are counted from the server's request log and compared with an earlier count.
const QString kInfo = QStringLiteral("a5000001-0000-4000-8000-000000000001");
const QString kWarn = QStringLiteral("a5000001-0000-4000-8000-000000000002");

// Reads the stored array itself, past the provider, so a test sees what a restart would find. A
// missing key gives an empty list. The hidden ids live in a QSet without a fixed order, hence the
// sort: expected lists must be sorted too, "new" before "old".
QStringList storedHidden() {
  QStringList out;
  if (const auto j = LocalStore::getJson(QString::fromLatin1(kDismissedAnnouncementsKey)))
    for (const Json& v : *j) out << qstr(v.get<std::string>());
  out.sort();
  return out;
}

struct DismissedSet : ::testing::Test {
  // LocalStore is one store for the whole process. TearDown runs before the fixture's members are
  // destroyed, so the store is closed while its directory still exists and the next test can open
  // its own.
  QTemporaryDir dir;
  QString path() const { return dir.filePath(QStringLiteral("preferences.json")); }
  void TearDown() override { LocalStore::close(); }
};

TEST_F(DismissedSet, RestoredFromThePreferencesAndWrittenWhole) {
  run(LocalStore::init(path()));
  // Seeded before the container exists, so the provider's first read already finds "old".
  run(LocalStore::putJson(QString::fromLatin1(kDismissedAnnouncementsKey), Json::array({"old"})));
  reactive::Container c;
  EXPECT_EQ(c.read(detail::dismissedAnnouncementsProvider), (QSet<QString>{QStringLiteral("old")}));
  run(c.read(detail::dismissedAnnouncementsProvider.notifier()).dismiss(QStringLiteral("new")));
  EXPECT_EQ(c.read(detail::dismissedAnnouncementsProvider), (QSet<QString>{QStringLiteral("old"), QStringLiteral("new")}));
  EXPECT_EQ(storedHidden(), (QStringList{"new", "old"}));
}

TEST_F(DismissedSet, DismissingBeforeTheStoredSetWasReadKeepsIt) {
  run(LocalStore::init(path()));
  run(LocalStore::putJson(QString::fromLatin1(kDismissedAnnouncementsKey), Json::array({"old"})));
  // The file with "old" stays on disk; init on the same path below opens it again.
  LocalStore::close();
  // The holder starts while the preferences are not open yet.
  reactive::Container c;
  EXPECT_TRUE(c.read(detail::dismissedAnnouncementsProvider).isEmpty());
  run(LocalStore::init(path()));
  // The holder still has its empty set at this point. Writing just that set plus "new" would drop
  // "old" from the file, so the stored ids have to be merged in first.
  run(c.read(detail::dismissedAnnouncementsProvider.notifier()).dismiss(QStringLiteral("new")));
  EXPECT_EQ(storedHidden(), (QStringList{"new", "old"}));
  EXPECT_TRUE(c.read(detail::dismissedAnnouncementsProvider).contains(QStringLiteral("old")));

  // Without any preferences the announcement is hidden for this run only.
  LocalStore::close();
  reactive::Container bare;
  // No store is open here, yet the dismissal must finish without an error and change the set held
  // in the container.
  run(bare.read(detail::dismissedAnnouncementsProvider.notifier()).dismiss(QStringLiteral("x")));
  EXPECT_EQ(bare.read(detail::dismissedAnnouncementsProvider), (QSet<QString>{QStringLiteral("x")}));
}

using AnnouncementBarTest = ShellFixture;

TEST_F(AnnouncementBarTest, ShowsLiveAnnouncementsUntilHiddenOnThisDevice) {
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  // Newest start first; the ended and the scheduled ones are not shown.
  ASSERT_TRUE(waitUntil([&] { return shell(c)->banner() && shell(c)->banner()->shownIds().size() == 2; }));
  EXPECT_EQ(shell(c)->banner()->shownIds(), (QStringList{kWarn, kInfo}));
  QWidget* warn = find(QStringLiteral("announcement:") + kWarn);
  ASSERT_TRUE(warn);
  EXPECT_EQ(warn->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("صيانة مجدولة للخوادم"));
  EXPECT_TRUE(warn->findChild<QLabel*>(QStringLiteral("body")));
  auto* close = warn->findChild<QToolButton*>(QStringLiteral("dismiss"));
  EXPECT_EQ(close->toolTip(), QStringLiteral("إخفاء"));

  QTest::mouseClick(close, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return shell(c)->banner()->shownIds() == QStringList{kInfo}; }));
  // The strip can vanish before the write is done, so the stored set gets its own wait.
  EXPECT_TRUE(waitUntil([&] { return storedHidden() == QStringList{kWarn}; }));

  // After a restart, another user of this device does not see it either.
  run(c.read(apiProvider).signOut());
  auto& again = signedIn(QStringLiteral("manager@demo.dunmora.test"), QStringLiteral("Demo-Manager-2026"));
  ASSERT_TRUE(waitUntil([&] { return shell(again)->banner() && !shell(again)->banner()->shownIds().isEmpty(); }));
  // The wait above ends as soon as one strip is shown. This pause lets a hidden one turn up late,
  // if it is going to.
  QTest::qWait(50);
  EXPECT_EQ(shell(again)->banner()->shownIds(), QStringList{kInfo});
}

TEST_F(AnnouncementBarTest, TitleOnlyForAnEmptyBodyAndNoBarForAFailedFetch) {
  // Scripted before signing in, so the first fetch already gets this reply. The null end means the
  // announcement stays live.
  server->script(Json{{"procedure", "rest:platform_announcements"},
                      {"reply", Json::array({Json{{"id", "x1"},
                                                  {"title", "Only a title"},
                                                  {"body", ""},
                                                  {"level", "notice"},
                                                  {"starts_at", "2025-01-01T00:00:00+00:00"},
                                                  {"ends_at", nullptr}}})}});
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  ASSERT_TRUE(waitUntil([&] { return shell(c)->banner() && shell(c)->banner()->shownIds() == QStringList{"x1"}; }));
  QWidget* strip = find(QStringLiteral("announcement:x1"));
  ASSERT_TRUE(strip);
  EXPECT_FALSE(strip->findChild<QLabel*>(QStringLiteral("body")));

  server->script(Json{{"procedure", "rest:platform_announcements"},
                      {"error", Json{{"status", 500}, {"code", "XX000"}, {"message", "down"}}}});
  // Forces a new fetch now instead of after ten minutes. The earlier list with x1 must not outlive
  // the failure.
  c.invalidate(announcementsProvider);
  ASSERT_TRUE(waitUntil([&] { return shell(c)->banner()->shownIds().isEmpty(); }));
  EXPECT_FALSE(shell(c)->banner()->isVisible());
}

int announcementFetches(devbackend::Server& server) {
  int n = 0;
  for (const Json& e : server.requestLog())
    if (e.value("method", "") == "GET" && e.value("path", "") == "/rest/v1/platform_announcements") ++n;
  return n;
}

TEST_F(AnnouncementBarTest, FetchedAgainEveryTenMinutesWhileSignedIn) {
  // The fixture's clock: requests of the home screen still running at the end hold it.
  FakeClock& clock = useFakeClock();
  // The fake clock starts at the real time; from here the test moves it with advance.
  clock.setNow(QDateTime::currentDateTimeUtc());
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  ASSERT_TRUE(waitUntil([&] { return shell(c)->banner() && shell(c)->banner()->shownIds().size() == 2; }));
  // Start-up may fetch more than once, so later counts are relative to this one.
  const int first = announcementFetches(*server);
  EXPECT_GE(first, 1);

  // One second short of the period: 599 s gives no fetch, and the next second makes 600 s and
  // gives exactly one. The real pause leaves a premature request time to reach the log.
  clock.advance(std::chrono::seconds(599));
  QTest::qWait(150);
  EXPECT_EQ(announcementFetches(*server), first);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(waitUntil([&] { return announcementFetches(*server) == first + 1; }));
  // The list stays on screen while it is fetched again.
  EXPECT_EQ(shell(c)->banner()->shownIds().size(), 2);
  // A second full period shows that the refresh repeats after it has fired once.
  clock.advance(std::chrono::seconds(600));
  ASSERT_TRUE(waitUntil([&] { return announcementFetches(*server) == first + 2; }));

  // Signed out: no more fetches.
  run(c.read(apiProvider).signOut());
  landsOn(c, QStringLiteral("/sign-in"));
  // Signing out may itself renew the list. Waiting for a loaded, empty one keeps such a request
  // out of the count taken next.
  ASSERT_TRUE(waitUntil([&] {
    const auto v = c.read(announcementsProvider);
    return v.valueOrNull() && v.valueOrNull()->empty() && !v.isLoading();
  }));
  const int afterSignOut = announcementFetches(*server);
  // Three periods of 600 s: a refresh still running would show up in the log.
  clock.advance(std::chrono::seconds(1800));
  QTest::qWait(150);
  EXPECT_EQ(announcementFetches(*server), afterSignOut);
}

}  // namespace
}  // namespace dm
