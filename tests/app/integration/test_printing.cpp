// Printed documents of the seeded store, read back by poppler and zbarimg: the receipt on both
// rolls, the A4 invoice over its pages, notes, exports and a store without VAT registration;
// the printing path's readiness check, paper, printer and dialog; sharing; the kept logo.

#include "app_fixture.h"

#include "core/brand_palette.h"
#include "core/failure.h"
#include "data/sales_api.h"
#include "dm/test/paths.h"
#include "dm/test/pdf_tools.h"
#include "data/quote_api.h"
#include "print/label_pdf.h"
#include "print/pdf_pieces.h"
#include "print/printing.h"
#include "print/quote_pdf.h"

#include <QDir>

using namespace dm;
using dm::test::AppFixture;
using dm::test::PdfFile;

namespace {

// The number fills the last group with zeros to twelve decimal digits, so invoiceId(1) is
// 1a000001-0000-4000-8000-000000000001. The result has to match an id of the seeded store, or
// doc() has nothing to read.
QString invoiceId(int n) { return QStringLiteral("1a000001-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }
// Same padding under another first group, so printId(1) and invoiceId(1) name two different
// documents.
QString printId(int n) { return QStringLiteral("1a000050-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// Counts the logged requests whose path is exactly that procedure's; an entry without a path
// compares as an empty string and is passed over. The count runs from the last clearLog(), so a
// test clears the log just before the step it measures.
int calls(devbackend::Server& s, const std::string& procedure) {
  int n = 0;
  for (const auto& r : s.requestLog())
    if (r.value("path", "") == "/rest/v1/rpc/" + procedure) ++n;
  return n;
}

// Pages of a document as PNGs for a person to look at, when the run keeps artifacts.
void keep(const QString& name, const QByteArray& pdf, int pages = 1) {
  const QString dir = test::artifactsDir();
  if (dir.isEmpty()) return;
  QFile copy(QDir(dir).filePath(QStringLiteral("print_%1.pdf").arg(name)));
  // A copy that cannot be opened is skipped without failing the test: the artifacts are an aid for
  // a person and no check depends on them.
  if (copy.open(QIODevice::WriteOnly)) copy.write(pdf);
  const PdfFile file(pdf);
  // Pages are numbered from 1. The suffix is added when several pages are asked for: 2 pages give
  // _p1 and _p2, a single page gives the bare name.
  for (int p = 1; p <= pages; ++p)
    file.render(p, 110).save(QDir(dir).filePath(QStringLiteral("print_%1%2.png").arg(name, pages > 1 ? QStringLiteral("_p%1").arg(p) : QString())));
}

// Fixture for tests that print through a recording fake instead of a real printer. Starting the
// app is left to signInAs(), so c is null until then, and doc(), pdf() and savePaper() may be
// called only after a sign-in.
struct Printing : AppFixture {
  // Borrowed from startApp(): the fixture keeps the address and does not delete it.
  reactive::Container* c = nullptr;
  // Jobs pile up here over a whole test, so a test that counts them clears the list between steps
  // or adds the earlier ones to its expected number.
  FakePrintingService printer;

  void SetUp() override {
    AppFixture::SetUp();
    setPrintingService(&printer);
  }
  // Undone in the reverse order of SetUp: the service pointer is cleared first, while the fake is
  // still alive, so nothing that runs in the base teardown can reach it.
  void TearDown() override {
    setPrintingService(nullptr);
    AppFixture::TearDown();
  }
  // Returns void because ASSERT_TRUE leaves the function with a plain return.
  void signInAs(const char* email, const char* password) {
    c = &startApp();
    signIn(*c, QString::fromLatin1(email), QString::fromLatin1(password));
    ASSERT_TRUE(landsOn(*c, "/home"));
  }
  void signInOwner() { signInAs("owner@demo.dunmora.test", "Demo-Owner-2026"); }
  // Reads through the running app's own API provider, so the invoice is fetched as the signed-in
  // user and arrives parsed as the app sees it.
  InvoiceDoc doc(const QString& id) { return test::run(SalesApi(c->read(apiProvider)).invoice(id)); }
  // An empty paper leaves the choice to invoicePdfBytes, which is how the tests reach the rule
  // that business invoices take A4. Building the document gets up to 30 seconds.
  QByteArray pdf(const InvoiceDoc& d, std::optional<PaperSize> paper) { return test::run(invoicePdfBytes(*c, d, paper), std::chrono::seconds(30)); }
  // Starts from default settings on each call, so leaving out printerUrl saves settings without a
  // printer. No printer name is set either, and PaperPrinterAndDialog relies on that to see the
  // address used as the name.
  void savePaper(PaperSize paper, std::optional<QString> printerUrl = std::nullopt) {
    PrintSettings s;
    s.paper = paper;
    s.printerUrl = printerUrl;
    test::run(c->read(printSettingsProvider.notifier()).save(s));
  }
};

TEST_F(Printing, FirstSaleOnBothRolls) {
  signInOwner();
  const InvoiceDoc sale = doc(invoiceId(1));
  // Widths are in PDF points, as poppler prints them: 80 mm x 72 / 25.4 = 226.77 and 58 mm x 72 /
  // 25.4 = 164.41.
  for (const auto& [paper, width, name] : {std::tuple{PaperSize::roll80, "226.77", "receipt80"}, std::tuple{PaperSize::roll58, "164.41", "receipt58"}}) {
    const QByteArray bytes = pdf(sale, paper);
    keep(QString::fromLatin1(name), bytes);
    const PdfFile file(bytes);
    const auto info = file.info();
    // Just the width is compared, up to the " x "; the height of a roll page is left open.
    EXPECT_TRUE(info.value(QStringLiteral("Page size")).startsWith(QLatin1String(width) + QStringLiteral(" x "))) << name;
    EXPECT_EQ(info.value(QStringLiteral("Pages")), "1");
    EXPECT_EQ(info.value(QStringLiteral("Title")), "INV-B1-T1-000001");
    EXPECT_EQ(info.value(QStringLiteral("Author")), QStringLiteral("أسواق النخلة"));
    EXPECT_EQ(info.value(QStringLiteral("Creator")), "Dunmora");
    EXPECT_EQ(info.value(QStringLiteral("Producer")), "Dunmora");
    QStringList fonts = file.fonts();
    // Sorted so that the order in which the fonts are listed does not matter. The comparison is of
    // the whole list, so a further font slipping into the receipt fails it as well.
    fonts.sort();
    EXPECT_EQ(fonts, (QStringList{QStringLiteral("IBMPlexSansArabic-Bold yes"), QStringLiteral("IBMPlexSansArabic-Medium yes"),
                                  QStringLiteral("IBMPlexSansArabic-Regular yes")}));
    // The seeded totals: 10.00 + 1.50 = 11.50, paid 20.00 in cash with 8.50 back.
    EXPECT_TRUE(file.around(QStringLiteral("Total excl. VAT")).contains(QStringLiteral("10.00"))) << name;
    EXPECT_TRUE(file.around(QStringLiteral("VAT 15%")).contains(QStringLiteral("1.50"))) << name;
    // The line is looked up with its spaces but comes back without them, hence "11.50 SAR" on one
    // side and "11.50SAR" on the other. The same holds for the other lineWith() checks.
    EXPECT_TRUE(file.lineWith(QStringLiteral("11.50 SAR")).contains(QStringLiteral("11.50SAR")));
    EXPECT_TRUE(file.lineWith(QStringLiteral("Received")).contains(QStringLiteral("20.00"))) << file.text().toStdString();
    EXPECT_TRUE(file.lineWith(QStringLiteral("Change")).contains(QStringLiteral("8.50")));
    // The page must hold exactly one code, with the very text stored on the invoice. "QR-Code:" is
    // the symbology prefix zbarimg puts before the data.
    EXPECT_EQ(file.codes(1), QStringList{QStringLiteral("QR-Code:") + *sale.zatca->qr});
  }
}

TEST_F(Printing, DiscountedLineAndTheA4Invoice) {
  signInOwner();
  // A receipt of the discounted sale, read without keeping a copy among the artifacts.
  const PdfFile receipt(pdf(doc(invoiceId(2)), PaperSize::roll80));
  // 35.00 listed, sold at 28.00: the discount keeps its sign on the left.
  EXPECT_TRUE(receipt.around(QStringLiteral("Discount")).contains(QStringLiteral("-7.00"))) << receipt.text().toStdString();
  // The listed price has to stay on the receipt beside the discount, so that the buyer can follow
  // 35.00 - 7.00 = 28.00.
  EXPECT_TRUE(receipt.compactText().contains(QStringLiteral("35.00")));

  const InvoiceDoc standard = doc(invoiceId(5));
  const QByteArray a4 = pdf(standard, std::nullopt);  // a business invoice prints on A4 whatever the saved paper
  keep(QStringLiteral("a4_standard"), a4);
  const PdfFile file(a4);
  // A4 in points: 210 mm is 595.28 and 297 mm is 841.89.
  EXPECT_TRUE(file.info().value(QStringLiteral("Page size")).startsWith(QStringLiteral("595.28 x 841.89")));
  const QString row = file.lineWith(QStringLiteral("Sukkari dates 3 kg")).isEmpty() ? file.lineWith(QStringLiteral("تمر سكري"))
                                                                                     : file.lineWith(QStringLiteral("تمر سكري"));
  EXPECT_TRUE(row.contains(QStringLiteral("82.61"))) << row.toStdString();   // 165.22 / 2 without VAT
  // The VAT of the row: 165.22 x 15 % = 24.783, printed as 24.78. Together with the net amount it
  // makes the 190.00 checked next.
  EXPECT_TRUE(row.contains(QStringLiteral("24.78"))) << row.toStdString();
  EXPECT_TRUE(file.compactText().contains(QStringLiteral("190.00SAR")));
  EXPECT_TRUE(file.compactText().contains(QStringLiteral("المشتري")));  // a business buyer
  EXPECT_EQ(file.codes(1), QStringList{QStringLiteral("QR-Code:") + *standard.zatca->qr});
}

TEST_F(Printing, NinetyLinesCountTheirPagesOnEveryFooter) {
  signInOwner();
  const QByteArray bytes = pdf(doc(printId(5)), std::nullopt);
  const PdfFile file(bytes);
  const int pages = file.pages();
  // Three pages at least, so that there is a first, a last and one in between; with fewer, the
  // footer loop would not cover a middle page. ASSERT stops the test here, as the checks below
  // build on the count.
  ASSERT_GE(pages, 3);
  keep(QStringLiteral("a4_ninety_lines"), bytes, pages);
  for (int p = 1; p <= pages; ++p) {
    const QString text = file.compactText(p);
    // The footer names the total as well as its own number, with three pages "1 of 3" up to "3 of
    // 3". The total depends on the finished layout, so a count fixed too early shows up here.
    EXPECT_TRUE(text.contains(QStringLiteral("صفحة%1من%2").arg(p).arg(pages))) << "page " << p;
    // Exactly one page label on each page: a second one would mean a footer drawn twice.
    EXPECT_EQ(text.count(QStringLiteral("صفحة")), 1) << "page " << p;
    EXPECT_TRUE(text.contains(QStringLiteral("أسواقالنخلة·INV-B1-T9-000003"))) << "page " << p;
  }
  // The text of the whole document, because the ninety items are spread over the pages and where a
  // page breaks is not part of the check.
  const QString all = file.compactText();
  for (int i = 1; i <= 90; ++i) EXPECT_TRUE(all.contains(QStringLiteral("Officeitem%1\n").arg(i).trimmed())) << i;
  // An amount above a thousand, so this also pins the comma that separates the thousands.
  EXPECT_TRUE(file.compactText().contains(QStringLiteral("1,035.00SAR")));
}

TEST_F(Printing, NotesAndExports) {
  signInOwner();
  // Paper is given outright here, so the check of the note's layout does not depend on which paper
  // the app would pick for it.
  const QByteArray credit = pdf(doc(printId(1)), PaperSize::a4);
  keep(QStringLiteral("a4_credit_note"), credit);
  const PdfFile cn(credit);
  const QString text = cn.compactText();
  EXPECT_TRUE(text.contains(QStringLiteral("إشعاردائن")));
  EXPECT_TRUE(text.contains(QStringLiteral("Amountrefundedincl.VAT")));
  EXPECT_TRUE(text.contains(QStringLiteral("إرجاعبضاعة|Goodsreturned")));  // no reason given: the default one
  EXPECT_TRUE(text.contains(QStringLiteral("INV-B1-T1-000001")));
  EXPECT_FALSE(text.contains(QStringLiteral("Termsandconditions")));
  // The title band is the credit note's red, not the store's colour.
  const QImage page = cn.render(1, 72);
  // Counts pixels of exactly this colour in the top third of the page. At 72 dpi a pixel is one
  // point, so the page is about 595 pixels wide; blended pixels at the edges of letters are not
  // counted.
  int band = 0;
  for (int y = 0; y < page.height() / 3; ++y)
    for (int x = 0; x < page.width(); ++x) band += page.pixel(x, y) == qRgb(0xFE, 0xE2, 0xE2);
  // 5000 pixels are a little over eight full rows of 595, so a thin rule or a small badge in that
  // colour would not pass for the band.
  EXPECT_GT(band, 5000);

  const QByteArray debitReceipt = pdf(doc(printId(2)), PaperSize::roll80);
  keep(QStringLiteral("receipt_debit_note"), debitReceipt);
  const PdfFile dn(debitReceipt);
  // Compared without regard to case, and without spaces because lineWith() returns the line that
  // way.
  EXPECT_TRUE(dn.lineWith(QStringLiteral("Reason")).contains(QStringLiteral("PriceDifference"), Qt::CaseInsensitive));
  // The note has to name the invoice it corrects, on the same line as its label.
  EXPECT_TRUE(dn.lineWith(QStringLiteral("Ref")).contains(QStringLiteral("INV-B1-T1-000002")));
  EXPECT_FALSE(dn.compactText().contains(QStringLiteral("Termsandconditions")));

  const InvoiceDoc exported = doc(printId(3));
  const QByteArray a4 = pdf(exported, std::nullopt);
  keep(QStringLiteral("a4_export"), a4);
  const PdfFile ex(a4);
  const QString e = ex.compactText();
  EXPECT_TRUE(e.contains(QStringLiteral("فاتورةضريبية·تصدير")));
  EXPECT_TRUE(e.contains(QStringLiteral("TaxInvoice·Export")));
  EXPECT_TRUE(ex.lineWith(QStringLiteral("DXB-2025-7781")).contains(QStringLiteral("OTH")));
  // One note for the two export lines, between the VAT total and the grand total.
  EXPECT_EQ(e.count(QStringLiteral("Exportofgoods")), 1);
  // The code, rate and wording of the exemption have to stand on one line, so each is checked
  // against the line found and not against the page.
  EXPECT_TRUE(ex.lineWith(QStringLiteral("Export of goods")).contains(QStringLiteral("0%")));
  EXPECT_TRUE(ex.lineWith(QStringLiteral("Export of goods")).contains(QStringLiteral("Zerorated")));
}

TEST_F(Printing, ZeroRatedLinesBesideStandardOnes) {
  signInOwner();
  const QByteArray mixed = pdf(doc(printId(4)), PaperSize::roll80);
  keep(QStringLiteral("receipt_mixed_rates"), mixed);
  // All the VAT charged is at 15 %: the row names it (other mixes are a table in the unit tests).
  const PdfFile file(mixed);
  EXPECT_TRUE(file.around(QStringLiteral("VAT 15%")).contains(QStringLiteral("0.85")));
  // lineWith() gives an empty string when no line matches, so this says the row is absent: a sale
  // without a discount has no "before" amount to show.
  EXPECT_TRUE(file.lineWith(QStringLiteral("Before discount")).isEmpty());

  const PdfFile a4(pdf(doc(printId(4)), PaperSize::a4));
  // The A4 print of the same sale explains its zero rate in a note; the line is found by the
  // reason and then checked for rate and wording.
  const QString note = a4.lineWith(QStringLiteral("Medicines"));
  EXPECT_TRUE(note.contains(QStringLiteral("0%")) && note.contains(QStringLiteral("Zerorated"))) << note.toStdString();
}

TEST_F(Printing, AStoreWithoutVatRegistration) {
  signInAs("grocer@demo.dunmora.test", "Demo-Grocer-2026");
  const InvoiceDoc sale = doc(printId(6));
  const QByteArray a4 = pdf(sale, PaperSize::a4);
  keep(QStringLiteral("a4_not_registered"), a4);
  const PdfFile file(a4);
  const QString text = file.compactText();
  EXPECT_TRUE(text.contains(QStringLiteral("فاتورة")));
  // The plain Arabic word for invoice would also match inside the tax invoice title, so the
  // absence of the English title is what tells the two apart.
  EXPECT_FALSE(text.contains(QStringLiteral("TaxInvoice")));
  // Five columns: no taxable amount or VAT, the total headed "Total".
  EXPECT_TRUE(text.contains(QStringLiteral("Unitprice")));
  EXPECT_FALSE(text.contains(QStringLiteral("Taxableamount")));
  EXPECT_FALSE(text.contains(QStringLiteral("Totalincl.VAT")));
  EXPECT_TRUE(text.contains(QStringLiteral("Totaldue")));
  EXPECT_FALSE(text.contains(QStringLiteral("Totalexcl.VAT")));
  EXPECT_TRUE(file.lineWith(QStringLiteral("White cheese")).isEmpty() || file.lineWith(QStringLiteral("جبنة")).contains(QStringLiteral("12.50")));

  const PdfFile receipt(pdf(sale, PaperSize::roll58));
  EXPECT_TRUE(receipt.compactText().contains(QStringLiteral("18.50SAR")));
  // The strictest form of the check: on the roll the letters VAT may not appear in any heading,
  // total or number.
  EXPECT_FALSE(receipt.compactText().contains(QStringLiteral("VAT")));
  EXPECT_TRUE(receipt.codes(1).isEmpty());  // no e-invoice, no code
}

TEST_F(Printing, AWaitingDocumentIsReadAgainOnceAndNeverPrintedUnstamped) {
  signInOwner();
  const InvoiceDoc waiting = doc(invoiceId(6));
  // The rest of the test rests on this starting state; with a stamped invoice the print would have
  // no reason to read it again.
  ASSERT_EQ(waiting.zatca->status, "pending");
  EXPECT_TRUE(documentQrText(waiting).isEmpty());

  // The worker reports it while the till holds the old copy: the print reads it once more.
  server->withState([](devbackend::State& s) { devbackend::setInvoiceZatca(s, {{"invoice_id", invoiceId(6).toStdString()}}); });
  // Drops what loading the invoice has logged, so the count below covers the print alone.
  server->clearLog();
  test::run(printInvoice(*c, waiting), std::chrono::seconds(30));
  // One read and no more: the print refreshes the stale copy it was handed, it does not poll.
  EXPECT_EQ(calls(*server, "get_invoice"), 1);
  // ASSERT and not EXPECT, since the next line indexes the first job.
  ASSERT_EQ(printer.jobs.size(), 1u);
  const auto codes = PdfFile(printer.jobs[0].bytes).codes(1);
  ASSERT_EQ(codes.size(), 1);  // the fresh copy's code
  EXPECT_TRUE(codes[0].startsWith(QStringLiteral("QR-Code:")));

  // Still waiting: nothing is printed.
  server->withState([](devbackend::State& s) {
    // Puts the server's copy back to pending, so the second read brings no stamp either. The local
    // copy in waiting was not touched by the first print and is still the old one.
    devbackend::setInvoiceZatca(s, {{"invoice_id", invoiceId(6).toStdString()}, {"status", "pending"}});
  });
  // Caught by hand because the failure's code is checked too. Returning normally reaches
  // ADD_FAILURE, and an exception of another type leaves the handler and fails the test.
  try {
    test::run(printInvoice(*c, waiting));
    ADD_FAILURE() << "printed before the stamp";
  } catch (const LocalFailure& e) {
    EXPECT_STREQ(e.what(), "zatca_not_ready");
  }
  // Still the one job of the first print, so the refused one sent nothing to the printer.
  EXPECT_EQ(printer.jobs.size(), 1u);

  // An offline sale still in the outbox prints as it is, without asking the server.
  InvoiceDoc offline = waiting;
  // The copy still has its pending status, which was refused above; this flag alone makes the
  // difference.
  offline.pendingSync = true;
  server->clearLog();
  test::run(printInvoice(*c, offline), std::chrono::seconds(30));
  // A read would show as 1 here. The second job in the list is the offline sale's.
  EXPECT_EQ(calls(*server, "get_invoice"), 0);
  EXPECT_EQ(printer.jobs.size(), 2u);
}

TEST_F(Printing, PaperPrinterAndDialog) {
  signInOwner();
  const InvoiceDoc standard = doc(invoiceId(5));
  const InvoiceDoc simple = doc(invoiceId(1));
  savePaper(PaperSize::roll80);
  test::run(printInvoice(*c, standard), std::chrono::seconds(30));  // a business invoice: A4 whatever is saved
  // An explicit paper wins over both the A4 rule and the saved setting, which is a different roll
  // here so that the three cannot be confused.
  test::run(printInvoice(*c, standard, PaperSize::roll58), std::chrono::seconds(30));  // unless asked for
  ASSERT_EQ(printer.jobs.size(), 2u);
  EXPECT_EQ(printer.jobs[0].kind, FakePrintingService::Job::Kind::Dialog);  // no printer saved
  EXPECT_EQ(printer.jobs[0].name, "INV-B2-T2-000001");
  EXPECT_EQ(printer.jobs[0].format, printFormatFor(PaperSize::a4));
  EXPECT_TRUE(PdfFile(printer.jobs[0].bytes).info().value(QStringLiteral("Page size")).startsWith(QStringLiteral("595.28 x 841.89")));
  EXPECT_EQ(printer.jobs[1].format, printFormatFor(PaperSize::roll58));

  // A saved printer takes the job directly; its name is the address when none was saved.
  printer.jobs.clear();
  // Saved with an address and no name, the case in which the name has to fall back to "tm-t20".
  savePaper(PaperSize::roll58, QStringLiteral("tm-t20"));
  test::run(printInvoice(*c, simple), std::chrono::seconds(30));
  ASSERT_EQ(printer.jobs.size(), 1u);
  EXPECT_EQ(printer.jobs[0].kind, FakePrintingService::Job::Kind::Direct);
  EXPECT_EQ(printer.jobs[0].printer->url, "tm-t20");
  EXPECT_EQ(printer.jobs[0].printer->name, "tm-t20");
  EXPECT_EQ(printer.jobs[0].format, printFormatFor(PaperSize::roll58));

  // Reported as not printed: the dialog follows with the same bytes.
  printer.jobs.clear();
  // The fake now answers a direct job with "not printed", which is a plain result and not an
  // exception.
  printer.directPrinted = false;
  test::run(printInvoice(*c, simple), std::chrono::seconds(30));
  // Two jobs for one print: the direct attempt first, then the dialog.
  ASSERT_EQ(printer.jobs.size(), 2u);
  EXPECT_EQ(printer.jobs[1].kind, FakePrintingService::Job::Kind::Dialog);
  // Equal bytes show that the document is built once and handed on, not rendered a second time for
  // the dialog.
  EXPECT_EQ(printer.jobs[1].bytes, printer.jobs[0].bytes);

  // A platform without direct printing: the dialog, though a printer is saved.
  printer.jobs.clear();
  // directPrinted is still false from the step before, so an attempted direct job would show as a
  // second entry; the single dialog job proves that none was tried.
  printer.caps.directPrint = false;
  test::run(printInvoice(*c, simple), std::chrono::seconds(30));
  ASSERT_EQ(printer.jobs.size(), 1u);
  EXPECT_EQ(printer.jobs[0].kind, FakePrintingService::Job::Kind::Dialog);

  // A direct job that fails passes its failure on and opens no dialog.
  printer.jobs.clear();
  // Direct printing is allowed again, otherwise the failure set below would not be reached.
  printer.caps.directPrint = true;
  printer.directFailure = std::make_exception_ptr(PrintError("print: the printer is on fire"));
  // An exception is treated unlike a "not printed" answer: it goes up to the caller, so the user
  // learns of the failure instead of being shown a dialog.
  EXPECT_THROW(test::run(printInvoice(*c, simple), std::chrono::seconds(30)), PrintError);
  ASSERT_EQ(printer.jobs.size(), 1u);
  EXPECT_EQ(printer.jobs[0].kind, FakePrintingService::Job::Kind::Direct);
}

TEST_F(Printing, SharingTakesA4ForBusinessInvoicesAndTheSavedPaperOtherwise) {
  signInOwner();
  // A roll is saved so that the two shares differ: the business invoice has to ignore it and the
  // simple one has to follow it.
  savePaper(PaperSize::roll58);
  test::run(shareInvoicePdf(*c, doc(invoiceId(5))), std::chrono::seconds(30));
  test::run(shareInvoicePdf(*c, doc(invoiceId(1))), std::chrono::seconds(30));
  ASSERT_EQ(printer.jobs.size(), 2u);
  EXPECT_EQ(printer.jobs[0].kind, FakePrintingService::Job::Kind::Share);
  // The shared file carries the invoice number with .pdf, while the subject has the number alone.
  EXPECT_EQ(printer.jobs[0].name, "INV-B2-T2-000001.pdf");
  EXPECT_EQ(printer.jobs[0].subject, "INV-B2-T2-000001");
  EXPECT_TRUE(PdfFile(printer.jobs[0].bytes).info().value(QStringLiteral("Page size")).startsWith(QStringLiteral("595.28 x 841.89")));
  EXPECT_TRUE(PdfFile(printer.jobs[1].bytes).info().value(QStringLiteral("Page size")).startsWith(QStringLiteral("164.41 x ")));
}

TEST_F(Printing, TheLogoIsKeptForPrintingOffline) {
  signInOwner();
  const std::optional<QByteArray> logo = test::run(c->future(printLogoProvider));
  // Checks the PNG signature at the start of the bytes. It asserts because the later comparisons
  // against logo would mean nothing without a real picture.
  ASSERT_TRUE(logo && logo->startsWith("\x89PNG"));
  // The key joins "logo." and the picture's storage path, the store's id followed by the file
  // name, so another store or another file gets its own entry.
  const QString key = QStringLiteral("logo.d0000001-0000-4000-8000-000000000001/logo-demo.png");
  EXPECT_TRUE(LocalStore::getJson(key));

  // Offline with the kept copy, and a server error with it: the kept logo.
  server->script(Json{{"procedure", "storage:store-logos"}, {"drop", true}});
  // Without this the provider would return the value it already holds and the scripted failure
  // would not be met.
  c->invalidate(printLogoProvider);
  EXPECT_EQ(test::run(c->future(printLogoProvider)), logo);
  // Unlike the dropped connection above, here the server answers, with a 500. With a copy kept,
  // both have to end in the same logo.
  server->script(Json{{"procedure", "storage:store-logos"}, {"error", {{"status", 500}, {"body", {{"error", "boom"}}}}}});
  c->invalidate(printLogoProvider);
  EXPECT_EQ(test::run(c->future(printLogoProvider)), logo);

  // Nothing kept: offline gives no logo and no error; a server error fails the logo alone.
  test::run(LocalStore::remove(key));
  server->script(Json{{"procedure", "storage:store-logos"}, {"drop", true}});
  c->invalidate(printLogoProvider);
  // Being offline counts as "no logo", a normal value, so a first print without a network is not
  // held up by an error.
  EXPECT_EQ(test::run(c->future(printLogoProvider)), std::nullopt);
  server->script(Json{{"procedure", "storage:store-logos"}, {"error", {{"status", 500}, {"body", {{"error", "boom"}}}}}});
  c->invalidate(printLogoProvider);
  EXPECT_ANY_THROW(test::run(c->future(printLogoProvider)));
  // Scripted once more, so the receipt below is built while the logo cannot be fetched.
  server->script(Json{{"procedure", "storage:store-logos"}, {"error", {{"status", 500}, {"body", {{"error", "boom"}}}}}});
  const PdfFile receipt(pdf(doc(invoiceId(1)), PaperSize::roll80));  // still prints
  EXPECT_TRUE(receipt.compactText().contains(QStringLiteral("11.50SAR")));
}

TEST_F(Printing, AStoreWithoutALogoDownloadsNothing) {
  signInAs("grocer@demo.dunmora.test", "Demo-Grocer-2026");
  // Cleared after the sign-in, so the loop below sees just the requests made for the logo.
  server->clearLog();
  EXPECT_EQ(test::run(c->future(printLogoProvider)), std::nullopt);
  for (const auto& r : server->requestLog()) EXPECT_EQ(r.value("path", "").find("/storage/"), std::string::npos);
}

// A quotation as raw JSON, with uneven values: amounts as numbers and as text, a null phone, a
// second line without an English name and with a price that is no number. The sums agree: 70 +
// 12.00 = 82 and 71.3 + 10.70 = 82. The seller is passed in because the tests vary its VAT
// registration.
Json quoteMap(Json seller) {
  return Json{{"id", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
              {"quote_no", "QT-B1-000042"},
              {"created_at", "2025-03-04T10:15:00+03:00"},
              {"valid_until", "2025-03-11"},
              {"created_by", "عبدالله الشهري"},
              {"seller", std::move(seller)},
              {"customer", {{"name", "خالد الدوسري"}, {"phone", nullptr}, {"vat_number", "300000000000003"}}},
              {"lines",
               Json::array({{{"name", "تمر سكري ١ كغ"}, {"name_en", "Sukkari dates 1 kg"}, {"quantity", 2}, {"unit_price", 35}, {"line_total", 70}},
                            {{"name", "هيل"}, {"quantity", "1.5"}, {"unit_price", "abc"}, {"line_total", "12.00"}}})},
              {"subtotal", 71.3},
              {"vat_total", "10.70"},
              {"total", 82},
              {"note", "التوصيل خلال يومين"}};
}

TEST_F(Printing, TheQuotationCarriesItsScanCode) {
  signInOwner();
  const Json registered{{"name", "أسواق النخلة"}, {"name_en", "Al Nakhla Markets"}, {"vat_number", "310123456700003"},
                        {"phone", "0112345678"}, {"address", "حي النرجس، الرياض"}, {"vat_registered", true}};
  const QByteArray bytes = test::run(quotePdfBytes(*c, quoteMap(registered)), std::chrono::seconds(30));
  keep(QStringLiteral("quote"), bytes);
  const PdfFile file(bytes);
  EXPECT_EQ(file.info().value(QStringLiteral("Title")), "QT-B1-000042");
  EXPECT_EQ(file.info().value(QStringLiteral("Author")), QStringLiteral("أسواق النخلة"));
  const QStringList codes = file.codes(1);
  ASSERT_EQ(codes.size(), 1);
  ASSERT_TRUE(codes[0].startsWith(QStringLiteral("QR-Code:")));
  // "QR-Code:" is eight characters, so mid(8) leaves the code's own text. Turning it back into the
  // id shows that what is printed and what the scanner side accepts agree.
  EXPECT_EQ(quoteIdFromScan(codes[0].mid(8)), QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
  const QString text = file.compactText();
  EXPECT_TRUE(file.lineWith(QStringLiteral("Date")).contains(QStringLiteral("2025-03-04")));
  // created_at carries a time and an offset, but the date alone is printed.
  EXPECT_FALSE(text.contains(QStringLiteral("10:15")));
  EXPECT_TRUE(text.contains(QStringLiteral("BeforeVAT")));
  // The quantity comes as the text "1.5" and is printed with two decimals.
  EXPECT_TRUE(file.lineWith(QStringLiteral("هيل")).contains(QStringLiteral("1.50")));
  EXPECT_TRUE(file.lineWith(QStringLiteral("هيل")).contains(QStringLiteral("0.00")));  // an unreadable price
  EXPECT_FALSE(text.contains(QStringLiteral("Phone")));                                 // the customer has none
  EXPECT_TRUE(text.contains(QStringLiteral("Thisisaquotation,notataxinvoice.")));
  EXPECT_TRUE(text.contains(QStringLiteral("Notes")));

  // A seller without a registration flag: no VAT rows, the grand row is "Total".
  Json plain = registered;
  // The flag is removed, not set to false, so this pins that a missing flag counts as not
  // registered, even though the seller still has a VAT number.
  plain.erase("vat_registered");
  Json bare = quoteMap(plain);
  // Without a note its heading has to go too, which is checked below.
  bare.erase("note");
  // Calls the builder directly with fixed brand colours and no logo, so this variant needs nothing
  // from the app's container.
  const PdfFile unregistered(test::run(buildQuotePdf(bare, AppColors::brand(), AppColors::brandSoft(), std::nullopt)));
  EXPECT_FALSE(unregistered.compactText().contains(QStringLiteral("BeforeVAT")));
  EXPECT_FALSE(unregistered.compactText().contains(QStringLiteral("Notes")));
  EXPECT_TRUE(unregistered.compactText().contains(QStringLiteral("الإجمالي·Total")));

  // Printed on A4 through the dialog without a saved printer; shared under its number.
  test::run(printQuote(*c, quoteMap(registered)), std::chrono::seconds(30));
  test::run(shareQuotePdf(*c, quoteMap(registered)), std::chrono::seconds(30));
  ASSERT_EQ(printer.jobs.size(), 2u);
  EXPECT_EQ(printer.jobs[0].kind, FakePrintingService::Job::Kind::Dialog);
  EXPECT_EQ(printer.jobs[0].name, "QT-B1-000042");
  EXPECT_EQ(printer.jobs[0].format, printFormatFor(PaperSize::a4));
  EXPECT_EQ(printer.jobs[1].name, "QT-B1-000042.pdf");
}

TEST_F(Printing, LabelsOnSheetsAndRolls) {
  signInOwner();
  // 20 copies of the first item and 10 of the second make 30 labels. A sheet holds 3 x 8 = 24, so
  // the second sheet gets the remaining 6.
  const std::vector<LabelItem> items{{QStringLiteral("عباية سوداء مطرزة بخيوط ذهبية وأكمام واسعة"), QStringLiteral("أسود · L"),
                                      QStringLiteral("6281234567895"), 250, 20},
                                     {QStringLiteral("Scarf"), {}, QStringLiteral("SKU-88"), 12.5, 10}};
  // The second argument switches the price: with true the sheet shows 12.50 and the currency, with
  // false the roll below shows no currency at all.
  const QByteArray sheet = test::run(buildLabelsPdf(items, true, LabelSize::a4Sheet, QStringLiteral("أسواق النخلة")),
                                     std::chrono::seconds(30));
  keep(QStringLiteral("labels_a4"), sheet, 2);
  const PdfFile file(sheet);
  ASSERT_EQ(file.pages(), 2);
  EXPECT_EQ(file.info().value(QStringLiteral("Title")), "Labels");
  // Cell by cell, 70 x 37 mm from the top right: zbarimg reports equal codes of one picture once.
  const auto cells = [&](int page) {
    const QImage image = file.render(page, 300);
    // The page is measured in points, 72 to the inch, and rendered at 300 dpi, so a point is about
    // 4.17 pixels.
    const double px = 300 / 72.0;
    QStringList found;
    for (int k = 0; k < 24; ++k) {
      // k runs from right to left and then down, the reading order of Arabic. k = 0 starts at x =
      // 595.28 - 198.43 = 396.85, k = 2 at the left edge, and k = 3 is back on the right, 104.88
      // points lower.
      const QRectF cell(595.28 - (k % 3 + 1) * 198.43, (k / 3) * 104.88, 198.43, 104.88);
      // Each cell adds one entry, an empty string when nothing is found, so the index in the list
      // stays the index of the cell.
      found << file.decode(image.copy(QRectF(cell.topLeft() * px, cell.size() * px).toRect())).join(u',');
    }
    return found;
  };
  const QStringList first = cells(1), second = cells(2);
  EXPECT_EQ(first.count(QStringLiteral("EAN-13:6281234567895")), 20);
  // Cells 20 to 23: the second item follows straight on in the same row and does not start a new
  // sheet.
  EXPECT_EQ(first.mid(20), QStringList(4, QStringLiteral("CODE-128:SKU-88")));
  EXPECT_EQ(second.mid(0, 6), QStringList(6, QStringLiteral("CODE-128:SKU-88")));
  // The other 24 - 6 = 18 cells must be blank, which guards against the last label being repeated
  // to fill the sheet.
  EXPECT_EQ(second.mid(6), QStringList(18, QString()));
  EXPECT_TRUE(file.compactText(2).contains(QStringLiteral("12.50ر.س")) || file.compactText(2).contains(QStringLiteral("ر.س12.50")));
  // The second sheet fills from the top right: two rows, the left column of the third row empty.
  const QImage page = file.render(2, 36);
  // Tells whether a rectangle, given in millimetres as left, top, width and height, holds a pixel
  // darker than mid grey. It reads the second sheet rendered above, where 36 dpi gives about 1.4
  // pixels to the millimetre.
  const auto inked = [&](QRectF mm) {
    const double px = 36 / 25.4;
    for (int y = int(mm.top() * px); y < int(mm.bottom() * px); ++y)
      for (int x = int(mm.left() * px); x < int(mm.right() * px); ++x)
        if (qGray(page.pixel(x, y)) < 128) return true;
    return false;
  };
  // The areas lie a little inside their 70 x 37 mm cells, here from 141 mm instead of 140, so that
  // ink at a neighbour's edge is not counted.
  EXPECT_TRUE(inked({141, 2, 67, 33}));   // first cell, top right
  EXPECT_TRUE(inked({2, 39, 67, 33}));    // sixth cell, second row, left
  // The third row begins at 2 x 37 = 74 mm; the area spans all three columns.
  EXPECT_FALSE(inked({2, 76, 206, 33}));  // third row empty

  const QByteArray roll = test::run(buildLabelsPdf({{QStringLiteral("Scarf"), {}, QStringLiteral("SKU-88"), 12.5, 3}}, false,
                                                   LabelSize::roll40x25, QStringLiteral("أسواق النخلة")));
  keep(QStringLiteral("labels_roll40x25"), roll);
  const PdfFile rolls(roll);
  // On a roll each copy is a page of its own, so 3 copies make 3 pages.
  EXPECT_EQ(rolls.pages(), 3);
  // The page is the label itself: 40 mm is 113.39 points and 25 mm is 70.87.
  EXPECT_TRUE(rolls.info().value(QStringLiteral("Page size")).startsWith(QStringLiteral("113.39 x 70.87")));
  EXPECT_FALSE(rolls.compactText().contains(QStringLiteral("ر.س")));

  // The system dialog only, with the stock's format, whatever printer is saved.
  savePaper(PaperSize::roll80, QStringLiteral("tm-t20"));
  test::run(printLabels(items, true, LabelSize::roll50x30, QStringLiteral("أسواق النخلة")), std::chrono::seconds(30));
  ASSERT_EQ(printer.jobs.size(), 1u);
  EXPECT_EQ(printer.jobs[0].kind, FakePrintingService::Job::Kind::Dialog);
  EXPECT_EQ(printer.jobs[0].name, "labels");
  EXPECT_EQ(printer.jobs[0].format, labelPrintFormat(LabelSize::roll50x30));
  // 20 + 10 copies, one page each, in a single job.
  EXPECT_EQ(PdfFile(printer.jobs[0].bytes).pages(), 30);
  // A barcode Code 128 cannot hold fails the whole print.
  EXPECT_ANY_THROW(test::run(printLabels({{QStringLiteral("x"), {}, QStringLiteral("عطر"), 1, 1}}, false, LabelSize::roll50x30, {})));
}

}  // namespace
