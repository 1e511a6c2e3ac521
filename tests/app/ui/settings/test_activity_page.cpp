// The store's activity log against the development backend: the owner's only, read in pages of
// 100 by the instant of the last entry shown, to the microsecond.

#include "settings_fixture.h"

#include "ui/settings/activity_page.h"

#include <QLabel>
#include <QPushButton>

#include <set>

namespace dm {
namespace {

using test::waitUntil;

// Opens the activity page as different users and checks its rows, its button for more and its
// error notice against the number of log reads the backend received. seedLog() first gives the
// store a log of known size, then openAs() signs in, clears the request log and goes to the page,
// so the page's first load counts as read 1. Each further step waits for loading to end before
// looking at the rows.
struct ActivityPageTest : test::SettingsFixture {
  // Looked up afresh on each call and null until the page exists, which is why the waits begin
  // with `page() &&`.
  ActivityPage* page() { return find<ActivityPage>(QStringLiteral("ActivityPage")); }
  std::size_t logReads() { return requests("POST", "/rest/v1/rpc/list_audit_events").size(); }
  // The store's log replaced by `n` entries a second apart, the newest at 2025-06-01T12:00:00.
  void seedLog(int n, const std::function<std::string(int)>& instant = {}) {
    server->withState([&](devbackend::State& s) {
      // Removes this store's entries alone; those of other tenants stay.
      s.remove("audit_events", [](const Json& e) { return e.value("tenant_id", Json()) == str(test::kDemoTenant); });
      for (int i = 0; i < n; ++i) {
        char at[64];
        // Time runs backwards as i grows: entry 0 is at 12:59:59, entry 60 at 12:58:59, entry 3600
        // at 11:59:59. Ids grow the other way, so sorting by id instead of by instant would turn
        // the list around.
        std::snprintf(at, sizeof at, "2025-06-01T%02d:%02d:%02d.000000+00:00", 12 - (i / 3600), 59 - (i / 60) % 60,
                      59 - i % 60);
        s.table("audit_events")
            .push_back(Json{{"id", 50000 + i},
                            {"tenant_id", str(test::kDemoTenant)},
                            {"created_at", instant ? instant(i) : std::string(at)},
                            {"actor_name", "system"},
                            {"action", "invoice.reprint"},
                            {"entity", nullptr},
                            {"entity_id", nullptr},
                            {"details", {{"invoice_no", "INV-" + std::to_string(i)}}}});
      }
    });
  }
  void openAs(const test::Account& who) {
    as(who);
    // Cleared after signing in and before the page opens, so logReads() counts from this visit.
    server->clearLog();
    go(QStringLiteral("/activity"));
  }
};

TEST_F(ActivityPageTest, OnlyTheOwnerSeesItAndNothingIsReadForOthers) {
  openAs(test::kManager);
  ASSERT_TRUE(waitUntil([&] { return page() && noAccessShown(page()); }));
  // Leaves time for a read that should not happen to reach the log.
  QTest::qWait(200);
  EXPECT_EQ(logReads(), 0u);
}

TEST_F(ActivityPageTest, PagesOfAHundredUntilOneComesBackShort) {
  struct Case {
    int entries;
    std::vector<std::size_t> pages;  // entries shown after each load
  };
  // A full page promises more: with 100 entries the button shows, and the second read brings none
  // and hides it. With 150 the second read brings 50, which is short, so it ends there too.
  const Case cases[] = {{0, {0}}, {99, {99}}, {100, {100, 100}}, {150, {100, 150}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    seedLog(c.entries);
    openAs(test::kOwner);
    ASSERT_TRUE(waitUntil([&] { return page() && !page()->loading() && logReads() == 1; }));
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(page()->entries().size(), c.pages[i]);
      const bool more = i + 1 < c.pages.size();
      EXPECT_EQ(page()->moreButton()->isVisible(), more);
      if (more) {
        page()->moreButton()->click();
        // The first load was read 1, so the click in round i makes read i + 2.
        ASSERT_TRUE(waitUntil([&] { return !page()->loading() && logReads() == i + 2; }));
      }
    }
    EXPECT_EQ(page()->findChild<QLabel*>(QStringLiteral("activityNone"))->isVisible(), c.entries == 0);
    EXPECT_EQ(page()->tileCount(), int(page()->entries().size()));
    // Leaves the page so that the next case opens it anew and loads from the start.
    go(QStringLiteral("/home"));
  }
}

TEST_F(ActivityPageTest, EntriesWithinOneMillisecondAcrossAPageBoundaryAreAllShown) {
  // 98 entries a second apart, then three within the same millisecond: the 99th and 100th close
  // the first page, the 101st opens the second.
  seedLog(101, [](int i) {
    // Entries 98, 99 and 100 end in .123900, .123800 and .123700, older than the 98 before them.
    if (i < 98)
      return "2025-06-01T12:" + std::to_string(10 + i / 60) + ":" + (i % 60 < 10 ? "0" : "") + std::to_string(i % 60) +
             ".000000+00:00";
    return "2025-06-01T11:00:00.123" + std::to_string(900 - (i - 98) * 100) + "+00:00";
  });
  openAs(test::kOwner);
  ASSERT_TRUE(waitUntil([&] { return page() && !page()->loading() && logReads() == 1; }));
  ASSERT_EQ(page()->entries().size(), 100u);
  page()->moreButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !page()->loading() && logReads() == 2; }));
  ASSERT_EQ(page()->entries().size(), 101u);
  std::set<QString> ids;
  for (const AuditEvent& e : page()->entries()) ids.insert(e.createdAtText);
  // The set holds instants, not ids: 101 different ones mean that no entry was repeated or lost.
  EXPECT_EQ(ids.size(), 101u);
  const auto reads = requests("POST", "/rest/v1/rpc/list_audit_events");
  // The cursor is the 100th entry's instant in full. Cut to .123 it would lie before .123700, and
  // the last entry would never be read.
  EXPECT_EQ(reads[1]["body"]["p_before"], "2025-06-01T11:00:00.123800+00:00");
  EXPECT_EQ(reads[1]["body"]["p_limit"], 100);
  EXPECT_FALSE(page()->moreButton()->isVisible());
}

TEST_F(ActivityPageTest, AFailedPageKeepsTheRowsAndShowsTheErrorOnlyWithoutRows) {
  seedLog(100);
  openAs(test::kOwner);
  ASSERT_TRUE(waitUntil([&] { return page() && !page()->loading() && page()->entries().size() == 100; }));
  // The drop applies to the next read only, so one is scripted for each failure wanted.
  server->script(Json{{"procedure", "list_audit_events"}, {"drop", true}});
  page()->moreButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !page()->loading() && page()->error(); }));
  EXPECT_EQ(page()->entries().size(), 100u);
  EXPECT_FALSE(page()->findChild<Notice*>(QStringLiteral("activityError"))->isVisible());
  EXPECT_TRUE(page()->moreButton()->isVisible());  // the same page again
  // Without rows: the notice says why, and the refresh starts over.
  server->script(Json{{"procedure", "list_audit_events"}, {"drop", true}});
  // A refresh discards the rows before it reads, so this failure leaves the page empty and the
  // notice appears.
  page()->refreshButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !page()->loading() && page()->error(); }));
  EXPECT_TRUE(page()->entries().empty());
  auto* notice = page()->findChild<Notice*>(QStringLiteral("activityError"));
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text().toStdString(), t(QStringLiteral("err_offline")).toStdString());
  // Both drops are used up, so this read succeeds and all 100 rows return.
  page()->refreshButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !page()->loading() && page()->entries().size() == 100; }));
}

TEST_F(ActivityPageTest, Screenshots) {
  openAs(test::kOwner);
  ASSERT_TRUE(waitUntil([&] { return page() && !page()->loading() && !page()->entries().empty(); }));
  QTest::qWait(200);
  grab(QStringLiteral("activity_ar.png"));
  language("en");
  QTest::qWait(300);
  grab(QStringLiteral("activity_en.png"));
}

}  // namespace
}  // namespace dm
