#pragma once

// A small reader of line-icon SVG files: the subset the icon set uses (path
// data with every command, line, polyline, polygon, circle, ellipse and rect
// with rounded corners; stroke width, caps and joins; fill and stroke either
// none or currentColor), drawn through QPainterPath. One reader on every
// platform, so a till draws the same icons on Windows and on Linux.

#include <QByteArray>
#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QStringView>

#include <vector>

class QPainter;

namespace dm::svg {

// One drawn element: its outline, and whether it is stroked and filled in the
// ink asked for.
struct Part {
  QPainterPath path;
  bool stroke = false;
  bool fill = false;
  double strokeWidth = 1;
  Qt::PenCapStyle cap = Qt::FlatCap;
  Qt::PenJoinStyle join = Qt::MiterJoin;
};

struct Drawing {
  QRectF viewBox;
  std::vector<Part> parts;
  bool isEmpty() const { return parts.empty(); }
};

// The outline of SVG path data ("M5 12l14 0a2 2 0 0 1 -2 2z"). Throws
// std::invalid_argument on data it cannot read, so a broken icon is caught by
// the tests rather than drawn half.
QPainterPath parsePathData(QStringView d);

// The drawing of a whole SVG document. Throws std::invalid_argument on a
// document outside the subset (another element, a colour other than none or
// currentColor, a broken attribute).
Drawing parse(const QByteArray &svg);

// Draws `drawing` fitted in `box` (square, centred) with `color` for
// currentColor; `mirror` flips it left to right.
void paint(QPainter &painter, const QRectF &box, const Drawing &drawing,
           const QColor &color, bool mirror = false);

} // namespace dm::svg
