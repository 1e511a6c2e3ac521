// Printed documents of the seeded store, read back by poppler and zbarimg: the receipt on both
// rolls, the A4 invoice over its pages, notes, exports and a store without VAT registration;
// the printing path's readiness check, paper, printer and dialog; sharing; the kept logo.

#include "app_fixture.h"

#include "core/brand_palette.h"
#include "core/failure.h"
#include "data/sales_api.h"
#include "dm/test/paths.h"
#include "dm/test/pdf_tools.h"
#include "print/pdf_pieces.h"
#include "print/printing.h"

#include <QDir>

using namespace dm;
using dm::test::AppFixture;
using dm::test::PdfFile;

namespace {

QString invoiceId(int n) { return QStringLiteral("1a000001-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }
QString printId(int n) { return QStringLiteral("1a000005-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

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
  if (copy.open(QIODevice::WriteOnly)) copy.write(pdf);
  const PdfFile file(pdf);
  for (int p = 1; p <= pages; ++p)
    file.render(p, 110).save(QDir(dir).filePath(QStringLiteral("print_%1%2.png").arg(name, pages > 1 ? QStringLiteral("_p%1").arg(p) : QString())));
}

struct Printing : AppFixture {
  reactive::Container* c = nullptr;
  FakePrintingService printer;

  void SetUp() override {
    AppFixture::SetUp();
    setPrintingService(&printer);
  }
  void TearDown() override {
    setPrintingService(nullptr);
    AppFixture::TearDown();
  }
  void signInAs(const char* email, const char* password) {
    c = &startApp();
    signIn(*c, QString::fromLatin1(email), QString::fromLatin1(password));
    ASSERT_TRUE(landsOn(*c, "/home"));
  }
  void signInOwner() { signInAs("owner@demo.dunmora.test", "Demo-Owner-2026"); }
  InvoiceDoc doc(const QString& id) { return test::run(SalesApi(c->read(apiProvider)).invoice(id)); }
  QByteArray pdf(const InvoiceDoc& d, std::optional<PaperSize> paper) { return test::run(invoicePdfBytes(*c, d, paper), std::chrono::seconds(30)); }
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
  for (const auto& [paper, width, name] : {std::tuple{PaperSize::roll80, "227", "receipt80"}, std::tuple{PaperSize::roll58, "164", "receipt58"}}) {
    const QByteArray bytes = pdf(sale, paper);
    keep(QString::fromLatin1(name), bytes);
    const PdfFile file(bytes);
    const auto info = file.info();
    EXPECT_TRUE(info.value(QStringLiteral("Page size")).startsWith(QLatin1String(width) + QStringLiteral(" x "))) << name;
    EXPECT_EQ(info.value(QStringLiteral("Pages")), "1");
    EXPECT_EQ(info.value(QStringLiteral("Title")), "INV-B1-T1-000001");
    EXPECT_EQ(info.value(QStringLiteral("Author")), QStringLiteral("أسواق النخلة"));
    EXPECT_EQ(info.value(QStringLiteral("Creator")), "Dunmora");
    EXPECT_EQ(info.value(QStringLiteral("Producer")), "Dunmora");
    QStringList fonts = file.fonts();
    fonts.sort();
    EXPECT_EQ(fonts, (QStringList{QStringLiteral("IBMPlexSansArabic-Bold yes"), QStringLiteral("IBMPlexSansArabic-Medium yes"),
                                  QStringLiteral("IBMPlexSansArabic-Regular yes")}));
    // The seeded totals: 10.00 + 1.50 = 11.50, paid 20.00 in cash with 8.50 back.
    EXPECT_TRUE(file.around(QStringLiteral("Total excl. VAT")).contains(QStringLiteral("10.00"))) << name;
    EXPECT_TRUE(file.around(QStringLiteral("VAT 15%")).contains(QStringLiteral("1.50"))) << name;
    EXPECT_TRUE(file.lineWith(QStringLiteral("11.50 SAR")).contains(QStringLiteral("11.50SAR")));
    EXPECT_TRUE(file.lineWith(QStringLiteral("Received")).contains(QStringLiteral("20.00"))) << file.text().toStdString();
    EXPECT_TRUE(file.lineWith(QStringLiteral("Change")).contains(QStringLiteral("8.50")));
    EXPECT_EQ(file.codes(1), QStringList{QStringLiteral("QR-Code:") + *sale.zatca->qr});
  }
}

TEST_F(Printing, DiscountedLineAndTheA4Invoice) {
  signInOwner();
  const PdfFile receipt(pdf(doc(invoiceId(2)), PaperSize::roll80));
  // 35.00 listed, sold at 28.00: the discount keeps its sign on the left.
  EXPECT_TRUE(receipt.around(QStringLiteral("Discount")).contains(QStringLiteral("-7.00"))) << receipt.text().toStdString();
  EXPECT_TRUE(receipt.compactText().contains(QStringLiteral("35.00")));

  const InvoiceDoc standard = doc(invoiceId(5));
  const QByteArray a4 = pdf(standard, std::nullopt);  // a business invoice prints on A4 whatever the saved paper
  keep(QStringLiteral("a4_standard"), a4);
  const PdfFile file(a4);
  EXPECT_TRUE(file.info().value(QStringLiteral("Page size")).startsWith(QStringLiteral("595 x 842")));
  const QString row = file.lineWith(QStringLiteral("Sukkari dates 3 kg")).isEmpty() ? file.lineWith(QStringLiteral("تمر سكري"))
                                                                                     : file.lineWith(QStringLiteral("تمر سكري"));
  EXPECT_TRUE(row.contains(QStringLiteral("82.61"))) << row.toStdString();   // 165.22 / 2 without VAT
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
  ASSERT_GE(pages, 3);
  keep(QStringLiteral("a4_ninety_lines"), bytes, pages);
  for (int p = 1; p <= pages; ++p) {
    const QString text = file.compactText(p);
    EXPECT_TRUE(text.contains(QStringLiteral("صفحة%1من%2").arg(p).arg(pages))) << "page " << p;
    EXPECT_EQ(text.count(QStringLiteral("صفحة")), 1) << "page " << p;
    EXPECT_TRUE(text.contains(QStringLiteral("أسواقالنخلة·INV-B1-000103"))) << "page " << p;
  }
  const QString all = file.compactText();
  for (int i = 1; i <= 90; ++i) EXPECT_TRUE(all.contains(QStringLiteral("Officeitem%1\n").arg(i).trimmed())) << i;
  EXPECT_TRUE(file.compactText().contains(QStringLiteral("1,035.00SAR")));
}

TEST_F(Printing, NotesAndExports) {
  signInOwner();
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
  int band = 0;
  for (int y = 0; y < page.height() / 3; ++y)
    for (int x = 0; x < page.width(); ++x) band += page.pixel(x, y) == qRgb(0xFE, 0xE2, 0xE2);
  EXPECT_GT(band, 5000);

  const QByteArray debitReceipt = pdf(doc(printId(2)), PaperSize::roll80);
  keep(QStringLiteral("receipt_debit_note"), debitReceipt);
  const PdfFile dn(debitReceipt);
  EXPECT_TRUE(dn.lineWith(QStringLiteral("Reason")).contains(QStringLiteral("PriceDifference"), Qt::CaseInsensitive));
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
  EXPECT_TRUE(file.lineWith(QStringLiteral("Before discount")).isEmpty());

  const PdfFile a4(pdf(doc(printId(4)), PaperSize::a4));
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
  EXPECT_FALSE(receipt.compactText().contains(QStringLiteral("VAT")));
  EXPECT_TRUE(receipt.codes(1).isEmpty());  // no e-invoice, no code
}

}  // namespace
