// What every printed document shares, and the choice of paper.

#include "print/pdf_pieces.h"
#include "print/print_settings.h"
#include "print/printing.h"

#include <gtest/gtest.h>

using namespace dm;

namespace {
InvoiceDoc doc(const char* kind, bool registered, bool isExport, const char* type) {
  InvoiceDoc d;
  d.kind = QString::fromLatin1(kind);
  d.seller.vatRegistered = registered;
  d.isExport = isExport;
  d.invoiceType = QString::fromLatin1(type);
  return d;
}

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
  d.customerName = QString();  // an empty name still names a customer
  d.customerVat = QStringLiteral("300000000000003");
  ASSERT_TRUE(printedBuyer(d));
  EXPECT_EQ(printedBuyer(d)->vatNumber, d.customerVat);
  Buyer block;
  block.name = QStringLiteral("شركة");
  d.buyer = block;
  EXPECT_EQ(printedBuyer(d)->name, "شركة");
  EXPECT_FALSE(printedBuyer(d)->vatNumber);
}

TEST(PrintPieces, ExemptionNotesOnePerCategoryAndCode) {
  InvoiceDoc d;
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
  EXPECT_EQ(printedMethodLabel(QStringLiteral("voucher")), "voucher");
}

TEST(PrintSettingsValues, PaperNamesAndChanges) {
  EXPECT_EQ(parsePaper(QStringLiteral("roll58")), PaperSize::roll58);
  EXPECT_EQ(parsePaper(QStringLiteral("A4")), PaperSize::roll80);
  EXPECT_EQ(parsePaper(std::nullopt), PaperSize::roll80);
  EXPECT_EQ(paperName(PaperSize::a4), "a4");

  PrintSettings s;
  s.printerUrl = QStringLiteral("ipp://a");
  s.printerName = QStringLiteral("A");
  const PrintSettings nameAlone = s.copyWith({.printerName = QStringLiteral("B")});
  EXPECT_EQ(nameAlone.printerName, "A");
  const PrintSettings cleared = s.copyWith({.printer = std::optional<QString>()});
  EXPECT_FALSE(cleared.printerUrl);
  EXPECT_FALSE(cleared.printerName);

  InvoiceDoc standard;
  standard.invoiceType = QStringLiteral("standard");
  PrintSettings roll;
  EXPECT_EQ(paperFor(standard, roll, std::nullopt), PaperSize::a4);
  EXPECT_EQ(paperFor(standard, roll, PaperSize::roll58), PaperSize::roll58);
  EXPECT_EQ(paperFor(InvoiceDoc{}, roll, std::nullopt), PaperSize::roll80);
}
