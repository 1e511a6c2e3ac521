/*
 * Draws the WhatsApp glyphs as vector paths, so one description serves any size and colour.
 * `shapeOf()` turns a glyph into a stroked and a filled path, and `paintWaGlyph()` hands both to
 * the shared painter with the box, the colour and a mirroring flag. Icons and badges both go
 * through `paintWaGlyph()`, so a changed path shows in both. Nothing is cached here: the shape is
 * rebuilt at each paint.
 */
#include "ui/whatsapp/wa_glyphs.h"

#include "ui/widgets/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace dm {

namespace {

using namespace glyph;

// The coordinates written here lie between 1.5 and 22, around a centre of (12, 12); a new glyph
// should keep to that range to match the others in size. `st` and `fl` refer into `s`, so a case
// only adds to them. A value without a case would return an empty shape.
glyph::Shape shapeOf(WaGlyph g) {
  glyph::Shape s;
  QPainterPath& st = s.stroke;
  QPainterPath& fl = s.fill;
  switch (g) {
    case WaGlyph::Qr:
      for (const QPointF& o : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14)}) {
        // Each corner square is 7 wide with a dot of 2 in its middle: 2.5 + 2 + 2.5 = 7.
        st.addPath(roundedRect(o.x(), o.y(), 7, 7, 1));
        fl.addRect(QRectF(o.x() + 2.5, o.y() + 2.5, 2, 2));
      }
      // The fourth corner gets small blocks instead, ending at 18.5 + 2.5 = 21, level with the
      // squares at 14 + 7.
      fl.addRect(QRectF(14, 14, 2.5, 2.5));
      fl.addRect(QRectF(18.5, 14, 2.5, 2.5));
      fl.addRect(QRectF(14, 18.5, 2.5, 2.5));
      fl.addRect(QRectF(18.5, 18.5, 2.5, 2.5));
      fl.addRect(QRectF(16.25, 16.25, 2.5, 2.5));
      break;
    case WaGlyph::Chat:
      st.addPath(chatBubble());
      fl.addPath(dots({{8, 12}, {12, 12}, {16, 12}}, 1.1));
      break;
    case WaGlyph::NewChat:
      st.addPath(chatBubble());
      st.addPath(polyline({{8, 12}, {16, 12}}));
      st.addPath(polyline({{12, 8}, {12, 16}}));
      break;
    case WaGlyph::Attach: {
      // One open line, from the outer end of the wire round both bends to the inner end; closing
      // it would join the two ends.
      QPainterPath p;
      p.moveTo(20, 11);
      p.lineTo(12.5, 18.5);
      p.cubicTo(10, 21, 6, 21, 4.5, 19.5);
      p.cubicTo(3, 18, 3, 14, 5.5, 11.5);
      p.lineTo(13, 4);
      p.cubicTo(14.8, 2.2, 17.5, 2.2, 19, 3.8);
      p.cubicTo(20.5, 5.4, 20.5, 8, 18.8, 9.7);
      p.lineTo(11.3, 17.2);
      p.cubicTo(10.4, 18.1, 9, 18.1, 8.2, 17.3);
      p.cubicTo(7.4, 16.5, 7.4, 15.1, 8.3, 14.2);
      p.lineTo(15, 7.5);
      st.addPath(p);
      break;
    }
    case WaGlyph::Send: {
      QPainterPath p;
      p.moveTo(3, 20.5);
      p.lineTo(21, 12);
      p.lineTo(3, 3.5);
      p.lineTo(5.5, 12);
      p.closeSubpath();
      // Filled rather than stroked, with the notch at (5.5, 12) in its back edge.
      fl.addPath(p);
      break;
    }
    case WaGlyph::Clock:
      st.addPath(circle(12, 12, 8.5));
      st.addPath(polyline({{12, 7}, {12, 12}, {15.5, 14}}));
      break;
    case WaGlyph::Tick:
      st.addPath(polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}}));
      break;
    case WaGlyph::DoubleTick:
      st.addPath(polyline({{1.5, 12.5}, {6.5, 17.5}, {16, 6.5}}));
      // The second tick is the first moved right, but its short arm is cut to a stub from (11,
      // 17): at full length it would cross the long arm of the first.
      st.addPath(polyline({{11, 17}, {11.5, 17.5}, {22, 6.5}}));
      break;
    case WaGlyph::Mic:
      st.addPath(roundedRect(9, 3, 6, 11, 3));
      // The lower half of a circle of radius 6 around (12, 11), so it reaches y = 17, where the
      // stem starts.
      st.addPath(arc(12, 11, 6, 180, 180));
      st.addPath(polyline({{12, 17}, {12, 21}}));
      st.addPath(polyline({{9, 21}, {15, 21}}));
      break;
    case WaGlyph::Video:
      st.addPath(roundedRect(2.5, 6, 13, 12, 2));
      st.addPath(polyline({{15.5, 10.5}, {21.5, 7}, {21.5, 17}, {15.5, 13.5}}));
      break;
    case WaGlyph::Picture:
      st.addPath(roundedRect(3, 4, 18, 16, 2));
      st.addPath(circle(8.5, 9, 1.6));
      st.addPath(polyline({{3.5, 18}, {9.5, 12.5}, {13.5, 16}, {16.5, 13}, {20.5, 17}}));
      break;
    case WaGlyph::BrokenPicture:
      // The frame is two open halves, with gaps at the top (x 11 to 16) and bottom (x 9 to 14) for
      // the crack drawn last.
      st.addPath(polyline({{11, 4}, {5, 4}, {3, 6}, {3, 18}, {5, 20}, {9, 20}}));
      st.addPath(polyline({{14, 20}, {19, 20}, {21, 18}, {21, 6}, {19, 4}, {16, 4}}));
      st.addPath(polyline({{12.5, 3}, {11, 8}, {13.5, 11}, {11, 15}, {12, 21}}));
      break;
    case WaGlyph::Pdf:
      st.addPath(foldedPage());
      st.addPath(polyline({{8, 17}, {8, 12.5}, {10, 12.5}, {10.8, 13.3}, {10, 14.5}, {8, 14.5}}));
      st.addPath(polyline({{13, 12.5}, {13, 17}, {14.5, 17}, {16, 15.5}, {16, 14}, {14.5, 12.5}, {13, 12.5}}));
      break;
    case WaGlyph::File:
      st.addPath(foldedPage());
      st.addPath(polyline({{8.5, 13}, {15.5, 13}}));
      st.addPath(polyline({{8.5, 17}, {13, 17}}));
      break;
    case WaGlyph::Phone:
      st.addPath(roundedRect(6.5, 2.5, 11, 19, 2.5));
      st.addPath(polyline({{10.5, 18}, {13.5, 18}}));
      break;
    case WaGlyph::Shield: {
      QPainterPath p;
      p.moveTo(12, 2.5);
      p.lineTo(19.5, 5.5);
      p.lineTo(19.5, 11);
      // The left side mirrors the right about x = 12: 16.3 becomes 7.7 and 19.5 becomes 4.5.
      // Change both together.
      p.cubicTo(19.5, 16, 16.3, 19.6, 12, 21.5);
      p.cubicTo(7.7, 19.6, 4.5, 16, 4.5, 11);
      p.lineTo(4.5, 5.5);
      p.closeSubpath();
      st.addPath(p);
      st.addPath(polyline({{8.5, 12}, {11, 14.5}, {15.5, 9.5}}));
      break;
    }
    // Returns a complete shared shape, leaving `s` unused.
    case WaGlyph::Hourglass: return hourglass();
  }
  return s;
}

}  // namespace

void paintWaGlyph(QPainter& painter, const QRectF& box, WaGlyph g, const QColor& color, Qt::LayoutDirection dir) {
  // The send arrow points along the reading direction.
  glyph::paint(painter, box, shapeOf(g), color, g == WaGlyph::Send && dir == Qt::RightToLeft);
}

QIcon makeWaIcon(WaGlyph g, const Ink& ink) {
  // The lambda holds the glyph by value because the icon calls it long after this function has
  // returned.
  return makeDirectedIcon(
      [g](QPainter& p, const QRectF& r, const QColor& c, Qt::LayoutDirection dir) { paintWaGlyph(p, r, g, c, dir); },
      ink);
}

WaBadge::WaBadge(WaGlyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent)
    : GlyphFrame(size, parent), glyph_(glyph), color_(color), background_(background) {}

void WaBadge::setGlyph(WaGlyph glyph) {
  glyph_ = glyph;
  // Only a repaint is needed, as the badge's size does not depend on the glyph.
  update();
}

void WaBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor ground = background_.color();
  // The ground is painted first, so the glyph lies on top, and the call returns the smaller box
  // for it. With a fully transparent background nothing is painted and the glyph gets the whole
  // widget.
  const QRectF box = ground.alpha() > 0 ? paintBadgeGround(p, rect(), size_, ground) : QRectF(rect());
  paintWaGlyph(p, box, glyph_, color_.color(), layoutDirection());
}

}  // namespace dm
