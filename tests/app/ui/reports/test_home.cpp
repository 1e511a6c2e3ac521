// The home screen against the development backend's demo store: today's figures of the owner
// with the branch switch and the refresh, the chart's bars as drawn, the cashier taken to the
// till once per sign-in, and the drawer-only cashier's expense from the home button.

#include "reports_fixture.h"

#include "ui/expenses/expense_dialog.h"
#include "ui/home/dashboard_page.h"
#include "ui/home/dashboard_tiles.h"
#include "ui/home/sales_dashboard.h"
#include "core/local_store.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

namespace dm {
namespace {

using test::ReportsFixture;
using test::waitUntil;

template <class W>
W* within(QWidget* root, const QString& name) {
  return root ? root->findChild<W*>(name) : nullptr;
}

TEST_F(ReportsFixture, OwnersDashboardFollowsTheBranchAndRefreshes) {
  auto& c = as(test::kOwner);
  ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("heroTile")) != nullptr; }));
  auto* section = find<SalesDashboardSection>(QStringLiteral("salesDashboard"));
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->columns(), 4);
  // Every call of today's figures went straight to the backend for all branches.
  ASSERT_FALSE(calls("sales_dashboard").empty());
  EXPECT_EQ(calls("sales_dashboard").back(), (Json{{"p_tenant", str(test::kDemoTenant)}, {"p_branch", nullptr}}));

  // The figures on screen are the backend's.
  const Json today = rpcAs(c, "sales_dashboard", procParams({{"tenant", str(test::kDemoTenant)}, {"branch", Json()}}));
  ASSERT_GT(today["invoices"].get<long long>(), 0);
  auto* invoices = within<QLabel>(find<QWidget>(QStringLiteral("tile_invoices")), QStringLiteral("tileValue"));
  ASSERT_NE(invoices, nullptr);
  EXPECT_EQ(invoices->text(), QString::number(today["invoices"].get<long long>()));
  const std::optional<QString> p = vsYesterday(today["net_sales"].get<double>(), today["net_sales_yesterday"].get<double>());
  ASSERT_TRUE(p);
  EXPECT_TRUE(find<HeroTile>(QStringLiteral("heroTile"))->chipText().contains(*p));

  // Three segments: all branches and the two branches; choosing B1 asks for B1 alone.
  ASSERT_TRUE(waitUntil([&] { return section->segments().size() == 3; }));
  const auto before = calls("sales_dashboard").size();
  for (QAbstractButton* b : section->segments())
    if (b->property("branch").toString() == test::kBranch1) b->click();
  ASSERT_TRUE(waitUntil([&] { return calls("sales_dashboard").size() > before; }));
  EXPECT_EQ(calls("sales_dashboard").back()["p_branch"], str(test::kBranch1));
  ASSERT_TRUE(waitUntil([&] { return section->figures()->state() == AsyncBodyBase::State::Data; }));
  // One branch's figures: no branch sales card.
  EXPECT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("card_by_branch")) == nullptr; }));

  // The refresh fetches today's figures and the drawers again.
  const auto dashboards = calls("sales_dashboard").size(), drawers = calls("cash_overview").size();
  ASSERT_GT(drawers, 0u);
  section->refreshButton()->click();
  EXPECT_TRUE(waitUntil([&] {
    return calls("sales_dashboard").size() == dashboards + 1 && calls("cash_overview").size() == drawers + 1;
  }));
  EXPECT_EQ(calls("sales_dashboard").back()["p_branch"], str(test::kBranch1));

  // Narrower windows: two columns, then one.
  root->resize(1000, 760);
  EXPECT_TRUE(waitUntil([&] { return section->columns() == 2; }));
  root->resize(600, 760);
  EXPECT_TRUE(waitUntil([&] { return section->columns() == 1; }));
}

TEST_F(ReportsFixture, AStoreWithoutVatHasNoVatTile) {
  server->withState([](devbackend::State& s) {
    for (Json& t : s.table("tenants"))
      if (t["id"] == str(test::kDemoTenant)) {
        t["vat_registered"] = false;
        t["vat_number"] = nullptr;
      }
  });
  as(test::kOwner);
  ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("tile_invoices")) != nullptr; }));
  EXPECT_NE(find<QWidget>(QStringLiteral("tile_avg_ticket")), nullptr);
  EXPECT_EQ(find<QWidget>(QStringLiteral("tile_vat")), nullptr);
}

TEST_F(ReportsFixture, TheHourChartDrawsItsBarsToScale) {
  as(test::kOwner);
  ASSERT_TRUE(waitUntil([&] { return find<HourChart>(QStringLiteral("hourChart")) != nullptr; }));
  auto* chart = find<HourChart>(QStringLiteral("hourChart"));
  ASSERT_TRUE(chart->range().has_value());
  // The home screen settles as its cards arrive: the picture is taken once it holds every bar.
  QImage image;
  int base = 0;
  ASSERT_TRUE(waitUntil([&] {
    image = chart->grab().toImage();
    const QRect all = chart->barRect(chart->range()->first).united(chart->barRect(chart->range()->last));
    base = all.bottom();
    return QRect(QPoint(0, 0), image.size()).contains(QRect(all.left(), base, all.width(), 1));
  }));
  const QColor background = image.pixelColor(1, 1);
  int checked = 0;
  for (int h = chart->range()->first; h <= chart->range()->last; ++h) {
    const QRect bar = chart->barRect(h);
    // Count the painted pixels of the bar's middle column, up from the base line.
    int painted = 0;
    const int x = bar.center().x();
    for (int y = base; y >= 0; --y) {
      const QColor px = image.pixelColor(x, y);
      if (std::abs(px.red() - background.red()) + std::abs(px.green() - background.green()) +
              std::abs(px.blue() - background.blue()) <
          12)
        break;
      ++painted;
    }
    EXPECT_NEAR(painted, bar.height(), 2) << "hour " << h;
    checked += bar.height() > 0;
  }
  EXPECT_GE(checked, 2);
  // The highest hour stands at the full 140 pixels.
  int tallest = 0;
  for (int h = chart->range()->first; h <= chart->range()->last; ++h) tallest = std::max(tallest, chart->barRect(h).height());
  EXPECT_EQ(tallest, kBarMax);
}

TEST_F(ReportsFixture, HomePictures) {
  auto& c = as(test::kOwner);
  ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("heroTile")) != nullptr; }));
  waitUntil([&] { return find<QWidget>(QStringLiteral("drawerRow")) != nullptr; });
  shot(QStringLiteral("home_owner_ar"), 1900);
  language(c, "en");
  ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("heroTile")) != nullptr; }));
  waitUntil([&] { return find<QWidget>(QStringLiteral("drawerRow")) != nullptr; });
  shot(QStringLiteral("home_owner_en"), 1900);
}

TEST_F(ReportsFixture, TheHomeScreenSwitchesLanguageWhole) {
  auto& c = as(test::kOwner);
  ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("heroTile")) != nullptr; }));
  // The language is in force the moment its setting changes: the screens rebuild for it later,
  // in whatever order, and each must find it already switched.
  c.read(localeProvider.notifier()).setState(QStringLiteral("en"));
  EXPECT_EQ(Language::instance().code(), QLatin1String("en"));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  const L10n en(false);
  ASSERT_TRUE(waitUntil([&] {
    auto* today = find<QLabel>(QStringLiteral("todayTitle"));
    return today && today->text() == en.t(QStringLiteral("today"));
  }));
  EXPECT_EQ(find<QPushButton>(QStringLiteral("homeExpense"))->text(), en.t(QStringLiteral("exp_new")));
}

TEST_F(ReportsFixture, ASellerStartsAtTheTillOncePerSignIn) {
  reactive::Container& c = startApp();
  root->resize(1280, 760);
  signIn(c, QString::fromLatin1(test::kCashier.email), QString::fromLatin1(test::kCashier.password));
  ASSERT_TRUE(landsOn(c, QStringLiteral("/pos")));
  // Back on the home screen in the same sign-in: it stays.
  c.read(routerProvider)->go(QStringLiteral("/home"));
  ASSERT_TRUE(waitUntil([&] { return find<DashboardBody>(QStringLiteral("dashboardBody")) != nullptr; }));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(location(c), QStringLiteral("/home"));
  // No dashboard for a seller: the facts and permissions follow the banners directly.
  EXPECT_EQ(find<QWidget>(QStringLiteral("salesDashboard")), nullptr);
  EXPECT_EQ(find<QWidget>(QStringLiteral("myAccess")), nullptr);
  auto* role = find<QLabel>(QStringLiteral("roleName"));
  ASSERT_NE(role, nullptr);
  EXPECT_EQ(role->text(), t(QStringLiteral("role_cashier")));
  ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("perm_pos.sell")) != nullptr; }));
  EXPECT_NE(find<QWidget>(QStringLiteral("perm_expenses.drawer")), nullptr);
  EXPECT_EQ(find<QWidget>(QStringLiteral("perm_reports.dashboard")), nullptr);
  shot(QStringLiteral("home_cashier_ar"));
  language(c, "en");
  ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("perm_pos.sell")) != nullptr; }));
  shot(QStringLiteral("home_cashier_en"));

  // A new sign-in in the same run is a new landing.
  test::run(c.read(apiProvider).signOut());
  ASSERT_TRUE(landsOn(c, QStringLiteral("/sign-in")));
  QThread::msleep(1100);  // the auth service keeps sign-in times to the second
  signIn(c, QString::fromLatin1(test::kCashier.email), QString::fromLatin1(test::kCashier.password));
  EXPECT_TRUE(landsOn(c, QStringLiteral("/pos")));
}

TEST_F(ReportsFixture, TheDrawerCashiersExpenseButtonWorksAtOnceAndSavesOnce) {
  reactive::Container& c = startApp();
  root->resize(1280, 760);
  signIn(c, QString::fromLatin1(test::kCashier.email), QString::fromLatin1(test::kCashier.password));
  ASSERT_TRUE(landsOn(c, QStringLiteral("/pos")));
  ensureCashSummary(c);
  c.read(routerProvider)->go(QStringLiteral("/home"));
  ASSERT_TRUE(waitUntil([&] { return find<DashboardBody>(QStringLiteral("dashboardBody")) != nullptr; }));
  auto* body = find<DashboardBody>(QStringLiteral("dashboardBody"));
  ASSERT_NE(body->expenseButton(), nullptr);
  // The home screen of a branch-bound cashier watches no branch list: the first press waits for it.
  body->expenseButton()->click();
  ASSERT_TRUE(waitUntil([&] { return root->findChild<ExpenseDialog*>() != nullptr; }));
  auto* dialog = root->findChild<ExpenseDialog*>();
  ASSERT_TRUE(waitUntil([&] { return dialog->form().drawerOpen; }));
  EXPECT_FALSE(dialog->paidChoice()->isVisible());
  EXPECT_EQ(dialog->paidLine()->text(), t(QStringLiteral("exp_paid_drawer")));
  EXPECT_FALSE(dialog->drawerNotice()->isVisible());
  // Two active branches: the dialog names the cashier's.
  EXPECT_TRUE(dialog->windowTitle().contains(QStringLiteral("الفرع الرئيسي")));

  dialog->amountField()->setText(QStringLiteral("٣٥٫٥"));
  EXPECT_FALSE(dialog->saveButton()->isEnabled());
  dialog->chooseCategory(QStringLiteral("supplies"));
  ASSERT_TRUE(dialog->saveButton()->isEnabled());

  // The answer is lost after the expense was made; the same save again is the same expense.
  server->dropReplyAfterRunning("create_expense");
  const QString clientId = dialog->clientId();
  dialog->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return calls("create_expense").size() == 1 && dialog->saveButton()->isEnabled(); }));
  EXPECT_TRUE(dialog->isVisible());
  dialog->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return root->findChild<ExpenseDialog*>() == nullptr; }));
  const std::vector<Json> sent = calls("create_expense");
  ASSERT_EQ(sent.size(), 2u);
  for (const Json& body : sent) {
    EXPECT_EQ(body["p_client_id"], str(clientId));
    EXPECT_EQ(body["p_paid_from"], "drawer");
    EXPECT_EQ(body["p_amount"], 35.5);
    EXPECT_EQ(body["p_date"], nullptr);
    EXPECT_EQ(body["p_branch"], str(test::kBranch1));
  }
  int rows = 0;
  for (const Json& e : server->rows("expenses")) rows += e.value("client_id", Json()) == Json(str(clientId));
  EXPECT_EQ(rows, 1);
  auto* snack = SnackHost::of(root.get(), false);
  ASSERT_NE(snack, nullptr);
  EXPECT_TRUE(snack->text().contains(QStringLiteral("35.50"))) << snack->text().toStdString();
  EXPECT_EQ(LocalStore::getJson(QStringLiteral("expense_last_category")), Json("supplies"));
}

}  // namespace
}  // namespace dm
