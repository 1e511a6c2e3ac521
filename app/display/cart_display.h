#pragma once

// The till's state as display frames: the open sale while it is built and paid, and the issued
// invoice once the sale is finished. Pure: neither touches the display, the network or storage.

#include "data/sales_models.h"
#include "display/display_frame.h"
#include "sale/cart.h"

#include <QString>

#include <functional>
#include <optional>

namespace dm {

// The picture path the till shows for a product (its own, else its model's), or none.
using PhotoLookup = std::function<std::optional<QString>(const Product&)>;

// An idle frame for an empty cart (still carrying the cashier); otherwise "paying" or "cart"
// with one line per cart line, the cart's totals, the discount against list prices, the
// last-added product's name and, when the settings show photos, its picture path.
DisplayFrame cartFrame(const Cart& cart, const QString& cashier, const std::optional<QString>& logo, bool paying,
                       const PhotoLookup& photoOf, const DisplaySettings& settings, const QString& store);

// The "done" frame of an issued invoice: its totals, number and QR text, and paid and change
// only for a single cash payment that received more than its amount.
DisplayFrame doneFrame(const InvoiceDoc& invoice, const Json& payments, const QString& cashier,
                       const std::optional<QString>& logo, const DisplaySettings& settings, const QString& store);

}  // namespace dm
