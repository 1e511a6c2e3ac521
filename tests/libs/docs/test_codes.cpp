// QR codes and barcodes as vector drawings: what zbarimg reads back from the rendered page, and
// the texts each symbology refuses.

#include "dm/docs/codes.h"
#include "docs_fixture.h"

namespace dm::docs::test {
namespace {

TEST(Codes, ReadBackFromTheRenderedPage) {
  PdfDocument doc({QStringLiteral("codes"), std::nullopt});
  const TextStyle digits = plain(6.5);
  doc.addPage({226.77, 0, {11.34, 11.34, 11.34, 11.34}},
              column({align(qrCode(QStringLiteral("DMQ:0f8a5b1e-1c2d-4e5f-8a9b-0c1d2e3f4a5b"), 64), Qt::AlignHCenter),
                      space(20), sized(barcode(Symbology::Ean13, QStringLiteral("6281234567895"), digits), std::nullopt, 40),
                      space(20), sized(barcode(Symbology::Code128, QStringLiteral("ABC-123"), digits), std::nullopt, 40)}));
  const dm::test::PdfFile pdf(doc.finish());
  EXPECT_EQ(pdf.codes(1), (QStringList{QStringLiteral("CODE-128:ABC-123"), QStringLiteral("EAN-13:6281234567895"),
                                       QStringLiteral("QR-Code:DMQ:0f8a5b1e-1c2d-4e5f-8a9b-0c1d2e3f4a5b")}));
  // The digits under the bars are text in the document's font.
  EXPECT_TRUE(pdf.compactText(1).contains(QStringLiteral("ABC-123")));
}

TEST(Codes, TextsASymbologyCannotHold) {
  const TextStyle digits = plain(6.5);
  EXPECT_THROW(barcode(Symbology::Ean13, QStringLiteral("6281234567891"), digits), BarcodeError);  // check digit
  EXPECT_THROW(barcode(Symbology::Code128, QStringLiteral("عطر"), digits), BarcodeError);
  EXPECT_NO_THROW(barcode(Symbology::Code128, QStringLiteral("Größe-42"), digits));  // Latin-1 is fine
}

}  // namespace
}  // namespace dm::docs::test
