/*
 * Turns each CatalogueGlyph value into two vector paths, one to be stroked and one to be filled,
 * and gives that picture out in several forms. shapeOf() holds the drawings, and
 * paintCatalogueGlyph() hands them to the shared glyph painter with a box and a colour. paintOf()
 * wraps that call as an IconPainter, which makeCatalogueIcon() turns into a QIcon and which the
 * two widgets keep for their paint events. The widgets take any IconPainter, so they do not depend
 * on the glyphs drawn here.
 */
#include "ui/products/catalogue_icons.h"

#include <QPainter>

namespace dm {
namespace {

using namespace glyph;

// The points written out below lie between 2 and 22 on both axes, whatever size is painted later;
// a new picture should keep to that range to match the others. Outlines go into the stroke path,
// and solid spots such as the hole of the label into the fill path.
glyph::Shape shapeOf(CatalogueGlyph g) {
  glyph::Shape s;
  QPainterPath& st = s.stroke;
  QPainterPath& fl = s.fill;
  switch (g) {
    case CatalogueGlyph::Grid:
      // Both loops use the same two starts, which gives four squares: 3.5 to 11 and 13 to 20.5 on
      // each axis, with a gap of 2 between them.
      for (double x : {3.5, 13.0})
        for (double y : {3.5, 13.0}) st.addPath(roundedRect(x, y, 7.5, 7.5, 1.8));
      break;
    case CatalogueGlyph::Category:
      st.addPath(roundedRect(3.5, 3.5, 7.5, 7.5, 1.8));
      // A radius of 3.75 around (16.75, 7.25) covers 13 to 20.5 across and 3.5 to 11 down, the
      // same cell as the top right square of Grid.
      st.addPath(circle(16.75, 7.25, 3.75));
      // The first point is given again as the last, so that the outline closes.
      st.addPath(polyline({{7.25, 13}, {11.5, 20.5}, {3, 20.5}, {7.25, 13}}));
      st.addPath(roundedRect(13, 13, 7.5, 7.5, 1.8));
      break;
    case CatalogueGlyph::Label:
      st.addPath(polyline({{2.5, 7}, {15, 7}, {21.5, 12}, {15, 17}, {2.5, 17}, {2.5, 7}}));
      fl.addPath(circle(15.5, 12, 1.4));
      break;
    case CatalogueGlyph::Qr:
      st.addPath(roundedRect(3.5, 3.5, 6.5, 6.5, 1));
      st.addPath(roundedRect(14, 3.5, 6.5, 6.5, 1));
      st.addPath(roundedRect(3.5, 14, 6.5, 6.5, 1));
      fl.addPath(roundedRect(14, 14, 2.6, 2.6, 0.4));
      fl.addPath(roundedRect(17.9, 17.9, 2.6, 2.6, 0.4));
      fl.addPath(roundedRect(14, 17.9, 2.6, 2.6, 0.4));
      fl.addPath(roundedRect(17.9, 14, 2.6, 2.6, 0.4));
      break;
    case CatalogueGlyph::Swap:
      st.addPath(polyline({{7, 20}, {7, 4}}));
      st.addPath(polyline({{3, 8}, {7, 4}, {11, 8}}));
      st.addPath(polyline({{17, 4}, {17, 20}}));
      st.addPath(polyline({{13, 16}, {17, 20}, {21, 16}}));
      break;
    case CatalogueGlyph::History: {
      QPainterPath arc;
      arc.moveTo(4.5, 12);
      // Qt counts arc angles counter-clockwise from three o'clock, so this starts at the left, at
      // (4.5, 12), and runs 300 degrees clockwise. The last 60 degrees, at the lower left, stay
      // open. The moveTo above must be that same point, or arcTo would first draw a line to it.
      arc.arcTo(QRectF(4.5, 4, 16, 16), 180, -300);
      st.addPath(arc);
      st.addPath(polyline({{2.5, 9.5}, {4.5, 12.5}, {7.5, 10}}));
      // The hands meet at (12.5, 12), the centre of the arc's rectangle.
      st.addPath(polyline({{12.5, 8}, {12.5, 12}, {15.5, 14}}));
      break;
    }
    case CatalogueGlyph::Bell: {
      QPainterPath bell;
      bell.moveTo(5, 17);
      bell.lineTo(6.5, 15);
      bell.lineTo(6.5, 10.5);
      bell.cubicTo(6.5, 7, 9, 4.5, 12, 4.5);
      // Mirrors the curve before it about x = 12: 6.5 on the left answers to 17.5 on the right.
      bell.cubicTo(15, 4.5, 17.5, 7, 17.5, 10.5);
      bell.lineTo(17.5, 15);
      bell.lineTo(19, 17);
      // Draws the bottom edge, from (19, 17) back to (5, 17).
      bell.closeSubpath();
      st.addPath(bell);
      st.addPath(polyline({{10, 20}, {14, 20}}));
      break;
    }
    case CatalogueGlyph::Flight:
      st.addPath(polyline({{12, 3}, {12, 15}}));
      st.addPath(polyline({{3, 12.5}, {12, 8.5}, {21, 12.5}}));
      st.addPath(polyline({{8.5, 20.5}, {12, 18}, {15.5, 20.5}}));
      st.addPath(polyline({{12, 15}, {12, 18}}));
      break;
    case CatalogueGlyph::Badge:
      st.addPath(roundedRect(3, 5.5, 18, 14, 2.2));
      st.addPath(circle(9, 11.5, 2.2));
      st.addPath(polyline({{5.8, 16.5}, {12.2, 16.5}}));
      st.addPath(polyline({{14.5, 10}, {18.5, 10}}));
      st.addPath(polyline({{14.5, 13.5}, {17.5, 13.5}}));
      break;
    case CatalogueGlyph::Mosaic:
      st.addPath(roundedRect(3.5, 3.5, 10, 7, 1.6));
      st.addPath(roundedRect(15.5, 3.5, 5, 7, 1.6));
      st.addPath(roundedRect(3.5, 13, 5, 7.5, 1.6));
      st.addPath(roundedRect(10.5, 13, 10, 7.5, 1.6));
      break;
    case CatalogueGlyph::Till:
      st.addPath(roundedRect(3, 12, 18, 8.5, 1.8));
      st.addPath(polyline({{6, 12}, {7.5, 5.5}, {16.5, 5.5}, {18, 12}}));
      st.addPath(polyline({{10, 3}, {14, 3}}));
      fl.addPath(dots({{8, 16.2}, {12, 16.2}, {16, 16.2}}, 1.1));
      break;
    case CatalogueGlyph::Undo: {
      st.addPath(polyline({{8.5, 5}, {4.5, 9}, {8.5, 13}}));
      QPainterPath back;
      back.moveTo(4.5, 9);
      back.lineTo(14, 9);
      back.cubicTo(17.5, 9, 20, 11.5, 20, 14.5);
      back.cubicTo(20, 17.5, 17.5, 20, 14, 20);
      back.lineTo(9, 20);
      st.addPath(back);
      break;
    }
    case CatalogueGlyph::Truck:
      st.addPath(roundedRect(2.5, 6, 11.5, 10, 1.2));
      // The cab starts and ends on x = 14, the right side of the box (2.5 + 11.5), which serves as
      // its rear wall.
      st.addPath(polyline({{14, 9}, {18, 9}, {21.5, 12.5}, {21.5, 16}, {14, 16}}));
      st.addPath(circle(7, 17.8, 2));
      st.addPath(circle(17, 17.8, 2));
      break;
    case CatalogueGlyph::Checklist:
      st.addPath(polyline({{3.5, 6.5}, {5, 8}, {7.5, 5}}));
      st.addPath(polyline({{3.5, 12.5}, {5, 14}, {7.5, 11}}));
      st.addPath(polyline({{3.5, 18.5}, {5, 20}, {7.5, 17}}));
      st.addPath(polyline({{11, 6.5}, {20.5, 6.5}}));
      st.addPath(polyline({{11, 12.5}, {20.5, 12.5}}));
      st.addPath(polyline({{11, 18.5}, {20.5, 18.5}}));
      break;
    case CatalogueGlyph::FileUpload:
      st.addPath(foldedPage());
      st.addPath(polyline({{12, 18}, {12, 11}}));
      st.addPath(polyline({{9, 14}, {12, 11}, {15, 14}}));
      break;
    case CatalogueGlyph::Flag:
      st.addPath(polyline({{5.5, 21}, {5.5, 3.5}}));
      st.addPath(polyline({{5.5, 4.5}, {18.5, 4.5}, {15.5, 8.5}, {18.5, 12.5}, {5.5, 12.5}}));
      break;
    case CatalogueGlyph::Pencil:
      st.addPath(polyline({{4, 20}, {5, 15.5}, {15.5, 5}, {19, 8.5}, {8.5, 19}, {4, 20}}));
      st.addPath(polyline({{13, 7.5}, {16.5, 11}}));
      break;
    // Borrowed from the shared icon set, so it returns at once and the empty paths made above are
    // dropped.
    case CatalogueGlyph::Minus: return shape(Icon::Remove);
    case CatalogueGlyph::Barcode:
      for (double x : {4.0, 7.0, 11.0, 14.0, 17.0, 20.0}) st.addPath(polyline({{x, 5}, {x, 19}}));
      fl.addPath(roundedRect(8.3, 5, 1.4, 14, 0.3));
      break;
    case CatalogueGlyph::AddPhoto:
      // The frame stops short of its top right corner to leave room for the plus around (19, 5.5).
      st.addPath(polyline({{14, 5}, {3.5, 5}, {3.5, 19.5}, {18.5, 19.5}, {18.5, 11}}));
      st.addPath(polyline({{3.5, 16.5}, {8, 12}, {11, 15}, {13.5, 12.5}, {18.5, 17.5}}));
      st.addPath(polyline({{19, 2.5}, {19, 8.5}}));
      st.addPath(polyline({{16, 5.5}, {22, 5.5}}));
      break;
    case CatalogueGlyph::Shop:
      st.addPath(polyline({{3, 9}, {4.5, 4}, {19.5, 4}, {21, 9}}));
      st.addPath(polyline({{3, 9}, {21, 9}}));
      st.addPath(polyline({{4.5, 9}, {4.5, 20}, {19.5, 20}, {19.5, 9}}));
      st.addPath(polyline({{9.5, 20}, {9.5, 14}, {14.5, 14}, {14.5, 20}}));
      break;
  }
  // A glyph without a case would arrive here with both paths empty and paint nothing, so a new
  // enum value needs its own case.
  return s;
}

}  // namespace

void paintCatalogueGlyph(QPainter& painter, const QRectF& box, CatalogueGlyph glyph, const QColor& color) {
  glyph::paint(painter, box, shapeOf(glyph), color);
}

// The glyph is captured by value, so the painter can be kept for as long as a widget or icon needs
// it.
IconPainter paintOf(CatalogueGlyph glyph) {
  return [glyph](QPainter& p, const QRectF& r, const QColor& c) { paintCatalogueGlyph(p, r, glyph, c); };
}

QIcon makeCatalogueIcon(CatalogueGlyph glyph, const Ink& ink) { return makePaintedIcon(paintOf(glyph), ink); }

CatalogueGlyphView::CatalogueGlyphView(IconPainter paint, const Ink& ink, int size, QWidget* parent)
    : GlyphFrame(size, parent), paint_(std::move(paint)), ink_(ink) {}

// The colour is asked of the ink at each paint and not stored at construction.
void CatalogueGlyphView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint_(p, QRectF(rect()), ink_.color());
}

CatalogueGlyphBadge::CatalogueGlyphBadge(IconPainter paint, const Ink& color, const Ink& background, int size, QWidget* parent)
    : GlyphFrame(size, parent), paint_(std::move(paint)), color_(color), background_(background) {}

void CatalogueGlyphBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The ground is painted while the arguments are worked out, so it lies under the picture; the
  // rectangle it returns is where the picture goes.
  paint_(p, paintBadgeGround(p, rect(), size_, background_.color()), color_.color());
}

}  // namespace dm
