#pragma once

// The roll receipt: one strip of 80 mm or 58 mm paper as long as its content, monochrome,
// centred on the seller, with the document's QR code near the end.

#include "data/sales_models.h"
#include "print/pdf_pieces.h"
#include "print/print_settings.h"

#include <QImage>

#include <optional>

namespace dm {

namespace docs {
class PdfDocument;
}

// Adds the receipt's page to `pdf`; `paper` is roll80 or roll58 (A4 is the A4 invoice's).
void addRollReceipt(docs::PdfDocument& pdf, const InvoiceDoc& doc, const PdfFonts& fonts, PaperSize paper,
                    const std::optional<QImage>& logo);

// The VAT row's labels: the rate is named only when every line that is not zero-rated, exempt or
// out of scope has that one rate above 0 ("ضريبة القيمة المضافة 15%" / "VAT 15%"); mixed rates,
// a standard line at 0 % and a document of zero-rated lines give the plain "ضريبة القيمة المضافة" /
// "VAT", never a rate the VAT row does not add up.
struct VatLabel {
  QString ar, en;
  QString rate;  // "15%", or empty
};
VatLabel receiptVatLabel(const InvoiceDoc& doc);

}  // namespace dm
