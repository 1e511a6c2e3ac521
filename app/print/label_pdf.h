#pragma once

// Shelf and product labels: one label per page on label rolls, 24 per page on A4 label sheets,
// each with the store's name, the product's name, a second line, the barcode and, when asked,
// the price. Printed through the system print dialog only, at 100 % and page for page.
//
//   co_await printLabels({{"عباية", "أسود · L", "6281234567895", 250, 3}}, true, LabelSize::roll50x30, store);

#include "dm/printing.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

namespace dm {

struct LabelItem {
  QString name;    // the product's, or the model's for a variant
  QString detail;  // the variant's option values; empty for a plain product
  QString barcode;
  double price = 0;  // VAT included
  int count = 1;     // copies
};

// 50 x 30 mm roll, 40 x 25 mm roll, A4 sheet of 70 x 37 mm labels.
enum class LabelSize { roll50x30, roll40x25, a4Sheet };

// Each item repeated `count` times, in the order given (a count of 0 or less adds nothing).
std::vector<LabelItem> expandLabels(const std::vector<LabelItem>& items);

enum class LabelBarcode { ean13, code128 };
// EAN-13 for exactly 13 ASCII digits whose last is the check digit of the first twelve; Code 128
// (the whole text) for anything else.
LabelBarcode labelBarcodeFor(const QString& text);

// The format the print dialog proposes: the label itself without margins on rolls, A4 with 20 mm
// margins for sheets (the document's pages are printed whole, never fitted into them).
PrintFormat labelPrintFormat(LabelSize size);

QCoro::Task<QByteArray> buildLabelsPdf(std::vector<LabelItem> items, bool showPrice, LabelSize size, QString storeName);
// Through the system print dialog, job "labels"; not on the saved printer. Whether the user
// printed or cancelled is not reported; failures (fonts, a barcode Code 128 cannot hold, the
// print system) reach the caller.
// True once the labels went to a printer; false when the user closed the print dialog.
QCoro::Task<bool> printLabels(std::vector<LabelItem> items, bool showPrice, LabelSize size, QString storeName);

}  // namespace dm
