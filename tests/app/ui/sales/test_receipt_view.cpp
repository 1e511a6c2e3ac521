// The on-screen receipt: what each kind of document shows, the rows that come and go with its
// figures, the fixed bilingual labels, and its QR code as an independent reader sees it.

#include "dm/test/paths.h"
#include "../widgets/theme_fixture.h"
#include "ui/sales/sales_widgets.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace dm {
namespace {

using Receipts = test::ThemeTest;

// The footer is made of blanks so the fallback text can be tested. The VAT number is null for a
// seller who is not registered, and the one line of terms lets a test see which documents leave
// terms out.
Json seller(bool registered = true) {
  return Json{{"name", "أسواق النخلة"},
              {"name_en", "Al Nakhla Markets"},
              {"vat_registered", registered},
              {"vat_number", registered ? Json("310123456700003") : Json()},
              {"phone", "0112345678"},
              {"footer", "  "},
              {"terms", Json::array({"الاسترجاع خلال ٧ أيام"})}};
}

// The line total follows from the unit price. A list price above it makes a discounted line: 12
// against 10 for 3 pieces is 36 before discount and 30 to pay.
Json line(const char* name, double list, double unit, double q, double rate, const char* category = "S",
          Json code = nullptr) {
  return Json{{"id", std::string("l-") + name},
              {"name", name},
              {"name_en", "Item"},
              {"list_price", list},
              {"unit_price", unit},
              {"quantity", q},
              {"vat_rate", rate},
              {"line_total", unit * q},
              {"vat_category", category},
              {"vat_exemption_code", code}};
}

// A simplified cash sale with a discounted line, change and a stamped QR.
InvoiceDoc simplified() {
  // Prices include VAT: 30.00 / 1.15 is 26.09, which leaves 3.91, and 50.00 received gives 20.00
  // change. The document and its stamp carry different QR texts, so a test can tell which one the
  // receipt shows.
  return InvoiceDoc::fromJson(Json{
      {"id", "i1"},
      {"kind", "invoice"},
      {"invoice_no", "INV-B1-000001"},
      {"issued_at", "2026-01-05T09:30:00Z"},
      {"branch_id", "b1"},
      {"branch_name", "الفرع الرئيسي"},
      {"cashier_name", "عبدالله"},
      {"subtotal", 26.09},
      {"vat_total", 3.91},
      {"total", 30.0},
      {"qr", "DOC-QR"},
      {"seller", seller()},
      {"lines", Json::array({line("تمر", 12, 10, 3, 15)})},
      {"payments", Json::array({Json{{"method", "cash"}, {"amount", 30.0}, {"received", 50.0}, {"change", 20.0}}})},
      {"zatca", Json{{"status", "reported"}, {"qr", "ARfYo9iz2YjYp9mCINin2YTZhtiu2YTYqQ=="}, {"standard", false}}}});
}

// A standard invoice to a business, zero-rated line, card reference, waiting for clearance.
InvoiceDoc standard() {
  // The first line is at 0% and the second includes 15%: 23 / 1.15 is 20, so the subtotal is 120
  // and the VAT 3. There is no QR on the document or in its state, as the receipt must show none
  // while it waits.
  return InvoiceDoc::fromJson(Json{
      {"id", "i2"},
      {"kind", "invoice"},
      {"invoice_no", "INV-B1-000002"},
      {"issued_at", "2026-01-05T10:00:00Z"},
      {"branch_id", "b1"},
      {"branch_name", "الفرع الرئيسي"},
      {"cashier_name", "سارة"},
      {"invoice_type", "standard"},
      {"subtotal", 120.0},
      {"vat_total", 3.0},
      {"total", 123.0},
      {"seller", seller()},
      {"buyer", Json{{"name", "مؤسسة الريادة"}, {"vat_number", "300987654300003"}, {"address", "حي الملز، الرياض"}}},
      {"lines", Json::array({line("دواء", 100, 100, 1, 0, "Z", "VATEX-SA-36"), line("عصير", 23, 23, 1, 15)})},
      {"payments", Json::array({Json{{"method", "mada"}, {"amount", 123.0}, {"reference", "778899"}}})},
      {"zatca", Json{{"status", "pending"}, {"standard", true}}}});
}

// A credit note with its reason, the corrected invoice and an exchange refund.
InvoiceDoc creditNote() {
  // 10.00 / 1.15 is 8.70, with 1.30 of VAT. There is no stamp, so the document's own QR is the one
  // to show. The customer is given by name without a buyer, and the exchange carries a reference
  // that must not appear.
  return InvoiceDoc::fromJson(
      Json{{"id", "c1"},
           {"kind", "credit_note"},
           {"invoice_no", "CN-B1-000001"},
           {"issued_at", "2026-01-06T08:00:00Z"},
           {"branch_id", "b1"},
           {"branch_name", "الفرع الرئيسي"},
           {"cashier_name", "سارة"},
           {"original_invoice_no", "INV-B1-000001"},
           {"reason", "منتج تالف"},
           {"customer_name", "خالد"},
           {"subtotal", 8.7},
           {"vat_total", 1.3},
           {"total", 10.0},
           {"qr", "CN-QR"},
           {"seller", seller()},
           {"lines", Json::array({line("تمر", 10, 10, 1, 15)})},
           {"payments", Json::array({Json{{"method", "exchange"}, {"amount", 10.0}, {"reference", "c1"}}})}});
}

// A missing label gives a text of its own, so it cannot be mistaken for an empty one and a failed
// comparison says what happened.
QString textOf(const ReceiptView& r, const char* name) {
  const auto* l = r.findChild<QLabel*>(QString::fromLatin1(name));
  return l ? l->text() : QStringLiteral("<none>");
}
// Accepts a widget of any type, for rows that are not a single label.
bool has(const ReceiptView& r, const char* name) { return r.findChild<QWidget*>(QString::fromLatin1(name)); }

// One document of each kind is checked for the rows it has and for those it must not have. The
// language belongs to the whole application, so it is changed last, after the Arabic checks.
TEST_F(Receipts, EachKindShowsItsRows) {
  const ReceiptView a(simplified());
  EXPECT_EQ(a.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(textOf(a, "titleEn"), "Simplified Tax Invoice");
  EXPECT_TRUE(textOf(a, "line1List").contains(QStringLiteral("12.00")));  // the discounted line's list price
  EXPECT_TRUE(textOf(a, "change1").contains(QStringLiteral("20.00")));
  EXPECT_TRUE(textOf(a, "received1").contains(QStringLiteral("50.00")));
  // A reported document needs no note; the one waiting for clearance below has it.
  EXPECT_FALSE(has(a, "zatcaNote"));
  EXPECT_EQ(a.qrText(), QStringLiteral("ARfYo9iz2YjYp9mCINin2YTZhtiu2YTYqQ=="));  // the stamp's, not the document's
  EXPECT_EQ(textOf(a, "footer"), QStringLiteral("شكرًا لزيارتكم · Thank you"));    // a footer of blanks
  // The list prices added up: 12 × 3, against the 30 that was paid.
  EXPECT_TRUE(textOf(a, "beforeDiscount").contains(QStringLiteral("36.00")));
  // 30.00 less 26.09 and 3.91 leaves nothing to round.
  EXPECT_FALSE(has(a, "rounding"));

  const ReceiptView b(standard());
  EXPECT_EQ(textOf(b, "titleEn"), "Tax Invoice");
  EXPECT_EQ(textOf(b, "buyer"), QStringLiteral("مؤسسة الريادة"));
  EXPECT_TRUE(has(b, "address"));
  // Row names end in the number of the line, counted from 1; the zero-rated line is the first.
  EXPECT_TRUE(textOf(b, "exemption1").startsWith(QStringLiteral("0% ")));
  // U+2069 closes a directional isolate, which keeps the digits of a reference in order inside a
  // right-to-left line. The text therefore ends in this mark and not in the last digit.
  EXPECT_TRUE(textOf(b, "payRef1").endsWith(QStringLiteral("778899") + QChar(0x2069)));
  EXPECT_EQ(textOf(b, "zatcaNote"), QStringLiteral("بانتظار اعتماد الهيئة · Awaiting ZATCA clearance"));
  EXPECT_TRUE(b.qrText().isEmpty());  // a state without its QR shows none
  EXPECT_FALSE(has(b, "change1"));

  const ReceiptView c(creditNote());
  EXPECT_EQ(textOf(c, "titleEn"), "Credit Note");
  EXPECT_TRUE(textOf(c, "ref").contains(QStringLiteral("INV-B1-000001")));
  EXPECT_EQ(textOf(c, "reason"), QStringLiteral("منتج تالف"));
  // Without a buyer, the customer's name takes the same row.
  EXPECT_EQ(textOf(c, "buyer"), QStringLiteral("خالد"));
  EXPECT_FALSE(has(c, "payRef1"));  // an exchange names no reference
  // The seller has terms, so their absence comes from the kind of document.
  EXPECT_TRUE(c.termLines().isEmpty());
  EXPECT_EQ(c.qrText(), "CN-QR");

  // Not VAT-registered: one total row; the reference label follows the screens' language.
  InvoiceDoc plain = simplified();
  // The VAT number is left in place, so the flag alone decides the title and the rows.
  plain.seller.vatRegistered = false;
  plain.zatca.reset();
  const ReceiptView d(plain);
  EXPECT_FALSE(has(d, "subtotal"));
  EXPECT_FALSE(has(d, "vat"));
  EXPECT_EQ(textOf(d, "titleEn"), "Invoice");
  applyLanguage(QStringLiteral("en"));
  // The receipt is built anew after the change, since its texts are set when it is constructed.
  EXPECT_TRUE(textOf(ReceiptView(standard()), "payRef1").startsWith(QStringLiteral("Ref.: ")));
  EXPECT_EQ(textOf(ReceiptView(standard()), "titleEn"), "Tax Invoice");  // fixed labels stay
}

// The difference is total less subtotal less VAT, with the total left at 30.00. 0.004 is under
// half a halala (0.005) and gives no row, while 0.01 does.
TEST_F(Receipts, RoundingShowsFromHalfAHalala) {
  InvoiceDoc doc = simplified();
  doc.subtotal = 26.09;
  doc.vatTotal = 3.906;  // total - subtotal - vat = 0.004
  EXPECT_FALSE(ReceiptView(doc).findChild<QLabel*>(QStringLiteral("rounding")));
  doc.vatTotal = 3.9;  // 0.01
  EXPECT_TRUE(ReceiptView(doc).findChild<QLabel*>(QStringLiteral("rounding")));
  doc.lines.clear();
  // A document without lines and a picture that cannot be read must still give a receipt complete
  // down to its footer.
  EXPECT_TRUE(ReceiptView(doc, QByteArray("not a picture")).findChild<QLabel*>(QStringLiteral("footer")));
}

// The code is read from the picture of the whole receipt, so its size, contrast and quiet margin
// on the page are tested along with its content. Without the reader the test is skipped, not
// failed.
TEST_F(Receipts, AReaderReadsTheQrOfTheReceipt) {
  if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) GTEST_SKIP() << "zbarimg missing";
  const InvoiceDoc doc = simplified();
  ReceiptView view(doc);
  view.show();
  // Lets the shown view finish its layout and painting before the picture is taken.
  QApplication::processEvents();
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("receipt.png"));
  ASSERT_TRUE(view.grab().save(png));
  QProcess zbar;
  // --raw prints the content without the name of the code type before it, and -q leaves out the
  // summary, so the output is the text alone.
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
  ASSERT_TRUE(zbar.waitForFinished(10000));
  // zbarimg ends its output with a line break, which trimmed takes off. The text expected is the
  // stamp's, not the document's.
  EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), doc.zatca->qr.value());
}

TEST_F(Receipts, Pictures) {
  const QString out = test::artifactsDir();
  if (out.isEmpty()) GTEST_SKIP() << "DUNMORA_TEST_ARTIFACTS is not set";
  for (const char* lang : {"ar", "en"})
    for (const auto& [name, doc] : {std::pair{"simplified", simplified()}, std::pair{"standard", standard()},
                                    std::pair{"credit_note", creditNote()}}) {
      // Set before the view is built, as the receipt takes the texts that follow the language at
      // that moment.
      applyLanguage(QString::fromLatin1(lang));
      ReceiptView view(doc);
      view.show();
      QApplication::processEvents();
      // %1 is the document and %2 the language, for example receipt_standard_en.png, so the six
      // pictures do not overwrite one another.
      ASSERT_TRUE(view.grab().save(
          QDir(out).filePath(QStringLiteral("receipt_%1_%2.png").arg(QLatin1String(name), QLatin1String(lang)))));
    }
}

}  // namespace
}  // namespace dm
