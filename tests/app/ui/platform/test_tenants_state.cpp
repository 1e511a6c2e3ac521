// The stores list's rules without a window: the quick filters and the idle rule at their edges,
// the case-blind search, the sorts with missing dates, tile counts over the full list, the
// tile layout and the view's toggles.
#include "ui/platform/tenants_state.h"

#include <gtest/gtest.h>

namespace dm {
namespace {

// The idle and certificate edges are measured from this instant; the calendar month test brings
// its own.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime);
constexpr qint64 kDay = 86'400'000;

// Dates are given as milliseconds before kNow, and one left out stays unset, which the rules treat
// differently from an old date. The id equals the name.
AdminTenant store(const QString& name, const QString& status = QStringLiteral("active"),
                  std::optional<qint64> createdMsAgo = std::nullopt, std::optional<qint64> lastMsAgo = std::nullopt) {
  AdminTenant t;
  t.id = name;
  t.name = name;
  t.status = status;
  if (createdMsAgo) t.createdAt = kNow.addMSecs(-*createdMsAgo);
  if (lastMsAgo) t.lastSeenAt = kNow.addMSecs(-*lastMsAgo);
  return t;
}

// Age and silence must both reach 14 days, counted to the millisecond: a store 30 days old but
// active 13 days ago is not idle. A missing date does not protect a store, while a stopped status
// does, even without dates.
TEST(TenantRules, IdleNeedsFourteenDaysOfAgeAndSilenceAndNeverAStoppedStore) {
  struct Case {
    const char* what;
    AdminTenant s;
    bool idle;
  };
  const Case cases[] = {
      {"created 13 days ago, never active", store("a", "active", 13 * kDay), false},
      {"created exactly 14 days ago, never active", store("a", "active", 14 * kDay), true},
      {"a millisecond short of 14 days", store("a", "active", 14 * kDay - 1), false},
      {"no dates at all", store("a"), true},
      {"old, active 13 days ago", store("a", "active", 30 * kDay, 13 * kDay), false},
      {"old, active 14 days ago", store("a", "active", 30 * kDay, 14 * kDay), true},
      {"suspended and silent for a year", store("a", "suspended", 400 * kDay, 365 * kDay), false},
      {"cancelled without dates", store("a", "cancelled"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::isIdle(c.s, kNow), c.idle) << c.what;
    // The tile's filter is asked too, so it cannot drift from the rule it stands for.
    EXPECT_EQ(detail::matches(Quick::Idle, c.s, kNow), c.idle) << c.what;
  }
  // A silent suspended store counts under the stopped tile instead.
  EXPECT_TRUE(detail::matches(Quick::Stopped, store("a", "suspended", 400 * kDay, 365 * kDay), kNow));
  // Active follows the status alone, so a suspended store is out whatever its dates.
  EXPECT_FALSE(detail::matches(Quick::Active, store("a", "suspended"), kNow));
}

TEST(TenantRules, NewThisMonthIsTheLocalCalendarMonth) {
  const QDateTime first(QDate(2026, 3, 1), QTime(0, 30), Qt::LocalTime);
  AdminTenant s = store("a");
  // Only 31 minutes before `first`, but in the previous month: the calendar decides, not the time
  // elapsed.
  s.createdAt = QDateTime(QDate(2026, 2, 28), QTime(23, 59), Qt::LocalTime);
  EXPECT_FALSE(detail::matches(Quick::NewMonth, s, first));
  // Must be compared in local time. In a zone three hours ahead of UTC, this moment is still 28
  // February in UTC.
  s.createdAt = QDateTime(QDate(2026, 3, 1), QTime(0, 10), Qt::LocalTime);
  EXPECT_TRUE(detail::matches(Quick::NewMonth, s, first));
  s.createdAt = QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::LocalTime);  // same month, another year
  EXPECT_FALSE(detail::matches(Quick::NewMonth, s, first));
  // A store without a creation date belongs to no month.
  s.createdAt.reset();
  EXPECT_FALSE(detail::matches(Quick::NewMonth, s, first));
}

TEST(TenantRules, ZatcaGroupAgreesWithTheRecordsRuleAtTheCertificateEdges) {
  AdminTenant s = store("a");
  const std::optional<QDateTime> expiries[] = {kNow.addMSecs(29 * kDay + 23 * 3'600'000), kNow.addMSecs(30 * kDay),
                                               kNow.addMSecs(30 * kDay + 3'600'000), kNow.addMSecs(-kDay),
                                               std::nullopt};
  // Matches `expiries` by index: under 30 days and already expired need a look; exactly 30 days,
  // an hour more, and no certificate do not.
  const bool expected[] = {true, false, false, true, false};
  for (std::size_t i = 0; i < std::size(expiries); ++i) {
    s.zatcaCertExpires = expiries[i];
    EXPECT_EQ(detail::matches(Quick::Zatca, s, kNow), expected[i]) << i;
    // The record's own rule must give the same answer as the filter, or the tile would count
    // stores that do not show as needing a look.
    EXPECT_EQ(s.zatcaNeedsLook(kNow), expected[i]) << i;
  }
  // Cleared first, so that the incident alone brings the store into the group.
  s.zatcaCertExpires.reset();
  s.zatcaIncidents = 1;
  EXPECT_TRUE(detail::matches(Quick::Zatca, s, kNow));
}

// Five stores that differ in dates, status, owner email and counts. The tests rely on their order
// in the index and on how many fall under each tile, so a store added or moved here changes the
// expected numbers.
class TenantIndexTest : public ::testing::Test {
protected:
  void SetUp() override {
    AdminTenant nakhla = store(QStringLiteral("أسواق النخلة Nakhla"), "active", 400 * kDay, kDay);
    nakhla.ownerEmail = QStringLiteral("Owner@Demo.test");
    nakhla.invoicesCount = 6;
    // Created an hour before kNow, which makes it the only store new this month.
    AdminTenant fresh = store(QStringLiteral("Sunbula Bakery"), "active", 3'600'000, 60'000);
    fresh.invoicesCount = 40;
    // Silent for a year but suspended, so it counts as stopped and not as idle.
    AdminTenant silent = store(QStringLiteral("Corner Cafe"), "suspended", 500 * kDay, 365 * kDay);
    // Has a creation date but no last activity: idle, and one of the two without a date when
    // sorting by activity.
    AdminTenant never = store(QStringLiteral("Wurood"), "active", 30 * kDay);
    never.ownerEmail = QStringLiteral("wurood@stores.test");
    never.invoicesCount = 1;
    AdminTenant undated = store(QStringLiteral("Undated"));
    // The failed unit makes this the one store in the Zatca group.
    undated.zatcaUnitsFailed = 1;
    index = TenantIndex({nakhla, fresh, silent, never, undated});
  }
  QStringList names(const TenantsView& v) const {
    QStringList out;
    // visible() gives positions in stores(), not copies, so they hold only for this same index.
    for (int i : index.visible(v, kNow)) out << index.stores()[std::size_t(i)].name;
    return out;
  }
  TenantIndex index;
};

TEST_F(TenantIndexTest, SearchIsTrimmedCaseBlindAndReadsTheOwnerEmail) {
  const TenantsView all;
  // withSearch() returns a changed copy and leaves `all` as it was, so the searches here do not
  // build on each other.
  EXPECT_EQ(names(all.withSearch(QStringLiteral("NAKHLA"))), QStringList{QStringLiteral("أسواق النخلة Nakhla")});
  EXPECT_EQ(names(all.withSearch(QStringLiteral("  nakhla "))), QStringList{QStringLiteral("أسواق النخلة Nakhla")});
  EXPECT_EQ(names(all.withSearch(QStringLiteral("النخلة"))), QStringList{QStringLiteral("أسواق النخلة Nakhla")});
  EXPECT_EQ(names(all.withSearch(QStringLiteral("owner@DEMO"))), QStringList{QStringLiteral("أسواق النخلة Nakhla")});
  EXPECT_EQ(names(all.withSearch(QStringLiteral("STORES.test"))), QStringList{QStringLiteral("Wurood")});
  // Spaces alone trim to an empty search, which filters nothing out.
  EXPECT_EQ(names(all.withSearch(QStringLiteral("   "))).size(), 5);
  EXPECT_TRUE(names(all.withSearch(QStringLiteral("zzz"))).isEmpty());
  // The typed text stays as typed for the field; the search itself is trimmed and lower-cased.
  EXPECT_EQ(all.withSearch(QStringLiteral(" Ab ")).typed, QStringLiteral(" Ab "));
  EXPECT_EQ(all.withSearch(QStringLiteral(" Ab ")).search, QStringLiteral("ab"));
}

TEST_F(TenantIndexTest, SortsAreDescendingWithMissingDatesLast) {
  TenantsView v;
  // The default sort is by creation, newest first: an hour, 30, 400 and 500 days, then the store
  // without a date.
  EXPECT_EQ(names(v), (QStringList{"Sunbula Bakery", "Wurood", "أسواق النخلة Nakhla", "Corner Cafe", "Undated"}));
  v.sort = TenantSort::Active;
  // Only three names are compared, because the other two both lack a last activity and tie; the
  // size check below shows they are still listed.
  EXPECT_EQ(names(v).mid(0, 3), (QStringList{"Sunbula Bakery", "أسواق النخلة Nakhla", "Corner Cafe"}));
  EXPECT_EQ(index.visible(v, kNow).size(), 5u);
  // A missing date sorts as local midnight of 1 January 1970, older than the real dates here, so a
  // descending order puts it last. Store 3 is `never`.
  EXPECT_EQ(detail::sortKey(TenantSort::Active, index.stores()[3]),
            QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch());
  v.sort = TenantSort::Invoices;
  // 40, 6 and 1 invoices; the remaining two have no count set, so their order is left open.
  EXPECT_EQ(names(v).mid(0, 3), (QStringList{"Sunbula Bakery", "أسواق النخلة Nakhla", "Wurood"}));
}

TEST_F(TenantIndexTest, TilesCountTheWholeListWhateverTheSearch) {
  const std::array<int, 6> counts = index.counts(kNow);
  EXPECT_EQ(counts[std::size_t(Quick::All)], 5);
  // The tiles overlap: the two idle stores are active ones as well, so the counts add up to more
  // than the list.
  EXPECT_EQ(counts[std::size_t(Quick::Active)], 4);
  EXPECT_EQ(counts[std::size_t(Quick::Stopped)], 1);
  EXPECT_EQ(counts[std::size_t(Quick::NewMonth)], 1);
  EXPECT_EQ(counts[std::size_t(Quick::Idle)], 2);  // never active for 30 days; no dates at all
  EXPECT_EQ(counts[std::size_t(Quick::Zatca)], 1);

  // Search and tile both apply: Idle leaves two stores and the search narrows them to one.
  // toggled() keeps the search text.
  TenantsView v = TenantsView().withSearch(QStringLiteral("wurood")).toggled(Quick::Idle);
  EXPECT_EQ(names(v), QStringList{"Wurood"});
  EXPECT_EQ(v.toggled(Quick::Idle).quick, Quick::All);  // the tile in force sets it back
  EXPECT_EQ(v.toggled(Quick::Zatca).quick, Quick::Zatca);
}

TEST(TenantTiles, PerRowAndWidthFollowTheAvailableWidth) {
  // Eight tiles from 1000 pixels, four from 520, otherwise two, with gaps of 8 between them. At
  // 1100 the seven gaps leave 1044, and an eighth of that, 130.5, is cut to 130; rounded up, the
  // row would need 1104 and not fit.
  const struct {
    int width, perRow, tile;
  } cases[] = {{1100, 8, 130}, {1000, 8, 118}, {999, 4, 243}, {520, 4, 124}, {519, 2, 255}, {300, 2, 146}};
  for (const auto& c : cases) {
    EXPECT_EQ(tilesPerRow(c.width), c.perRow) << c.width;
    EXPECT_EQ(tileWidth(c.width), c.tile) << c.width;
  }
}

TEST(TenantRecord, StatusIsRequiredText) {
  const Json row = Json::parse(R"({"id":"t1","name":"n","status":"active","members_count":"3"})");
  EXPECT_EQ(AdminTenant::fromJson(row).status, "active");
  // The count came as the text "3" and is still read as a number; status gets no such leniency.
  EXPECT_EQ(AdminTenant::fromJson(row).membersCount, 3);
  // A missing status throws instead of taking a default, since the active, stopped and idle rules
  // all depend on it.
  EXPECT_THROW(AdminTenant::fromJson(Json::parse(R"({"id":"t1","name":"n"})")), TypeError);
  EXPECT_THROW(AdminTenant::fromJson(Json::parse(R"({"id":"t1","name":"n","status":1})")), TypeError);
}

}  // namespace
}  // namespace dm
