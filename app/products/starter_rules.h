#pragma once

// The starter pricing dialog's rules without a window: which items a search shows, and which
// typed prices count (numbers above 0; everything else is ignored, not reported).
//
//   enteredPrices(items, {"3.5", "", "0"})   // {{items[0].id, 3.5}}

#include "data/management_models.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace dm {

// A search field shows when there are more than this many items.
inline constexpr int kStarterSearchFrom = 9;

// Positions of the items whose lower-cased name or English name holds the trimmed, lower-cased
// search (all of them for an empty search); the barcode is not searched.
std::vector<int> visibleStarterItems(const std::vector<ProductRecord>& items, const QString& search);
// Item id -> price of every typed price that reads as a number above 0, in the items' order.
std::vector<std::pair<QString, double>> enteredPrices(const std::vector<ProductRecord>& items, const QStringList& typed);

}  // namespace dm
