#pragma once

// The labels dialog's rules without a window: the copies a product starts with, the total the
// print button shows, and the list handed to the printer (at most 500 copies of one label).
//
//   labelItems(products, {"700", "2"}, std::nullopt)   // counts 500 and 2

#include "data/management_models.h"
#include "print/label_pdf.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dm {

inline constexpr int kMaxLabelCopies = 500;

bool hasBarcode(const ProductRecord& product);
// A service 1; goods their stock in the branch (all branches without one) rounded up, 0 at none.
int initialLabelCount(const ProductRecord& product, const std::optional<QString>& branch);
// The counts as typed of the products that have a barcode (unreadable counts 0), before the cap.
long long labelTotal(const std::vector<ProductRecord>& products, const QStringList& counts);
// One item per product with a barcode and a count above 0, in order; a model's variants carry
// the model's name and their values as the second line.
std::vector<LabelItem> labelItems(const std::vector<ProductRecord>& products, const QStringList& counts,
                                  const std::optional<QString>& modelName);
// A row's caption: the product's name, or a variant's values joined with " · ".
QString labelCaption(const ProductRecord& product, bool forModel);

}  // namespace dm
