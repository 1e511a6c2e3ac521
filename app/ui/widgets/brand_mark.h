#pragma once

// The product's logo tile: a brand-coloured rounded square with an accent outline and the
// glyph, painted from the palette in force each time it paints.

#include <QWidget>

namespace dm {

class BrandMark : public QWidget {
public:
  // `size`: edge length in logical pixels (the screens use 42, 44, 56 and 64).
  explicit BrandMark(int size, QWidget* parent = nullptr);
  int markSize() const { return size_; }
  // The scale of the 64-unit design box of the glyph for this size.
  static double glyphScale(int size);
  // Paints the tile into `painter` with its top-left corner at the origin.
  static void paint(QPainter& painter, double size);
  QSize sizeHint() const override { return {size_, size_}; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  int size_;
};

}  // namespace dm
