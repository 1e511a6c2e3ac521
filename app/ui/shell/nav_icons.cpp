/*
 * Draws the navigation glyphs as vector paths and shows them in two small widgets. shapeOf() turns
 * a glyph value into a Shape with separate stroke and fill paths, and paintNavGlyph() hands that
 * shape to the shared painter with a target box and a colour. Both widgets paint through
 * paintNavGlyph(), one on a coloured ground and one straight on its own rectangle. No shape is
 * cached: the paths are built again on each paint, and the Ink colours are resolved at that moment
 * too.
 */
#include "ui/shell/nav_icons.h"

#include "ui/widgets/icons.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace dm {
namespace {

using namespace glyph;

// Coordinates are in the 24-unit square with y growing downwards, so a new glyph must stay inside
// 0 to 24 with some room for the line width. The switch has no default, which lets a compiler warn
// when a new NavGlyph value has no case here; such a value would fall through to the empty shape.
Shape shapeOf(NavGlyph g) {
  Shape s;
  auto& st = s.stroke;
  auto& fl = s.fill;
  switch (g) {
    case NavGlyph::Dashboard:
      // Two columns of two tiles that share their outer edges: 9 + 5 units high on the left, 5 + 9
      // on the right, each with a gap of 3, so both columns run from 3.5 to 20.5.
      st.addPath(roundedRect(3.5, 3.5, 7, 9, 1.5));
      st.addPath(roundedRect(13.5, 3.5, 7, 5, 1.5));
      st.addPath(roundedRect(13.5, 11.5, 7, 9, 1.5));
      st.addPath(roundedRect(3.5, 15.5, 7, 5, 1.5));
      break;
    case NavGlyph::PointOfSale:
      st.addPath(roundedRect(5, 3, 14, 6, 1.2));
      st.addPath(polyline({{3.5, 21}, {5, 12}, {19, 12}, {20.5, 21}, {3.5, 21}}));
      st.addPath(polyline({{9, 9}, {9, 12}}));
      fl.addPath(dots({{8.5, 15.2}, {12, 15.2}, {15.5, 15.2}}, 0.9));
      st.addPath(polyline({{8, 18.3}, {16, 18.3}}));
      break;
    case NavGlyph::LongReceipt:
      // The last point repeats the first to close the outline; the open polylines elsewhere in
      // this switch leave it out.
      st.addPath(polyline({{6, 2.5}, {6, 21.5}, {8, 20}, {10, 21.5}, {12, 20}, {14, 21.5}, {16, 20}, {18, 21.5},
                       {18, 2.5}, {16, 4}, {14, 2.5}, {12, 4}, {10, 2.5}, {8, 4}, {6, 2.5}}));
      st.addPath(polyline({{9, 8}, {15, 8}}));
      st.addPath(polyline({{9, 11.5}, {15, 11.5}}));
      st.addPath(polyline({{9, 15}, {13, 15}}));
      break;
    case NavGlyph::Box:
      st.addPath(polyline({{12, 2.8}, {20.5, 7.3}, {20.5, 16.7}, {12, 21.2}, {3.5, 16.7}, {3.5, 7.3}, {12, 2.8}}));
      st.addPath(polyline({{3.5, 7.3}, {12, 11.8}, {20.5, 7.3}}));
      st.addPath(polyline({{12, 11.8}, {12, 21.2}}));
      st.addPath(polyline({{7.7, 5}, {16.2, 9.5}}));
      break;
    case NavGlyph::Warehouse:
      st.addPath(polyline({{3, 20.5}, {3, 8.5}, {12, 3.5}, {21, 8.5}, {21, 20.5}}));
      st.addPath(polyline({{7, 20.5}, {7, 11.5}, {17, 11.5}, {17, 20.5}}));
      st.addPath(polyline({{7, 14.5}, {17, 14.5}}));
      st.addPath(polyline({{7, 17.5}, {17, 17.5}}));
      break;
    // The shared icon set has this drawing already, so its shape is returned directly and `s`
    // stays unused.
    case NavGlyph::People: return shape(Icon::People);
    case NavGlyph::Chat: {
      QPainterPath bubble;
      bubble.moveTo(4, 5.5);
      bubble.quadTo(4, 4, 5.5, 4);
      bubble.lineTo(18.5, 4);
      bubble.quadTo(20, 4, 20, 5.5);
      bubble.lineTo(20, 15);
      bubble.quadTo(20, 16.5, 18.5, 16.5);
      bubble.lineTo(9, 16.5);
      bubble.lineTo(4, 20.5);
      bubble.closeSubpath();
      st.addPath(bubble);
      st.addPath(polyline({{8, 8.8}, {16, 8.8}}));
      st.addPath(polyline({{8, 12.2}, {13.5, 12.2}}));
      break;
    }
    case NavGlyph::AdminShield: {
      QPainterPath shield;
      shield.moveTo(12, 2.8);
      shield.lineTo(19.5, 5.8);
      shield.lineTo(19.5, 11.3);
      shield.cubicTo(19.5, 16, 16.3, 19.6, 12, 21.2);
      shield.cubicTo(7.7, 19.6, 4.5, 16, 4.5, 11.3);
      shield.lineTo(4.5, 5.8);
      shield.closeSubpath();
      st.addPath(shield);
      st.addPath(circle(12, 10, 2.2));
      QPainterPath who;
      who.moveTo(8.3, 16.5);
      who.cubicTo(9, 14.4, 10.4, 13.6, 12, 13.6);
      who.cubicTo(13.6, 13.6, 15, 14.4, 15.7, 16.5);
      st.addPath(who);
      break;
    }
    case NavGlyph::Insights:
      st.addPath(polyline({{3.5, 18}, {9, 12}, {13, 15.5}, {20.5, 7}}));
      st.addPath(polyline({{16, 7}, {20.5, 7}, {20.5, 11.5}}));
      fl.addPath(circle(6, 6, 1.1));
      st.addPath(polyline({{3.5, 21}, {20.5, 21}}));
      break;
    case NavGlyph::Flag:
      st.addPath(polyline({{5, 21.5}, {5, 3}}));
      st.addPath(polyline({{5, 4}, {18.5, 4}, {15.5, 8.75}, {18.5, 13.5}, {5, 13.5}}));
      break;
    case NavGlyph::History: {
      QPainterPath arc;
      // Qt measures angles counter-clockwise from three o'clock, so a sweep of -320 from 200 runs
      // clockwise and ends at -120, that is 240 degrees. The 40 degrees left open lie at the lower
      // left. Without arcMoveTo() the path would begin with a straight line from the origin to the
      // arc.
      arc.arcMoveTo(QRectF(3.5, 3.5, 17, 17), 200);
      arc.arcTo(QRectF(3.5, 3.5, 17, 17), 200, -320);
      st.addPath(arc);
      st.addPath(polyline({{2.2, 9.2}, {3.9, 12.4}, {6.9, 10.4}}));
      st.addPath(polyline({{12, 7.5}, {12, 12}, {15, 14}}));
      break;
    }
    case NavGlyph::Tune:
      for (double y : {6.0, 12.0, 18.0}) st.addPath(polyline({{3.5, y}, {20.5, y}}));
      fl.addPath(dots({{8, 6}, {16, 12}, {10, 18}}, 2.4));
      break;
    case NavGlyph::Hub:
      st.addPath(circle(12, 12, 2.8));
      for (const QPointF& p : {QPointF(12, 3.8), QPointF(4.5, 17.2), QPointF(19.5, 17.2)}) {
        st.addPath(circle(p.x(), p.y(), 1.9));
        // The spoke runs from rim to rim, so it enters neither circle: `u` is the unit vector from
        // the outer node to the centre. For the node at (12, 3.8) the length is 8.2 and u is (0,
        // 1), which gives a line from y 5.7 to y 9.2. No node may sit on the centre, or the length
        // would be 0.
        const QPointF d = (QPointF(12, 12) - p);
        const double len = std::hypot(d.x(), d.y());
        const QPointF u = d / len;
        st.addPath(polyline({p + u * 1.9, QPointF(12, 12) - u * 2.8}));
      }
      break;
    case NavGlyph::Megaphone: {
      QPainterPath horn;
      horn.moveTo(4, 9.5);
      horn.lineTo(9, 9.5);
      horn.lineTo(18.5, 4.5);
      horn.lineTo(18.5, 19.5);
      horn.lineTo(9, 14.5);
      horn.lineTo(4, 14.5);
      horn.closeSubpath();
      st.addPath(horn);
      st.addPath(polyline({{7, 14.5}, {8.5, 20}, {11, 20}, {10.2, 15.6}}));
      st.addPath(polyline({{21, 10}, {21, 14}}));
      break;
    }
  }
  return s;
}

}  // namespace

void paintNavGlyph(QPainter& painter, const QRectF& box, NavGlyph which, const QColor& color) {
  glyph::paint(painter, box, shapeOf(which), color);
}

NavBadge::NavBadge(NavGlyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent)
    : GlyphFrame(size, parent), glyph_(glyph), color_(color), background_(background) {}

void NavBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // paintBadgeGround() runs first, as an argument: it paints the ground and returns the box in
  // which the glyph is then drawn on top.
  paintNavGlyph(p, paintBadgeGround(p, rect(), size_, background_.color()), glyph_, color_.color());
}

NavGlyphView::NavGlyphView(NavGlyph glyph, const Ink& color, int size, QWidget* parent)
    : GlyphFrame(size, parent), glyph_(glyph), color_(color) {}

void NavGlyphView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintNavGlyph(p, QRectF(rect()), glyph_, color_.color());
}

}  // namespace dm
