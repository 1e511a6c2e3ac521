// The stores list, its server and usage cards and a store's detail, against the development
// backend with the operator signed in, on a fake clock: a variety of stores answered for
// "admin_tenants" relative to that clock, so tiles, filters, pills and ages are exact.
#include "platform_fixture.h"

#include "ui/platform/platform_tenant_page.h"
#include "ui/platform/platform_tenants_page.h"
#include "ui/platform/server_cards.h"
#include "ui/platform/tenants_page_parts.h"
#include "ui/widgets/async_body.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace dm::test {
namespace {

// Feeds the console fixed server answers and compares the texts, counts and colours its pages
// derive from them. Answers are set before the console starts, because the stores list is its
// first page and reads at once. Times in the answers are offsets in seconds from one fake "now",
// so a label such as "20 minutes ago" cannot drift while a test runs. Filtering, searching and
// sorting work on the list already fetched, so those steps need just a few event loop passes,
// while page changes and new readings are waited for.
constexpr qint64 kDay = 86'400;

struct Console : PlatformFixture {
  // The fake clock's time at set-up, from which the ages in the answers are counted back.
  QDateTime now;

  // The base set-up comes first. The clock is replaced before a test starts the console, so the
  // app and the answers share one "now".
  void SetUp() override {
    PlatformFixture::SetUp();
    now = useFakeClock().now();
  }

  // A positive number lies in the past: ago(40) is forty seconds before now, as UTC text with
  // milliseconds.
  std::string ago(qint64 seconds) const {
    return now.addSecs(-seconds).toUTC().toString(Qt::ISODateWithMs).toStdString();
  }

  // Builds one row of the answer. An absent age becomes a JSON null, which stands for a store
  // never seen. Keys in "extra" replace the defaults or add to them, so the e-invoicing keys are
  // missing, not zero, unless given.
  Json store(const char* id, const char* name, const char* status, std::optional<qint64> createdAgo,
             std::optional<qint64> seenAgo, Json extra = Json::object()) {
    Json row = {{"id", id},
                {"name", name},
                {"status", status},
                {"created_at", createdAgo ? Json(ago(*createdAgo)) : Json()},
                {"owner_email", nullptr},
                {"members_count", 1},
                {"branches_count", 1},
                {"invoices_count", 0},
                {"last_invoice_at", nullptr},
                {"last_seen_at", seenAgo ? Json(ago(*seenAgo)) : Json()}};
    for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
    return row;
  }

  // Each store sits on one side of a rule. Two silent stores are 14 and 13 days old, around the
  // idle limit; two are stopped and so not idle however quiet; one has a certificate with 20 days
  // left and one a failed unit. Changing an age or adding a store shifts the tile counts and sort
  // orders expected below.
  Json variety() {
    return Json::array({
        store("nakhla", "أسواق النخلة", "active", 360 * kDay, kDay,
              {{"owner_email", "owner@demo.dunmora.test"},
               {"invoices_count", 6},
               {"members_count", 6},
               {"branches_count", 2},
               {"zatca_units", 2},
               {"zatca_queue", 1}}),
        store("sunbula", "Sunbula Bakery", "active", 2 * 3600, 20 * 60,
              {{"owner_email", "sunbula.owner@stores.dunmora.test"}, {"invoices_count", 2}}),
        store("hay", "بقالة الحي", "active", 60 * kDay, 20 * kDay,
              {{"owner_email", "alhay.owner@stores.dunmora.test"}}),
        store("wurood", "متجر الورود", "active", 14 * kDay, std::nullopt),
        store("lamsa", "أزياء لمسة", "active", 13 * kDay, std::nullopt),
        store("corner", "مقهى الزاوية", "suspended", 400 * kDay, 365 * kDay),
        store("maarifa", "مكتبة المعرفة", "cancelled", 500 * kDay, std::nullopt),
        store("shifa", "صيدلية الشفاء", "active", 120 * kDay, kDay,
              {{"zatca_units", 1},
               {"zatca_cert_expires", now.addSecs(20 * kDay).toUTC().toString(Qt::ISODate).toStdString()}}),
        store("rowad", "مكتبة الرواد", "active", 300 * kDay, std::nullopt, {{"zatca_units_failed", 1}}),
    });
  }

  // Sizes are in bytes and chosen to give round texts: 734,003,200 is 700 × 1,048,576, shown as
  // 700MB. The latest server reading is three minutes old and the first is five days old, which
  // gives the growth rate its span.
  Json usage() {
    return Json{{"database_bytes", 734003200},
                {"stores", 9},
                {"invoices", 1234},
                {"logo_bytes", 3355443},
                {"image_bytes", 1610612736},
                {"zatca_worker_seen_at", ago(40)},
                {"server",
                 {{"taken_at", ago(180)},
                  {"volume_bytes", 53687091200},
                  {"disk_total", 51968688128},
                  {"disk_used", 15247757312},
                  {"backups_bytes", 2362232012},
                  {"backup_at", ago(9 * 3600)},
                  {"containers",
                   {{"supabase-db", "Up 5 days (healthy)"},
                    {"supabase-auth", "Up 5 days (healthy)"},
                    {"supabase-rest", "Up 5 days"},
                    {"supabase-storage", "Up 5 days (healthy)"},
                    {"dunmora-zatca-worker", "Up 5 seconds (health: starting)"},
                    {"dunmora-wa-gateway", "Up 3 hours (healthy)"},
                    {"supabase-caddy", "Up 5 days"}}}}},
                {"server_first", {{"taken_at", ago(5 * kDay)}, {"disk_used", 14303838208}}}};
  }

  // For use once the stores list is the current page. The last event pass lets the rows and tiles
  // be laid out before they are measured or clicked.
  PlatformTenantsPage* list(reactive::Container& c) {
    auto* page = current<PlatformTenantsPage>(c);
    EXPECT_TRUE(page && waitUntil([&] { return page->body()->state() == AsyncBodyBase::State::Data; }));
    QApplication::processEvents();
    return page;
  }

  // Names in the model's order, after the filter, search and sort have been applied.
  static QStringList rows(PlatformTenantsPage* p) {
    QStringList out;
    TenantListModel* m = p->listArea()->model();
    for (int i = 0; i < m->rowCount(); ++i) out << m->rowView(i).name;
    return out;
  }

  // Looks among the rows now listed, so a store hidden by a filter counts as missing. That records
  // a failure and returns an empty row, letting the other checks run.
  static TenantRowView row(PlatformTenantsPage* p, const QString& name) {
    TenantListModel* m = p->listArea()->model();
    for (int i = 0; i < m->rowCount(); ++i)
      if (m->rowView(i).name == name) return m->rowView(i);
    ADD_FAILURE() << "no row " << name.toStdString();
    return {};
  }

  static QStringList pills(const TenantRowView& r) {
    QStringList out;
    for (const auto& p : r.pills) out << p.text;
    return out;
  }

  // The page scrolled to its end, where the rows are.
  void scrollDown(PlatformTenantsPage* p) {
    auto* body = p->findChild<QScrollArea*>();
    ASSERT_NE(body, nullptr);
    // The scroll bar's maximum is right only once the pending layout has run.
    QApplication::processEvents();
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
  }

  void settle(PlatformTenantsPage* p) {
    // Several passes, because handling one event can post another, such as a new layout after the
    // rows change.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    (void)p;
  }
};

TEST_F(Console, StoresListTilesFiltersSearchAndSorts) {
  answer("admin_tenants", variety());
  answer("admin_platform_usage", usage());
  auto& c = console(1280);
  language(c, "en");
  PlatformTenantsPage* page = list(c);
  ASSERT_NE(page, nullptr);

  // The tiles count the full list; alert tiles with a count turn amber.
  const std::pair<Quick, int> counts[] = {{Quick::All, 9},  {Quick::Active, 7}, {Quick::NewMonth, 1},
                                          {Quick::Idle, 3}, {Quick::Zatca, 2},  {Quick::Stopped, 2}};
  // Seven active and two stopped make nine. Idle are the store last seen 20 days ago and the two
  // active ones, 14 and 300 days old, never seen. Three stores are at most 14 days old but the
  // month tile counts one, so it is no plain 30-day window. One queued invoice does not raise the
  // e-invoicing tile; the expiring certificate and the failed unit do.
  for (const auto& [q, n] : counts) EXPECT_EQ(page->summary()->tile(q)->count(), n) << int(q);
  EXPECT_EQ(page->summary()->tile(Quick::Idle)->color(), QColor(0xB4, 0x53, 0x09));
  EXPECT_EQ(page->findChild<Pill*>(QStringLiteral("storesCount"))->text(), "9 stores");
  // With nothing filtered or searched there is no "showing" line.
  EXPECT_FALSE(page->listArea()->showingLabel()->isVisibleTo(page));
  // The operator owns no store: store creation is offered.
  EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("createStore"))->isVisibleTo(page));
  picture(QStringLiteral("platform_stores_1280_en"));

  // Rows: 13 days old and silent is not idle, 14 days is ("No invoice yet"); a silent
  // suspended store is never idle; ages count from the fake clock.
  EXPECT_EQ(pills(row(page, "متجر الورود")), (QStringList{"Active", "No invoice yet"}));
  EXPECT_EQ(pills(row(page, "أزياء لمسة")), (QStringList{"Active"}));
  EXPECT_EQ(pills(row(page, "مقهى الزاوية")), (QStringList{"Suspended"}));
  // Idle days count from the last activity, 20 days ago, not from the store's creation 60 days
  // ago.
  EXPECT_EQ(pills(row(page, "بقالة الحي")), (QStringList{"Active", "Idle for 20 days"}));
  // Warnings add up after the status pill instead of replacing one another.
  EXPECT_EQ(pills(row(page, "مكتبة الرواد")), (QStringList{"Active", "No invoice yet", "E-invoicing needs a look"}));
  EXPECT_EQ(row(page, "Sunbula Bakery").lastActive, "Last activity: 20 minutes ago");
  EXPECT_EQ(row(page, "متجر الورود").lastActive, "No activity yet");
  EXPECT_EQ(row(page, "أسواق النخلة").staff, "Staff: 6");
  EXPECT_EQ(row(page, "مكتبة المعرفة").email, std::nullopt);

  // Newest first: a missing date would come last.
  EXPECT_EQ(rows(page).first(), "Sunbula Bakery");
  // Created 500 days ago, before the suspended store's 400.
  EXPECT_EQ(rows(page).last(), "مكتبة المعرفة");

  // A tile filters; its count stays; the line says how many show, with a clear button.
  QTest::mouseClick(page->summary()->tile(Quick::Idle), Qt::LeftButton);
  settle(page);
  EXPECT_EQ(rows(page).size(), 3);
  EXPECT_TRUE(page->summary()->tile(Quick::Idle)->selected());
  EXPECT_EQ(page->listArea()->showingLabel()->text(), "Showing 3 of 9");
  EXPECT_TRUE(page->listArea()->clearButton()->isVisibleTo(page));

  // The search narrows within the filter, in either case, over names and owner e-mails.
  QTest::keyClicks(page->searchField(), QStringLiteral("ALHAY.OWNER"));
  settle(page);
  EXPECT_EQ(rows(page), QStringList{"بقالة الحي"});
  // The count comes from the full list, so it stays 3 while the search leaves one row.
  EXPECT_EQ(page->summary()->tile(Quick::Idle)->count(), 3);
  QTest::mouseClick(page->listArea()->clearButton(), Qt::LeftButton);  // clears the filter, not the search
  settle(page);
  EXPECT_EQ(page->searchField()->text(), "ALHAY.OWNER");
  EXPECT_EQ(rows(page), QStringList{"بقالة الحي"});
  // The button belongs to the filter, so it is hidden even though the search still narrows the
  // list.
  EXPECT_FALSE(page->listArea()->clearButton()->isVisibleTo(page));
  page->searchField()->setText(QStringLiteral("sunbula"));
  settle(page);
  EXPECT_EQ(rows(page), QStringList{"Sunbula Bakery"});
  page->searchField()->setText(QStringLiteral("SUNBULA"));
  settle(page);
  EXPECT_EQ(rows(page), QStringList{"Sunbula Bakery"});

  // Nothing found with the filter on "all": the line without a clear button, and "No stores yet".
  page->searchField()->setText(QStringLiteral("zzz"));
  settle(page);
  EXPECT_EQ(page->listArea()->showingLabel()->text(), "Showing 0 of 9");
  EXPECT_FALSE(page->listArea()->clearButton()->isVisibleTo(page));
  EXPECT_TRUE(page->listArea()->noneLabel()->isVisibleTo(page));
  EXPECT_EQ(page->listArea()->noneLabel()->text(), "No stores yet");

  // Sorts.
  page->searchField()->clear();
  page->sortBox()->setCurrentIndex(2);
  settle(page);
  // Most invoices first: 6, then 2. The other seven stores have none, so their order is not
  // checked.
  EXPECT_EQ(rows(page).mid(0, 2), (QStringList{"أسواق النخلة", "Sunbula Bakery"}));
  page->sortBox()->setCurrentIndex(1);
  settle(page);
  // Latest activity first: 20 minutes, then two stores at one day, which keep the order the server
  // sent them in.
  EXPECT_EQ(rows(page).mid(0, 3), (QStringList{"Sunbula Bakery", "أسواق النخلة", "صيدلية الشفاء"}));
  // Four stores have no activity and share the end, so whichever of them comes last is accepted.
  EXPECT_TRUE(QStringList({"متجر الورود", "أزياء لمسة", "مكتبة المعرفة", "مكتبة الرواد"}).contains(rows(page).last()));

  // A store's detail and back: the list keeps its sort, search and filter.
  QTest::mouseClick(page->summary()->tile(Quick::Zatca), Qt::LeftButton);
  settle(page);
  EXPECT_EQ(rows(page).size(), 2);
  TenantListView* view = page->listArea()->view();
  // visualRect() is in the viewport's coordinates, so the click goes to the viewport, not to the
  // view itself.
  const QRect first = view->visualRect(view->model()->index(0, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
  ASSERT_TRUE(waitUntil([&] { return location(c).startsWith("/platform/tenant/"); }));
  auto* detail = current<PlatformTenantPage>(c);
  ASSERT_NE(detail, nullptr);
  go(c, QStringLiteral("/platform"));
  // Fetched again, since the page on show after coming back need not be the same object.
  page = list(c);
  EXPECT_EQ(page->sortBox()->currentIndex(), 1);
  EXPECT_EQ(rows(page).size(), 2);
  EXPECT_TRUE(page->summary()->tile(Quick::Zatca)->selected());
  EXPECT_EQ(calls("admin_tenants").size(), 1u);  // the shared list was not fetched again
}

TEST_F(Console, ScreenshotsAtTwoWidthsInBothLanguages) {
  answer("admin_tenants", variety());
  answer("admin_platform_usage", usage());
  auto& c = console(1000);
  PlatformTenantsPage* page = list(c);
  ASSERT_NE(page, nullptr);
  // Ties the width on screen to the same function that computes the layout.
  EXPECT_EQ(page->summary()->tile(Quick::All)->width(), tileWidth(page->summary()->width()));
  EXPECT_EQ(page->findChild<Pill*>(QStringLiteral("storesCount"))->text(), QString::fromUtf16(u"9 متاجر"));  // 3 to 10 take the plural
  picture(QStringLiteral("platform_stores_1000_ar"));
  scrollDown(page);
  picture(QStringLiteral("platform_stores_1000_ar_rows"));
  language(c, "en");
  picture(QStringLiteral("platform_stores_1000_en_rows"));
  root->resize(600, 900);
  // The narrower window changes the page's height, so it must settle before scrolling to the new
  // end.
  settle(page);
  scrollDown(page);
  picture(QStringLiteral("platform_stores_600_en_rows"));
  language(c, "ar");
  picture(QStringLiteral("platform_stores_600_ar_rows"));
  page->findChild<QScrollArea*>()->verticalScrollBar()->setValue(0);
  picture(QStringLiteral("platform_stores_600_ar"));
  // The tiles still stand four to a row in a window 600 wide.
  EXPECT_EQ(tilesPerRow(page->summary()->width()), 4);
}

TEST_F(Console, ServerAndUsageCardsShowTheReadingOrNothing) {
  answer("admin_tenants", variety());
  // Answers a single call; the next ones get the scripted 403, so the first visit has a reading
  // and the second does not.
  answer("admin_platform_usage", usage(), 1);
  server->script({{"procedure", "admin_platform_usage"},
                  {"error", {{"status", 403}, {"code", "42501"}, {"message", "no"}}},
                  {"times", 5}});
  auto& c = console(1280);
  language(c, "en");
  PlatformTenantsPage* page = list(c);
  // The usage is read apart from the stores, so list() returning does not mean that this card is
  // filled.
  ASSERT_TRUE(waitUntil([&] { return page->serverCard()->isVisibleTo(page); }));
  // A reference into the card, used only before the page is left.
  const detail::ServerView& v = page->serverCard()->view();
  EXPECT_FALSE(v.waiting);
  EXPECT_FALSE(v.stale);
  // 15,247,757,312 of 51,968,688,128 bytes is 29.3%.
  EXPECT_EQ(v.percent, "29%");
  EXPECT_EQ(v.tone, Tone::Good);
  // The disk grew by 943,919,104 bytes, about 900MB, over nearly five days, so about 180MB a day.
  EXPECT_TRUE(v.growth.startsWith("Growing about 180MB a day")) << v.growth.toStdString();
  EXPECT_EQ(v.pills[4].tone, Tone::Warning);  // the worker container still starting
  // The seven containers come first, at 0 to 6, so the backup is at 7.
  EXPECT_EQ(v.pills[7].text, "Last backup: 9 hours ago");
  ASSERT_EQ(page->usageCard()->boxes().size(), 6u);
  EXPECT_EQ(page->usageCard()->boxes()[0].value, "700MB");
  // Written without a thousands separator.
  EXPECT_EQ(page->usageCard()->boxes()[2].value, "1234");

  // A failed reading on the next visit hides both cards and nothing else.
  go(c, QStringLiteral("/platform/activity"));
  // Dropped while another page is open, so that coming back asks again instead of reusing the
  // first reading.
  c.invalidate(platformUsageProvider);
  go(c, QStringLiteral("/platform"));
  page = list(c);
  // The second call must have been made before the cards are checked, or the result could belong
  // to the first reading. More calls are allowed, and the script refuses up to five.
  ASSERT_TRUE(waitUntil([&] { return calls("admin_platform_usage").size() >= 2; }));
  EXPECT_TRUE(waitUntil([&] { return !page->serverCard()->isVisibleTo(page); }));
  EXPECT_FALSE(page->usageCard()->isVisibleTo(page));
  EXPECT_TRUE(page->summary()->isVisibleTo(page));
}

TEST_F(Console, StoreDetailAndAnUnknownStore) {
  // The detail page finds its store by the id in the path, here "shifa" from this list.
  answer("admin_tenants", variety());
  auto& c = console(1280);
  language(c, "en");
  go(c, QStringLiteral("/platform/tenant/shifa"));
  auto* detail = current<PlatformTenantPage>(c);
  ASSERT_TRUE(waitUntil([&] { return detail->body()->state() == AsyncBodyBase::State::Data; }));
  QApplication::processEvents();
  auto* card = dynamic_cast<ZatcaCard*>(detail->findChild<QWidget*>(QStringLiteral("zatcaCard")));
  ASSERT_NE(card, nullptr);
  // The certificate runs out in 20 days, which already counts as soon and is shown in the bad
  // tone.
  EXPECT_EQ(card->view().note, detail::ZatcaNote::CertSoon);
  EXPECT_EQ(card->view().tone, Tone::Bad);
  EXPECT_EQ(card->width(), 380);  // a column at the start side of a wide window
  picture(QStringLiteral("platform_store_detail_en"));
  language(c, "ar");
  picture(QStringLiteral("platform_store_detail_ar"));

  go(c, QStringLiteral("/platform/tenant/nobody"));
  detail = current<PlatformTenantPage>(c);
  // An unknown id is not a failed read: the body reaches Data and shows the no-access widget
  // there.
  ASSERT_TRUE(waitUntil([&] { return detail->body()->state() == AsyncBodyBase::State::Data; }));
  EXPECT_NE(dynamic_cast<NoAccess*>(detail->body()->dataWidget()), nullptr);
}

}  // namespace
}  // namespace dm::test
