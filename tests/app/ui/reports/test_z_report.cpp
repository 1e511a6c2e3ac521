// The Z report of the seeded session closed yesterday: the dialog with its reconciliation, and
// the printed roll read back by poppler's tools.

#include "reports_fixture.h"

#include "core/format.h"
#include "print/printing.h"
#include "ui/reports/z_report.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/snack.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace dm {
namespace {

using test::ReportsFixture;
using test::waitUntil;

// Returns what the program printed, or an empty string when it could not be started or took over
// 20 seconds. The exit code is not looked at: a failed run shows in the caller's check of the
// text.
QString tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(20000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Adds a printing service that keeps its jobs for inspection. Like any global pointer to a fixture
// member, it is cleared in TearDown before the member goes.
struct ZReport : ReportsFixture {
  FakePrintingService printer;
  void TearDown() override {
    setPrintingService(nullptr);
    ReportsFixture::TearDown();
  }
  // A QCoro task starts at once and runs on after its handle is destroyed, so the dialog stays
  // open when running goes out of scope here. The result is null if no dialog appears in time.
  ZDialog* openZ(reactive::Container& c, const QString& session) {
    QCoro::Task<void> running = showZReport(root.get(), c, session);
    waitUntil([&] { return root->findChild<ZDialog*>() != nullptr; });
    return root->findChild<ZDialog*>();
  }
  // Null when the row is missing and also when it has no amount, so a check against null covers
  // both.
  Money* amountOf(ZDialog* z, const char* row) {
    auto* r = z->findChild<QWidget*>(QString::fromLatin1(row));
    return r ? r->findChild<Money*>(QStringLiteral("amount")) : nullptr;
  }
};

// The screen is checked first, then the print job as it was handed over, then the PDF inside it,
// and last the dialog in English.
TEST_F(ZReport, TheClosedSessionShowsAndPrintsOnTheRoll) {
  auto& c = as(test::kManager);
  ZDialog* z = openZ(c, test::kClosedSession);
  ASSERT_NE(z, nullptr);
  // The reference may point into the dialog, so its uses all stand before the press on close.
  const Json& report = z->report();
  EXPECT_EQ(report["difference"], -12.5);
  // The shortfall in red, the drawer's expense shown, the counted cash present.
  ASSERT_NE(amountOf(z, "z_difference"), nullptr);
  // The same figure as -12.5 above, with two decimals; the roll is searched for this text too.
  EXPECT_EQ(amountOf(z, "z_difference")->amountText(), QStringLiteral("-12.50"));
  EXPECT_NE(amountOf(z, "z_cash_expenses"), nullptr);
  EXPECT_NE(amountOf(z, "z_counted"), nullptr);
  EXPECT_EQ(z->findChild<QLabel*>(QStringLiteral("zCounts"))->text(),
            t(QStringLiteral("z_counts"), {{QStringLiteral("i"), QString::number(report["invoices"].get<long long>())},
                                            {QStringLiteral("c"), QString::number(report["credit_notes"].get<long long>())},
                                            {QStringLiteral("d"), QString::number(report["debit_notes"].get<long long>())}}));
  QApplication::processEvents();
  if (const QString dir = test::artifactsDir(); !dir.isEmpty()) z->grab().save(QDir(dir).filePath(QStringLiteral("z_dialog_ar.png")));

  // Print: the system dialog's job "z-report" on the 80 mm roll, with the PDF built for it.
  setPrintingService(&printer);
  z->findChild<QPushButton*>(QStringLiteral("print"))->click();
  // The job is built after the press, so it has to be waited for; job 0 is then the one just asked
  // for.
  ASSERT_TRUE(waitUntil([&] { return printer.jobs.size() == 1; }));
  const auto& job = printer.jobs[0];
  EXPECT_EQ(job.kind, FakePrintingService::Job::Kind::Dialog);
  EXPECT_EQ(job.name, QStringLiteral("z-report"));
  // PDF points are 1/72 inch: 80 mm / 25.4 × 72 is 226.77, and the margin of 11.34 is 4 mm by the
  // same rule.
  EXPECT_DOUBLE_EQ(job.format.width, 226.77);
  // Height 0 leaves the length of the roll open. The PDF gets a real one from its content, checked
  // below as over 200 points.
  EXPECT_DOUBLE_EQ(job.format.height, 0);
  EXPECT_DOUBLE_EQ(job.format.margins.left(), 11.34);
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("z.pdf"));
  {
    // The file lives in a block of its own so that it is closed, and its bytes written out, before
    // pdfinfo opens it.
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(job.bytes);
  }
  const QString info = tool(QStringLiteral("pdfinfo"), {pdf});
  // One page however long the report is: a roll must not be cut into sheets.
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Z\\n")))) << info.toStdString();
  const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
  ASSERT_TRUE(size.hasMatch()) << info.toStdString();
  // The page box is written in whole points by the PDF writer; the job itself carries 226.77.
  EXPECT_NEAR(size.captured(1).toDouble(), 226.77, 1);
  EXPECT_GT(size.captured(2).toDouble(), 200);
  const QString fonts = tool(QStringLiteral("pdffonts"), {pdf});
  EXPECT_TRUE(fonts.contains(QStringLiteral("IBMPlexSansArabic"))) << fonts.toStdString();
  // pdffonts prints a line of column names and a line of dashes before the fonts, which mid(2)
  // skips.
  for (const QString& line : fonts.split(u'\n').mid(2)) {
    if (line.trimmed().isEmpty()) continue;
    // Every font embedded (the "emb" column).
    EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("Identity-H\\s+yes\\s")))) << line.toStdString();
  }
  // -layout keeps the columns of a row together, and the final dash sends the text to standard
  // output instead of a file.
  const QString text = tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  EXPECT_TRUE(text.contains(QStringLiteral("Z Report"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("-12.50"))) << text.toStdString();
  EXPECT_TRUE(text.contains(n2(report["expected"].get<double>()))) << text.toStdString();
  // The screens are still in Arabic at this point, so the roll has English texts whatever the
  // language of the app.
  EXPECT_TRUE(text.contains(QStringLiteral("Cash"))) << text.toStdString();

  z->findChild<QPushButton*>(QStringLiteral("close"))->click();
  // openZ finds a dialog by its type, so the closed one has to be gone before the English one is
  // opened.
  EXPECT_TRUE(waitUntil([&] { return root->findChild<ZDialog*>() == nullptr; }));

  language(c, "en");
  ZDialog* english = openZ(c, test::kClosedSession);
  ASSERT_NE(english, nullptr);
  QApplication::processEvents();
  if (const QString d = test::artifactsDir(); !d.isEmpty()) english->grab().save(QDir(d).filePath(QStringLiteral("z_dialog_en.png")));
  english->reject();
}

// The dialog is built straight from a small report, without a backend. The fields left out, among
// them the refunds of the cash line, must not keep the rows from being built, and the rows keep
// the report's order.
TEST_F(ZReport, AMethodWithoutATextShowsItsOwnName) {
  ZDialog z(Json::parse(R"({"by_method":[{"method":"zzz","sales":5,"refunds":0},{"method":"cash","sales":7}]})"));
  QStringList labels;
  // The first label in a row is the name of the method. "cash" gets the text m_cash, while "zzz"
  // has none and is shown as it came.
  for (QWidget* line : z.findChildren<QWidget*>(QStringLiteral("zMethod"))) labels << line->findChild<QLabel*>()->text();
  EXPECT_EQ(labels, (QStringList{QStringLiteral("zzz"), t(QStringLiteral("m_cash"))}));
}

TEST_F(ZReport, AnUnknownSessionShowsItsErrorAndNoDialog) {
  auto& c = as(test::kManager);
  bool done = false;
  // The coroutine reads its captures through the lambda object, so the lambda is kept in a
  // variable that lives until the task is done. Called as a temporary, it would be gone after the
  // first suspension.
  auto task = [&]() -> QCoro::Task<void> {
    co_await showZReport(root.get(), c, QStringLiteral("cb000000-0000-4000-8000-0000000000ff"));
    done = true;
  };
  QCoro::Task<void> running = task();
  // Waiting for the end of showZReport makes the next check conclusive: a dialog missing now is
  // not one still on its way.
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(root->findChild<ZDialog*>(), nullptr);
  ASSERT_NE(SnackHost::of(root.get(), false), nullptr);
  EXPECT_TRUE(SnackHost::of(root.get(), false)->isError());
}

}  // namespace
}  // namespace dm
