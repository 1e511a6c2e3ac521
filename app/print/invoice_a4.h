#pragma once

// The A4 invoice: the full-page PDF of a sales document (invoice, credit or debit note) over as
// many pages as it needs, each page closing with the seller, the invoice number and "صفحة N من M".
// Standard (business) invoices always print this way.

#include "data/sales_models.h"
#include "print/pdf_pieces.h"

#include <QColor>
#include <QImage>

#include <optional>

namespace dm {

namespace docs {
class PdfDocument;
}

// The store's colours on paper: the title band, box titles, the table header's rule, the grand
// total and the terms heading.
struct DocumentColors {
  QColor brand{0x0D, 0x3A, 0x2D};
  QColor brandSoft{0xE2, 0xEC, 0xE6};
};

// Adds the invoice's pages to `pdf`.
void addA4Invoice(docs::PdfDocument& pdf, const InvoiceDoc& doc, const PdfFonts& fonts, const std::optional<QImage>& logo,
                  const DocumentColors& colors);

// The amounts a line prints: its VAT (stored, else from the rate), the taxable amount, the unit
// price without VAT and the amount before its discount.
struct A4LineAmounts {
  double vat = 0, taxable = 0, unitExVat = 0, beforeDiscount = 0, discount = 0;
};
A4LineAmounts a4LineAmounts(const InvoiceLine& line);

}  // namespace dm
