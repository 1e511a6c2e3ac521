#pragma once

// The glyphs of the navigation destinations and of the announcement strips, drawn in the same
// 24-unit line style as the shared icons, and the badge that shows one of them.

#include <QWidget>

#include "core/theme.h"
#include "ui/widgets/icons.h"

class QPainter;

namespace dm {

enum class NavGlyph {
  Dashboard,
  PointOfSale,
  LongReceipt,
  Box,
  Warehouse,
  People,
  Chat,
  AdminShield,
  Insights,
  Flag,
  History,
  Tune,
  Hub,
  Megaphone,
};

// Draws `glyph` fitted in `box` (square, centred) in `color`.
void paintNavGlyph(QPainter& painter, const QRectF& box, NavGlyph glyph, const QColor& color);

// A rounded square (radius 0.32 x size) holding a glyph at half its size; colours are read
// when it paints, so a change of palette repaints it.
class NavBadge : public GlyphFrame {
public:
  NavBadge(NavGlyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent = nullptr);
  NavGlyph glyph() const { return glyph_; }
  QColor color() const { return color_.color(); }
  QColor background() const { return background_.color(); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  NavGlyph glyph_;
  Ink color_;
  Ink background_;
};

// The glyph alone, without a ground.
class NavGlyphView : public GlyphFrame {
public:
  NavGlyphView(NavGlyph glyph, const Ink& color, int size, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  NavGlyph glyph_;
  Ink color_;
};

}  // namespace dm
