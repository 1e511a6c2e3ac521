/*
 * Paints the logo in layers, tile, outline and glyph, all scaled from one edge length. The static
 * paint does the drawing and restores the painter's state; paintEvent only calls it with the
 * widget's size.
 */
#include "ui/widgets/brand_mark.h"

#include <QPainter>
#include <QPainterPath>

#include "core/brand_palette.h"

namespace dm {

BrandMark::BrandMark(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  setAccessibleName(QStringLiteral("Dunmora"));
  setAttribute(Qt::WA_TranslucentBackground);
}

// Small marks give the glyph a larger share of the tile: 64 gives 0.67, while 32 still takes the
// 0.8 and gives 0.4.
double BrandMark::glyphScale(int size) { return size * (size > 32 ? 0.67 : 0.8) / 64.0; }

void BrandMark::paint(QPainter& p, double s) {
  const QColor brand = QColor::fromRgba(AppColors::brand());
  QColor accent = QColor::fromRgba(AppColors::copper());
  p.save();
  p.setRenderHint(QPainter::Antialiasing);

  // The tile.
  p.setPen(Qt::NoPen);
  p.setBrush(brand);
  p.drawRoundedRect(QRectF(0, 0, s, s), 0.23 * s, 0.23 * s);

  // Its outline, inset so the whole line stays on the tile.
  QColor outline = accent;
  outline.setAlpha(115);
  // Half the pen's width, as a stroke is centred on its path: at 64, 0.96 for a 1.92 pen.
  const double inset = 0.015 * s;
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(outline, 0.03 * s));
  p.drawRoundedRect(QRectF(inset, inset, s - 2 * inset, s - 2 * inset), 0.23 * s, 0.23 * s);

  // The glyph, in its 64-unit design box, with the box's point (32, 32.4) on the centre.
  const double k = glyphScale(int(s));
  p.translate(s / 2, s / 2);
  p.scale(k, k);
  // The last transform applies first: (32, 32.4) moves to the origin, is scaled, then lands on
  // (s/2, s/2).
  p.translate(-32, -32.4);
  p.setPen(QPen(accent, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawEllipse(QPointF(32, 31), 10, 10);
  p.drawLine(QPointF(22, 31), QPointF(22, 56));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFFF6F2E8));
  p.drawEllipse(QPointF(32, 9.5), 4.6, 4.6);
  p.restore();
}

void BrandMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, size_);
}

}  // namespace dm
