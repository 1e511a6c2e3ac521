#pragma once

// Rules of the stock change dialog and the stock history without a window.
//
//   stockDelta("count", "3", 5)   // -2
//   historyTitleKey(move)         // "hist_adjust_damaged"

#include "data/inventory_api.h"

#include <QString>

#include <optional>

namespace dm {

// The signed change of a mode ("in", "out", "count") for the typed quantity: none when the text
// is no number or is negative. "count" gives the difference from the quantity shown.
std::optional<double> stockDelta(const QString& mode, const QString& quantityText, double current);
// A change can be saved when it is at least 0.0005 and leaves the quantity at 0 or more.
bool stockSavable(const std::optional<double>& delta, double current);
// "received", "damaged" or "count".
QString defaultReason(const QString& mode);

// The title key of a movement: "hist_" + its kind, "hist_adjust_<reason>" for the three reasons
// of the stock dialog, "hist_other" for a kind the dialog does not know.
QString historyTitleKey(const StockMove& move);

}  // namespace dm
