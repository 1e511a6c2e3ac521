// The home screen against the development backend's demo store.

#include "reports_fixture.h"
#include "ui/home/dashboard_page.h"
#include "ui/home/sales_dashboard.h"

namespace dm {
namespace {

using test::ReportsFixture;

TEST_F(ReportsFixture, OwnerHomeShowsTodaysFigures) {
  auto& c = as(test::kOwner);
  ASSERT_TRUE(test::waitUntil([&] { return find<QWidget>(QStringLiteral("heroTile")) != nullptr; }));
  test::waitUntil([&] { return find<QWidget>(QStringLiteral("drawerRow")) != nullptr; });
  shot(QStringLiteral("home_owner_ar"), 2000);
  language(c, "en");
  ASSERT_TRUE(test::waitUntil([&] { return find<QWidget>(QStringLiteral("heroTile")) != nullptr; }));
  test::waitUntil([&] { return find<QWidget>(QStringLiteral("drawerRow")) != nullptr; });
  shot(QStringLiteral("home_owner_en"), 2000);
}

}  // namespace
}  // namespace dm
