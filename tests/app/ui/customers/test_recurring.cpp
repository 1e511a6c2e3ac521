// Whether an invoice may repeat, which schedules need attention, and the home screen's banner.

#include "dm/test/async.h"
#include "../widgets/theme_fixture.h"
#include "ui/customers/recurring.h"
#include "ui/widgets/attention_panel.h"

namespace dm {
namespace {

namespace r = reactive;
using RecurringBannerTest = test::ThemeTest;

// Checks the decisions behind recurring invoices without a server: who may repeat an invoice, what
// the banner says, when the next invoice falls due and what each schedule's menu offers. Most
// tests call a function on values built in place, such as this store context with tenant "t1" and
// the listed permissions. The banner test replaces the schedules provider with a local list, so it
// can change the list, invalidate the provider and watch the banner follow.
StoreContext seller(std::initializer_list<const char*> keys) {
  StoreContext s;
  s.tenantId = QStringLiteral("t1");
  for (const char* k : keys) s.permissions.insert(QString::fromLatin1(k), std::nullopt);
  return s;
}

TEST(CanRepeat, AllConditionsInOrder) {
  InvoiceDoc invoice;
  invoice.kind = QStringLiteral("invoice");
  invoice.customerId = QStringLiteral("c1");
  // The one combination that passes. Each refusal below changes one thing from it, so a failure
  // points to a single condition.
  const StoreContext allowed = seller({"pos.sell", "customers.credit"});
  EXPECT_TRUE(canRepeat(allowed, invoice));
  EXPECT_FALSE(canRepeat(std::nullopt, invoice));
  EXPECT_FALSE(canRepeat(seller({"pos.sell"}), invoice));
  StoreContext off = allowed;
  // The module switch is set together with hasActivity; turning "recurring" off then refuses even
  // a seller with both permissions.
  off.hasActivity = true;
  off.modules.insert(QStringLiteral("recurring"), false);
  EXPECT_FALSE(canRepeat(off, invoice));
  InvoiceDoc note = invoice;
  note.kind = QStringLiteral("credit_note");
  EXPECT_FALSE(canRepeat(allowed, note));
  InvoiceDoc offline = invoice;
  offline.pendingSync = true;
  EXPECT_FALSE(canRepeat(allowed, offline));
  InvoiceDoc walkIn = invoice;
  // With no customer on the invoice there is nobody to bill again.
  walkIn.customerId.reset();
  EXPECT_FALSE(canRepeat(allowed, walkIn));
  EXPECT_EQ(recurringKey(QStringLiteral("t"), QStringLiteral("c")), "t|c");
}

TEST_F(RecurringBannerTest, PendingAndFailedSchedules) {
  QString askedKey;
  // Expected counts are one pending and one failed. The paused schedule is left out despite its
  // pending flag, and the last is not counted because its "true" is text, not a boolean.
  std::vector<Json> schedules = {
      Json::parse(R"({"status": "active", "pending": true, "last_error": "x"})"),  // both: counted as pending
      Json::parse(R"({"status": "active", "last_error": "recurring_off"})"),
      Json::parse(R"({"status": "paused", "pending": true})"),
      Json::parse(R"({"status": "active", "pending": "true"})")};
  // The override reads the list by reference, so later edits show up on the next load. The list
  // and askedKey are declared before the container so that they outlive it.
  r::Container c({recurringProvider.overrideWith([&](r::Ref&, const QString& key) -> QCoro::Task<std::vector<Json>> {
    askedKey = key;
    co_return std::vector<Json>(schedules);  // a copy: GCC 12 moves a captured name in co_return
  })});
  RecurringBanner banner(c, seller({"pos.sell", "customers.credit"}));
  banner.show();
  ASSERT_TRUE(test::waitUntil([&] { return banner.panel() != nullptr; }));
  // The banner asks for the whole store: its key is the tenant alone, with no customer part.
  EXPECT_EQ(askedKey, "t1");
  EXPECT_EQ(banner.panel()->lines(),
            QStringList{t(QStringLiteral("rc_banner_pending"), {{QStringLiteral("n"), 1}}) + QStringLiteral(" · ") +
                        t(QStringLiteral("rc_banner_failed"), {{QStringLiteral("n"), 1}})});
  EXPECT_EQ(banner.panel()->tone().color.color(), QColor(0xC0, 0x39, 0x2B));

  // Removes the failed schedule. The first still carries an error but counts as pending, so the
  // panel stays and changes from the failure colour to the pending one.
  schedules.erase(schedules.begin() + 1);
  // Editing the list does not notify anyone; without this the banner would keep the earlier
  // result.
  c.invalidate(recurringProvider);
  ASSERT_TRUE(test::waitUntil(
      [&] { return banner.panel() && banner.panel()->tone().color.color() == QColor(0x7A, 0x4E, 0x8C); }));

  // A pending schedule is still there, so the missing panel is due to the missing credit
  // permission.
  RecurringBanner noCredit(c, seller({"pos.sell"}));
  noCredit.show();
  QApplication::processEvents();
  EXPECT_FALSE(noCredit.panel());
}

}  // namespace
}  // namespace dm

// ---- dates, menus, amounts -------------------------------------------------------------------

namespace dm {
namespace {

TEST(RecurringDates, FollowTheCalendar) {
  // The hour defaults to 10 so that a result at midnight shows the time was dropped, not merely
  // carried over.
  const auto at = [](int y, int m, int d, int h = 10, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
  };
  struct Case {
    QDateTime from;
    const char* every;
    QDateTime next;
  };
  // Months and years keep the day where they can and otherwise take the month's last: 31 January
  // gives 28 February in 2025 and 29 in 2024. They start at midnight, while a week is seven days
  // later at the same time, 28 December 14:30 to 4 January 14:30. An unknown period such as
  // "fortnight" counts as a month.
  for (const Case& c : std::vector<Case>{{at(2025, 1, 31), "month", at(2025, 2, 28, 0)},
                                         {at(2024, 1, 31), "month", at(2024, 2, 29, 0)},
                                         {at(2025, 3, 31), "month", at(2025, 4, 30, 0)},
                                         {at(2024, 12, 15), "month", at(2025, 1, 15, 0)},
                                         {at(2024, 2, 29), "year", at(2025, 2, 28, 0)},
                                         {at(2024, 12, 28, 14, 30), "week", at(2025, 1, 4, 14, 30)},
                                         {at(2025, 5, 5), "fortnight", at(2025, 6, 5, 0)}})
    EXPECT_EQ(nextRecurringDate(c.from, QString::fromLatin1(c.every)), c.next)
        << c.from.toString().toStdString() << " " << c.every;
  EXPECT_EQ(everyLabel(QStringLiteral("week")), t("rc_week"));
}

TEST(RecurringSchedules, MenusAmountsAndQuantities) {
  const auto menu = [](const char* json) { return scheduleMenu(Json::parse(json)); };
  EXPECT_EQ(menu(R"({"status": "active"})"), (QStringList{"rc_issue", "rc_edit_prices", "rc_pause", "rc_end"}));
  EXPECT_EQ(menu(R"({"status": "paused"})"), (QStringList{"rc_edit_prices", "rc_resume", "rc_end"}));
  EXPECT_EQ(menu(R"({"status": "ended"})"), QStringList());
  // An unknown status still allows editing prices and ending, but not issuing, pausing or
  // resuming, which depend on a known state.
  EXPECT_EQ(menu(R"({"status": "odd"})"), (QStringList{"rc_edit_prices", "rc_end"}));
  EXPECT_TRUE(needsAttention(Json::parse(R"({"status": "active", "last_error": "x"})")));
  EXPECT_FALSE(needsAttention(Json::parse(R"({"status": "paused", "pending": true})")));
  EXPECT_EQ(plainQuantity(2), QStringLiteral("2"));
  EXPECT_EQ(plainQuantity(1.5), QStringLiteral("1.5"));
  // Grouping commas are dropped, Arabic-Indic digits are read as numbers, and zero is an accepted
  // price.
  EXPECT_EQ(typedPrices({QStringLiteral("1,250.50"), QStringLiteral("٣"), QStringLiteral("0")}),
            (std::vector<double>{1250.5, 3, 0}));
  // One bad entry refuses the whole list, even with a valid price beside it, so prices are never
  // applied in part.
  for (const char* bad : {"", "x", "-1"})
    EXPECT_FALSE(typedPrices({QStringLiteral("1"), QString::fromLatin1(bad)})) << bad;
}

}  // namespace
}  // namespace dm
