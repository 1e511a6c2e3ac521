/*
 * Draws the document pictures as vector shapes, for badges and for icons alike. shapeOf turns a
 * glyph into paths to stroke and paths to fill, and paintDocGlyph fits them into a box in one
 * colour. DocBadge and makeDocIcon both end in paintDocGlyph, so a change to a shape shows in
 * both. Nothing is cached here: the shape is built anew at each paint.
 */
#include "ui/invoices/doc_glyphs.h"

#include "ui/widgets/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace dm {

namespace {

using namespace glyph;

// The coordinates written here lie between 2 and 22 on both axes, with y growing downwards; new
// shapes should keep to that range to match in size. Outlines go to the stroke path, and solid
// dots to the fill path. There is no default case, so a new enumerator without its own case yields
// an empty shape.
glyph::Shape shapeOf(DocGlyph g) {
  glyph::Shape s;
  QPainterPath& st = s.stroke;
  QPainterPath& fl = s.fill;
  switch (g) {
    case DocGlyph::Undo:
      // The arrowhead's tip and the start of the curved shaft share the point (4, 10), so the two
      // paths join.
      st.addPath(polyline({{9, 5}, {4, 10}, {9, 15}}));
      {
        QPainterPath p;
        p.moveTo(4, 10);
        p.lineTo(14, 10);
        p.cubicTo(18, 10, 20, 13, 20, 15.5);
        p.cubicTo(20, 18, 18, 20, 14, 20);
        p.lineTo(10, 20);
        st.addPath(p);
      }
      break;
    case DocGlyph::PostAdd:
      // The sheet's outline stays open from (13, 3) to (19, 12), which leaves room for the plus
      // centred on (18, 5.5).
      st.addPath(polyline({{13, 3}, {6, 3}, {5, 4}, {5, 20}, {6, 21}, {18, 21}, {19, 20}, {19, 12}}));
      st.addPath(polyline({{8.5, 15}, {15.5, 15}}));
      st.addPath(polyline({{8.5, 11}, {12, 11}}));
      st.addPath(polyline({{15, 5.5}, {21, 5.5}}));
      st.addPath(polyline({{18, 2.5}, {18, 8.5}}));
      break;
    case DocGlyph::Flag:
      st.addPath(polyline({{5, 21}, {5, 3}}));
      st.addPath(polyline({{5, 4}, {18, 4}, {15, 8.5}, {18, 13}, {5, 13}}));
      break;
    case DocGlyph::Hourglass: return hourglass();
    case DocGlyph::Till:
      st.addPath(roundedRect(3, 11, 18, 9, 2));
      st.addPath(roundedRect(6, 3, 12, 5, 1));
      st.addPath(polyline({{12, 8}, {12, 11}}));
      fl.addPath(dots({{8, 15.5}, {12, 15.5}, {16, 15.5}}, 1));
      break;
    case DocGlyph::Bell: {
      QPainterPath p;
      p.moveTo(6, 17);
      p.lineTo(6, 11);
      p.cubicTo(6, 7, 8.5, 4.5, 12, 4.5);
      p.cubicTo(15.5, 4.5, 18, 7, 18, 11);
      p.lineTo(18, 17);
      st.addPath(p);
      st.addPath(polyline({{4, 17}, {20, 17}}));
      st.addPath(arc(12, 19, 2, 180, 180));
      st.addPath(polyline({{12, 2.5}, {12, 4.5}}));
      break;
    }
    case DocGlyph::Repeat:
      // The lower arrow is the upper one turned half round about (12, 12): each point (x, y)
      // becomes (24 - x, 24 - y), so (17, 2.5) gives (7, 21.5). Change both halves together.
      st.addPath(polyline({{17, 2.5}, {20, 5.5}, {17, 8.5}}));
      st.addPath(polyline({{4, 11}, {4, 8.5}, {6.5, 5.5}, {20, 5.5}}));
      st.addPath(polyline({{7, 21.5}, {4, 18.5}, {7, 15.5}}));
      st.addPath(polyline({{20, 13}, {20, 15.5}, {17.5, 18.5}, {4, 18.5}}));
      break;
    case DocGlyph::Send:
      st.addPath(polyline({{3, 11}, {21, 3}, {14, 21}, {11, 13}, {3, 11}}));
      st.addPath(polyline({{11, 13}, {21, 3}}));
      break;
    case DocGlyph::Business:
      st.addPath(polyline({{3, 21}, {21, 21}}));
      st.addPath(polyline({{5, 21}, {5, 4}, {14, 4}, {14, 21}}));
      // The lower wing starts on the tower's right wall at x = 14, so that wall is not drawn
      // twice.
      st.addPath(polyline({{14, 10}, {19, 10}, {19, 21}}));
      for (double y : {8.0, 12.0, 16.0}) st.addPath(polyline({{8, y}, {11, y}}));
      break;
    case DocGlyph::Shop:
      st.addPath(polyline({{4, 10}, {4, 21}, {20, 21}, {20, 10}}));
      st.addPath(polyline({{3, 9}, {5, 3}, {19, 3}, {21, 9}, {3, 9}}));
      st.addPath(polyline({{10, 21}, {10, 15}, {14, 15}, {14, 21}}));
      break;
    case DocGlyph::Payments:
      st.addPath(roundedRect(5, 8, 17, 11, 2));
      // Only the left and top edges of the note behind are drawn, 3 units out from the front one.
      st.addPath(polyline({{2, 15}, {2, 5}, {18, 5}}));
      st.addPath(circle(13.5, 13.5, 2.4));
      break;
    case DocGlyph::Calendar:
      st.addPath(calendarSheet(16, 2));
      fl.addPath(dots({{8.5, 14.5}, {12, 14.5}, {15.5, 14.5}}, 1.1));
      break;
    case DocGlyph::Stock:
      st.addPath(polyline({{12, 3}, {20.5, 7.5}, {20.5, 16.5}, {12, 21}, {3.5, 16.5}, {3.5, 7.5}, {12, 3}}));
      // The three inner edges of the box meet at (12, 12).
      st.addPath(polyline({{3.5, 7.5}, {12, 12}, {20.5, 7.5}}));
      st.addPath(polyline({{12, 12}, {12, 21}}));
      break;
    case DocGlyph::Chat: st.addPath(chatBubble()); break;
    case DocGlyph::PersonAdd:
      st.addPath(circle(9, 8, 3.8));
      st.addPath(arc(9, 21, 7, 0, 180));
      st.addPath(polyline({{16, 10}, {22, 10}}));
      st.addPath(polyline({{19, 7}, {19, 13}}));
      break;
    case DocGlyph::Wallet:
      st.addPath(roundedRect(3, 6, 18, 14, 2.5));
      st.addPath(polyline({{5, 6}, {15, 3}, {16.5, 6}}));
      // The clasp ends at x = 21, flush with the wallet's right side.
      st.addPath(roundedRect(14, 11, 7, 4, 1.5));
      break;
  }
  return s;
}

}  // namespace

void paintDocGlyph(QPainter& painter, const QRectF& box, DocGlyph g, const QColor& color, Qt::LayoutDirection dir) {
  // The undo arrow points back along the reading direction.
  glyph::paint(painter, box, shapeOf(g), color, g == DocGlyph::Undo && dir == Qt::RightToLeft);
}

// The glyph is captured by value because the icon paints long after this call has returned.
QIcon makeDocIcon(DocGlyph g, const Ink& ink) {
  return makeDirectedIcon(
      [g](QPainter& p, const QRectF& r, const QColor& c, Qt::LayoutDirection dir) { paintDocGlyph(p, r, g, c, dir); },
      ink);
}

DocBadge::DocBadge(DocGlyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent)
    : GlyphFrame(size, parent), glyph_(glyph), color_(color), background_(background) {}

void DocBadge::setGlyph(DocGlyph glyph, const Ink& color, const Ink& background) {
  glyph_ = glyph;
  color_ = color;
  background_ = background;
  update();
}

void DocBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor ground = background_.color();
  // The ground must be painted before the glyph or it would cover it. A fully transparent
  // background skips it and gives the glyph the whole widget.
  const QRectF box = ground.alpha() > 0 ? paintBadgeGround(p, rect(), size_, ground) : QRectF(rect());
  paintDocGlyph(p, box, glyph_, color_.color(), layoutDirection());
}

}  // namespace dm
