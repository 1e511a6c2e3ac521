#pragma once

// Shelf and product labels: one label per page on label rolls, 24 per page on A4 label sheets,
// each with the store's name, the product's name, a second line, the barcode and, when asked,
// the price.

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

QCoro::Task<QByteArray> buildLabelsPdf(std::vector<LabelItem> items, bool showPrice, LabelSize size, QString storeName);
// Through the system print dialog, job "labels"; not on the saved printer.
QCoro::Task<void> printLabels(std::vector<LabelItem> items, bool showPrice, LabelSize size, QString storeName);

}  // namespace dm
