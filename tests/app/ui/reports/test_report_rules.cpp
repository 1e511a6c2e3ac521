// The rules of the home screen, the reports and the expenses as tables: periods of the presets,
// today against yesterday, the hour chart's range and bars, the payment methods' shares, the
// workbook's rounding, the Z report's difference colour, the setup checklist's counts and the
// dashboard's order by rank.

#include "core/format.h"
#include "core/l10n.h"
#include "ui/expenses/expense_dialog.h"
#include "ui/expenses/expenses_section.h"
#include "ui/home/dashboard_page.h"
#include "ui/home/dashboard_tiles.h"
#include "ui/home/sales_dashboard.h"
#include "ui/home/setup_checklist.h"
#include "ui/reports/report_workbook.h"
#include "ui/reports/reports_page.h"
#include "ui/reports/z_report.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace dm {
namespace {

// An impossible date gives an invalid QDate instead of an error, so a mistyped row shows up only
// as a failed comparison.
QDate d(int y, int m, int day) { return QDate(y, m, day); }

// Each row passes its own "today", so the results do not depend on the clock. Both ends of a range
// are inclusive, and the rows sit on month, year and leap-day edges: the day before 1 March is 28
// February in 2025 but 29 February in 2024.
TEST(ReportRules, PresetsAreCalendarPeriods) {
  // Lies in a different year from the "today" passed with it, so getting it back unchanged shows
  // that the current date plays no part once a range was chosen.
  const DayRange custom{d(2024, 2, 10), d(2024, 3, 1)};
  struct Case {
    // A name that is not a known preset falls back to the current month up to today, as the last
    // row has it: 9 July gives 1 to 9 July.
    const char* preset;
    QDate today;
    QDate from, to;
  } cases[] = {
      {"today", d(2025, 5, 14), d(2025, 5, 14), d(2025, 5, 14)},
      {"yesterday", d(2025, 3, 1), d(2025, 2, 28), d(2025, 2, 28)},
      {"yesterday", d(2024, 3, 1), d(2024, 2, 29), d(2024, 2, 29)},
      {"month", d(2025, 5, 14), d(2025, 5, 1), d(2025, 5, 14)},
      {"month", d(2025, 5, 1), d(2025, 5, 1), d(2025, 5, 1)},
      {"last_month", d(2025, 1, 20), d(2024, 12, 1), d(2024, 12, 31)},
      {"last_month", d(2024, 3, 31), d(2024, 2, 1), d(2024, 2, 29)},
      {"last_month", d(2025, 3, 5), d(2025, 2, 1), d(2025, 2, 28)},
      {"last_month", d(2025, 5, 1), d(2025, 4, 1), d(2025, 4, 30)},
      {"quarter", d(2025, 5, 14), d(2025, 4, 1), d(2025, 5, 14)},
      {"quarter", d(2025, 12, 31), d(2025, 10, 1), d(2025, 12, 31)},
      {"quarter", d(2025, 1, 1), d(2025, 1, 1), d(2025, 1, 1)},
      {"anything", d(2025, 7, 9), d(2025, 7, 1), d(2025, 7, 9)},
  };
  for (const Case& c : cases) {
    const DayRange r = presetRange(QString::fromLatin1(c.preset), c.today, std::nullopt);
    // The same preset stands in several rows, so the message needs the date as well to tell which
    // one failed.
    EXPECT_EQ(r.from, c.from) << c.preset << " " << c.today.toString().toStdString();
    EXPECT_EQ(r.to, c.to) << c.preset << " " << c.today.toString().toStdString();
  }
  EXPECT_EQ(presetRange(QStringLiteral("custom"), d(2025, 5, 14), custom), custom);
  // With no range chosen yet, "custom" means today alone.
  EXPECT_EQ(presetRange(QStringLiteral("custom"), d(2025, 5, 14), std::nullopt), (DayRange{d(2025, 5, 14), d(2025, 5, 14)}));
  EXPECT_EQ(workbookName({d(2025, 2, 1), d(2025, 2, 28)}), QStringLiteral("dunmora-report-2025-02-01-2025-02-28.xlsx"));
}

// The change is (today − yesterday) / yesterday with a sign and one decimal: 150 against 200 is
// −50 / 200, "-25.0". The divisor keeps its sign, so going from −20 to −10 is 10 / −20 and reads
// "-50.0" although the figure rose.
TEST(ReportRules, TodayAgainstYesterday) {
  struct Case {
    double today, yesterday;
    // Empty where yesterday was 0, since there is nothing to divide by; this holds even when today
    // is 0 too.
    std::optional<QString> shown;
  } cases[] = {
      {150, 200, QStringLiteral("-25.0")},  {112.345, 100, QStringLiteral("+12.3")}, {96, 100, QStringLiteral("-4.0")},
      {100, 100, QStringLiteral("+0.0")},   {0, 100, QStringLiteral("-100.0")},      {50, 0, std::nullopt},
      {0, 0, std::nullopt},                 {-10, -20, QStringLiteral("-50.0")},
  };
  for (const Case& c : cases) EXPECT_EQ(vsYesterday(c.today, c.yesterday), c.shown) << c.today << " vs " << c.yesterday;
  EXPECT_EQ(averageTicket(300, 4), 75);
  // No invoices gives 0 instead of a division by zero.
  EXPECT_EQ(averageTicket(300, 0), 0);
}

// The range starts from a fixed window of 8 to 22 and only ever widens. The steps below change the
// same list in turn, so each expectation includes the hours set before it.
TEST(ReportRules, HourRangeAndBars) {
  std::vector<double> hours(24, 0.0);
  // All zeros and an empty list both mean there is no range, which is different from the default
  // window.
  EXPECT_EQ(hourRange(hours), std::nullopt);
  EXPECT_EQ(hourRange({}), std::nullopt);
  hours[12] = 100;
  // Hour 12 is inside the window, so it stays 8 to 22; hour 3 then pulls the start down, and hour
  // 23 pushes the end up.
  EXPECT_EQ(hourRange(hours), (HourRange{8, 22}));
  hours[3] = 5;
  EXPECT_EQ(hourRange(hours), (HourRange{3, 22}));
  hours[23] = 1;
  EXPECT_EQ(hourRange(hours), (HourRange{3, 23}));
  // A short list: hours past its end read 0.
  const std::vector<double> morning{0, 0, 0, 0, 0, 0, 0, 0, 0, 40};
  // The list ends at hour 9, yet the range still runs to 22, so readers of the range must go
  // through hourValue and not index the list.
  EXPECT_EQ(hourRange(morning), (HourRange{8, 22}));
  EXPECT_EQ(hourValue(morning, 15), 0);
  EXPECT_EQ(hourValue(morning, 9), 40);

  // The height is value / highest × 140, rounded: 999 of 1000 is 139.86 and becomes 140. A
  // positive value gets at least 3 pixels, so 1 of 1000 (0.14) still shows. A value or a highest
  // that is zero or negative gives no bar.
  struct Bar {
    double value, highest;
    int height;
  } bars[] = {{1000, 1000, 140}, {500, 1000, 70}, {1, 1000, 3}, {0.01, 1000, 3}, {0, 1000, 0},
              {-50, 1000, 0},    {10, 0, 0},      {10, -5, 0},  {999, 1000, 140}};
  for (const Bar& b : bars) EXPECT_EQ(barHeight(b.value, b.highest), b.height) << b.value << "/" << b.highest;
  EXPECT_EQ(hourScale({5, -3, 9, 2}), 9);
  // With only negative hours the scale is itself negative, which barHeight turns into bars of
  // height 0.
  EXPECT_EQ(hourScale({-5, -3}), -3);
  // The second argument picks the 24-hour form and the third Arabic. In the 12-hour form both hour
  // 0 and hour 12 read as 12, told apart by the suffix alone.
  EXPECT_EQ(hourLabel(8, true, true), QStringLiteral("08"));
  EXPECT_EQ(hourLabel(14, true, false), QStringLiteral("14"));
  EXPECT_EQ(hourLabel(0, false, false), QStringLiteral("12 AM"));
  EXPECT_EQ(hourLabel(12, false, true), QStringLiteral("12 م"));
  EXPECT_EQ(hourLabel(22, false, true), QStringLiteral("10 م"));
}

TEST(ReportRules, MethodShares) {
  // The input is out of order on purpose. Zero and negative amounts are dropped before the total
  // is taken, so the shares are parts of 1200.01 and the −20 does not reduce it.
  const auto shares = methodShares({{QStringLiteral("mada"), 300},
                                    {QStringLiteral("cash"), 600},
                                    {QStringLiteral("credit"), 0},
                                    {QStringLiteral("stcpay"), -20},
                                    {QStringLiteral("applepay"), 0.01},
                                    {QStringLiteral("tabby"), 300}});
  // Sorted by amount, highest first, with the tied mada and tabby in the order they came. The last
  // two numbers are parts per thousand and whole percent: 600 of 1200.01 is 500 and 50. For 0.01
  // the thousandths would round to 0 but are raised to 1, while the percent stays 0.
  const std::vector<MethodShare> expected{{QStringLiteral("cash"), 600, 500, 50},
                                          {QStringLiteral("mada"), 300, 250, 25},
                                          {QStringLiteral("tabby"), 300, 250, 25},
                                          {QStringLiteral("applepay"), 0.01, 1, 0}};
  EXPECT_EQ(shares, expected);
  EXPECT_EQ(methodShares({{QStringLiteral("cash"), 42}}), (std::vector<MethodShare>{{QStringLiteral("cash"), 42, 1000, 100}}));
  // Nothing positive leaves an empty list, so no share is ever divided by a zero total.
  EXPECT_TRUE(methodShares({{QStringLiteral("cash"), 0}}).empty());
  EXPECT_EQ(methodColor(QStringLiteral("cash")), QColor(0x15, 0x80, 0x3D));
  // A method without a colour of its own gets this grey.
  EXPECT_EQ(methodColor(QStringLiteral("unknown")), QColor(0x8E, 0x9A, 0x93));
}

// The product with 100 decides the rounding, not the decimal as written: 2.675 × 100 comes out as
// exactly 267.5 in double arithmetic and goes up to 2.68, while 1.005 falls just short of its
// half.
TEST(ReportRules, WorkbookCellsRoundHalvesAwayFromZero) {
  struct Case {
    double value, amount;
  } cases[] = {{0.125, 0.13}, {-0.125, -0.13}, {2.675, 2.68}, {1.005, 1.0}, {0.285, 0.28},
               {115, 115},     {-115, -115},    {0.004, 0}};
  // The sheet rounds the double as it is (unlike the screens' round2, which rounds the decimal):
  // 1.005 × 100 is 100.49999999999999 and 0.285 × 100 is 28.499999999999996 in double arithmetic.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(workbookAmount(c.value), c.amount) << c.value;
  // Counts are cut towards zero, not rounded, so 3.9 is 3 and −3.9 is −3.
  EXPECT_EQ(workbookCount(3.9), 3);
  EXPECT_EQ(workbookCount(-3.9), -3);
}

TEST(ReportRules, ZDifferenceColours) {
  // QRgb holds alpha in its top byte; the leading FF is needed for these to equal an opaque
  // colour.
  const QRgb red = 0xFFC0392B, green = 0xFF15803D;
  struct Case {
    // Less than half a hallala either way counts as balanced; from 0.005 on it is red, whether the
    // drawer is over or short.
    double difference;
    QRgb color;
  } cases[] = {{-0.004, green}, {0.004, green}, {0, green}, {0.005, red}, {-0.005, red}, {-12.5, red}};
  for (const Case& c : cases) EXPECT_EQ(zDifferenceColor(c.difference), c.color) << c.difference;
  EXPECT_EQ(zMethodLabel(QStringLiteral("mada")), QStringLiteral("شبكة مدى · Mada"));
  // A method without a label is shown by its code.
  EXPECT_EQ(zMethodLabel(QStringLiteral("gift")), QStringLiteral("gift"));
}

// Being the owner does not by itself bring the staff and e-invoicing steps; they hang on the
// permissions inserted here, which the checklist test later clears.
StoreContext owner(bool vat) {
  StoreContext s;
  s.tenantId = QStringLiteral("t1");
  s.isOwner = true;
  s.vatRegistered = vat;
  for (const char* k : {"staff.manage", "zatca.manage", "reports.dashboard"}) s.permissions.insert(QString::fromLatin1(k), std::nullopt);
  return s;
}

// Keeps the order of the steps, so comparing the result checks their sequence as well as their
// presence.
QStringList keys(const std::vector<SetupStep>& steps, bool required) {
  QStringList out;
  for (const SetupStep& s : steps)
    if (s.required == required) out << s.key;
  return out;
}

// One checklist is changed step by step through the whole test, so each block relies on the values
// the earlier ones left; moving a block changes what it should expect.
TEST(ReportRules, SetupChecklistSteps) {
  SetupChecklist c;
  c.firstSale = false;
  c.zatcaNeeded = true;
  // VAT-registered with the first sale known: 4 required; without it: 3; not registered: 2.
  const auto all = setupSteps(owner(true), c, false);
  EXPECT_EQ(keys(all, true), (QStringList{"setup_vat", "setup_address", "setup_products", "setup_first_sale"}));
  EXPECT_EQ(keys(all, false), (QStringList{"setup_store", "setup_branch", "setup_printer", "setup_staff", "setup_zatca"}));
  // Unset means not known, and the first-sale step is then left out instead of being shown as
  // undone.
  c.firstSale.reset();
  EXPECT_EQ(keys(setupSteps(owner(true), c, false), true).size(), 3);
  c.firstSale = false;
  const auto plain = setupSteps(owner(false), c, false);
  EXPECT_EQ(keys(plain, true), (QStringList{"setup_products", "setup_first_sale"}));
  // Not registered: the address is a later step, after the store details.
  EXPECT_EQ(keys(plain, false).mid(0, 3), (QStringList{"setup_store", "setup_address", "setup_branch"}));

  // The products line and where it leads.
  c.starterLeft = 4;
  auto steps = setupSteps(owner(true), c, false);
  // For a registered store the products step stays third, after VAT and address, while its key and
  // route change with the state of the products.
  EXPECT_EQ(steps[2].key, QStringLiteral("setup_starter"));
  EXPECT_TRUE(steps[2].route.isEmpty());  // the starter pricing opens first
  c.starterLeft = 0;
  c.productsNoStock = true;
  steps = setupSteps(owner(true), c, false);
  EXPECT_EQ(steps[2].key, QStringLiteral("setup_products_stock"));
  EXPECT_EQ(steps[2].route, QStringLiteral("/products"));
  c.productsNoStock = false;
  steps = setupSteps(owner(true), c, false);
  // With neither starter products left nor products lacking stock, the step leads to adding a new
  // product.
  EXPECT_EQ(steps[2].route, QStringLiteral("/products?new=1"));
  EXPECT_EQ(steps[0].route, QStringLiteral("/settings?focus=vat_number&from=setup"));

  // The filled button sits on the first required step not done; none once they are all done.
  c.vat = true;
  steps = setupSteps(owner(true), c, true);
  // The result is an index into the full list: VAT is done, so it points at the address step.
  EXPECT_EQ(nextStep(steps), 1u);
  c.address = c.products = true;
  c.firstSale = true;
  steps = setupSteps(owner(true), c, true);
  EXPECT_EQ(nextStep(steps), std::nullopt);
  // The printer is done by the device's settings alone; staff and e-invoicing need their rights.
  const auto printer = std::find_if(steps.begin(), steps.end(), [](const SetupStep& s) { return s.key == "setup_printer"; });
  EXPECT_TRUE(printer->done);
  StoreContext plainOwner = owner(true);
  plainOwner.permissions.clear();
  // The e-invoicing step is gone although zatcaNeeded is still set: the need and the right must
  // both be there.
  EXPECT_EQ(keys(setupSteps(plainOwner, c, false), false), (QStringList{"setup_store", "setup_branch", "setup_printer"}));
  c.taxReviewNeeded = true;
  EXPECT_TRUE(keys(setupSteps(owner(true), c, false), false).contains(QStringLiteral("setup_tax_review")));
  EXPECT_FALSE(keys(setupSteps(owner(false), c, false), false).contains(QStringLiteral("setup_tax_review")));
}

// The limits are inclusive: 1100 still has four columns and 1099 has two, 640 has two and 639 one.
// The lower grid is worked out from the column count and not from the width, with four columns
// becoming three.
TEST(ReportRules, DashboardLayoutByWidthAndRank) {
  struct Width {
    int width, columns, lower;
  } widths[] = {{1280, 4, 3}, {1100, 4, 3}, {1099, 2, 2}, {640, 2, 2}, {639, 1, 1}, {360, 1, 1}};
  for (const Width& w : widths) {
    EXPECT_EQ(dashboardColumns(w.width), w.columns) << w.width;
    EXPECT_EQ(lowerGridColumns(dashboardColumns(w.width)), w.lower) << w.width;
  }
  const QStringList tiles{"invoices", "avg_ticket", "vat"};
  EXPECT_EQ(rankOrder(tiles, {}), tiles);
  // Ranked names that are not among the tiles are skipped, and tiles without a rank follow in
  // their default order.
  EXPECT_EQ(rankOrder(tiles, {"vat", "by_method", "top_products"}), (QStringList{"vat", "invoices", "avg_ticket"}));
  EXPECT_EQ(rankOrder(tiles, {"sales", "cash"}), tiles);
  EXPECT_EQ(rankOrder({"top_products", "by_branch", "drawers"}, {"drawers", "top_products"}),
            (QStringList{"drawers", "top_products", "by_branch"}));
  EXPECT_EQ(sectionRank(QStringLiteral("by_method"), {"vat", "by_method"}), 1);
  // A section missing from the ranking gets 100, which places it behind the ranked ones; a listed
  // one gets its index from 0.
  EXPECT_EQ(sectionRank(QStringLiteral("by_hour"), {"vat", "by_method"}), 100);
  EXPECT_EQ(segmentLabel(QStringLiteral("Main · North")), QStringLiteral("Main"));
  // The separator is the dot with a space on each side, so a dot inside a name does not cut it.
  // With several separators the first one counts.
  EXPECT_EQ(segmentLabel(QStringLiteral("Main·North")), QStringLiteral("Main·North"));
  EXPECT_EQ(segmentLabel(QStringLiteral("الرئيسي · الشمال · ب")), QStringLiteral("الرئيسي"));
}

TEST(ReportRules, ReportTilesFollowTheirFigures) {
  // "sales" is text here while the other figures are numbers, to cover both forms of amount.
  const Json report = Json::parse(R"({"net": 1000, "sales": "1150", "returns": 150, "taxable_net": 869.57,
      "vat_net": 130.43, "vat_sales": 150, "vat_returns": 19.57, "discounts": 12, "invoices": 20, "credit_notes": 2,
      "profit": {"net_ex_vat": 869.57, "cost": 600, "lines_without_cost": 0}})");
  const auto keysOf = [](const std::vector<ReportTile>& tiles) {
    QStringList out;
    for (const ReportTile& t : tiles) out << t.key;
    return out;
  };
  const QStringList base{"rp_net", "rp_sales", "rp_returns", "rp_taxable", "rp_vat", "rp_discounts"};
  // Nothing loaded beside the report: gross profit only.
  EXPECT_EQ(keysOf(reportTiles(report, std::nullopt, std::nullopt)), base + QStringList{"rp_profit"});
  // Purchases without invoices and expenses without any: no purchase or expense tile, but net profit.
  const auto none = reportTiles(report, Json{{"count", 0}}, Json{{"count", 0}, {"total", 0}, {"net", 0}});
  // Loaded with a count of 0 differs from not loaded: the net profit can be worked out, whereas
  // std::nullopt leaves it out.
  EXPECT_EQ(keysOf(none), base + QStringList({"rp_profit", "rp_net_profit"}));
  const auto full = reportTiles(report, Json{{"count", 3}, {"total", 230}, {"vat", 30}},
                                Json{{"count", 2}, {"total", 1150}, {"net", 1000}});
  EXPECT_EQ(keysOf(full), base + QStringList({"rp_purchases", "rp_input_vat", "rp_vat_due", "rp_profit",
                                              "rp_expenses", "rp_net_profit"}));
  EXPECT_DOUBLE_EQ(full[1].amount, 1150);  // numeric text reads as its number
  // VAT due is the net VAT less the VAT on purchases: 130.43 − 30.
  EXPECT_DOUBLE_EQ(full[8].amount, 100.43);
  EXPECT_NEAR(full[9].amount, 269.57, 1e-9);
  // Gross profit 869.57 − 600 = 269.57, less the expenses' net of 1000. Their total of 1150 would
  // wrongly count the VAT as a cost.
  EXPECT_NEAR(full[11].amount, -730.43, 1e-9);
  EXPECT_EQ(full[11].tone, ReportTile::Tone::Red);
  EXPECT_EQ(full[0].note, t(QStringLiteral("rp_counts"), {{QStringLiteral("i"), "20"}, {QStringLiteral("c"), "2"}, {QStringLiteral("d"), "0"}}));
  // Without "profit" there is no profit tile at all.
  Json bare = report;
  // Net profit is built on the gross profit, so it disappears too, even with expenses loaded.
  bare.erase("profit");
  EXPECT_EQ(keysOf(reportTiles(bare, std::nullopt, Json{{"count", 1}, {"total", 5}, {"net", 5}})),
            base + QStringList{"rp_expenses"});
}

TEST(ReportRules, ExpenseFormAndList) {
  EXPECT_EQ(categoryOrder(QStringLiteral("rent")), expenseCategories());
  // The given category moves to the front; the size of 9 below shows that it is moved and not
  // repeated. An unknown one is not added.
  EXPECT_EQ(categoryOrder(QStringLiteral("transport")).front(), QStringLiteral("transport"));
  EXPECT_EQ(categoryOrder(QStringLiteral("transport")).size(), 9);
  EXPECT_EQ(categoryOrder(QStringLiteral("lunch")), expenseCategories());
  // A valid number has exactly 15 digits and both starts and ends with 3. Each failing row breaks
  // just one of these rules.
  struct Vat {
    const char* number;
    bool ok;
  } vats[] = {{"310123456700003", true}, {"31012345670003", false}, {"3101234567000033", false},
              {"31012345670000a", false}, {"210123456700003", false}, {"310123456700002", false}};
  for (const Vat& v : vats) EXPECT_EQ(supplierVatValid(QString::fromLatin1(v.number)), v.ok) << v.number;

  ExpenseForm f{50.0, QStringLiteral("rent"), false, false, false, std::nullopt};
  EXPECT_FALSE(canSave(f));  // only the drawer, and it is closed
  // The closed drawer already shows "bank", but this user may not pay from it, so what is shown
  // does not mean the form can be saved.
  EXPECT_EQ(shownPaidFrom(f), QStringLiteral("bank"));
  f.drawerOpen = true;
  EXPECT_TRUE(canSave(f));
  EXPECT_EQ(sentPaidFrom(f), QStringLiteral("drawer"));
  f.manager = true;
  f.drawerOpen = false;
  EXPECT_TRUE(canSave(f));
  // A manager's default follows the drawer: closed means bank. A source picked by hand overrides
  // that default.
  EXPECT_EQ(sentPaidFrom(f), QStringLiteral("bank"));
  f.pickedPaidFrom = QStringLiteral("drawer");
  EXPECT_EQ(sentPaidFrom(f), QStringLiteral("drawer"));
  for (const std::optional<double> amount : {std::optional<double>(0), std::optional<double>(-1), std::optional<double>()}) {
    f.amount = amount;
    EXPECT_FALSE(canSave(f));
  }
  // The amount is made valid again first; otherwise the missing category would not be what blocks
  // the save. The category is restored below for the same reason.
  f.amount = 5;
  f.category.reset();
  EXPECT_FALSE(canSave(f));
  f.category = QStringLiteral("rent");
  // A save under way blocks another one, even with every field valid.
  f.saving = true;
  EXPECT_FALSE(canSave(f));

  std::vector<Json> rows;
  for (int i = 0; i < 60; ++i) rows.push_back(Json{{"id", std::to_string(i)}, {"branch_id", i % 3 == 0 ? "b2" : "b1"}});
  EXPECT_EQ(shownExpenses(rows, std::nullopt).size(), 50u);
  // The branch filter comes before the limit of 50: all 20 rows of b2 are found, while the first
  // 50 rows hold only 17 of them.
  EXPECT_EQ(shownExpenses(rows, QStringLiteral("b2")).size(), 20u);
  StoreContext s;
  PeriodKey key{std::nullopt, d(2025, 1, 1), QStringLiteral("t"), d(2025, 1, 31)};
  // The branch is taken from the period's filter first, then the user's own, then the only one
  // there is. With none of these it stays empty.
  EXPECT_EQ(newExpenseBranch(key, s, std::nullopt), std::nullopt);
  EXPECT_EQ(newExpenseBranch(key, s, QStringLiteral("only")), QStringLiteral("only"));
  s.branchId = QStringLiteral("own");
  EXPECT_EQ(newExpenseBranch(key, s, QStringLiteral("only")), QStringLiteral("own"));
  key.branchId = QStringLiteral("chosen");
  EXPECT_EQ(newExpenseBranch(key, s, QStringLiteral("only")), QStringLiteral("chosen"));
}

// The landing key joins user and sign-in time, so a later sign-in of the same user gives a new
// key. A missing part is written as "null".
TEST(ReportRules, LandingAndTheExpenseBranch) {
  backend::User u;
  u.id = QStringLiteral("u1");
  EXPECT_EQ(landingKey(u), QStringLiteral("u1|null"));
  u.lastSignInAt = QStringLiteral("2026-01-01T08:00:00Z");
  EXPECT_EQ(landingKey(u), QStringLiteral("u1|2026-01-01T08:00:00Z"));
  EXPECT_EQ(landingKey(std::nullopt), QStringLiteral("null|null"));
  StoreContext s;
  s.permissions.insert(QStringLiteral("pos.sell"), std::nullopt);
  EXPECT_TRUE(sendsToTill(s));
  s.permissions.insert(QStringLiteral("reports.dashboard"), std::nullopt);
  // The dashboard permission outweighs the right to sell: such a user stays on the home screen.
  EXPECT_FALSE(sendsToTill(s));

  const auto branch = [](const char* id, bool active) {
    BranchInfo b;
    b.id = QString::fromLatin1(id);
    b.name = b.id;
    b.isActive = active;
    return b;
  };
  // The inactive branch comes first, so simply taking the head of the list would fail.
  const std::vector<BranchInfo> list{branch("old", false), branch("b1", true), branch("b2", true)};
  EXPECT_EQ(expenseBranch(list, QStringLiteral("b2"))->id, QStringLiteral("b2"));
  EXPECT_EQ(expenseBranch(list, std::nullopt)->id, QStringLiteral("b1"));
  // An inactive choice is treated like no choice and gives the first active branch; with no active
  // branch there is no result.
  EXPECT_EQ(expenseBranch(list, QStringLiteral("old"))->id, QStringLiteral("b1"));
  EXPECT_EQ(expenseBranch({branch("old", false)}, std::nullopt), std::nullopt);
}

TEST(ReportRules, WorkbookTimes) {
  EXPECT_EQ(workbookTime(Json()), QString());
  EXPECT_EQ(workbookTime(Json("soon")), QString());
  const QDateTime utc(QDate(2025, 3, 5), QTime(9, 30), QTimeZone::utc());
  // The Z marks UTC, and the sheet shows local time. The expected text is converted in the same
  // way, so the test holds in any time zone.
  EXPECT_EQ(workbookTime(Json("2025-03-05T09:30:00Z")), fmtDate(utc.toLocalTime()) + u' ' + fmtTime(utc.toLocalTime(), true));
  const QDateTime local(QDate(2025, 3, 5), QTime(9, 30));
  // A time without an offset is read as local already and is not shifted.
  EXPECT_EQ(workbookTime(Json("2025-03-05T09:30:00")), fmtDate(local) + u' ' + fmtTime(local, true));
}

}  // namespace
}  // namespace dm
