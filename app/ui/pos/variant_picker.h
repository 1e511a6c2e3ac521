#pragma once

// Choosing one variant of a product model, laid out by its option values: a group per first
// value, a button per variant.
//
//   groupVariants({S red, S blue, M red})  // {"S": [S red, S blue], "M": [M red]}
//   variantLabel(sizeAndColour, S red)     // "red"

#include "data/sales_models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace dm {

struct VariantGroup {
  QString value;  // the first option value; "" for variants without options
  std::vector<Product> variants;
};
// Groups in the order their first values appear, each keeping the variants' order.
std::vector<VariantGroup> groupVariants(const std::vector<Product>& variants);
// The model's option names and a variant's option values in the screen's language: each in
// English where the store gave an English form, else as written, the way products' names fall
// back.
QStringList shownOptionNames(const ProductModelInfo& model);
QStringList shownOptions(const Product& variant);
// A single-option model: all option values; otherwise those after the first; joined by " · ",
// in the screen's language.
QString variantLabel(const ProductModelInfo& model, const Product& variant);
// What a variant's button says: the label, or all its values when the label is empty.
QString variantButtonText(const ProductModelInfo& model, const Product& variant);

// A sheet over the bottom of the window, at most 80 % of its height; the variant tapped, or none.
QCoro::Task<std::optional<Product>> pickVariant(QWidget* context, ProductModelInfo model,
                                                std::vector<Product> variants);

}  // namespace dm
