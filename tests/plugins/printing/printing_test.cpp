// The print service against a CUPS scheduler of the test's own: the printers it offers, PDF
// jobs that land as they were made, the system dialog through a scripted runner, pages drawn on
// the printer by the layout kernel (the Windows way), sharing through the save dialog and file
// names every system takes.

#include "dm/docs/pdf_document.h"
#include "dm/printing.h"
#include "dm/test/async.h"
#include "dm/test/cups_server.h"
#include "dm/test/pdf_tools.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QPrintDialog>
#include <QPrinter>

#ifdef HAVE_PLUGIN
#include "dunmora_plugins.h"
#endif

namespace dm {
namespace {

using test::run;

QByteArray document(const QString& title, double width, double height) {
  static const bool fonts = [] {
    const QDir dir(qEnvironmentVariable("DUNMORA_FONTS"));
    QFontDatabase::addApplicationFont(dir.absoluteFilePath(QStringLiteral("IBMPlexSansArabic-Regular.ttf")));
    return true;
  }();
  (void)fonts;
  docs::PdfDocument doc({title, QStringLiteral("أسواق النخلة")});
  docs::TextStyle style;
  style.font = QFont(QStringLiteral("IBM Plex Sans Arabic"));
  doc.addPage({width, height, {8, 8, 8, 8}}, docs::text(QStringLiteral("فاتورة ضريبية مبسطة ") + title, style));
  return doc.finish();
}

LayoutCallback bytesOf(QByteArray bytes, std::vector<PrintFormat>* asked = nullptr) {
  return [bytes, asked](PrintFormat f) -> QCoro::Task<QByteArray> {
    if (asked) asked->push_back(f);
    co_return QByteArray(bytes);
  };
}

// One scheduler for the whole program: the CUPS library keeps the first server it was pointed at
// in each thread, so every test of a process talks to this one.
class CupsEnvironment : public ::testing::Environment {
public:
  void SetUp() override { server_ = std::make_unique<test::CupsServer>(); }
  void TearDown() override { server_.reset(); }
  static test::CupsServer& server() { return *server_; }

private:
  static inline std::unique_ptr<test::CupsServer> server_;
};
[[maybe_unused]] ::testing::Environment* const cupsEnvironment = ::testing::AddGlobalTestEnvironment(new CupsEnvironment);

struct Cups : ::testing::Test {
  test::CupsServer& cups = CupsEnvironment::server();
  void SetUp() override {
    ASSERT_TRUE(cups.idle());
    QFile::remove(cups.jobFile());
  }
  std::vector<QString> dialogPrinters;  // the printer each scripted dialog was opened on

  // A dialog that picks `queue` (or prints to `file`) and says "print", or cancels.
  SystemPrintingService service(std::optional<QString> queue, std::optional<QString> file = std::nullopt,
                                bool rasterise = false) {
    SystemPrintingService::Options o = SystemPrintingService::defaults();
    o.rasterise = rasterise;
    o.dialog = [this, queue, file](QPrintDialog& dialog) -> QCoro::Task<bool> {
      QPrinter* p = dialog.printer();
      dialogPrinters.push_back(p->docName());
      if (file) {
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(*file);
      } else if (queue) {
        p->setPrinterName(*queue);
      }
      co_return queue.has_value() || file.has_value();
    };
    return SystemPrintingService(o);
  }
  PrinterInfo printer(const char* url) { return {QString::fromLatin1(url), {}, true, false}; }
};

TEST_F(Cups, OffersThePrintersThatTakeJobs) {
  SystemPrintingService s = service(std::nullopt);
  const PrintingCapabilities caps = run(s.capabilities());
  EXPECT_TRUE(caps.directPrint && caps.listPrinters && caps.canPrint && caps.canShare);
  const std::vector<PrinterInfo> list = run(s.printers());
  ASSERT_EQ(list.size(), 2u);
  const auto find = [&](const char* url) {
    return *std::find_if(list.begin(), list.end(), [&](const PrinterInfo& p) { return p.url == QLatin1String(url); });
  };
  EXPECT_EQ(find("pdf").name, "Generic PDF Printer");
  EXPECT_TRUE(find("pdf").available);
  EXPECT_FALSE(find("paused").available);
}

TEST_F(Cups, ADirectJobLandsThePdfAsMade) {
  SystemPrintingService s = service(std::nullopt);
  const QByteArray pdf = document(QStringLiteral("INV-B1-T1-000001"), 226.77, 300);
  std::vector<PrintFormat> asked;
  const PrintFormat roll{226.77, 0, {11.34, 11.34, 11.34, 11.34}};
  EXPECT_TRUE(run(s.directPrint(printer("pdf"), QStringLiteral("INV-B1-T1-000001"), roll, bytesOf(pdf, &asked)),
                  std::chrono::seconds(30)));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], roll);
  ASSERT_TRUE(cups.idle()) << cups.log().toStdString();
  QFile landed(cups.jobFile());
  ASSERT_TRUE(landed.open(QIODevice::ReadOnly)) << cups.log().toStdString();
  const test::PdfFile out(landed.readAll());
  EXPECT_EQ(out.info().value(QStringLiteral("Title")), "INV-B1-T1-000001");
  // At 100 %: the queue's own paper (this driver knows no custom sizes) holds the page unscaled.
  const double made = test::PdfFile(pdf).wordWidths(1).value(QStringLiteral("INV-B1-T1-000001"));
  EXPECT_GT(made, 20);
  EXPECT_NEAR(out.wordWidths(1).value(QStringLiteral("INV-B1-T1-000001")), made, 0.2);
  EXPECT_TRUE(out.fonts().contains(QStringLiteral("IBMPlexSansArabic-Regular yes")));  // text, not a picture
  EXPECT_TRUE(out.compactText().contains(QStringLiteral("INV-B1-T1-000001")));
}

TEST_F(Cups, APrinterThatTakesNoJobsNowAnswersFalse) {
  SystemPrintingService s = service(std::nullopt);
  const QByteArray pdf = document(QStringLiteral("INV-2"), 226.77, 300);
  std::vector<PrintFormat> asked;
  EXPECT_FALSE(run(s.directPrint(printer("paused"), QStringLiteral("INV-2"), {}, bytesOf(pdf, &asked))));
  EXPECT_FALSE(run(s.directPrint(printer("gone"), QStringLiteral("INV-2"), {}, bytesOf(pdf, &asked))));
  EXPECT_TRUE(asked.empty());  // nothing built for a printer that cannot take it
  EXPECT_FALSE(QFile::exists(cups.jobFile()));
}

TEST_F(Cups, TheSystemDialogPrintsOnTheChosenPrinterOrToAFile) {
  const QByteArray pdf = document(QStringLiteral("labels"), 595.28, 841.89);
  const PrintFormat a4{595.28, 841.89, {56.69, 56.69, 56.69, 56.69}};
  SystemPrintingService cancelled = service(std::nullopt);
  EXPECT_FALSE(run(cancelled.layoutPdf(QStringLiteral("labels"), a4, bytesOf(pdf))));
  EXPECT_EQ(dialogPrinters, std::vector<QString>{QStringLiteral("labels")});

  SystemPrintingService onQueue = service(QStringLiteral("pdf"));
  EXPECT_TRUE(run(onQueue.layoutPdf(QStringLiteral("labels"), a4, bytesOf(pdf)), std::chrono::seconds(30)));
  ASSERT_TRUE(cups.idle()) << cups.log().toStdString();
  QFile landed(cups.jobFile());
  ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
  EXPECT_EQ(test::PdfFile(landed.readAll()).info().value(QStringLiteral("Title")), "labels");

  const QString file = cups.path("out/to-file.pdf");
  SystemPrintingService toFile = service(std::nullopt, file);
  EXPECT_TRUE(run(toFile.layoutPdf(QStringLiteral("labels"), a4, bytesOf(pdf))));
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), pdf);  // byte for byte
}

TEST_F(Cups, PagesDrawnOnThePrinterKeepTheirSizeAndText) {
  // A 50 x 30 mm label the way Windows prints it: the kernel draws the page again on the
  // printer, full size, here on Qt's own PDF printer.
  const QString file = cups.path("out/raster.pdf");
  SystemPrintingService s = service(std::nullopt, file, true);
  const QByteArray pdf = document(QStringLiteral("label"), 141.73, 85.04);
  EXPECT_TRUE(run(s.layoutPdf(QStringLiteral("labels"), {141.73, 85.04, {}}, bytesOf(pdf))));
  QFile landed(file);
  ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
  const test::PdfFile out(landed.readAll());
  EXPECT_TRUE(out.info().value(QStringLiteral("Page size")).contains(QRegularExpression(QStringLiteral("^14[12](\\.\\d+)? x 85"))))
      << out.info().value(QStringLiteral("Page size")).toStdString();
  EXPECT_TRUE(out.fonts().contains(QStringLiteral("IBMPlexSansArabic-Regular yes")));  // text, not a picture
  EXPECT_TRUE(out.text().contains(QStringLiteral("label")));

  // The page as a picture, at the page's own size: 141.73 x 85.04 pt at 2 pixels a point.
  const QImage page = run(s.raster(pdf, 0, 144));
  EXPECT_EQ(page.size(), QSize(283, 170));  // 141.73 x 85.04 pt at 144 dpi
  EXPECT_TRUE(run(s.raster(pdf, 1, 144)).isNull());  // no such page
  EXPECT_TRUE(run(s.raster(QByteArray("not a pdf"), 0, 72)).isNull());
  // Bytes the kernel did not make cannot be drawn: the job fails instead of printing nothing.
  EXPECT_THROW(run(s.layoutPdf(QStringLiteral("labels"), {141.73, 85.04, {}}, bytesOf(QByteArray("%PDF-1.4")))),
               PrintError);
}

TEST(Sharing, SavesUnderANameEverySystemTakes) {
  QTemporaryDir dir;
  QStringList suggested;
  SystemPrintingService::Options o = SystemPrintingService::defaults();
  o.save = [&](QString name) -> QCoro::Task<std::optional<QString>> {
    suggested << name;
    co_return suggested.size() == 1 ? std::optional<QString>(dir.filePath(name)) : std::nullopt;
  };
  SystemPrintingService s(o);
  EXPECT_TRUE(run(s.sharePdf(QByteArray("%PDF-1.4 x"), QStringLiteral("INV/B1:7.pdf"), QStringLiteral("INV/B1:7"))));
  EXPECT_FALSE(run(s.sharePdf(QByteArray("%PDF-1.4 x"), QStringLiteral("Q-1.pdf"), QStringLiteral("Q-1"))));
  EXPECT_EQ(suggested, (QStringList{QStringLiteral("INV-B1-7.pdf"), QStringLiteral("Q-1.pdf")}));
  QFile f(dir.filePath(QStringLiteral("INV-B1-7.pdf")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("%PDF-1.4 x"));
}

TEST(Sharing, FileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"INV-B1-000123.pdf", "INV-B1-000123.pdf"}, {"A/B\\C.pdf", "A-B-C.pdf"},  {"a<b>c:d\"e|f?g*h.pdf", "a-b-c-d-e-f-g-h.pdf"},
      {"name. ", "name"},                         {"CON.pdf", "_CON.pdf"},       {"", "document"},
      {"../x.pdf", "document..-x.pdf"},                   {".hidden", "document.hidden"}, {"فاتورة ١.pdf", "فاتورة ١.pdf"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safeFileName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

#ifdef HAVE_PLUGIN
TEST(PrintingPlugin, PublishesTheService) {
  int tag = 0;  // the engine's registrar is only a name tag to Publish
  PrintingPluginRegister(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag));
  EXPECT_NE(DunmoraServiceLookup(kPrintingService), nullptr);
}
#endif

}  // namespace
}  // namespace dm
