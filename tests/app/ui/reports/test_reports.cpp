// The reports screen against the development backend: last month's tiles as the backend
// computes them, the export checked by openpyxl, an export refused when a figure it needs failed,
// the 400-day bound, and the screen's pictures.

#include "reports_fixture.h"

#include "core/format.h"
#include "ui/expenses/expense_dialog.h"
#include "ui/reports/reports_page.h"
#include "ui/widgets/common.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/snack.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace dm {
namespace {

using test::ReportsFixture;
using test::waitUntil;

// A Python that has openpyxl: Debian's (what scripts/setup installs it for), else the one on the path.
QString python() { return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"); }

// Runs the script below on one workbook and parses the single JSON object it prints. Each sheet
// comes back as rows of cells, and each cell as a pair of value and openpyxl type, so
// book["cells"][title][1][1][0] is the value of B2 and [1][1][1] its type. A failed run is
// recorded as a test failure and gives a null Json, which callers have to tell from a book before
// indexing it.
Json inspect(const QString& path) {
  static const char* kScript = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
def cells(ws):
    return [[[c.value, c.data_type] for c in row] for row in ws.iter_rows()]
summary = wb.worksheets[0]
print(json.dumps({
    "sheets": wb.sheetnames,
    "active": wb.active.title,
    "rtl": [bool(ws.sheet_view.rightToLeft) for ws in wb.worksheets],
    "widths": [[ws.column_dimensions["A"].width, ws.column_dimensions["B"].width] for ws in wb.worksheets],
    "head": {"fill": summary["A5"].fill.fgColor.rgb, "bold": bool(summary["A5"].font.b),
             "plain_bold": bool(summary["A6"].font.b)},
    "cells": {ws.title: cells(ws) for ws in wb.worksheets},
}, ensure_ascii=False))
)PY";
  QProcess p;
  p.start(python(), {QStringLiteral("-c"), QString::fromUtf8(kScript), path});
  // The wait is also false when Python cannot be started, so the exit code is read just for a
  // process that ended in time. ADD_FAILURE is used because the ASSERT macros cannot return from a
  // function with a result.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    ADD_FAILURE() << "openpyxl: " << p.readAllStandardError().toStdString();
    return Json();
  }
  return Json::parse(p.readAllStandardOutput().toStdString());
}

// The value next to a label in the summary sheet (none when the label is not there).
std::optional<Json> summaryValue(const Json& book, const char* label) {
  // Column 0 holds the label and column 1 its figure. The pair of value and type is returned
  // whole, so a test can check that a figure was written as a number. The first row with the label
  // wins.
  for (const Json& row : book["cells"]["الملخص"])
    if (row.size() > 1 && row[0][0] == label) return row[1];
  return std::nullopt;
}

// Adds to the reports fixture a file selector that answers without a dialog and a temporary
// directory for the exported workbook. The helpers take the page through the same steps in each
// test: open it, wait until it has loaded, read a tile.
struct ReportsScreen : ReportsFixture {
  FakeFileSelector files;
  QTemporaryDir out;
  void TearDown() override {
    // The selector is a global pointer to a member of this fixture. It is cleared here, while the
    // member still exists, so nothing is left pointing at it when the next test starts.
    setFileSelector(nullptr);
    ReportsFixture::TearDown();
  }
  // Goes to the route and waits for the page widget, not for its figures; loaded() is for those.
  // If the page does not come, a failure is recorded and null returned.
  ReportsPage* open(reactive::Container& c) {
    c.read(routerProvider)->go(QStringLiteral("/reports"));
    EXPECT_TRUE(waitUntil([&] { return find<ReportsPage>(QStringLiteral("ReportsPage")) != nullptr; }));
    return find<ReportsPage>(QStringLiteral("ReportsPage"));
  }
  // The net profit tile is part of the condition because it depends on the expense figures, which
  // arrive by a call of their own. A report whose expenses failed reaches Data without that tile,
  // so a test of that case needs its own condition.
  bool loaded(ReportsPage* page) {
    return page->reportBody() && page->reportBody()->state() == AsyncBodyBase::State::Data &&
           find<QWidget>(QStringLiteral("tile_rp_net_profit")) != nullptr;
  }
  // Reads a figure back from the text the user sees, so the formatting is tested along with the
  // number. A missing tile records a failure and counts as 0, which lets the remaining tiles still
  // be compared.
  double tile(const char* key) {
    auto* box = find<QWidget>(QStringLiteral("tile_") + QString::fromLatin1(key));
    if (!box) {
      ADD_FAILURE() << "no tile " << key;
      return 0;
    }
    QString text = box->findChild<Money*>(QStringLiteral("tileAmount"))->amountText();
    return text.remove(u',').replace(QChar(0x2212), u'-').toDouble();
  }
};

// The period is fixed once, in key, after the preset has taken effect. Tiles, requests, file name
// and sheets are then all compared for that one period, and the language is changed last because
// the Arabic texts are checked before it.
TEST_F(ReportsScreen, LastMonthMatchesTheBackendAndExportsItsWorkbook) {
  auto& c = as(test::kOwner);
  ReportsPage* page = open(c);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->preset(), QStringLiteral("month"));
  ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
  find<QPushButton>(QStringLiteral("preset_last_month"))->click();
  // Adding 1 minus the day of the month gives the first of this month: on the 17th that is 16 days
  // back. The comparison is needed because loaded() alone could still be true of the current
  // month's tiles, shown before the press.
  ASSERT_TRUE(waitUntil([&] { return loaded(page) && page->key()->from < QDate::currentDate().addDays(1 - QDate::currentDate().day()); }));
  const PeriodKey key = *page->key();
  // addMonths shortens the day where the target month lacks it: from 31 March it gives 28 February
  // in a common year, and 27 days back from there is 1 February.
  EXPECT_EQ(key.from, QDate::currentDate().addMonths(-1).addDays(1 - QDate::currentDate().addMonths(-1).day()));
  // The last day belongs to the period, hence the 1 taken off: 1 February plus 27 days is the
  // 28th.
  EXPECT_EQ(key.to, key.from.addDays(key.from.daysInMonth() - 1));
  // The last call is the one to look at, since opening the page has already asked for the current
  // month. A null branch asks for all branches together.
  EXPECT_EQ(calls("period_report").back(), (Json{{"p_tenant", str(test::kDemoTenant)}, {"p_branch", nullptr},
                                                  {"p_from", str(day(key.from))}, {"p_to", str(day(key.to))}}));

  // The tiles are the backend's figures.
  const Json params = procParams({{"tenant", str(key.tenantId)}, {"branch", Json()}, {"from", str(day(key.from))}, {"to", str(day(key.to))}});
  // The expected figures are asked for directly with the page's own period, so the test holds no
  // amounts of its own and does not depend on what the seed puts into last month.
  const Json report = rpcAs(c, "period_report", params);
  const Json expenses = rpcAs(c, "period_expenses", params);
  EXPECT_DOUBLE_EQ(tile("rp_net"), report["net"].get<double>());
  EXPECT_DOUBLE_EQ(tile("rp_returns"), report["returns"].get<double>());
  EXPECT_DOUBLE_EQ(tile("rp_vat"), report["vat_net"].get<double>());
  EXPECT_DOUBLE_EQ(tile("rp_discounts"), report["discounts"].get<double>());
  EXPECT_DOUBLE_EQ(tile("rp_expenses"), expenses["total"].get<double>());
  // Two different expense figures are in play: the expenses tile shows the total with VAT, while
  // net profit subtracts the net. With sales of 1000 before VAT, a cost of 600 and expenses of 115
  // of which 15 is VAT, gross is 400 and net profit 300, not 285.
  const double gross = report["profit"]["net_ex_vat"].get<double>() - report["profit"]["cost"].get<double>();
  // The expected value is a difference of doubles and the tile is text with two decimals, so they
  // may differ by up to half of the last digit.
  EXPECT_NEAR(tile("rp_profit"), gross, 0.005);
  EXPECT_NEAR(tile("rp_net_profit"), gross - expenses["net"].get<double>(), 0.005);
  EXPECT_NE(find<QWidget>(QStringLiteral("noCost")), nullptr);
  EXPECT_NE(find<QWidget>(QStringLiteral("byBranch")), nullptr);
  shot(QStringLiteral("reports_ar"), 2400);

  // The export: the same key's documents and figures, saved where the user chose.
  setFileSelector(&files);
  // The directory is new for this test, so a file at this path can come from this export alone.
  const QString path = out.filePath(QStringLiteral("report.xlsx"));
  files.setAnswer(path);
  page->exportButton()->click();
  // The file can exist before it is completely written, so the wait also asks that the export has
  // ended. The streamed text is evaluated on failure and tells a refused export, which leaves a
  // message, from one still running.
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(path) && !page->exporting(); }, std::chrono::seconds(20)))
      << (SnackHost::of(root.get(), false) ? SnackHost::of(root.get(), false)->text().toStdString() : "no message")
      << " exporting " << page->exporting() << " calls " << files.calls().size();
  ASSERT_EQ(files.calls().size(), 1u);
  EXPECT_EQ(files.calls()[0].suggestedName, workbookName({key.from, key.to}));
  // The last report call was checked above, so equal parameters show that the exported documents
  // are of the same tenant, branch and period as the tiles.
  EXPECT_EQ(calls("period_invoices").back(), calls("period_report").back());
  EXPECT_EQ(SnackHost::of(root.get(), false)->text(), t(QStringLiteral("file_saved")));

  const Json book = inspect(path);
  // inspect() gives null when it fails, and the lookups by name below need an object.
  ASSERT_TRUE(book.is_object());
  EXPECT_EQ(book["sheets"], (Json{"الملخص", "الفواتير", "حسب اليوم", "الأصناف"}));
  EXPECT_EQ(book["active"], "الملخص");
  EXPECT_EQ(book["rtl"], (Json{true, true, true, true}));
  for (const Json& w : book["widths"]) {
    EXPECT_NEAR(w[0].get<double>(), 30, 1);
    EXPECT_NEAR(w[1].get<double>(), 18, 1);
  }
  // openpyxl gives colours as ARGB, so the leading FF is full opacity. A5 is a heading row and A6
  // the row under it, which must stay plain: a style spread over the whole sheet would fail here.
  EXPECT_EQ(book["head"]["fill"], "FFE8EFFF");
  EXPECT_EQ(book["head"]["bold"], true);
  EXPECT_EQ(book["head"]["plain_bold"], false);
  // Indexes count from 0, so this is the value of B2; B3 below names the branches, here all of
  // them.
  EXPECT_EQ(book["cells"]["الملخص"][1][1][0], str(day(key.from)) + " → " + str(day(key.to)));
  EXPECT_EQ(book["cells"]["الملخص"][2][1][0], "كل الفروع");
  // The type is compared as well as the value: "n" means a numeric cell, which a spreadsheet can
  // add up, where the same digits stored as text would not be.
  EXPECT_EQ(*summaryValue(book, "صافي المبيعات شامل الضريبة"), (Json{report["net"], "n"}));
  EXPECT_EQ(*summaryValue(book, "عدد الفواتير"), (Json{report["invoices"], "n"}));
  EXPECT_EQ((*summaryValue(book, "المصروفات (شاملة الضريبة)"))[0], expenses["total"]);

  // The documents: one row each, a credit note's money negative, a debit note's as it is.
  const Json docs = rpcAs(c, "period_invoices", params);
  // Row 0 is the heading, so document i stands in row i + 1, in the order the backend returned.
  const Json& rows = book["cells"]["الفواتير"];
  ASSERT_EQ(rows.size(), docs.size() + 1);
  // These record that last month really holds a credit note, a debit note and a tax document.
  // Without them the checks inside the loop could pass by not being reached.
  bool credit = false, debit = false, business = false;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const Json& row = rows[i + 1];
    EXPECT_EQ(row[0][0], docs[i]["invoice_no"]);
    EXPECT_EQ(row[9][1], "n");
    const double total = docs[i]["total"].get<double>();
    // The backend's amount is turned round for a credit note, in the subtotal (column 7) as in the
    // total (column 9): 115.00 is written as -115.00, so adding up the column takes the refund off
    // the sales.
    if (docs[i]["kind"] == "credit_note") {
      credit = true;
      EXPECT_EQ(row[1][0], "إشعار دائن");
      EXPECT_DOUBLE_EQ(row[9][0].get<double>(), -total);
      EXPECT_DOUBLE_EQ(row[7][0].get<double>(), -docs[i]["subtotal"].get<double>());
      EXPECT_FALSE(row[11][0].is_null());
    } else {
      EXPECT_DOUBLE_EQ(row[9][0].get<double>(), total);
      // A debit note takes the ordinary branch, its total written with the sign the backend gave.
      debit |= docs[i]["kind"] == "debit_note";
    }
    business |= row[4][0] == "ضريبية";
    EXPECT_FALSE(row[2][0].is_null());
  }
  EXPECT_TRUE(credit);
  EXPECT_TRUE(debit);
  EXPECT_TRUE(business);
  // One heading row, then one row for each entry of the report the tiles were checked against.
  EXPECT_EQ(book["cells"]["حسب اليوم"].size(), report["by_day"].size() + 1);
  EXPECT_EQ(book["cells"]["الأصناف"].size(), report["products"].size() + 1);

  // The period, dates alone, stands where the screen's lines start.
  const auto periodReadsFromTheRight = [&] { return find<QLabel>(QStringLiteral("periodLine"))->text().isRightToLeft(); };
  // isRightToLeft goes by the first strongly directional character. Digits and separators have no
  // strong direction, so the Arabic text has to bring one with it for this to hold.
  EXPECT_TRUE(periodReadsFromTheRight());
  language(c, "en");
  // The page is looked up again on each try, since the one held in page need not survive the
  // change of language.
  ASSERT_TRUE(waitUntil([&] { return loaded(find<ReportsPage>(QStringLiteral("ReportsPage"))); }));
  EXPECT_FALSE(periodReadsFromTheRight());
  shot(QStringLiteral("reports_en"), 2400);
}

// The page first loads with working figures and the failure is scripted afterwards, so it meets
// the calls for the next period and not those of the opening.
TEST_F(ReportsScreen, AnExportWithoutItsExpenseFiguresIsRefused) {
  auto& c = as(test::kManager);
  ReportsPage* page = open(c);
  ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
  // The selector has an answer ready although it should not be asked. An export that went ahead by
  // mistake would then write the file, and the last two checks would notice.
  setFileSelector(&files);
  files.setAnswer(out.filePath(QStringLiteral("report.xlsx")));
  // The expense figures of another period fail: the report shows, the net profit does not, and
  // the export says why instead of writing a workbook without them.
  server->script(Json{{"procedure", "period_expenses"}, {"times", 5},
                      {"error", {{"status", 500}, {"code", "XX000"}, {"message", "expenses_unavailable"}}}});
  find<QPushButton>(QStringLiteral("preset_yesterday"))->click();
  // loaded() cannot be used here, as it waits for the very tile that must stay away. Equal first
  // and last days mark yesterday's key, and the net sales tile shows that the report itself is
  // drawn.
  ASSERT_TRUE(waitUntil([&] {
    return page->reportBody()->state() == AsyncBodyBase::State::Data && page->key()->from == page->key()->to &&
           find<QWidget>(QStringLiteral("tile_rp_net")) != nullptr;
  }));
  // An absence cannot be waited for. These rounds of the event loop give a net profit tile that is
  // merely late the chance to appear and fail the next check.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(find<QWidget>(QStringLiteral("tile_rp_net_profit")), nullptr);
  page->exportButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !page->exporting() && SnackHost::of(root.get(), false) &&
                                     SnackHost::of(root.get(), false)->isError(); }));
  // The refusal comes before the user is asked for a place to save.
  EXPECT_TRUE(files.calls().empty());
  EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("report.xlsx"))));
}

// The page does send the long period: the refusal is the backend's answer, shown in the report's
// body under the text for its error.
TEST_F(ReportsScreen, PeriodsLongerThan400DaysAreTheBackendsRefusal) {
  auto& c = as(test::kOwner);
  ReportsPage* page = open(c);
  ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
  const QDate today = QDate::currentDate();
  // Both ends count, so 400 days back to today is a period of 401 days, the shortest that breaks
  // the bound.
  page->chooseCustom({today.addDays(-400), today});
  ASSERT_TRUE(waitUntil([&] { return page->reportBody()->state() == AsyncBodyBase::State::Error; }));
  EXPECT_EQ(page->reportBody()->errorText(), t(QStringLiteral("invalid_period")));
  // The error body offers a retry even for a refusal, as it does for a failed call.
  EXPECT_NE(page->reportBody()->retryButton(), nullptr);
  auto* chip = find<QPushButton>(QStringLiteral("preset_custom"));
  EXPECT_TRUE(chip->text().contains(fmtDate(today.addDays(-400))));
  EXPECT_TRUE(chip->isChecked());
  // A preset later keeps the picked range for the next picker.
  find<QPushButton>(QStringLiteral("preset_today"))->click();
  // Waiting for the key is enough here, since the chip's text follows the chosen period and not
  // the figures.
  ASSERT_TRUE(waitUntil([&] { return page->key()->from == today; }));
  // The chip shows its general name again once another preset is chosen; the dates on it belong to
  // a custom period in use.
  EXPECT_EQ(chip->text(), t(QStringLiteral("rp_custom")));
}

// The cashier is sent to the route directly, as a typed address would do, and not through a menu
// that might hide it.
TEST_F(ReportsScreen, MembersWithoutTheDashboardSeeNoReports) {
  reactive::Container& c = startApp();
  signIn(c, QString::fromLatin1(test::kCashier2.email), QString::fromLatin1(test::kCashier2.password));
  ASSERT_TRUE(landsOn(c, QStringLiteral("/pos")));
  c.read(routerProvider)->go(QStringLiteral("/reports"));
  ASSERT_TRUE(waitUntil([&] { return root->findChild<NoAccess*>() != nullptr; }));
  // The page is not just covered: no figures were requested for this member at all.
  EXPECT_TRUE(calls("period_report").empty());
}

TEST_F(ReportsScreen, AFailedExpenseListSaysSoAndRetries) {
  auto& c = as(test::kManager);
  // Scripted before the page opens, because opening it fetches the list. Without a "times" the
  // failure is used up by one call, which lets the retry below succeed.
  server->script(Json{{"procedure", "list_expenses"},
                      {"error", {{"status", 500}, {"code", "XX000"}, {"message", "expenses_unavailable"}}}});
  ReportsPage* page = open(c);
  // The report loads although the list has failed: the list has an async body and a state of its
  // own.
  ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
  auto* list = find<AsyncBodyBase>(QStringLiteral("expenseList"));
  ASSERT_NE(list, nullptr);
  // Not "no expenses in this period": the failure, with its retry.
  ASSERT_TRUE(waitUntil([&] { return list->state() == AsyncBodyBase::State::Error; }));
  EXPECT_EQ(find<QWidget>(QStringLiteral("expNone")), nullptr);
  ASSERT_NE(list->retryButton(), nullptr);
  list->retryButton()->click();
  ASSERT_TRUE(waitUntil([&] { return list->state() == AsyncBodyBase::State::Data; }));
  // One failed call and one from the button, so nothing was repeated without the user asking.
  EXPECT_EQ(calls("list_expenses").size(), 2u);
}

// Cancelling is checked from three sides: the calls made, the rows the server holds, and the
// message shown.
TEST_F(ReportsScreen, AManagerCancelsAnExpenseAtOnce) {
  auto& c = as(test::kOwner);
  ReportsPage* page = open(c);
  ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
  find<QPushButton>(QStringLiteral("preset_last_month"))->click();
  // The expense list loads apart from the figures, so the wait also covers the button that comes
  // with a listed expense.
  ASSERT_TRUE(waitUntil([&] {
    return loaded(page) && page->key()->from < QDate::currentDate().addDays(1 - QDate::currentDate().day()) &&
           find<QToolButton>(QStringLiteral("cancelExpense")) != nullptr;
  }));
  // Opening the page and changing the period have already made such calls. The counts are taken
  // just before the press, so any call above them was made after it.
  const auto lists = calls("list_expenses").size(), figures = calls("period_expenses").size();
  // Counts the posted expenses of the whole server, beyond the month on the screen. With 6 before
  // there must be 5 after, so an expense cancelled outside the chosen period would show too.
  std::size_t posted = 0;
  for (const Json& e : server->rows("expenses")) posted += e.value("status", "") == "posted";
  // No confirmation: the press cancels, and the list and the report's figures are fetched again.
  find<QToolButton>(QStringLiteral("cancelExpense"))->click();
  ASSERT_TRUE(waitUntil([&] {
    return calls("list_expenses").size() > lists && calls("period_expenses").size() > figures;
  }));
  EXPECT_EQ(calls("cancel_expense").size(), 1u);
  std::size_t after = 0;
  for (const Json& e : server->rows("expenses")) after += e.value("status", "") == "posted";
  EXPECT_EQ(after, posted - 1);
  ASSERT_TRUE(waitUntil([&] { return SnackHost::of(root.get(), false) != nullptr; }));
  EXPECT_EQ(SnackHost::of(root.get(), false)->text(), t(QStringLiteral("exp_cancelled")));
}

TEST_F(ReportsScreen, ExpenseDialogPictures) {
  auto& c = as(test::kManager);
  ensureCashSummary(c);
  // The dialog is opened anew for each language, so its texts and widths are those of a form built
  // in that language.
  for (const char* lang : {"ar", "en"}) {
    language(c, lang);
    ReportsPage* page = open(c);
    ASSERT_TRUE(waitUntil([&] { return loaded(page); }));
    // An expense is a branch's: with all branches shown there is no button.
    if (page->key()->branchId == std::nullopt) {
      // Checked where no branch is chosen yet. The first round chooses one, and the second may
      // find it still set, so the check depends on the key.
      EXPECT_EQ(find<QPushButton>(QStringLiteral("newExpense")), nullptr);
    }
    page->chooseBranch(test::kBranch1);
    ASSERT_TRUE(waitUntil([&] { return loaded(page) && find<QPushButton>(QStringLiteral("newExpense")) != nullptr; }));
    find<QPushButton>(QStringLiteral("newExpense"))->click();
    ASSERT_TRUE(waitUntil([&] { return root->findChild<ExpenseDialog*>() != nullptr; }));
    auto* dialog = root->findChild<ExpenseDialog*>();
    // A manager chooses where the money came from.
    ASSERT_TRUE(waitUntil([&] { return dialog->paidChoice()->isVisible(); }));
    dialog->amountField()->setText(QStringLiteral("250"));
    dialog->chooseCategory(QStringLiteral("maintenance"));
    // An amount and a category are enough to save; the other fields are left as the dialog opened
    // them.
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    // Lets the layout settle after the text and the category have changed, so the widths below are
    // final.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // The form's width and the dialog's margins, whatever the width of the chips in one row.
    EXPECT_LE(dialog->sizeHint().width(), 520) << lang;
    // The hint is what the layout asks for and the width is what the dialog got; either could
    // exceed the limit alone.
    EXPECT_LE(dialog->width(), 520) << lang;
    if (const QString dir = test::artifactsDir(); !dir.isEmpty())
      dialog->grab().save(QDir(dir).filePath(QStringLiteral("expense_dialog_") + QLatin1String(lang) + QStringLiteral(".png")));
    dialog->reject();
    // The next round looks the dialog up by type, so the old one has to be gone or it would be
    // found again.
    ASSERT_TRUE(waitUntil([&] { return root->findChild<ExpenseDialog*>() == nullptr; }));
  }
}

}  // namespace
}  // namespace dm
