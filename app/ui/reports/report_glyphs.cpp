/*
 * Draws the line pictures of reports and expenses and offers them as an icon and as a widget. A
 * picture starts as a ReportGlyph value, which shapeOf turns into a Shape of two paths, one for
 * strokes and one for fills. paintReportGlyph builds that shape and hands it to glyph::paint with
 * a box and a colour; the icon and the widget both go through it, so they show the same drawing.
 * Expense categories join this path through expenseGlyph, which picks the value from the
 * category's code.
 */
#include "ui/reports/report_glyphs.h"

#include "ui/widgets/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace dm {
namespace {

using namespace glyph;

// Coordinates lie on the 24-unit grid with y growing downwards. What is added through p goes to
// the stroke path; solid parts have to be added to s.fill by name. A new enum value needs its own
// case here, since without one the function returns an empty shape and nothing is drawn.
Shape shapeOf(ReportGlyph g) {
  Shape s;
  QPainterPath& p = s.stroke;
  switch (g) {
    case ReportGlyph::TrendUp:
      p.addPath(polyline({{3, 17}, {9, 11}, {13, 15}, {21, 7}}));
      p.addPath(polyline({{15, 7}, {21, 7}, {21, 13}}));
      break;
    case ReportGlyph::Shield:
      // The outline is made in three parts that must share end points: down the right side to
      // (19.5, 11.5), two curves through the tip at (12, 21), and up the left side from (4.5,
      // 11.5). The last polyline is the tick inside.
      p.addPath(polyline({{12, 3}, {19.5, 6}, {19.5, 11.5}}));
      p.moveTo(19.5, 11.5);
      p.cubicTo(19.5, 16, 16.5, 19.5, 12, 21);
      p.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11.5);
      p.addPath(polyline({{4.5, 11.5}, {4.5, 6}, {12, 3}}));
      p.addPath(polyline({{8.8, 12}, {11, 14.2}, {15.4, 9.8}}));
      break;
    case ReportGlyph::Till:
      p.addPath(roundedRect(3, 13, 18, 8, 1.5));
      p.addPath(polyline({{6, 13}, {7, 8}, {17, 8}, {18, 13}}));
      p.addPath(roundedRect(8, 3, 8, 5, 1));
      p.addPath(polyline({{7, 17}, {17, 17}}));
      break;
    case ReportGlyph::Printer:
      p.addPath(polyline({{7, 8}, {7, 3}, {17, 3}, {17, 8}}));
      p.addPath(roundedRect(3, 8, 18, 9, 2));
      p.addPath(roundedRect(7, 14, 10, 7, 1));
      s.fill.addPath(circle(17.5, 11, 1));
      break;
    case ReportGlyph::DateRange:
      p.addPath(calendarSheet(15.5, 2));
      // Three day marks, 3 wide and 0.5 apart, run from x 7 to x 17 and so sit centred on 12.
      s.fill.addPath(roundedRect(7, 13, 3, 2.5, 0.5));
      s.fill.addPath(roundedRect(10.5, 13, 3, 2.5, 0.5));
      s.fill.addPath(roundedRect(14, 13, 3, 2.5, 0.5));
      break;
    case ReportGlyph::Receipt:
      // The torn edges zigzag by 1.5 units, between 19.5 and 21 below and between 3 and 4.5 above;
      // repeating the first point closes the outline.
      p.addPath(polyline({{5, 3}, {5, 21}, {7.5, 19.5}, {10, 21}, {12, 19.5}, {14, 21}, {16.5, 19.5}, {19, 21}, {19, 3},
                      {16.5, 4.5}, {14, 3}, {12, 4.5}, {10, 3}, {7.5, 4.5}, {5, 3}}));
      p.addPath(polyline({{8.5, 9}, {15.5, 9}}));
      p.addPath(polyline({{8.5, 13}, {15.5, 13}}));
      break;
    case ReportGlyph::Bank:
      p.addPath(polyline({{3, 9}, {12, 3.5}, {21, 9}, {3, 9}}));
      p.addPath(polyline({{3, 20.5}, {21, 20.5}}));
      for (double x : {6.0, 10.0, 14.0, 18.0}) p.addPath(polyline({{x, 11.5}, {x, 18}}));
      break;
    // The shared shape is returned whole, so s is not used here.
    case ReportGlyph::Hourglass: return hourglass();
    case ReportGlyph::HomeWork:
      p.addPath(polyline({{2.5, 11}, {9, 5}, {15.5, 11}}));
      p.addPath(polyline({{4.5, 9.5}, {4.5, 20}, {13.5, 20}, {13.5, 9.5}}));
      p.addPath(polyline({{7.5, 20}, {7.5, 15}, {10.5, 15}, {10.5, 20}}));
      p.addPath(polyline({{12, 4}, {21, 4}, {21, 20}, {16.5, 20}}));
      p.addPath(polyline({{17, 8}, {18.5, 8}}));
      p.addPath(polyline({{17, 12}, {18.5, 12}}));
      break;
    case ReportGlyph::Bolt:
      p.addPath(polyline({{13, 2.5}, {5, 13.5}, {11.5, 13.5}, {10.5, 21.5}, {19, 10}, {12.5, 10}, {13, 2.5}}));
      break;
    case ReportGlyph::Badge:
      p.addPath(roundedRect(3, 7, 18, 14, 2));
      p.addPath(roundedRect(9.5, 3, 5, 5, 1));
      p.addPath(circle(9, 13, 2));
      p.addPath(polyline({{5.8, 18}, {6.5, 16.5}, {11.5, 16.5}, {12.2, 18}}));
      p.addPath(polyline({{15, 12}, {18, 12}}));
      p.addPath(polyline({{15, 15}, {18, 15}}));
      break;
    case ReportGlyph::Inventory:
      p.addPath(roundedRect(3, 3.5, 18, 5, 1));
      p.addPath(polyline({{4.5, 8.5}, {4.5, 20.5}, {19.5, 20.5}, {19.5, 8.5}}));
      p.addPath(polyline({{10, 12.5}, {14, 12.5}}));
      break;
    case ReportGlyph::Wrench:
      // One unbroken outline, unlike the pictures pieced together from polylines. The last curve
      // has its control points on the line y = 6.5, so it runs straight back to the starting point
      // and closes the handle.
      p.moveTo(14.5, 6.5);
      p.cubicTo(14.5, 4.3, 16.8, 2.7, 19, 3.6);
      p.lineTo(16.3, 6.3);
      p.lineTo(17.7, 7.7);
      p.lineTo(20.4, 5);
      p.cubicTo(21.3, 7.2, 19.7, 9.5, 17.5, 9.5);
      p.cubicTo(16.9, 9.5, 16.4, 9.4, 15.9, 9.1);
      p.lineTo(6.2, 18.8);
      p.cubicTo(5.4, 19.6, 4.4, 19.6, 3.6, 18.8);
      p.cubicTo(2.8, 18, 2.8, 17, 3.6, 16.2);
      p.lineTo(13.3, 6.5);
      p.cubicTo(13.6, 6.5, 14.5, 6.5, 14.5, 6.5);
      break;
    case ReportGlyph::Taxi:
      p.addPath(polyline({{3.5, 17}, {3.5, 12}, {5.5, 7}, {18.5, 7}, {20.5, 12}, {20.5, 17}, {3.5, 17}}));
      p.addPath(polyline({{3.5, 12}, {20.5, 12}}));
      p.addPath(polyline({{9.5, 7}, {10, 4}, {14, 4}, {14.5, 7}}));
      p.addPath(polyline({{5.5, 17}, {5.5, 20}}));
      p.addPath(polyline({{18.5, 17}, {18.5, 20}}));
      s.fill.addPath(dots({{7, 14.5}, {17, 14.5}}, 1.2));
      break;
    case ReportGlyph::Megaphone:
      p.addPath(polyline({{3.5, 10}, {3.5, 14}, {8, 14}, {17, 19}, {17, 5}, {8, 10}, {3.5, 10}}));
      p.addPath(polyline({{6, 14}, {7.5, 20}, {10, 20}, {9, 14}}));
      p.addPath(polyline({{20, 10}, {20, 14}}));
      break;
    case ReportGlyph::PublicBuilding:
      p.addPath(polyline({{2.5, 9}, {12, 3.5}, {21.5, 9}}));
      p.addPath(polyline({{4, 9}, {20, 9}}));
      p.addPath(polyline({{3, 20.5}, {21, 20.5}}));
      p.addPath(polyline({{4.5, 18}, {19.5, 18}}));
      for (double x : {7.0, 12.0, 17.0}) p.addPath(polyline({{x, 11.5}, {x, 15.5}}));
      break;
    case ReportGlyph::MoreHoriz:
      // Only fills: the stroke path stays empty for this picture.
      for (double x : {5.5, 12.0, 18.5}) s.fill.addPath(circle(x, 12, 1.8));
      break;
  }
  return s;
}

}  // namespace

ReportGlyph expenseGlyph(const QString& category) {
  // Built on the first call and kept for later ones. Keys are matched exactly, so "Rent" does not
  // find "rent".
  static const QHash<QString, ReportGlyph> glyphs = {
      {QStringLiteral("rent"), ReportGlyph::HomeWork},
      {QStringLiteral("electricity"), ReportGlyph::Bolt},
      {QStringLiteral("salaries"), ReportGlyph::Badge},
      {QStringLiteral("supplies"), ReportGlyph::Inventory},
      {QStringLiteral("maintenance"), ReportGlyph::Wrench},
      {QStringLiteral("transport"), ReportGlyph::Taxi},
      {QStringLiteral("marketing"), ReportGlyph::Megaphone},
      {QStringLiteral("government"), ReportGlyph::PublicBuilding},
      {QStringLiteral("other"), ReportGlyph::MoreHoriz},
  };
  // An unknown or empty category gets the receipt, which keeps it apart from the real category
  // "other" with its three dots.
  return glyphs.value(category, ReportGlyph::Receipt);
}

void paintReportGlyph(QPainter& painter, const QRectF& box, ReportGlyph g, const QColor& color) {
  glyph::paint(painter, box, shapeOf(g), color);
}

// The lambda keeps its own copy of g because the icon paints long after this call has returned.
// The colour arrives as an argument at that time.
QIcon reportIcon(ReportGlyph g, const Ink& ink) {
  return makePaintedIcon([g](QPainter& p, const QRectF& box, const QColor& c) { paintReportGlyph(p, box, g, c); }, ink);
}

// Leaves background_ empty, which is what tells paintEvent to let the glyph fill the whole widget.
ReportGlyphView::ReportGlyphView(ReportGlyph glyph, const Ink& color, int size, QWidget* parent)
    : GlyphFrame(size, parent, false), glyph_(glyph), color_(color) {}

ReportGlyphView::ReportGlyphView(ReportGlyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent)
    : GlyphFrame(size, parent, false), glyph_(glyph), color_(color), background_(background) {}

// The background has to be painted first, as the glyph goes on top of it, and paintBadgeGround
// also returns the box the glyph is drawn in. Both inks are asked for their colour at each paint,
// so a changed colour shows with the next repaint.
void ReportGlyphView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF box = background_ ? paintBadgeGround(p, rect(), size_, background_->color()) : QRectF(rect());
  paintReportGlyph(p, box, glyph_, color_.color());
}

}  // namespace dm
