/*
 * Draws the inventory glyphs as vector paths. shapeOf turns a glyph into lines to stroke and areas
 * to fill on one common grid, and paintInvGlyph fits that shape into a box in a given colour. The
 * icon, the plain view and the badge all paint through it, so a change to a shape shows in each of
 * them. The widgets keep their inks and ask them for a colour at every paint.
 */
#include "ui/inventory/inventory_icons.h"

#include "ui/widgets/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace dm {
namespace {

using namespace glyph;

// One closed outline, shared by CloudOff and CloudDone: from the bottom left up the left side,
// over the top, down the right and back along the flat base at y 18.5.
QPainterPath cloud() {
  QPainterPath c;
  c.moveTo(7, 18.5);
  c.cubicTo(4.2, 18.5, 2.5, 16.6, 2.5, 14.4);
  c.cubicTo(2.5, 12.2, 4.2, 10.6, 6.3, 10.4);
  c.cubicTo(7, 7.4, 9.4, 5.5, 12.3, 5.5);
  c.cubicTo(15.6, 5.5, 18, 7.9, 18.3, 10.9);
  c.cubicTo(20.2, 11.1, 21.5, 12.7, 21.5, 14.6);
  c.cubicTo(21.5, 16.8, 19.8, 18.5, 17.6, 18.5);
  c.lineTo(7, 18.5);
  return c;
}

// st and fl refer into s, so most cases add to the result and break. Glyphs that exist elsewhere
// return that shape whole. There is no default: a value without a case comes back as the untouched
// shape.
Shape shapeOf(InvGlyph g) {
  Shape s;
  auto& st = s.stroke;
  auto& fl = s.fill;
  switch (g) {
    case InvGlyph::BoxLimit:
      // The outline repeats its first point to close itself. The inner edges start from its
      // corners and meet at (12, 13.1), and the separate bar at y 2.8 lies above the box.
      st.addPath(polyline({{12, 5.5}, {19.5, 9.3}, {19.5, 17.2}, {12, 21}, {4.5, 17.2}, {4.5, 9.3}, {12, 5.5}}));
      st.addPath(polyline({{4.5, 9.3}, {12, 13.1}, {19.5, 9.3}}));
      st.addPath(polyline({{12, 13.1}, {12, 21}}));
      st.addPath(polyline({{3, 2.8}, {21, 2.8}}));
      break;
    case InvGlyph::Cart:
      st.addPath(polyline({{2.5, 3.5}, {5.2, 3.5}, {7.6, 15}, {18.4, 15}, {20.6, 7}, {6.2, 7}}));
      fl.addPath(dots({{9, 19.3}, {17, 19.3}}, 1.6));
      break;
    case InvGlyph::Truck:
      // The load area ends at x 14 (2.5 + 11.5) and y 16 (5.5 + 10.5), just where the cab begins
      // and ends, so the cab's path can stay open on that side.
      st.addPath(roundedRect(2.5, 5.5, 11.5, 10.5, 1.2));
      st.addPath(polyline({{14, 9}, {18, 9}, {21.5, 12.5}, {21.5, 16}, {14, 16}}));
      st.addPath(circle(7, 17.5, 2));
      st.addPath(circle(17.5, 17.5, 2));
      break;
    case InvGlyph::Checklist:
      // Three equal rows, each 6.5 below the last; move a tick and its line together.
      st.addPath(polyline({{3.5, 6}, {5, 7.5}, {7.8, 4.5}}));
      st.addPath(polyline({{3.5, 12.5}, {5, 14}, {7.8, 11}}));
      st.addPath(polyline({{3.5, 19}, {5, 20.5}, {7.8, 17.5}}));
      st.addPath(polyline({{11, 6}, {20.5, 6}}));
      st.addPath(polyline({{11, 12.5}, {20.5, 12.5}}));
      st.addPath(polyline({{11, 19}, {20.5, 19}}));
      break;
    case InvGlyph::Bag:
      st.addPath(polyline({{5, 7.5}, {19, 7.5}, {20, 21}, {4, 21}, {5, 7.5}}));
      {
        // The block is needed because C++ forbids a jump to a later case past an initialised
        // local. Sync, Undo and AddPerson have braces for the same reason.
        QPainterPath handle;
        handle.moveTo(8.5, 10);
        handle.lineTo(8.5, 6.5);
        handle.cubicTo(8.5, 4.3, 10, 3, 12, 3);
        handle.cubicTo(14, 3, 15.5, 4.3, 15.5, 6.5);
        handle.lineTo(15.5, 10);
        st.addPath(handle);
      }
      break;
    case InvGlyph::Scanner: return scanner();
    case InvGlyph::PickList:
      fl.addPath(dots({{4.5, 6}, {4.5, 12}, {4.5, 18}}, 1.3));
      st.addPath(polyline({{8.5, 6}, {20.5, 6}}));
      st.addPath(polyline({{8.5, 12}, {20.5, 12}}));
      st.addPath(polyline({{8.5, 18}, {20.5, 18}}));
      break;
    case InvGlyph::Send:
      st.addPath(polyline({{3, 11.5}, {21, 3}, {14, 21}, {11, 13}, {3, 11.5}}));
      st.addPath(polyline({{11, 13}, {21, 3}}));
      break;
    case InvGlyph::Share:
      st.addPath(circle(18, 5.5, 2.5));
      st.addPath(circle(6, 12, 2.5));
      st.addPath(circle(18, 18.5, 2.5));
      // The links stop at the rims: (15.8, 6.7) lies about 2.5, the radius, from the centre (18,
      // 5.5). Changing a circle means moving these ends.
      st.addPath(polyline({{8.2, 10.8}, {15.8, 6.7}}));
      st.addPath(polyline({{8.2, 13.2}, {15.8, 17.3}}));
      break;
    case InvGlyph::Inbox:
      st.addPath(polyline({{3, 13}, {5.5, 4}, {18.5, 4}, {21, 13}, {21, 20}, {3, 20}, {3, 13}}));
      st.addPath(polyline({{3, 13}, {8, 13}, {9.5, 16}, {14.5, 16}, {16, 13}, {21, 13}}));
      break;
    case InvGlyph::ClockSend:
      st.addPath(circle(10, 12, 7.5));
      st.addPath(polyline({{10, 8}, {10, 12}, {12.8, 13.8}}));
      st.addPath(polyline({{17.5, 18.5}, {21.5, 18.5}}));
      st.addPath(polyline({{19.7, 16.5}, {21.5, 18.5}, {19.7, 20.5}}));
      break;
    case InvGlyph::CloudOff:
      st.addPath(cloud());
      st.addPath(polyline({{3, 3}, {21, 21}}));
      break;
    case InvGlyph::CloudDone:
      st.addPath(cloud());
      st.addPath(polyline({{9, 12.5}, {11.3, 14.8}, {15.2, 10.6}}));
      break;
    case InvGlyph::Sync: {
      QPainterPath a;
      a.moveTo(4.5, 11);
      a.cubicTo(5.2, 7, 8.4, 4.5, 12, 4.5);
      a.cubicTo(14.6, 4.5, 16.8, 5.8, 18.2, 7.8);
      st.addPath(a);
      st.addPath(polyline({{18.8, 3.8}, {18.8, 8.2}, {14.5, 8.2}}));
      // The second arrow is the first turned half round about (12, 12): each point (x, y) becomes
      // (24 - x, 24 - y), so (4.5, 11) gives (19.5, 13). Change both halves together.
      QPainterPath b;
      b.moveTo(19.5, 13);
      b.cubicTo(18.8, 17, 15.6, 19.5, 12, 19.5);
      b.cubicTo(9.4, 19.5, 7.2, 18.2, 5.8, 16.2);
      st.addPath(b);
      st.addPath(polyline({{5.2, 20.2}, {5.2, 15.8}, {9.5, 15.8}}));
      break;
    }
    case InvGlyph::DoneAll:
      st.addPath(polyline({{2, 12.5}, {6.5, 17}, {15.5, 7}}));
      // The second tick has a shortened first arm to stay clear of the first tick, which at y 15.5
      // passes x 7.85 while this one starts at 10.5.
      st.addPath(polyline({{10.5, 15.5}, {12, 17}, {21.5, 7}}));
      break;
    case InvGlyph::Undo: {
      st.addPath(polyline({{8.5, 4.5}, {4, 9}, {8.5, 13.5}}));
      QPainterPath tail;
      // The tail starts at the arrowhead's tip, so the two join.
      tail.moveTo(4, 9);
      tail.lineTo(14.5, 9);
      tail.cubicTo(18, 9, 20.5, 11.5, 20.5, 14.8);
      tail.cubicTo(20.5, 18, 18, 20.5, 14.5, 20.5);
      tail.lineTo(10, 20.5);
      st.addPath(tail);
      break;
    }
    case InvGlyph::AddPerson: {
      st.addPath(circle(10, 8, 3.6));
      QPainterPath body;
      body.moveTo(3, 20.5);
      body.cubicTo(3, 16.2, 6.2, 14, 10, 14);
      body.cubicTo(13.8, 14, 17, 16.2, 17, 20.5);
      st.addPath(body);
      st.addPath(polyline({{19.5, 6.5}, {19.5, 12.5}}));
      st.addPath(polyline({{16.5, 9.5}, {22.5, 9.5}}));
      break;
    }
    case InvGlyph::Calendar: st.addPath(calendarSheet(15.5, 2)); break;
    case InvGlyph::Minus: return shape(Icon::Remove);
    case InvGlyph::Plus: return shape(Icon::Add);
  }
  return s;
}

}  // namespace

void paintInvGlyph(QPainter& painter, const QRectF& box, InvGlyph g, const QColor& color) {
  glyph::paint(painter, box, shapeOf(g), color);
}

QIcon invIcon(InvGlyph g, const Ink& ink) {
  // The glyph is captured by value, since the icon may be painted after this function has
  // returned.
  return makePaintedIcon([g](QPainter& p, const QRectF& box, const QColor& c) { paintInvGlyph(p, box, g, c); }, ink);
}

InvGlyphView::InvGlyphView(InvGlyph glyph, const Ink& ink, int size, QWidget* parent)
    : GlyphFrame(size, parent), glyph_(glyph), ink_(ink) {}

void InvGlyphView::setGlyph(InvGlyph glyph, const Ink& ink) {
  glyph_ = glyph;
  ink_ = ink;
  // Only schedules a repaint; several changes in a row are painted once.
  update();
}

void InvGlyphView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintInvGlyph(p, QRectF(rect()), glyph_, ink_.color());
}

InvBadge::InvBadge(InvGlyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent)
    : GlyphFrame(size, parent, false), glyph_(glyph), color_(color), background_(background) {}

void InvBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The inner call is evaluated first: it paints the ground and returns the box for the glyph,
  // which therefore lands on top.
  paintInvGlyph(p, paintBadgeGround(p, rect(), size_, background_.color()), glyph_, color_.color());
}

}  // namespace dm
