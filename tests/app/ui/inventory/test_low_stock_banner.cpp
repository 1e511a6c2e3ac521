// What is running out, counted once per product, and the banner that leads to the reorder list;
// the time label of server times.

#include "core/format.h"
#include "core/theme.h"
#include "dm/test/async.h"
#include "../widgets/theme_fixture.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/low_stock_banner.h"
#include "ui/widgets/attention_panel.h"

#include <QPushButton>

namespace dm {
namespace {

namespace r = reactive;
using LowStock = test::ThemeTest;

// Product a has two rows but counts once, and b counts although its suggested amount arrives as
// the string "3". That gives 2 running out. Only a has a row with nothing on hand, so 1 is out.
// Product c is in neither count: nothing is suggested for it, even with -2 on hand.
TEST(LowStockCountsTest, ProductsCountOnceAcrossBranches) {
  const auto rows = Json::parse(R"([
      {"product_id": "a", "suggested": 5, "on_hand": 0},
      {"product_id": "a", "suggested": 2, "on_hand": 4},
      {"product_id": "b", "suggested": "3", "on_hand": 1},
      {"product_id": "c", "suggested": 0, "on_hand": -2}])");
  EXPECT_EQ(lowStockCounts({rows.begin(), rows.end()}), (LowStockCounts{2, 1}));
  EXPECT_EQ(lowStockCounts({}), (LowStockCounts{0, 0}));
}

TEST(WhenLabelTest, ServerTimesInLocalForm) {
  // Null, empty and unreadable times all give the dash, so the label needs no check by its caller.
  EXPECT_EQ(whenLabel(Json()), "—");
  EXPECT_EQ(whenLabel(Json("")), "—");
  EXPECT_EQ(whenLabel(Json("soon")), "—");
  const QDateTime utc(QDate(2025, 3, 5), QTime(9, 30), Qt::UTC);
  // The expected text goes through toLocalTime as well, so the check holds in whatever time zone
  // the tests run.
  EXPECT_EQ(whenLabel(Json("2025-03-05T09:30:00Z")), fmtDateTime(utc.toLocalTime()));
  // In English the time carries the English mark, never the Arabic one.
  applyLanguage(QStringLiteral("en"));
  // The label is taken while English is active and compared after Arabic is back, so the language
  // does not leak into later tests.
  const QString english = whenLabel(Json("2025-03-05T09:30:00Z"));
  applyLanguage(QStringLiteral("ar"));
  EXPECT_EQ(english, fmtDate(utc.toLocalTime()) + u' ' + fmtTime(utc.toLocalTime(), false));
  EXPECT_FALSE(english.contains(QStringLiteral("ص")) || english.contains(QStringLiteral("م")));
}

TEST_F(LowStock, BannerForBuyersWhileSomethingRunsOut) {
  r::Container c({lowStockProvider.overrideWith([](r::Ref&, const QString&) -> QCoro::Task<std::vector<Json>> {
    co_return std::vector<Json>{Json::parse(R"({"product_id": "a", "suggested": 5, "on_hand": 0})"),
                                Json::parse(R"({"product_id": "b", "suggested": 1, "on_hand": 3})")};
  })});
  StoreContext store;
  store.tenantId = QStringLiteral("t1");
  int taps = 0;
  // This store has no permissions yet, so the banner must stay without a panel although the
  // provider has rows to show.
  LowStockBanner none(c, store, [&] { ++taps; });
  none.show();
  QApplication::processEvents();
  EXPECT_FALSE(none.panel());

  store.permissions.insert(QStringLiteral("purchases.manage"), std::nullopt);
  LowStockBanner banner(c, store, [&] { ++taps; });
  banner.show();
  // The provider is a coroutine, so the panel comes only after the event loop has run. The
  // assertion stops the test before a null panel is used.
  ASSERT_TRUE(test::waitUntil([&] { return banner.panel() != nullptr; }));
  EXPECT_EQ(banner.panel()->lines(),
            QStringList{t(QStringLiteral("ro_banner_out"), {{QStringLiteral("n"), 2}, {QStringLiteral("o"), 1}})});
  banner.panel()->findChild<QPushButton*>(QStringLiteral("order"))->click();
  // Both banners share this counter, so 1 means a single click on the order button called back
  // exactly once.
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace dm
