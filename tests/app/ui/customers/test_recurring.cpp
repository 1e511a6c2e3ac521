// Whether an invoice may repeat, which schedules need attention, and the home screen's banner.

#include "dm/test/async.h"
#include "../widgets/theme_fixture.h"
#include "ui/customers/recurring.h"
#include "ui/widgets/attention_panel.h"

namespace dm {
namespace {

namespace r = reactive;
using RecurringBannerTest = test::ThemeTest;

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
  const StoreContext allowed = seller({"pos.sell", "customers.credit"});
  EXPECT_TRUE(canRepeat(allowed, invoice));
  EXPECT_FALSE(canRepeat(std::nullopt, invoice));
  EXPECT_FALSE(canRepeat(seller({"pos.sell"}), invoice));
  StoreContext off = allowed;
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
  walkIn.customerId.reset();
  EXPECT_FALSE(canRepeat(allowed, walkIn));
  EXPECT_EQ(recurringKey(QStringLiteral("t"), QStringLiteral("c")), "t|c");
}

TEST_F(RecurringBannerTest, PendingAndFailedSchedules) {
  QString askedKey;
  std::vector<Json> schedules = {
      Json::parse(R"({"status": "active", "pending": true, "last_error": "x"})"),  // both: counted as pending
      Json::parse(R"({"status": "active", "last_error": "recurring_off"})"),
      Json::parse(R"({"status": "paused", "pending": true})"),
      Json::parse(R"({"status": "active", "pending": "true"})")};
  r::Container c({recurringProvider.overrideWith([&](r::Ref&, const QString& key) -> QCoro::Task<std::vector<Json>> {
    askedKey = key;
    co_return std::vector<Json>(schedules);  // a copy: GCC 12 moves a captured name in co_return
  })});
  RecurringBanner banner(c, seller({"pos.sell", "customers.credit"}));
  banner.show();
  ASSERT_TRUE(test::waitUntil([&] { return banner.panel() != nullptr; }));
  EXPECT_EQ(askedKey, "t1");
  EXPECT_EQ(banner.panel()->lines(),
            QStringList{t(QStringLiteral("rc_banner_pending"), {{QStringLiteral("n"), 1}}) + QStringLiteral(" · ") +
                        t(QStringLiteral("rc_banner_failed"), {{QStringLiteral("n"), 1}})});
  EXPECT_EQ(banner.panel()->tone().color.color(), QColor(0xC0, 0x39, 0x2B));

  schedules.erase(schedules.begin() + 1);
  c.invalidate(recurringProvider);
  ASSERT_TRUE(test::waitUntil([&] { return banner.panel() && banner.panel()->tone().color.color() == QColor(0x7A, 0x4E, 0x8C); }));

  RecurringBanner noCredit(c, seller({"pos.sell"}));
  noCredit.show();
  QApplication::processEvents();
  EXPECT_FALSE(noCredit.panel());
}

}  // namespace
}  // namespace dm
