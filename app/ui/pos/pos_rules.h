#pragma once

// The till's rules that need no window: how a scan reads, how wide the till lays out, and where
// its messages sit. The sale's own pay rules are in sale/pay_rules.h.
//
//   scanCode("3 × 6281034120015")  // {3, "6281034120015"}

#include "data/sales_models.h"

#include <QMargins>
#include <QString>

namespace dm {

// The widths the till turns at: a window narrower than 640 is compact; a till area of 840 or
// more is wide (the cart panel stands beside the grid).
inline constexpr int kCompactBelow = 640;
inline constexpr int kWideFrom = 840;
inline constexpr int kCartPanelWidth = 380;
bool isCompact(int windowWidth);
bool isWide(int areaWidth);

// A scanned or typed code and its quantity: "3*code", "3 × code" (one to four ASCII digits; 0
// counts as 1); anything else is the code itself with quantity 1.
struct ScanCode {
  int quantity = 1;
  QString code;
};
ScanCode scanCode(const QString& text);

// Where the till's messages float in its window: clear of the cart panel on the wide till (396
// px on the panel's side, which is the left in Arabic), above the pay bar on a narrow one.
QMargins snackMargins(bool wide, bool rightToLeft, bool cartHasLines);

// The grid's columns for a width: as many as fit at most `180` (compact) or `200` pixels wide
// with 10 between them, and the tile width that fills the row.
struct GridColumns {
  int count = 1;
  int tileWidth = 0;
};
GridColumns gridColumns(int innerWidth, bool compact);
inline constexpr int kPhotoTileHeight = 214;
inline constexpr int kPlainTileHeight = 156;

// How a product card tells its stock: a service, out of stock, low (at most 10), or plain.
enum class StockState { Service, Out, Low, Normal };
StockState stockState(const Product& product);
inline bool inStock(const Product& p) { return p.isService || p.quantity > 0; }

}  // namespace dm
