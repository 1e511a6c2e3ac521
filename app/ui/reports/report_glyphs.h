#pragma once

// The pictures of the home screen, the reports and the expenses, in the 24-unit line style of
// the shared icons: the trend and the shield of the home screen, the till of a drawer, the
// printer, the period chip's calendar, and the nine expense categories.

#include <QIcon>
#include <QWidget>

#include "core/theme.h"
#include "ui/widgets/icons.h"

class QPainter;

namespace dm {

enum class ReportGlyph {
  TrendUp,
  Shield,
  Till,
  Printer,
  DateRange,
  Receipt,
  Bank,
  Hourglass,
  // Expense categories.
  HomeWork,
  Bolt,
  Badge,
  Inventory,
  Wrench,
  Taxi,
  Megaphone,
  PublicBuilding,
  MoreHoriz,
};

// The category's picture; a receipt for a category outside the nine.
ReportGlyph expenseGlyph(const QString& category);

void paintReportGlyph(QPainter& painter, const QRectF& box, ReportGlyph glyph, const QColor& color);
// A button icon whose colour is read when it paints.
QIcon reportIcon(ReportGlyph glyph, const Ink& ink = Ink(ink::text));

// The glyph alone at a fixed size, or in a rounded square of `background` (radius 0.32 x size,
// the glyph at half the size) when one is given.
class ReportGlyphView : public GlyphFrame {
public:
  ReportGlyphView(ReportGlyph glyph, const Ink& color, int size, QWidget* parent = nullptr);
  ReportGlyphView(ReportGlyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent = nullptr);
  ReportGlyph glyph() const { return glyph_; }
  QColor color() const { return color_.color(); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  ReportGlyph glyph_;
  Ink color_;
  std::optional<Ink> background_;
};

}  // namespace dm
