// The till's printing through the real print service and a CUPS scheduler of the test's own:
// a stopped printer is not offered, a direct job lands as the invoice's PDF, and a printer that
// cannot take the job opens the system dialog (scripted here).
//
// One test: the CUPS library keeps the first scheduler a thread talked to for the whole process.

#include "app_fixture.h"

#include "data/sales_api.h"
#include "dm/test/cups_server.h"
#include "dm/test/pdf_tools.h"
#include "print/printing.h"
#include "ui/sales/print_settings_dialog.h"

#include <QPrintDialog>
#include <QPrinter>

using namespace dm;

namespace {

struct CupsPrinting : test::AppFixture {
  test::CupsServer cups;  // first: every later CUPS call goes to it
  QStringList dialogs;    // the job names the scripted dialog was opened for
  std::unique_ptr<SystemPrintingService> service;

  void SetUp() override {
    AppFixture::SetUp();
    SystemPrintingService::Options o = SystemPrintingService::defaults();
    o.dialog = [this](QPrintDialog& dialog) -> QCoro::Task<bool> {
      dialogs << dialog.printer()->docName();
      dialog.printer()->setPrinterName(QStringLiteral("pdf"));
      co_return true;
    };
    service = std::make_unique<SystemPrintingService>(o);
    setPrintingService(service.get());
  }
  void TearDown() override {
    setPrintingService(nullptr);
    AppFixture::TearDown();
  }
  QString landedTitle() {
    if (!cups.idle()) return QStringLiteral("(still queued) ") + cups.log();
    QFile f(cups.jobFile());
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("(nothing landed) ") + cups.log();
    return test::PdfFile(f.readAll()).info().value(QStringLiteral("Title"));
  }
};

TEST_F(CupsPrinting, StoppedPrintersAreNotOfferedAndJobsLandOrAsk) {
  reactive::Container& c = startApp();
  signIn(c, QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  ASSERT_TRUE(landsOn(c, QStringLiteral("/home")));

  const PrinterChoices choices = test::run(loadPrinterChoices(*service));
  EXPECT_TRUE(choices.shown);
  ASSERT_EQ(choices.printers.size(), 1u);
  EXPECT_EQ(choices.printers[0].url, "pdf");
  EXPECT_EQ(choices.printers[0].name, "Generic PDF Printer");

  const InvoiceDoc sale =
      test::run(SalesApi(c.read(apiProvider)).invoice(QStringLiteral("1a000001-0000-4000-8000-000000000001")));
  PrintSettings settings = choosePrinter(PrintSettings{}, choices.printers, QStringLiteral("pdf"));
  test::run(c.read(printSettingsProvider.notifier()).save(settings));
  test::run(printInvoice(c, sale), std::chrono::seconds(30));
  EXPECT_TRUE(dialogs.isEmpty());
  EXPECT_EQ(landedTitle(), "INV-B1-T1-000001");

  // The saved printer is stopped now: it takes nothing, and the dialog asks.
  QFile::remove(cups.jobFile());
  settings = settings.copyWith({.printer = QStringLiteral("paused"), .printerName = QStringLiteral("Paused printer")});
  test::run(c.read(printSettingsProvider.notifier()).save(settings));
  test::run(printInvoice(c, sale), std::chrono::seconds(30));
  EXPECT_EQ(dialogs, QStringList{QStringLiteral("INV-B1-T1-000001")});
  EXPECT_EQ(landedTitle(), "INV-B1-T1-000001");
}

}  // namespace
