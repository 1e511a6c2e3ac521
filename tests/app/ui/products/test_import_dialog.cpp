// The spreadsheet import against the development backend: 1,234 rows in batches of 500, 500
// and 234; a second batch that fails; the same file imported again updating what is there; the
// template saved; a file that is no workbook; rows with errors listed.

#include "catalogue_fixture.h"

#include "dm/sheets/xlsx_writer.h"
#include "ui/products/import_dialog.h"
#include "ui/widgets/common.h"
#include "ui/widgets/labels.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

namespace dm {
namespace {

using test::waitUntil;

// Writes small or large workbooks to a temporary folder, feeds them to the import dialog and
// compares what the dialog reports with what the server received and stored. The path of a file is
// queued in files.open before the click that asks for it, and the dialog then moves from choosing
// to a review and on to a result, each recognised by the widgets that appear. Failures and delays
// are set on the server just before the import starts. The request log is cleared at that point
// where batches are counted, so that only the current import is seen.
struct ImportDialogTest : test::CatalogueFixture {
  QTemporaryDir dir;

  // A workbook of `count` products "Imported n" (the first `bad` without a price, the first named
  // `firstName` when given) with a quantity column.
  QString workbook(const QString& name, int count, int bad = 0, const QString& firstName = {}) {
    sheets::XlsxWriter book;
    auto& s = book.addSheet(QStringLiteral("Items"));
    s.writeText(0, 0, QStringLiteral("Name"));
    s.writeText(0, 1, QStringLiteral("Price"));
    s.writeText(0, 2, QStringLiteral("Qty"));
    for (int i = 1; i <= count; ++i) {
      // Row 0 holds the headings, so product i sits in row i. A given first name replaces
      // "Imported 1", and that row is then not counted by imported().
      s.writeText(i, 0, i == 1 && !firstName.isEmpty() ? firstName : QStringLiteral("Imported %1").arg(i));
      // Prices run from 2 to 8 and are never 0, so a row lacks a price only when its cell was left
      // out on purpose.
      if (i > bad) s.writeNumber(i, 1, 2 + i % 7);
      s.writeNumber(i, 2, i % 5);
    }
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The file is closed when f goes out of scope at the return, so the caller gets a path to a
    // complete workbook.
    f.write(book.finish());
    return path;
  }
  QDialog* openImport(ProductsPage* page) {
    click(page, QStringLiteral("importAction"));
    return dialog(QStringLiteral("importDialog"));
  }
  // Lists the row count of each import call in the order sent. Calls not answered with 200 are
  // left out, so a failed batch does not show up.
  std::vector<std::size_t> batches() {
    std::vector<std::size_t> out;
    for (const Json& r : server->requestLog())
      if (r.value("path", "") == "/rest/v1/rpc/import_products" && r.value("status", 0) == 200)
        out.push_back(r["body"]["p_rows"].size());
    return out;
  }
  int imported() {
    int n = 0;
    // rfind with position 0 is a test for the prefix; each match adds 1 to the sum.
    for (const Json& p : server->rows("products")) n += p["name"].get<std::string>().rfind("Imported ", 0) == 0;
    return n;
  }
};

TEST_F(ImportDialogTest, ThousandsOfRowsGoInBatchesAndASecondImportUpdates) {
  ProductsPage* page = openOwnerProducts();
  QDialog* d = openImport(page);
  grabWidget(d, QStringLiteral("import_start_ar.png"));
  files.open.push_back(workbook(QStringLiteral("big.xlsx"), 1234));
  click(d, QStringLiteral("importPick"));
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QWidget*>(QStringLiteral("rowsOk")) != nullptr; }));
  EXPECT_EQ(in<Notice>(d, QStringLiteral("rowsOk"))->text(), t(QStringLiteral("import_rows_ok"), {{"n", 1234}}));
  auto* branch = in<QComboBox>(d, QStringLiteral("importBranch"));
  EXPECT_TRUE(waitUntil([&] { return branch->isVisible(); }));
  grabWidget(d, QStringLiteral("import_review_ar.png"));
  server->clearLog();
  click(d, QStringLiteral("importDo"));
  // Three requests with over a thousand rows take longer than an ordinary step, so the wait is set
  // to a full minute.
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QWidget*>(QStringLiteral("done")) != nullptr; }, std::chrono::seconds(60)));
  EXPECT_EQ(batches(), (std::vector<std::size_t>{500, 500, 234}));
  // All 1,234 rows are new the first time, so the count of updates is 0; the second import below
  // turns this round.
  EXPECT_EQ(in<Notice>(d, QStringLiteral("done"))->text(),
            t(QStringLiteral("import_done"), {{"c", 1234}, {"u", 0}, {"s", 1234}}));
  EXPECT_EQ(d->findChild<QWidget*>(QStringLiteral("partial")), nullptr);
  EXPECT_EQ(imported(), 1234);
  // The quantities (0 to 4; the zeros change nothing) went to the first branch.
  std::vector<Json> moves;
  for (const Json& m : rowsOf("stock_movements", "kind", "import"))
    if (m["product_id"] != test::kCoffee.toStdString()) moves.push_back(m);  // the seed has one of its own
  // Every fifth row has quantity 0, which is 246 of 1,234 rows, so 1234 - 246 = 988 movements
  // remain.
  ASSERT_EQ(moves.size(), 988u);
  EXPECT_EQ(moves.front()["branch_id"], test::kB1.toStdString());
  grabWidget(d, QStringLiteral("import_done_ar.png"));
  click(d, QStringLiteral("close"));
  ASSERT_TRUE(gone(QStringLiteral("importDialog")));
  // The page listed 16 products before; it must show the imported ones without being opened again.
  ASSERT_TRUE(waitUntil([&] { return page->model()->passing() == 16 + 1234; }));

  // The same file again, the second batch failing: 500 of 1,234 went through, as updates.
  d = openImport(page);
  files.open.push_back(dir.filePath(QStringLiteral("big.xlsx")));
  click(d, QStringLiteral("importPick"));
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QWidget*>(QStringLiteral("rowsOk")) != nullptr; }));
  server->clearLog();
  // Scripted answers are used up in order, one for each call. This one only delays by a
  // millisecond and lets the first batch pass, so that the error after it meets the second batch.
  server->script(Json{{"procedure", "import_products"}, {"delay_ms", 1}});
  server->script(Json{{"procedure", "import_products"}, {"error", {{"code", "P0001"}, {"message", "boom"}}}});
  click(d, QStringLiteral("importDo"));
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QWidget*>(QStringLiteral("partial")) != nullptr; }, std::chrono::seconds(60)));
  EXPECT_EQ(in<Notice>(d, QStringLiteral("partial"))->text(), t(QStringLiteral("import_partial"), {{"a", 500}, {"b", 1234}}));
  // Only the first 500 rows are reported, all as updates; neither the failed batch nor the 234
  // rows after it are counted.
  EXPECT_EQ(in<Notice>(d, QStringLiteral("done"))->text(), t(QStringLiteral("import_done"), {{"c", 0}, {"u", 500}, {"s", 500}}));
  EXPECT_EQ(imported(), 1234) << "nothing is added twice";
  switchLanguage(QStringLiteral("en"));
  click(d, QStringLiteral("close"));
  ASSERT_TRUE(gone(QStringLiteral("importDialog")));

  // A failing first batch keeps the review.
  d = openImport(page);
  files.open.push_back(dir.filePath(QStringLiteral("big.xlsx")));
  click(d, QStringLiteral("importPick"));
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QWidget*>(QStringLiteral("rowsOk")) != nullptr; }));
  // With no harmless answer queued ahead of it, the error meets the first batch, so nothing has
  // been imported and there is no result to show.
  server->script(Json{{"procedure", "import_products"}, {"error", {{"code", "P0001"}, {"message", "boom"}}}});
  click(d, QStringLiteral("importDo"));
  // Waits for both signs: the message tells of the failure, and the enabled button shows that the
  // import can be tried again.
  ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty() && in<QPushButton>(d, QStringLiteral("importDo"))->isEnabled(); }));
  EXPECT_EQ(d->findChild<QWidget*>(QStringLiteral("done")), nullptr);
  grabWidget(d, QStringLiteral("import_review_en.png"));
}

TEST_F(ImportDialogTest, RowsImportedAfterTheDialogWasClosedStillShowOnThePage) {
  ProductsPage* page = openOwnerProducts();
  // Starts from a settled list of 16, so that 21 at the end can only come from the five new rows.
  ASSERT_TRUE(waitUntil([&] { return page->model()->passing() == 16; }));
  QDialog* d = openImport(page);
  files.open.push_back(workbook(QStringLiteral("five.xlsx"), 5));
  click(d, QStringLiteral("importPick"));
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QWidget*>(QStringLiteral("rowsOk")) != nullptr; }));
  // The reply is held back for 400 ms, so Escape closes the dialog while the import is still on
  // its way.
  server->delayReply("import_products", 400);
  click(d, QStringLiteral("importDo"));
  QTest::keyClick(d, Qt::Key_Escape);
  ASSERT_TRUE(gone(QStringLiteral("importDialog")));
  // The first half checks the backend, the second that the page reloaded although the dialog that
  // started the import is gone.
  EXPECT_TRUE(waitUntil([&] { return imported() == 5 && page->model()->passing() == 16 + 5; }));
}

TEST_F(ImportDialogTest, WrongRowsAreListedAndAFileThatIsNoWorkbookSaysSo) {
  ProductsPage* page = openOwnerProducts();
  QDialog* d = openImport(page);
  // The template is saved where the test says.
  files.save.push_back(dir.filePath(QStringLiteral("template.xlsx")));
  click(d, QStringLiteral("importTemplate"));
  ASSERT_TRUE(waitUntil([&] { return snack() == t(QStringLiteral("import_saved_template")); }));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("template.xlsx"))));

  // A row with a name of 300 characters is refused, and its line stays within the dialog.
  files.open.push_back(workbook(QStringLiteral("long.xlsx"), 2, 0, QString(300, u'W')));
  click(d, QStringLiteral("importPick"));
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QWidget*>(QStringLiteral("rowsBad")) != nullptr; }));
  auto* scroll = d->findChild<QScrollArea*>();
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QWidget*>(QStringLiteral("errorLine")) != nullptr; }));
  // The layout has to run first, or the widths compared below would be those from before the line
  // was added.
  QApplication::processEvents();
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
  // A label with a large minimum width would push the content wider than the view, so the hint is
  // checked as well as the present size.
  for (QLabel* line : d->findChildren<QLabel*>(QStringLiteral("errorLine")))
    if (line->isVisible()) EXPECT_LE(line->minimumSizeHint().width(), scroll->viewport()->width());

  // Rows 1 to 12 of 20 have no price, so there are 12 errors and 8 good rows.
  files.open.push_back(workbook(QStringLiteral("bad.xlsx"), 20, 12));
  click(d, QStringLiteral("importOther"));
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QLabel*>(QStringLiteral("moreErrors")) != nullptr; }));
  const auto lines = [&] {
    int n = 0;
    // Only visible lines are counted, and again on each pass, as lines of the previous file may
    // still be around.
    for (QWidget* w : d->findChildren<QWidget*>(QStringLiteral("errorLine"))) n += w->isVisible();
    return n;
  };
  // Eight of the 12 errors are listed and the remaining 4 are summed up in one line.
  EXPECT_TRUE(waitUntil([&] { return lines() == 8; }));
  EXPECT_EQ(in<QLabel>(d, QStringLiteral("moreErrors"))->text(), t(QStringLiteral("import_more_errors"), {{"n", 4}}));
  // Wrong rows do not block the import: the 8 good ones can still be sent.
  EXPECT_TRUE(in<QPushButton>(d, QStringLiteral("importDo"))->isVisible());
  grabWidget(d, QStringLiteral("import_errors_ar.png"));

  QFile text(dir.filePath(QStringLiteral("notes.xlsx")));
  text.open(QIODevice::WriteOnly);
  // The name ends in .xlsx but the content is plain text, so the refusal has to come from reading
  // the file.
  text.write("just some notes");
  text.close();
  files.open.push_back(dir.filePath(QStringLiteral("notes.xlsx")));
  click(d, QStringLiteral("importOther"));
  ASSERT_TRUE(waitUntil([&] { return d->findChild<QWidget*>(QStringLiteral("fileError")) != nullptr; }));
  EXPECT_EQ(in<Notice>(d, QStringLiteral("fileError"))->text(), t(QStringLiteral("import_not_xlsx")));
  // isHidden is true only when the button itself was hidden, whereas isVisible would also be false
  // because of a hidden parent.
  EXPECT_TRUE(in<QPushButton>(d, QStringLiteral("importDo"))->isHidden());
  // Cancelling the file dialog keeps what is shown.
  click(d, QStringLiteral("importOther"));
  // Nothing is expected to change, so there is no condition to wait for; the pause gives a wrong
  // change time to appear.
  QTest::qWait(100);
  EXPECT_NE(d->findChild<QWidget*>(QStringLiteral("fileError")), nullptr);
}

}  // namespace
}  // namespace dm
