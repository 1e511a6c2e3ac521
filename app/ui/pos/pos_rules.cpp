/*
 * Holds stateless layout, scan and stock rules: each function's result depends on its arguments
 * alone, so they can be called in any order.
 */
#include "ui/pos/pos_rules.h"

#include "core/format.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace dm {

bool isCompact(int windowWidth) { return windowWidth < kCompactBelow; }
bool isWide(int areaWidth) { return areaWidth >= kWideFrom; }

ScanCode scanCode(const QString& text) {
  // ASCII digits only: a count typed with Arabic-Indic digits is a code like any other text.
  static const QRegularExpression counted(QStringLiteral("^([0-9]{1,4})\\s*[*×]\\s*(.+)$"));
  const QRegularExpressionMatch m = counted.match(text);
  if (!m.hasMatch()) return {1, text};
  const int n = m.captured(1).toInt();
  // A count of 0 becomes 1, so "0*77" reads as one piece of 77.
  return {n == 0 ? 1 : n, m.captured(2).trimmed()};
}

QMargins snackMargins(bool wide, bool rightToLeft, bool cartHasLines) {
  if (wide) {
    const int panelSide = kCartPanelWidth + 16;
    return rightToLeft ? QMargins(panelSide, 0, 16, 16) : QMargins(16, 0, panelSide, 16);
  }
  return QMargins(12, 0, 12, cartHasLines ? 78 : 12);
}

GridColumns gridColumns(int innerWidth, bool compact) {
  const int maxTile = compact ? 180 : 200;
  const int gap = 10;
  const int width = std::max(1, innerWidth);
  // n tiles have n - 1 gaps, so one gap is added to the width before dividing. Width 1000, not
  // compact: 1010 / 210 rounds up to 5 columns, each (1000 - 40) / 5 = 192 wide.
  const int count = std::max(1, int(std::ceil(double(width + gap) / double(maxTile + gap))));
  return {count, std::max(1, (width - (count - 1) * gap) / count)};
}

StockState stockState(const Product& p) {
  // Tested first, so a service with quantity 0 is not Out.
  if (p.isService) return StockState::Service;
  if (p.quantity <= 0) return StockState::Out;
  if (p.quantity <= 10) return StockState::Low;
  return StockState::Normal;
}

}  // namespace dm
