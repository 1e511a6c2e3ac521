// The admin log against the development backend: pages of 100 asked from the last entry's own
// time text, the end of the log, a row that fails to read, a failed first page, and the refresh
// that waits for a running load; then the seeded log on screen.
#include "platform_fixture.h"

#include "ui/platform/platform_activity_page.h"
#include "ui/settings/activity_page.h"

#include <QPushButton>
#include <QToolButton>

namespace dm::test {
namespace {

struct AdminLog : PlatformFixture {
  // `n` entries, newest first, with microseconds in their times; every third concerns no store.
  static Json entries(int n, int from = 0) {
    Json out = Json::array();
    for (int i = from; i < from + n; ++i) {
      const QDateTime at = QDateTime(QDate(2026, 11, 30), QTime(12, 0), Qt::UTC).addSecs(-i * 600);
      Json e = {{"id", 5000 - i},
                {"created_at", at.toString("yyyy-MM-dd'T'hh:mm:ss").toStdString() + ".123456+00:00"},
                {"actor_name", "operator@platform.dunmora.test"},
                {"action", i % 3 == 0 ? "platform.announcement_added" : "store.settings_changed"},
                {"entity", nullptr},
                {"entity_id", nullptr},
                {"details", {{"name", "entry " + std::to_string(i)}}},
                {"tenant_id", i % 3 == 0 ? Json() : Json("d0000001-0000-4000-8000-000000000001")},
                {"tenant_name", i % 3 == 0 ? Json() : Json("أسواق النخلة")}};
      out.push_back(e);
    }
    return out;
  }

  PlatformActivityPage* open(reactive::Container& c) {
    go(c, QStringLiteral("/platform/activity"));
    auto* page = current<PlatformActivityPage>(c);
    EXPECT_TRUE(page &&
                waitUntil([&] { return !page->loading() && (page->ended() || !page->rows().empty() || page->error()); },
                          std::chrono::seconds(30)));
    return page;
  }

  // The "p_before" of each "admin_activity" call.
  std::vector<Json> befores() {
    std::vector<Json> out;
    for (const Json& r : calls("admin_activity")) out.push_back(r["body"]["p_before"]);
    return out;
  }
};

TEST_F(AdminLog, PagesOfAHundredFromTheLastEntrysOwnTime) {
  auto& c = console();
  server->clearLog();
  answer("admin_activity", entries(100), 1);
  answer("admin_activity", Json::array(), 1);
  PlatformActivityPage* page = open(c);
  ASSERT_EQ(page->rows().size(), 100u);
  EXPECT_FALSE(page->ended());
  EXPECT_TRUE(page->moreButton()->isVisibleTo(page));
  EXPECT_EQ(calls("admin_activity")[0]["body"]["p_limit"], 100);
  // A row of no store is led by "Platform".
  const auto tiles = page->findChildren<QWidget*>(QStringLiteral("eventTile"));
  ASSERT_EQ(tiles.size(), 100);
  const auto leads = [](QWidget* tile, const QString& name) {
    return dynamic_cast<EventTile*>(tile)->subtitle().section(QStringLiteral(" \u00B7 "), 0, 0).contains(name);
  };
  EXPECT_TRUE(leads(tiles[0], t(QStringLiteral("pa_platform"))));
  EXPECT_TRUE(leads(tiles[1], QString::fromUtf16(u"أسواق النخلة")));

  QTest::mouseClick(page->moreButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->ended(); }, std::chrono::seconds(30)));
  EXPECT_EQ(page->rows().size(), 100u);
  EXPECT_FALSE(page->moreButton()->isVisibleTo(page));
  const auto b = befores();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_TRUE(b[0].is_null());
  // Sent exactly as the server wrote it, microseconds included.
  EXPECT_EQ(b[1], entries(100)[99]["created_at"]);
}

TEST_F(AdminLog, ShortPagesFailuresAndARefreshThatWaits) {
  auto& c = console();
  // 99 rows: the end at once.
  answer("admin_activity", entries(99), 1);
  PlatformActivityPage* page = open(c);
  EXPECT_EQ(page->rows().size(), 99u);
  EXPECT_TRUE(page->ended());
  EXPECT_FALSE(page->moreButton()->isVisibleTo(page));

  // A refreshed first page with a row that does not read keeps the rows before it and offers more.
  Json broken = entries(5);
  broken[3].erase("id");
  answer("admin_activity", broken, 1);
  QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  EXPECT_EQ(page->rows().size(), 3u);
  EXPECT_TRUE(page->error());
  EXPECT_FALSE(page->ended());
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("activityError")));  // rows shown: no notice
  EXPECT_TRUE(page->moreButton()->isVisibleTo(page));

  // "Show more" asks again from the last kept entry; a refresh while it runs does nothing.
  server->clearLog();
  server->script({{"procedure", "admin_activity"}, {"reply", entries(2, 3)}, {"delay_ms", 400}, {"times", 1}});
  QTest::mouseClick(page->moreButton(), Qt::LeftButton);
  EXPECT_TRUE(page->loading());
  QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  EXPECT_EQ(page->rows().size(), 5u);
  EXPECT_TRUE(page->ended());
  ASSERT_EQ(befores().size(), 1u);
  EXPECT_EQ(befores()[0], broken[2]["created_at"]);

  // A failed first page: the friendly error and nothing else; refresh tries again.
  server->script({{"procedure", "admin_activity"}, {"error", {{"status", 500}, {"message", "boom"}}}, {"times", 1}});
  QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  EXPECT_TRUE(page->rows().empty());
  auto* notice = page->findChild<QWidget*>(QStringLiteral("activityError"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(waitUntil([&] { return notice->isVisibleTo(page); }));  // shown once laid out
  EXPECT_FALSE(page->moreButton()->isVisibleTo(page));
  answer("admin_activity", Json::array(), 1);
  QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("activityError")));
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("activityNone"))->isVisibleTo(page));
}

TEST_F(AdminLog, TheSeededLogOnScreen) {
  auto& c = console(1100);
  PlatformActivityPage* page = open(c);
  ASSERT_EQ(page->rows().size(), 100u);
  EXPECT_TRUE(page->moreButton()->isVisibleTo(page));
  picture(QStringLiteral("platform_admin_log_ar"));
  language(c, "en");
  picture(QStringLiteral("platform_admin_log_en"));
  // Page after page until the log's end (the stores' own logs add to the operators' entries).
  for (int pages = 1; !page->ended() && pages < 10; ++pages) {
    const std::size_t shown = page->rows().size();
    QTest::mouseClick(page->moreButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->loading() && (page->ended() || page->rows().size() > shown); },
                          std::chrono::seconds(40)));
  }
  EXPECT_TRUE(page->ended());
  EXPECT_GT(page->rows().size(), 100u);
}

}  // namespace
}  // namespace dm::test
