#include "ui/widgets/icons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace dm {

namespace glyph {

QPainterPath roundedRect(double x, double y, double w, double h, double r) {
  QPainterPath p;
  p.addRoundedRect(QRectF(x, y, w, h), r, r);
  return p;
}

QPainterPath circle(double cx, double cy, double r) {
  QPainterPath p;
  p.addEllipse(QPointF(cx, cy), r, r);
  return p;
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath p;
  bool first = true;
  for (const QPointF& pt : points) {
    if (first) p.moveTo(pt);
    else p.lineTo(pt);
    first = false;
  }
  return p;
}

QPainterPath arc(double cx, double cy, double r, double startDeg, double spanDeg) {
  QPainterPath p;
  const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
  p.arcMoveTo(box, startDeg);
  p.arcTo(box, startDeg, spanDeg);
  return p;
}

void paint(QPainter& painter, const QRectF& box, const Shape& shape, const QColor& color, bool mirror) {
  const double side = std::min(box.width(), box.height());
  const double k = side / 24.0;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  if (mirror) {
    painter.translate(side, 0);
    painter.scale(-1, 1);
  }
  painter.scale(k, k);
  painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape.stroke);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(shape.fill);
  painter.restore();
}

}  // namespace glyph

namespace {

using namespace glyph;

void add(QPainterPath& to, const QPainterPath& p) { to.addPath(p); }

Shape shapeOf(Icon icon) {
  Shape s;
  auto& st = s.stroke;
  auto& fl = s.fill;
  switch (icon) {
    case Icon::ChevronRight: add(st, polyline({{9.5, 6}, {15.5, 12}, {9.5, 18}})); break;
    case Icon::ChevronLeft: add(st, polyline({{14.5, 6}, {8.5, 12}, {14.5, 18}})); break;
    case Icon::ChevronDown: add(st, polyline({{6, 9.5}, {12, 15.5}, {18, 9.5}})); break;
    case Icon::ArrowLeft:
      add(st, polyline({{19, 12}, {5, 12}}));
      add(st, polyline({{11, 6}, {5, 12}, {11, 18}}));
      break;
    case Icon::ArrowRight:
      add(st, polyline({{5, 12}, {19, 12}}));
      add(st, polyline({{13, 6}, {19, 12}, {13, 18}}));
      break;
    case Icon::Logout:  // drawn for left-to-right; mirrored in right-to-left screens
      add(st, polyline({{10, 4}, {6, 4}, {5, 5}, {5, 19}, {6, 20}, {10, 20}}));
      add(st, polyline({{10, 12}, {20, 12}}));
      add(st, polyline({{16, 8}, {20, 12}, {16, 16}}));
      break;
    case Icon::Lock: {
      add(st, roundedRect(5, 11, 14, 10, 2));
      QPainterPath shackle;
      shackle.moveTo(8, 11);
      shackle.lineTo(8, 8);
      shackle.arcTo(QRectF(8, 4, 8, 8), 180, -180);
      shackle.lineTo(16, 11);
      add(st, shackle);
      add(fl, circle(12, 16, 1.4));
      break;
    }
    case Icon::Error:
      add(st, circle(12, 12, 9));
      add(st, polyline({{12, 7.5}, {12, 13}}));
      add(fl, circle(12, 16.4, 1.25));
      break;
    case Icon::Warning: {
      QPainterPath tri;
      tri.moveTo(12, 3.5);
      tri.lineTo(21.5, 20);
      tri.lineTo(2.5, 20);
      tri.closeSubpath();
      add(st, tri);
      add(st, polyline({{12, 9.5}, {12, 14}}));
      add(fl, circle(12, 17, 1.2));
      break;
    }
    case Icon::Info:
      add(st, circle(12, 12, 9));
      add(st, polyline({{12, 11}, {12, 16.5}}));
      add(fl, circle(12, 7.8, 1.25));
      break;
    case Icon::Refresh: {
      add(st, arc(12, 12, 7, 40, 290));
      QPainterPath head;
      head.moveTo(19.8, 3.6);
      head.lineTo(19.8, 10.2);
      head.lineTo(13.2, 10.2);
      head.closeSubpath();
      add(fl, head);
      break;
    }
    case Icon::Check: add(st, polyline({{5, 12.5}, {10, 17.5}, {19, 7}})); break;
    case Icon::CheckCircle:
      add(st, circle(12, 12, 9));
      add(st, polyline({{8, 12.3}, {11, 15.3}, {16.5, 9.3}}));
      break;
    case Icon::Close:
      add(st, polyline({{6, 6}, {18, 18}}));
      add(st, polyline({{18, 6}, {6, 18}}));
      break;
    case Icon::Add:
      add(st, polyline({{12, 5}, {12, 19}}));
      add(st, polyline({{5, 12}, {19, 12}}));
      break;
    case Icon::Remove: add(st, polyline({{5, 12}, {19, 12}})); break;
    case Icon::Search:
      add(st, circle(10.5, 10.5, 6));
      add(st, polyline({{15, 15}, {20, 20}}));
      break;
    case Icon::Mail:
      add(st, roundedRect(3, 5.5, 18, 13, 2));
      add(st, polyline({{3.8, 7.2}, {12, 13}, {20.2, 7.2}}));
      break;
    case Icon::Language: {
      add(st, circle(12, 12, 9));
      QPainterPath meridian;
      meridian.addEllipse(QRectF(8, 3, 8, 18));
      add(st, meridian);
      add(st, polyline({{3, 12}, {21, 12}}));
      break;
    }
    case Icon::WifiOff: {
      for (double r : {4.5, 9.0}) add(st, arc(12, 18, r, 45, 90));
      add(st, arc(12, 18, 13.5, 50, 80));
      add(fl, circle(12, 18.5, 1.4));
      add(st, polyline({{3.5, 3.5}, {20.5, 20.5}}));
      break;
    }
    case Icon::Verified: {
      QPainterPath shield;
      shield.moveTo(12, 3);
      shield.lineTo(19, 6);
      shield.lineTo(19, 11.5);
      shield.cubicTo(19, 16, 16, 19.5, 12, 21);
      shield.cubicTo(8, 19.5, 5, 16, 5, 11.5);
      shield.lineTo(5, 6);
      shield.closeSubpath();
      add(st, shield);
      add(st, polyline({{8.8, 12}, {11.2, 14.4}, {15.4, 9.8}}));
      break;
    }
    case Icon::Devices:
      add(st, roundedRect(2.5, 5, 13, 9.5, 1.5));
      add(st, polyline({{6, 18}, {11, 18}}));
      add(st, polyline({{9, 14.5}, {9, 18}}));
      add(st, roundedRect(16.5, 8.5, 5.5, 11, 1.3));
      break;
    case Icon::Person: {
      add(st, circle(12, 8, 3.8));
      QPainterPath body;
      body.moveTo(4.5, 20.5);
      body.cubicTo(4.5, 15.5, 8, 13.8, 12, 13.8);
      body.cubicTo(16, 13.8, 19.5, 15.5, 19.5, 20.5);
      add(st, body);
      break;
    }
    case Icon::People: {
      add(st, circle(9, 8.5, 3.3));
      QPainterPath body;
      body.moveTo(2.5, 20);
      body.cubicTo(2.5, 15.8, 5.5, 14, 9, 14);
      body.cubicTo(12.5, 14, 15.5, 15.8, 15.5, 20);
      add(st, body);
      QPainterPath back;
      back.moveTo(15, 5.4);
      back.cubicTo(17.5, 5.4, 18.8, 7, 18.8, 8.6);
      back.cubicTo(18.8, 10.2, 17.5, 11.8, 15.5, 11.8);
      add(st, back);
      add(st, polyline({{18, 14.3}, {21.5, 17}, {21.5, 20}}));
      break;
    }
    case Icon::Eye:
    case Icon::EyeOff: {
      QPainterPath eye;
      eye.moveTo(2.5, 12);
      eye.cubicTo(5, 7, 8.5, 5, 12, 5);
      eye.cubicTo(15.5, 5, 19, 7, 21.5, 12);
      eye.cubicTo(19, 17, 15.5, 19, 12, 19);
      eye.cubicTo(8.5, 19, 5, 17, 2.5, 12);
      add(st, eye);
      add(st, circle(12, 12, 3));
      if (icon == Icon::EyeOff) add(st, polyline({{4, 4}, {20, 20}}));
      break;
    }
    case Icon::Download:
      add(st, polyline({{12, 4}, {12, 15}}));
      add(st, polyline({{7, 10}, {12, 15}, {17, 10}}));
      add(st, polyline({{5, 19.5}, {19, 19.5}}));
      break;
    case Icon::Upload:
      add(st, polyline({{12, 15}, {12, 4}}));
      add(st, polyline({{7, 9}, {12, 4}, {17, 9}}));
      add(st, polyline({{5, 19.5}, {19, 19.5}}));
      break;
    case Icon::Edit: {
      QPainterPath pen;
      pen.moveTo(4, 20);
      pen.lineTo(4.5, 16);
      pen.lineTo(15.5, 5);
      pen.lineTo(19, 8.5);
      pen.lineTo(8, 19.5);
      pen.closeSubpath();
      add(st, pen);
      add(st, polyline({{13, 7.5}, {16.5, 11}}));
      break;
    }
    case Icon::Delete:
      add(st, polyline({{4, 7}, {20, 7}}));
      add(st, polyline({{9, 7}, {9, 4.5}, {15, 4.5}, {15, 7}}));
      add(st, polyline({{6, 7}, {7, 20}, {17, 20}, {18, 7}}));
      add(st, polyline({{10, 11}, {10, 16}}));
      add(st, polyline({{14, 11}, {14, 16}}));
      break;
    case Icon::Menu:
      for (double y : {6.5, 12.0, 17.5}) add(st, polyline({{4, y}, {20, y}}));
      break;
    case Icon::MoreVert:
      for (double y : {5.5, 12.0, 18.5}) add(fl, circle(12, y, 1.8));
      break;
    case Icon::Store:
      add(st, polyline({{4, 10}, {4, 20}, {20, 20}, {20, 10}}));
      add(st, polyline({{3, 9}, {5, 4}, {19, 4}, {21, 9}, {3, 9}}));
      add(st, polyline({{10, 20}, {10, 14}, {14, 14}, {14, 20}}));
      break;
    case Icon::Receipt:
      add(st, polyline({{6, 3}, {6, 21}, {8, 19.5}, {10, 21}, {12, 19.5}, {14, 21}, {16, 19.5}, {18, 21}, {18, 3},
                        {16, 4.5}, {14, 3}, {12, 4.5}, {10, 3}, {8, 4.5}, {6, 3}}));
      add(st, polyline({{9, 9}, {15, 9}}));
      add(st, polyline({{9, 13}, {15, 13}}));
      break;
    case Icon::Settings:
      for (double y : {7.0, 17.0}) add(st, polyline({{4, y}, {20, y}}));
      add(fl, circle(9, 7, 2.6));
      add(fl, circle(15, 17, 2.6));
      break;
    default: break;
  }
  return s;
}

bool mirrored(Icon icon) { return icon == Icon::Logout; }

// Draws its picture at paint time, so the colour of a palette shade follows the palette in force.
class PaintedIconEngine : public QIconEngine {
public:
  PaintedIconEngine(IconPainter paint, Ink ink) : paint_(std::move(paint)), ink_(std::move(ink)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor c = ink_.color();
    if (mode == QIcon::Disabled) c.setAlpha(c.alpha() * 45 / 100);
    paint_(*painter, rect, c);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pm(size * scale);
    pm.setDevicePixelRatio(scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QIconEngine* clone() const override { return new PaintedIconEngine(paint_, ink_); }
  QString key() const override { return QStringLiteral("dm-ink-icon"); }

private:
  IconPainter paint_;
  Ink ink_;
};

}  // namespace

namespace glyph {

Shape shape(Icon icon) { return shapeOf(icon); }

Shape hourglass() {
  Shape s;
  s.stroke.addPath(polyline({{6, 3}, {18, 3}}));
  s.stroke.addPath(polyline({{6, 21}, {18, 21}}));
  s.stroke.addPath(polyline({{7, 3}, {7, 7}, {12, 12}, {17, 7}, {17, 3}}));
  s.stroke.addPath(polyline({{7, 21}, {7, 17}, {12, 12}, {17, 17}, {17, 21}}));
  return s;
}

Shape scanner() {
  Shape s;
  s.stroke.addPath(polyline({{3, 8}, {3, 4}, {7, 4}}));
  s.stroke.addPath(polyline({{17, 4}, {21, 4}, {21, 8}}));
  s.stroke.addPath(polyline({{21, 16}, {21, 20}, {17, 20}}));
  s.stroke.addPath(polyline({{7, 20}, {3, 20}, {3, 16}}));
  for (double x : {7.5, 10.5, 13.5, 16.5}) s.stroke.addPath(polyline({{x, 8}, {x, 16}}));
  return s;
}

QPainterPath chatBubble() {
  QPainterPath p;
  p.moveTo(7, 20);
  p.lineTo(4, 21);
  p.lineTo(5, 17.5);
  p.cubicTo(3.8, 16, 3, 14, 3, 12);
  p.cubicTo(3, 7, 7, 3.5, 12, 3.5);
  p.cubicTo(17, 3.5, 21, 7, 21, 12);
  p.cubicTo(21, 17, 17, 20.5, 12, 20.5);
  p.cubicTo(10.2, 20.5, 8.5, 20.3, 7, 20);
  return p;
}

QPainterPath foldedPage() {
  QPainterPath p = polyline({{14, 3}, {6, 3}, {5, 4}, {5, 20}, {6, 21}, {18, 21}, {19, 20}, {19, 8}, {14, 3}});
  p.addPath(polyline({{14, 3}, {14, 8}, {19, 8}}));
  return p;
}

QPainterPath calendarSheet(double h, double r) {
  QPainterPath p = roundedRect(3.5, 5, 17, h, r);
  p.addPath(polyline({{3.5, 10}, {20.5, 10}}));
  p.addPath(polyline({{8, 3}, {8, 7}}));
  p.addPath(polyline({{16, 3}, {16, 7}}));
  return p;
}

QPainterPath dots(std::initializer_list<QPointF> centres, double r) {
  QPainterPath p;
  for (const QPointF& c : centres) p.addPath(circle(c.x(), c.y(), r));
  return p;
}

}  // namespace glyph

Icon resolveIcon(Icon icon, Qt::LayoutDirection dir) {
  const bool rtl = dir == Qt::RightToLeft;
  switch (icon) {
    case Icon::ChevronForward: return rtl ? Icon::ChevronLeft : Icon::ChevronRight;
    case Icon::ChevronBack: return rtl ? Icon::ChevronRight : Icon::ChevronLeft;
    case Icon::ArrowForward: return rtl ? Icon::ArrowLeft : Icon::ArrowRight;
    case Icon::ArrowBack: return rtl ? Icon::ArrowRight : Icon::ArrowLeft;
    default: return icon;
  }
}

void paintIcon(QPainter& painter, const QRectF& box, Icon icon, const QColor& color, Qt::LayoutDirection dir) {
  const Icon shown = resolveIcon(icon, dir);
  glyph::paint(painter, box, shapeOf(shown), color, dir == Qt::RightToLeft && mirrored(shown));
}

QIcon makeIcon(Icon icon, const Ink& ink) {
  return makeDirectedIcon(
      [icon](QPainter& p, const QRectF& r, const QColor& c, Qt::LayoutDirection dir) { paintIcon(p, r, icon, c, dir); },
      ink);
}

GlyphFrame::GlyphFrame(int size, QWidget* parent, bool translucent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  if (translucent) setAttribute(Qt::WA_TranslucentBackground);
}

IconView::IconView(Icon icon, const Ink& ink, int size, QWidget* parent)
    : GlyphFrame(size, parent), icon_(icon), ink_(ink) {}

void IconView::setIcon(Icon icon) {
  icon_ = icon;
  update();
}

void IconView::setInk(const Ink& ink) {
  ink_ = ink;
  update();
}

void IconView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintIcon(p, rect(), icon_, ink_.color(), layoutDirection());
}

QIcon makePaintedIcon(IconPainter paint, const Ink& ink) { return QIcon(new PaintedIconEngine(std::move(paint), ink)); }

QIcon makeDirectedIcon(DirectedPainter paint, const Ink& ink) {
  return makePaintedIcon(
      [paint = std::move(paint)](QPainter& p, const QRectF& r, const QColor& c) {
        paint(p, r, c, QGuiApplication::layoutDirection());
      },
      ink);
}

QRectF paintBadgeGround(QPainter& painter, const QRectF& box, double size, const QColor& ground) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ground);
  painter.drawRoundedRect(box, size * 0.32, size * 0.32);
  const double inner = size / 2;
  return {box.center().x() - inner / 2, box.center().y() - inner / 2, inner, inner};
}

}  // namespace dm
