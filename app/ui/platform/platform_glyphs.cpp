/*
 * Draws the console's symbols from a Glyph value as an icon, a badge, a bare view or part of a
 * pill. All of these go through paintGlyph(), which takes a shared icon if there is one, then a
 * navigation glyph, and otherwise the paths built by shapeOf(). The widgets keep their glyph and
 * inks and ask for the actual colours and the layout direction at each paint. pillSize() and
 * paintPill() share one font and one set of measures, and have to change together for the text to
 * fit.
 */
#include "ui/platform/platform_glyphs.h"

#include "ui/shell/nav_icons.h"
#include "ui/widgets/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace dm {
namespace {

using namespace glyph;

// The shared pill's measures (ui/widgets/common.cpp), so that pills drawn here match it.
constexpr int kPadX = 9, kPadY = 4, kIcon = 13, kGap = 4;
QFont pillFont() { return textFont(12, 600); }

// Glyphs the shared icon set can draw. This is asked first, so a glyph listed here never reaches
// navGlyph() or shapeOf(), and a case for it there would have no effect.
std::optional<Icon> sharedIcon(Glyph g) {
  switch (g) {
    case Glyph::Shop:
      return Icon::Store;
    case Glyph::Verified:
      return Icon::Verified;
    case Glyph::Mail:
      return Icon::Mail;
    case Glyph::Check:
      return Icon::CheckCircle;
    case Glyph::Error:
      return Icon::Error;
    case Glyph::Renew:
    case Glyph::Refresh:
      return Icon::Refresh;
    case Glyph::Cancel:
      return Icon::Close;
    case Glyph::Warning:
      return Icon::Warning;
    case Glyph::Search:
      return Icon::Search;
    case Glyph::Expand:
      return Icon::ChevronDown;
    case Glyph::Edit:
      return Icon::Edit;
    case Glyph::Forward:
      return Icon::ChevronForward;
    case Glyph::Back:
      return Icon::ArrowBack;
    case Glyph::Info:
      return Icon::Info;
    default:
      return std::nullopt;
  }
}

// Asked second, for glyphs borrowed from the navigation; none means that shapeOf() draws the
// glyph.
std::optional<NavGlyph> navGlyph(Glyph g) {
  switch (g) {
    case Glyph::History:
      return NavGlyph::History;
    case Glyph::Megaphone:
      return NavGlyph::Megaphone;
    case Glyph::LongReceipt:
      return NavGlyph::LongReceipt;
    case Glyph::People:
      return NavGlyph::People;
    default:
      return std::nullopt;
  }
}

// Three outlines: the walls and floor, open at the top; the awning, closed by ending on its first
// point; and the door, open where it stands on the floor.
QPainterPath storeFront() {
  QPainterPath p;
  p.addPath(polyline({{4, 10.5}, {4, 20.5}, {20, 20.5}, {20, 10.5}}));
  p.addPath(polyline({{3, 8}, {4.8, 3.5}, {19.2, 3.5}, {21, 8}, {3, 8}}));
  p.addPath(polyline({{10, 20.5}, {10, 15}, {14, 15}, {14, 20.5}}));
  return p;
}

// Collects outlines in `stroke` and solid parts, such as dots, in `fill`; one shape can have both.
Shape shapeOf(Glyph g) {
  Shape s;
  auto& st = s.stroke;
  auto& fl = s.fill;
  switch (g) {
    // The store front with its lower right corner left out: the floor stops at x 12.5 and the
    // right wall at y 13, which makes room for the plus centred on (18, 18.5).
    case Glyph::AddShop:
      st.addPath(polyline({{4, 10.5}, {4, 20.5}, {12.5, 20.5}}));
      st.addPath(polyline({{20, 10.5}, {20, 13}}));
      st.addPath(polyline({{3, 8}, {4.8, 3.5}, {19.2, 3.5}, {21, 8}, {3, 8}}));
      st.addPath(polyline({{18, 15}, {18, 22}}));
      st.addPath(polyline({{14.5, 18.5}, {21.5, 18.5}}));
      break;
    case Glyph::NewLabel: {
      QPainterPath seal;
      // Points 22.5 degrees apart alternate between the radii 9.5 and 7.6, which gives a seal with
      // eight tips. Step 4 is at 90 degrees on the outer radius, so at (12, 21.5). Step 16 is back
      // at the angle of step 0 and closes the outline, hence the `<=`.
      for (int i = 0; i <= 16; ++i) {
        const double a = i * 3.14159265358979 / 8;
        const double r = (i % 2 == 0) ? 9.5 : 7.6;
        const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
        if (i == 0)
          seal.moveTo(pt);
        else
          seal.lineTo(pt);
      }
      st.addPath(seal);
      st.addPath(polyline({{8.5, 12.5}, {11, 15}, {15.5, 9.5}}));
      break;
    }
    // The first three curves follow the outer edge; the last returns through the inside to the
    // starting point and cuts out the crescent.
    case Glyph::Moon: {
      QPainterPath moon;
      moon.moveTo(19.5, 14.5);
      moon.cubicTo(18.2, 18, 15, 20.5, 11.3, 20.5);
      moon.cubicTo(6.6, 20.5, 3.5, 16.8, 3.5, 12.5);
      moon.cubicTo(3.5, 8.6, 6.2, 5.2, 9.8, 4);
      moon.cubicTo(8.8, 9.8, 13.5, 15.4, 19.5, 14.5);
      st.addPath(moon);
      break;
    }
    case Glyph::Block:
      st.addPath(circle(12, 12, 8.5));
      // Each end lies 6 across and 6 up or down from the centre, about 8.49 away, so the slash
      // just meets the ring of radius 8.5.
      st.addPath(polyline({{6, 18}, {18, 6}}));
      break;
    case Glyph::Server:
      st.addPath(roundedRect(3.5, 4, 17, 6.5, 1.6));
      st.addPath(roundedRect(3.5, 13.5, 17, 6.5, 1.6));
      fl.addPath(dots({{7.3, 7.25}, {7.3, 16.75}}, 1));
      st.addPath(polyline({{11.5, 7.25}, {16.5, 7.25}}));
      st.addPath(polyline({{11.5, 16.75}, {16.5, 16.75}}));
      break;
    // The sides start at y 5.5, the middle of the lid's ellipse. The two lower curves have control
    // points 3.3 below their ends and so sag by three quarters of that, about 2.48, which matches
    // the ellipse's half height of 2.5.
    case Glyph::Storage: {
      QPainterPath top;
      top.addEllipse(QRectF(4.5, 3, 15, 5));
      st.addPath(top);
      st.addPath(polyline({{4.5, 5.5}, {4.5, 18.5}}));
      st.addPath(polyline({{19.5, 5.5}, {19.5, 18.5}}));
      QPainterPath mid;
      mid.moveTo(4.5, 12);
      mid.cubicTo(4.5, 15.3, 19.5, 15.3, 19.5, 12);
      st.addPath(mid);
      QPainterPath bottom;
      bottom.moveTo(4.5, 18.5);
      bottom.cubicTo(4.5, 21.8, 19.5, 21.8, 19.5, 18.5);
      st.addPath(bottom);
      break;
    }
    case Glyph::Clock:
      st.addPath(circle(12, 12, 8.5));
      st.addPath(polyline({{12, 7.5}, {12, 12}, {15, 14}}));
      break;
    // The cloud is left open along its base, from x 7 to 17.5, so that the arrow's shaft can come
    // up through the gap.
    case Glyph::Backup: {
      QPainterPath cloud;
      cloud.moveTo(7, 18.5);
      cloud.cubicTo(4.2, 18.5, 2.5, 16.5, 2.5, 14.2);
      cloud.cubicTo(2.5, 11.8, 4.4, 10, 6.6, 10);
      cloud.cubicTo(7.4, 6.9, 9.8, 5, 12.6, 5);
      cloud.cubicTo(16.1, 5, 18.6, 7.6, 18.9, 10.6);
      cloud.cubicTo(20.7, 11, 21.8, 12.6, 21.8, 14.4);
      cloud.cubicTo(21.8, 16.7, 20, 18.5, 17.5, 18.5);
      st.addPath(cloud);
      st.addPath(polyline({{12, 19.5}, {12, 11.5}}));
      st.addPath(polyline({{9, 14.2}, {12, 11.2}, {15, 14.2}}));
      break;
    }
    case Glyph::Sort:
      st.addPath(polyline({{4, 6.5}, {20, 6.5}}));
      st.addPath(polyline({{4, 12}, {15, 12}}));
      st.addPath(polyline({{4, 17.5}, {10, 17.5}}));
      break;
    case Glyph::FilterOff:
      st.addPath(polyline({{3.5, 4.5}, {20.5, 4.5}, {14, 12.5}, {14, 19.5}, {10, 17.5}, {10, 12.5}, {3.5, 4.5}}));
      st.addPath(polyline({{3, 21}, {21, 3}}));
      break;
    // The front sheet is whole. The outline of the one behind starts on the front sheet's top edge
    // and ends on its left edge, so no line crosses the front.
    case Glyph::Copy:
      st.addPath(roundedRect(8.5, 8.5, 12, 12.5, 2));
      st.addPath(
          polyline({{15.5, 8.5}, {15.5, 5}, {13.5, 3.5}, {5, 3.5}, {3.5, 5}, {3.5, 15}, {5, 16.5}, {8.5, 16.5}}));
      break;
    case Glyph::Calendar:
      st.addPath(calendarSheet(15.5, 2.2));
      fl.addPath(dots({{8.5, 14.5}, {12, 14.5}, {15.5, 14.5}}, 1.1));
      break;
    case Glyph::Stop:
      st.addPath(circle(12, 12, 8.5));
      fl.addPath(roundedRect(8.5, 8.5, 7, 7, 1.2));
      break;
    case Glyph::Branch:
      st.addPath(storeFront());
      break;
    // A glyph without a drawing shows the store front instead of nothing, so a new one that lacks
    // a case is easy to overlook.
    default:
      st.addPath(storeFront());
      break;
  }
  return s;
}

}  // namespace

// Only shared icons are given the direction and can turn around in a right-to-left layout;
// navigation glyphs and the shapes of this file look the same in both.
void paintGlyph(QPainter& painter, const QRectF& box, Glyph g, const QColor& color, Qt::LayoutDirection dir) {
  if (const auto icon = sharedIcon(g)) return paintIcon(painter, box, *icon, color, dir);
  if (const auto nav = navGlyph(g)) return paintNavGlyph(painter, box, *nav, color);
  glyph::paint(painter, box, shapeOf(g), color);
}

QIcon glyphIcon(Glyph g, const Ink& ink) {
  return makeDirectedIcon(
      [g](QPainter& p, const QRectF& r, const QColor& c, Qt::LayoutDirection dir) { paintGlyph(p, r, g, c, dir); },
      ink);
}

GlyphBadge::GlyphBadge(Glyph glyph, const Ink& color, const Ink& background, int size, QWidget* parent)
    : GlyphFrame(size, parent), glyph_(glyph), color_(color), background_(background) {}

// The size does not depend on the colours, so a repaint is enough and no new layout is asked for.
void GlyphBadge::setColors(const Ink& color, const Ink& background) {
  color_ = color;
  background_ = background;
  update();
}

void GlyphBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // paintBadgeGround() is an argument, so it has painted the ground and given back the glyph's box
  // before the glyph is drawn over it.
  paintGlyph(p, paintBadgeGround(p, rect(), size_, background_.color()), glyph_, color_.color(), layoutDirection());
}

GlyphView::GlyphView(Glyph glyph, const Ink& color, int size, QWidget* parent)
    : GlyphFrame(size, parent), glyph_(glyph), color_(color) {}

void GlyphView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintGlyph(p, QRectF(rect()), glyph_, color_.color(), layoutDirection());
}

GlyphPill::GlyphPill(const QString& text, Tone tone, std::optional<Glyph> glyph, QWidget* parent)
    // The shared pill keeps the room of an icon when it has one.
    : Pill(text, tone, glyph ? std::optional<Icon>(Icon::Info) : std::nullopt, parent), tone_(tone), glyph_(glyph) {}

// Replaces the shared pill's painting altogether, so the icon handed to Pill only reserves room
// and is not drawn.
void GlyphPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPill(p, rect(), text(), tone_, glyph_, layoutDirection());
}

// A text 40 wide with a glyph needs 40 + 18 + 17 = 75. The height follows the taller of font and
// icon, so short fonts do not squeeze the glyph.
QSize pillSize(const QString& text, bool withGlyph) {
  const QFontMetrics fm(pillFont());
  int w = fm.horizontalAdvance(text) + 2 * kPadX;
  if (withGlyph) w += kIcon + kGap;
  return {w, std::max(fm.height(), kIcon) + 2 * kPadY};
}

void paintPill(QPainter& p, const QRect& rect, const QString& text, Tone tone, std::optional<Glyph> glyph,
               Qt::LayoutDirection dir) {
  // Pen, brush, font and render hint all change below; the matching restore() gives the caller its
  // painter back as it was.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const ToneInk ink = toneInk(tone);
  const QRectF r(rect);
  p.setPen(Qt::NoPen);
  p.setBrush(ink.background.color());
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  const QColor fg = ink.color.color();
  int x = kPadX;
  if (glyph) {
    // Boxes are worked out as for left to right, and visualRect() mirrors them inside `rect`
    // otherwise. In a pill 75 wide at x 0 the glyph starts at 9, or at 75 - 9 - 13 = 53 in a
    // right-to-left layout.
    const QRect box(rect.x() + x, rect.y() + (rect.height() - kIcon) / 2, kIcon, kIcon);
    paintGlyph(p, QStyle::visualRect(dir, rect, box), *glyph, fg, dir);
    x += kIcon + kGap;
  }
  p.setPen(fg);
  p.setFont(pillFont());
  // The text gets what is left after the glyph and the end padding: 75 - 26 - 9 = 40, the width
  // pillSize() allowed for it.
  const QRect textBox =
      QStyle::visualRect(dir, rect, QRect(rect.x() + x, rect.y(), rect.width() - x - kPadX, rect.height()));
  p.drawText(textBox, Qt::AlignCenter, text);
  p.restore();
}

}  // namespace dm
