#pragma once

// The quantity of one cart line: a whole number from 0 to 9999, where 0 removes the line.

#include "sale/cart.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dm {

// The trimmed text as a whole number of ASCII digits within 0..9999, else none.
std::optional<int> quantityFrom(const QString& text);

QCoro::Task<std::optional<int>> showQuantityDialog(QWidget* context, CartLine line);

}  // namespace dm
