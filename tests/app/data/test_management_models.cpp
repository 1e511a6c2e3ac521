/*
 * Checks how management, staff and operator records are built from JSON and what their small rules
 * answer. Amounts and some counts are read leniently, from numbers or text, while missing keys or
 * containers of the wrong shape raise TypeError. Rules that depend on time take the moment as an
 * argument, so the tests use a fixed one and do not depend on the clock.
 */
#include "data/management_models.h"
#include "data/models.h"

#include <gtest/gtest.h>

using namespace dm;

TEST(ManagementRecords, ProductStockPerBranch) {
  const auto p = ProductRecord::fromJson(Json::parse(R"({"id":"p","name":"n","cost":null,
    "branch_stock":[{"branch_id":"A","quantity":2},{"branch_id":"B","quantity":"3.5"}]})"));
  EXPECT_EQ(p.stockIn(QString("A")), 2.0);
  EXPECT_EQ(p.stockIn(QString("B")), 3.5);
  // A branch without a row has no stock; asking for it is not an error.
  EXPECT_EQ(p.stockIn(QString("C")), 0.0);
  // Without a branch the rows are summed: 2 + 3.5 = 5.5.
  EXPECT_EQ(p.stockIn(std::nullopt), 5.5);
  // A null cost stays unknown, but a cost that is present and unreadable becomes 0.
  EXPECT_EQ(p.cost, std::nullopt);
  EXPECT_EQ(ProductRecord::fromJson(Json::parse(R"({"id":"p","name":"n","cost":"x"})")).cost, 0.0);
  // The later row for a branch wins.
  const auto twice = ProductRecord::fromJson(Json::parse(
      R"({"id":"p","name":"n","branch_stock":[{"branch_id":"A","quantity":2},{"branch_id":"A","quantity":7}]})"));
  EXPECT_EQ(twice.stockIn(QString("A")), 7.0);
  // One stock row without its branch fails the whole product.
  EXPECT_THROW(ProductRecord::fromJson(Json::parse(R"({"id":"p","name":"n","branch_stock":[{"quantity":1}]})")),
               TypeError);
}

TEST(ManagementRecords, DashboardAndStatement) {
  const auto s = SalesDashboard::fromJson(Json::parse(
      R"({"invoices":12.9,"by_method":{"cash":"10.5","mada":4},"top_products":[{"name":"x","total":"3"}],
          "by_branch":[{"id":"b","name":"Main","invoices":"4.7"}]})"));
  // Counts lose their fraction instead of being rounded: 12.9 gives 12, and the text "4.7" further
  // down gives 4.
  EXPECT_EQ(s.invoices, 12);
  EXPECT_TRUE(s.byHour.empty());
  ASSERT_EQ(s.byMethod.size(), 2u);
  EXPECT_EQ(s.byMethod[0].first, "cash");
  EXPECT_EQ(s.byMethod[0].second, 10.5);
  EXPECT_EQ(s.byBranch[0].invoices, 4);
  // A missing by_hour was an empty list above, but an object in its place is refused. by_method is
  // the reverse: it must be an object.
  EXPECT_THROW(SalesDashboard::fromJson(Json::parse(R"({"by_hour":{}})")), TypeError);
  EXPECT_THROW(SalesDashboard::fromJson(Json::parse(R"({"by_method":[]})")), TypeError);

  const auto e = StatementEntry::fromJson(Json::parse(R"({"document_id":"d","kind":"payment","effect":"-20"})"));
  // The entry has no date, yet its time is filled with a valid one. The missing document_id below
  // has no such fallback.
  EXPECT_TRUE(e.at.isValid());
  EXPECT_EQ(e.effect, -20.0);
  EXPECT_THROW(StatementEntry::fromJson(Json::parse(R"({"kind":"payment"})")), TypeError);
}

TEST(StaffRecords, ActivitiesPreviewAndChecklist) {
  EXPECT_EQ(IsicActivity::fromJson(Json::parse(R"({"code":4711,"name_ar":"x","group_key":"g"})")).code, "4711");
  EXPECT_EQ(IsicActivity::fromJson(Json::parse(R"({"code":" 4711 ","name_ar":"x","group_key":"g"})")).code, "4711");
  // A missing code does not throw; it becomes the text "null".
  EXPECT_EQ(IsicActivity::fromJson(Json::parse(R"({"name_ar":"x","group_key":"g"})")).code, "null");

  const auto p = ActivityChangePreview::fromJson(
      Json::parse(R"({"primary":"abayas","modules_after":{"variants":"off","quotes":false}})"));
  EXPECT_EQ(p.csrAfter, "Retail");
  // The text "off" does not switch a module off; the boolean false does.
  EXPECT_TRUE(p.after("variants"));
  EXPECT_FALSE(p.after("quotes"));
  EXPECT_THROW(ActivityChangePreview::fromJson(Json::parse(R"({"primary":"x","starter_items":"3"})")), TypeError);

  const auto b = BusinessActivity::fromJson(
      Json::parse(R"({"key":"k","name_ar":"a","name_en":"e","profile":{"starter":"abayas"}})"));
  EXPECT_TRUE(b.hasStarter);
  const auto c = SetupChecklist::fromJson(Json::parse(R"({"store":true})"));
  // With only the store step given, the tax review counts as done, while the first sale stays
  // unknown.
  EXPECT_TRUE(c.taxReview);
  EXPECT_EQ(c.firstSale, std::nullopt);
  // A date that is present but unreadable fails the event instead of being replaced.
  EXPECT_THROW(AuditEvent::fromJson(Json::parse(R"({"id":1,"created_at":"soon","action":"x"})")), TypeError);
  EXPECT_NO_THROW(AuditEvent::fromJson(Json::parse(R"({"id":1,"created_at":"2025-01-01T00:00:00Z","action":"x"})")));
}

TEST(StaffRecords, AnnouncementsAndOperatorRows) {
  const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
  Announcement a;
  a.startsAt = now.addSecs(60);
  EXPECT_FALSE(a.isLive(now));
  a.startsAt = now.addSecs(-60);
  a.endsAt = now.addSecs(60);
  EXPECT_TRUE(a.isLive(now));
  // The end is exclusive: at the exact end moment the announcement is no longer live.
  a.endsAt = now;
  EXPECT_FALSE(a.isLive(now));

  AdminTenant t;
  // Whole days are what count: 29 days and 23 hours is still 29 and needs a look, while 30 days
  // and an hour is not yet due.
  t.zatcaCertExpires = now.addDays(29).addSecs(23 * 3600);
  EXPECT_TRUE(t.zatcaNeedsLook(now));
  t.zatcaCertExpires = now.addDays(30).addSecs(3600);
  EXPECT_FALSE(t.zatcaNeedsLook(now));
  // A certificate that has already expired keeps needing a look, though its days left are
  // negative.
  t.zatcaCertExpires = now.addDays(-3);
  EXPECT_TRUE(t.zatcaNeedsLook(now));
  t.zatcaCertExpires.reset();
  EXPECT_FALSE(t.zatcaNeedsLook(now));
  // One incident is enough, even with no expiry date known.
  t.zatcaIncidents = 1;
  EXPECT_TRUE(t.zatcaNeedsLook(now));

  // With no lastSeenAt the invoice time stands in for it; once the later lastSeenAt is set, that
  // one is returned.
  t.lastInvoiceAt = now.addDays(-1);
  EXPECT_EQ(t.lastActiveAt(), now.addDays(-1));
  t.lastSeenAt = now;
  EXPECT_EQ(t.lastActiveAt(), now);
}
