// What every printed document shares, and the choice of paper.

#include "print/invoice_a4.h"
#include "print/label_pdf.h"
#include "print/pdf_pieces.h"
#include "print/print_settings.h"
#include "print/printing.h"
#include "print/receipt_roll.h"

#include <gtest/gtest.h>

using namespace dm;

namespace {
// Sets just the four fields the title cases vary; all else keeps its default.
InvoiceDoc doc(const char* kind, bool registered, bool isExport, const char* type) {
  InvoiceDoc d;
  d.kind = QString::fromLatin1(kind);
  d.seller.vatRegistered = registered;
  d.isExport = isExport;
  d.invoiceType = QString::fromLatin1(type);
  return d;
}

// An absent category, code or reason is std::nullopt, which the notes treat differently from a
// given one.
InvoiceLine line(double rate, std::optional<QString> category, std::optional<QString> code,
                 std::optional<QString> reason = std::nullopt) {
  InvoiceLine l;
  l.vatRate = rate;
  l.vatCategory = std::move(category);
  l.vatExemptionCode = std::move(code);
  l.vatExemptionReason = std::move(reason);
  return l;
}
}  // namespace

TEST(PrintPieces, TitlesInTheirOrder) {
  // The cases follow the order of the decision. A credit or debit note is named by its kind alone,
  // whatever the registration or export. An unregistered seller gets the plain "Invoice" even for
  // an export. Export comes before the type, so a simplified export is not titled simplified.
  const struct {
    InvoiceDoc d;
    const char* ar;
    const char* en;
  } cases[] = {
      {doc("credit_note", false, false, "simplified"), "إشعار دائن", "Credit Note"},
      {doc("debit_note", true, true, "standard"), "إشعار مدين", "Debit Note"},
      {doc("invoice", false, true, "standard"), "فاتورة", "Invoice"},
      {doc("invoice", true, true, "simplified"), "فاتورة ضريبية · تصدير", "Tax Invoice · Export"},
      {doc("invoice", true, false, "standard"), "فاتورة ضريبية", "Tax Invoice"},
      {doc("invoice", true, false, "simplified"), "فاتورة ضريبية مبسطة", "Simplified Tax Invoice"},
  };
  for (const auto& c : cases) {
    const auto [ar, en] = documentTitle(c.d);
    EXPECT_EQ(ar, QString::fromUtf8(c.ar));
    EXPECT_EQ(en, QString::fromUtf8(c.en));
  }
}

TEST(PrintPieces, PrintedBuyer) {
  InvoiceDoc d;
  EXPECT_FALSE(printedBuyer(d));
  // What counts is that the optional is set, not what it holds.
  d.customerName = QString();  // an empty name still names a customer
  d.customerVat = QStringLiteral("300000000000003");
  ASSERT_TRUE(printedBuyer(d));
  EXPECT_EQ(printedBuyer(d)->vatNumber, d.customerVat);
  // A buyer block replaces the customer fields as a whole. customerVat is still set on the
  // document, yet the printed buyer has no VAT number because the block has none.
  Buyer block;
  block.name = QStringLiteral("شركة");
  d.buyer = block;
  EXPECT_EQ(printedBuyer(d)->name, "شركة");
  EXPECT_FALSE(printedBuyer(d)->vatNumber);
}

TEST(PrintPieces, ExemptionNotesOnePerCategoryAndCode) {
  InvoiceDoc d;
  // Eight lines give four notes. The second repeats the first's category and code and is dropped;
  // the third has no reason, so its code is printed. E has neither, so its text ends after the
  // colon. The standard line, the one without a category and the one charged 15 % give nothing. X
  // has no label and prints as itself.
  d.lines = {line(0, QStringLiteral("Z"), QStringLiteral("VATEX-SA-32"), QStringLiteral("Export of goods")),
             line(0, QStringLiteral("Z"), QStringLiteral("VATEX-SA-32")),
             line(0, QStringLiteral("Z"), QStringLiteral("VATEX-SA-33")),
             line(0, QStringLiteral("E"), std::nullopt),
             line(0, QStringLiteral("S"), std::nullopt),
             line(0, std::nullopt, QStringLiteral("VATEX-SA-29")),
             line(15, QStringLiteral("Z"), QStringLiteral("VATEX-SA-35")),
             line(0, QStringLiteral("X"), std::nullopt, QStringLiteral("r"))};
  EXPECT_EQ(exemptionNotes(d), (QStringList{QStringLiteral("0% صفرية · Zero rated: Export of goods"),
                                            QStringLiteral("0% صفرية · Zero rated: VATEX-SA-33"),
                                            QStringLiteral("0% معفاة · Exempt: "), QStringLiteral("0% X: r")}));
}

TEST(PrintPieces, MethodLabels) {
  EXPECT_EQ(printedMethodLabel(QStringLiteral("card")), "إلى البطاقة · To card");
  // A method without a label prints as its own code.
  EXPECT_EQ(printedMethodLabel(QStringLiteral("voucher")), "voucher");
}

TEST(PrintSettingsValues, PaperNamesAndChanges) {
  EXPECT_EQ(parsePaper(QStringLiteral("roll58")), PaperSize::roll58);
  // Names are matched by case: "A4" is not "a4" and falls back to the 80 mm roll, as does no name
  // at all.
  EXPECT_EQ(parsePaper(QStringLiteral("A4")), PaperSize::roll80);
  EXPECT_EQ(parsePaper(std::nullopt), PaperSize::roll80);
  EXPECT_EQ(paperName(PaperSize::a4), "a4");

  PrintSettings s;
  s.printerUrl = QStringLiteral("ipp://a");
  s.printerName = QStringLiteral("A");
  // A name is only taken together with a printer, so on its own it changes nothing.
  const PrintSettings nameAlone = s.copyWith({.printerName = QStringLiteral("B")});
  EXPECT_EQ(nameAlone.printerName, "A");
  // The printer field is an optional within an optional. Set but empty inside, as here, it means
  // "remove the printer", and the name goes too. Left out, as above, it means "no change".
  const PrintSettings cleared = s.copyWith({.printer = std::optional<QString>()});
  EXPECT_FALSE(cleared.printerUrl);
  EXPECT_FALSE(cleared.printerName);
  const PrintSettings other = s.copyWith({.autoPrint = true, .printer = QStringLiteral("ipp://b")});
  EXPECT_EQ(other.printerUrl, "ipp://b");
  EXPECT_FALSE(other.printerName);  // the printer given without a name: none
  EXPECT_TRUE(other.autoPrint);

  InvoiceDoc standard;
  standard.invoiceType = QStringLiteral("standard");
  PrintSettings roll;
  // A standard invoice goes to A4 although the settings say roll. A paper chosen for this one
  // print beats both, and any other document follows the settings.
  EXPECT_EQ(paperFor(standard, roll, std::nullopt), PaperSize::a4);
  EXPECT_EQ(paperFor(standard, roll, PaperSize::roll58), PaperSize::roll58);
  EXPECT_EQ(paperFor(InvoiceDoc{}, roll, std::nullopt), PaperSize::roll80);
}

TEST(PrintPieces, NumbersAndTheQrText) {
  // Whole numbers print without decimals, others with two. The 100 makes sure that zeros belonging
  // to the number are kept.
  const std::pair<double, const char*> quantities[] = {{2, "2"}, {0.5, "0.50"}, {1.5, "1.50"}, {-3, "-3"}, {100, "100"}};
  for (const auto& [q, text] : quantities) EXPECT_EQ(printedQuantity(q), QString::fromLatin1(text));
  EXPECT_EQ(printedRate(15), "15%");
  EXPECT_EQ(printedRate(7.5), "7.50%");

  InvoiceDoc d;
  // The document's own text counts only while there is no ZATCA state. Once there is one, its text
  // alone decides, which is why "own" does not come back below.
  d.qr = QStringLiteral("own");
  EXPECT_EQ(documentQrText(d), "own");
  d.zatca = ZatcaState{};  // a state without a QR text prints no code, whatever the document holds
  EXPECT_EQ(documentQrText(d), "");
  d.zatca->qr = QStringLiteral("stamped");
  EXPECT_EQ(documentQrText(d), "stamped");
}

TEST(PrintPieces, TheReceiptNamesAVatRateOnlyWhenItIsTheOneCharged) {
  // Lines as rate and category: "Z" a zero-rated line, "S" a standard one, "" none given.
  const struct {
    std::vector<std::pair<double, const char*>> lines;
    const char* rate;
  } cases[] = {{{{15, "S"}, {15, "S"}}, "15%"},
               {{{15, "S"}, {0, "Z"}}, "15%"},
               {{{15, ""}, {0, "E"}}, "15%"},
               {{{5, "S"}}, "5%"},
               {{{7.5, "S"}, {7.5, "S"}}, "7.50%"},
               {{{5, "S"}, {15, "S"}}, ""},
               // A standard line charged nothing: 15 % of the rest is not 15 % of the document.
               {{{15, "S"}, {0, "S"}}, ""},
               {{{15, "S"}, {0, ""}}, ""},
               {{{0, "S"}, {0, "S"}}, ""},
               {{{0, "Z"}, {0, "Z"}}, ""},
               {{}, ""}};
  for (const auto& c : cases) {
    InvoiceDoc d;
    QString shown;
    for (const auto& [rate, category] : c.lines) {
      const QString cat = QString::fromLatin1(category);
      d.lines.push_back(line(rate, cat.isEmpty() ? std::nullopt : std::optional<QString>(cat), std::nullopt));
      // Spells out the case for the failure message, such as "15S 0Z ".
      shown += QString::number(rate) + cat + u' ';
    }
    const VatLabel v = receiptVatLabel(d);
    EXPECT_EQ(v.rate, QString::fromLatin1(c.rate)) << shown.toStdString();
    EXPECT_EQ(v.ar, QStringLiteral("ضريبة القيمة المضافة"));
    EXPECT_EQ(v.en, "VAT");
  }
}

TEST(PrintPieces, A4LineAmounts) {
  // Mind the order of the arguments: the list price comes before the unit price.
  const auto amounts = [](double qty, double total, double rate, std::optional<double> vat, double list, double unit) {
    InvoiceLine l;
    l.quantity = qty;
    l.lineTotal = total;
    l.vatRate = rate;
    l.lineVat = vat;
    l.listPrice = list;
    l.unitPrice = unit;
    return a4LineAmounts(l);
  };
  // Without a stored VAT it is taken out of the total: 34.5 × 15 / 115 = 4.5. That leaves 30
  // taxable, or 10 for each of the three.
  A4LineAmounts a = amounts(3, 34.5, 15, std::nullopt, 11.5, 11.5);
  EXPECT_DOUBLE_EQ(a.vat, 4.5);
  EXPECT_DOUBLE_EQ(a.taxable, 30);
  EXPECT_DOUBLE_EQ(a.unitExVat, 10);
  EXPECT_DOUBLE_EQ(a.discount, 0);
  // A quantity of zero must give a unit price of 0, not a division by zero.
  EXPECT_DOUBLE_EQ(amounts(0, 0, 15, std::nullopt, 5, 5).unitExVat, 0);
  a = amounts(2, 190, 15, 24.78, 95, 95);  // the stored VAT wins over the rate
  // 190 - 24.78 = 165.22, and half of that is 82.61.
  EXPECT_DOUBLE_EQ(a.taxable, 165.22);
  EXPECT_DOUBLE_EQ(a.unitExVat, 82.61);
  a = amounts(1, 28, 15, 3.65, 35, 28);
  // The list price times the quantity is 35, and the line total of 28 leaves a discount of 7. Both
  // amounts include VAT.
  EXPECT_DOUBLE_EQ(a.beforeDiscount, 35);
  EXPECT_DOUBLE_EQ(a.discount, 7);
  EXPECT_DOUBLE_EQ(amounts(1, 10, 15, std::nullopt, 10.004, 10).discount, 0);  // 0.004 is no difference
}

TEST(PrintPieces, FormatsAndFileNames) {
  // Sizes are in points, 72 to the inch: 210 mm is 210 / 25.4 × 72 = 595.28. The rolls have a
  // height of 0, as their length is not fixed.
  EXPECT_EQ(printFormatFor(PaperSize::a4), (PrintFormat{595.28, 841.89, {56.69, 56.69, 56.69, 56.69}}));
  EXPECT_EQ(printFormatFor(PaperSize::roll58), (PrintFormat{164.41, 0, {7.09, 7.09, 7.09, 7.09}}));
  EXPECT_EQ(printFormatFor(PaperSize::roll80), (PrintFormat{226.77, 0, {11.34, 11.34, 11.34, 11.34}}));
  EXPECT_EQ(shareFileName(QStringLiteral("INV-B1-000123")), "INV-B1-000123.pdf");
  // Each character that does not suit a file name becomes a hyphen: the slash, the colon and the
  // question mark here.
  EXPECT_EQ(shareFileName(QStringLiteral("INV/B1:7?")), "INV-B1-7-.pdf");
  // A label on the roll has a fixed height and no margins, unlike a receipt.
  EXPECT_EQ(labelPrintFormat(LabelSize::roll50x30), (PrintFormat{141.73, 85.04, {}}));
  EXPECT_EQ(labelPrintFormat(LabelSize::a4Sheet).margins, QMarginsF(56.69, 56.69, 56.69, 56.69));
}

TEST(Labels, SymbologyAndCopies) {
  // EAN-13 needs thirteen digits and a correct check digit. For 628123456789 the weighted sum is
  // 34 + 3 × 27 = 115, so the digit is 5; ending in 1, the text falls back to Code 128. So do
  // eight digits, fourteen, letters, hyphens and an empty text.
  const std::pair<const char*, LabelBarcode> cases[] = {
      {"6281234567895", LabelBarcode::ean13},   {"4006381333931", LabelBarcode::ean13},
      {"6281234567891", LabelBarcode::code128}, {"12345670", LabelBarcode::code128},
      {"628123456789A", LabelBarcode::code128}, {"628-12345678", LabelBarcode::code128},
      {"62812345678950", LabelBarcode::code128}, {"", LabelBarcode::code128},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(labelBarcodeFor(QString::fromLatin1(text)), expected) << text;

  // The last field is the number of copies. Copies stay together in the order of the items, and
  // zero or a negative number gives none: 2, 0, -4 and 1 make a, a, d.
  const std::vector<LabelItem> expanded = expandLabels({{QStringLiteral("a"), {}, QStringLiteral("1"), 1, 2},
                                                        {QStringLiteral("b"), {}, QStringLiteral("2"), 1, 0},
                                                        {QStringLiteral("c"), {}, QStringLiteral("3"), 1, -4},
                                                        {QStringLiteral("d"), {}, QStringLiteral("4"), 1, 1}});
  ASSERT_EQ(expanded.size(), 3u);
  EXPECT_EQ(expanded[0].name, "a");
  EXPECT_EQ(expanded[1].name, "a");
  EXPECT_EQ(expanded[2].name, "d");
}
