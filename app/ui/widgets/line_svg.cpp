/*
 * Turns a small subset of SVG into painter paths and draws them in a single colour. parse walks
 * the XML, takes the viewBox and the inherited style from the root element, and makes one part of
 * each child through shapeOf, which hands path data to parsePathData. That function pulls numbers,
 * flags and letters from a PathReader and converts arcs to cubic curves. Whatever the subset
 * doesn't cover mostly ends in fail, so a caller of parse must expect std::invalid_argument. paint
 * then only scales, places and colours the finished parts.
 */
#include "ui/widgets/line_svg.h"

#include <QPainter>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

namespace dm::svg {

namespace {

// Being noreturn, it can stand at the end of functions such as flag and paintOn in place of a
// return value.
[[noreturn]] void fail(const std::string &what) {
  throw std::invalid_argument("svg: " + what);
}

// Reads the numbers and command letters of path data, also in its packed forms:
// "-.5.5" is two numbers, and an arc's flags may stand unseparated ("a1 1 0 01
// 2 2").
class PathReader {
public:
  explicit PathReader(QStringView d) : d_(d) {}

  void skipSpace() {
    while (i_ < d_.size() && (d_[i_].isSpace() || d_[i_] == u','))
      ++i_;
  }
  bool atEnd() {
    skipSpace();
    return i_ >= d_.size();
  }
  bool atNumber() {
    skipSpace();
    if (i_ >= d_.size())
      return false;
    const QChar c = d_[i_];
    return c.isDigit() || c == u'-' || c == u'+' || c == u'.';
  }
  // Call it only when atEnd() has just given false: the character is read without a bounds check.
  QChar command() {
    skipSpace();
    const QChar c = d_[i_++];
    if (!QStringLiteral("MmLlHhVvCcSsQqTtAaZz").contains(c))
      fail("unknown path command '" + QString(c).toStdString() + "'");
    return c;
  }
  double number() {
    skipSpace();
    const qsizetype start = i_;
    if (i_ < d_.size() && (d_[i_] == u'-' || d_[i_] == u'+'))
      ++i_;
    // A second dot ends the number, which is how "-.5.5" splits into -0.5 and 0.5.
    bool digits = false, dot = false;
    while (i_ < d_.size()) {
      const QChar c = d_[i_];
      if (c.isDigit())
        digits = true;
      else if (c == u'.' && !dot)
        dot = true;
      else
        break;
      ++i_;
    }
    // An exponent counts only if a digit follows it; otherwise the letter stays unread and
    // command() rejects it.
    if (digits && i_ < d_.size() && (d_[i_] == u'e' || d_[i_] == u'E')) {
      qsizetype j = i_ + 1;
      if (j < d_.size() && (d_[j] == u'-' || d_[j] == u'+'))
        ++j;
      if (j < d_.size() && d_[j].isDigit()) {
        i_ = j;
        while (i_ < d_.size() && d_[i_].isDigit())
          ++i_;
      }
    }
    if (!digits)
      fail("a number was expected in the path data at " +
           std::to_string(start));
    bool ok = false;
    const double v = d_.sliced(start, i_ - start).toDouble(&ok);
    if (!ok || !std::isfinite(v))
      fail("bad number in the path data");
    return v;
  }
  bool flag() {
    skipSpace();
    // Exactly one character is taken, so "01" gives two flags where number() would read a single
    // 1.
    if (i_ < d_.size() && (d_[i_] == u'0' || d_[i_] == u'1'))
      return d_[i_++] == u'1';
    fail("an arc flag (0 or 1) was expected in the path data");
  }

private:
  QStringView d_;
  qsizetype i_ = 0;
};

// The signed angle from u to v, between minus pi and pi, from their cross and dot products; the
// vectors need not have unit length.
double angleBetween(double ux, double uy, double vx, double vy) {
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

// An elliptical arc from the current point, as SVG gives it (end point, radii,
// turn of the x axis, which of the four arcs), turned into cubic curves of at
// most a quarter turn each.
void arcTo(QPainterPath &path, double rx, double ry, double phiDeg, bool large,
           bool sweep, QPointF to) {
  const QPointF from = path.currentPosition();
  if (from == to)
    return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  // A flat ellipse is drawn as a straight line, as SVG asks, and the divisions below stay clear of
  // zero.
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  const double phi = phiDeg * std::numbers::pi / 180;
  const double cs = std::cos(phi), sn = std::sin(phi);
  // Half the chord, turned into the ellipse's own axes with the chord's middle as origin; there
  // the end points are (x1, y1) and (-x1, -y1).
  const double dx2 = (from.x() - to.x()) / 2, dy2 = (from.y() - to.y()) / 2;
  const double x1 = cs * dx2 + sn * dy2, y1 = -sn * dx2 + cs * dy2;
  // Radii too small to reach the end point grow just enough.
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // From (0,0) to (4,0) with both radii 1, x1 is -2 and lambda 4, so the radii double to 2 and the
  // chord becomes the diameter.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // When the radii only just reach, rounding can push the quotient slightly below zero, and the
  // square root would give NaN.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two ellipses pass through both points; the sign picks the centre that fits the two flags.
  if (large == sweep)
    coef = -coef;
  const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
  const double cx = cs * cxp - sn * cyp + (from.x() + to.x()) / 2;
  const double cy = sn * cxp + cs * cyp + (from.y() + to.y()) / 2;
  const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry,
               vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
  const double theta = angleBetween(1, 0, ux, uy);
  double delta = angleBetween(ux, uy, vx, vy);
  // angleBetween gives the shorter way round, while sweep fixes the sense of rotation: with sweep
  // off, +90 degrees becomes -270.
  if (!sweep && delta > 0)
    delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0)
    delta += 2 * std::numbers::pi;

  // The tiny deduction keeps a half turn at two pieces when rounding puts the quotient a hair
  // above 2.
  const int segments = std::max(
      1, int(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / segments;
  // Length of the control handles on a unit circle, about 0.552 for a quarter turn. It carries the
  // sign of step, so the handles also point the right way on a backward arc.
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  auto map = [&](double x, double y) {
    return QPointF(cx + rx * x * cs - ry * y * sn,
                   cy + rx * x * sn + ry * y * cs);
  };
  for (int k = 0; k < segments; ++k) {
    const double a1 = theta + k * step, a2 = a1 + step;
    const QPointF c1 =
        map(std::cos(a1) - t * std::sin(a1), std::sin(a1) + t * std::cos(a1));
    const QPointF c2 =
        map(std::cos(a2) + t * std::sin(a2), std::sin(a2) - t * std::cos(a2));
    // The last piece ends on `to` itself, so rounding leaves no gap before the next command.
    path.cubicTo(c1, c2,
                 k + 1 == segments ? to : map(std::cos(a2), std::sin(a2)));
  }
}

} // namespace

// Each turn of the loop draws one command. cur is the point relative coordinates count from, and
// start is where the current subpath began.
QPainterPath parsePathData(QStringView d) {
  PathReader in(d);
  QPainterPath path;
  QPointF cur, start, lastCubic, lastQuad;
  QChar prev; // the previous command, upper case, for the smooth curves'
              // reflected control point
  QChar cmd;
  bool any = false;
  while (!in.atEnd()) {
    // A number here means the letter was left out and the last command repeats: "M0 0 10 0 10 10"
    // is a move and two lines.
    if (!in.atNumber())
      cmd = in.command();
    else if (!any)
      fail("path data must start with a move");
    else if (cmd.toUpper() == u'Z')
      fail("numbers after a close");
    else if (cmd == u'M')
      cmd = u'L'; // numbers after a move are lines
    else if (cmd == u'm')
      cmd = u'l';
    if (!any && cmd.toUpper() != u'M')
      fail("path data must start with a move");
    any = true;
    const bool rel = cmd.isLower();
    // Taken once per command, so all the points of a relative curve count from where the curve
    // starts, not from each other.
    const QPointF base = rel ? cur : QPointF();
    auto point = [&] {
      // Two statements fix the order of reading; as arguments of one call, y might be read before
      // x.
      const double x = in.number();
      const double y = in.number();
      return base + QPointF(x, y);
    };
    const QChar up = cmd.toUpper();
    switch (up.unicode()) {
    case 'M':
      cur = start = point();
      path.moveTo(cur);
      break;
    case 'L':
      cur = point();
      path.lineTo(cur);
      break;
    case 'H':
      cur.setX(in.number() + (rel ? cur.x() : 0));
      path.lineTo(cur);
      break;
    case 'V':
      cur.setY(in.number() + (rel ? cur.y() : 0));
      path.lineTo(cur);
      break;
    case 'C': {
      const QPointF c1 = point(), c2 = point(), to = point();
      path.cubicTo(c1, c2, to);
      lastCubic = c2;
      cur = to;
      break;
    }
    case 'S': {
      // The previous control point mirrored about cur: with cur (10,0) and lastCubic (8,3) it is
      // (12,-3). After any other command lastCubic is stale, and cur itself serves.
      const QPointF c1 =
          (prev == u'C' || prev == u'S') ? 2 * cur - lastCubic : cur;
      const QPointF c2 = point(), to = point();
      path.cubicTo(c1, c2, to);
      lastCubic = c2;
      cur = to;
      break;
    }
    case 'Q': {
      const QPointF c = point(), to = point();
      path.quadTo(c, to);
      lastQuad = c;
      cur = to;
      break;
    }
    case 'T': {
      const QPointF c =
          (prev == u'Q' || prev == u'T') ? 2 * cur - lastQuad : cur;
      const QPointF to = point();
      path.quadTo(c, to);
      // The mirrored point is kept, so a chain of T commands goes on mirroring from one to the
      // next.
      lastQuad = c;
      cur = to;
      break;
    }
    case 'A': {
      const double rx = in.number(), ry = in.number(), phi = in.number();
      const bool large = in.flag(), sweep = in.flag();
      const QPointF to = point();
      arcTo(path, rx, ry, phi, large, sweep, to);
      cur = to;
      break;
    }
    case 'Z':
      path.closeSubpath();
      // After a close the pen is back at the start of the subpath, and a relative command that
      // follows counts from there.
      cur = start;
      break;
    }
    prev = up;
  }
  return path;
}

namespace {

// An empty fill or stroke means that neither the root nor the element set it; parse puts in the
// default only at the end.
struct Style {
  std::optional<bool> fill, stroke;
  double strokeWidth = 1;
  Qt::PenCapStyle cap = Qt::FlatCap;
  Qt::PenJoinStyle join = Qt::MiterJoin;
};

// The colour is chosen when painting, so a fixed colour in the file could not be honoured and is
// refused.
bool paintOn(QStringView v, const char *what) {
  if (v == u"none")
    return false;
  if (v == u"currentColor")
    return true;
  fail(std::string(what) + " may only be none or currentColor, not " +
       v.toString().toStdString());
}

double number(QStringView v, const char *what) {
  bool ok = false;
  const double n = v.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(n))
    fail(std::string("bad number in ") + what);
  return n;
}

std::vector<double> numbers(QStringView v, const char *what) {
  std::vector<double> out;
  for (const auto &part : v.toString().split(
           QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts))
    out.push_back(number(part, what));
  return out;
}

// Applies the presentation attributes of one element over the style it
// inherits.
void readStyle(const QXmlStreamAttributes &attrs, Style &s) {
  // Names not tested here, such as an id or the geometry, are passed over. The last group is
  // refused instead, because ignoring it would change the picture.
  for (const QXmlStreamAttribute &a : attrs) {
    const QStringView name = a.name(), v = a.value();
    if (name == u"fill")
      s.fill = paintOn(v, "fill");
    else if (name == u"stroke")
      s.stroke = paintOn(v, "stroke");
    else if (name == u"stroke-width")
      s.strokeWidth = number(v, "stroke-width");
    else if (name == u"stroke-linecap") {
      if (v == u"round")
        s.cap = Qt::RoundCap;
      else if (v == u"square")
        s.cap = Qt::SquareCap;
      else if (v == u"butt")
        s.cap = Qt::FlatCap;
      else
        fail("unknown stroke-linecap");
    } else if (name == u"stroke-linejoin") {
      if (v == u"round")
        s.join = Qt::RoundJoin;
      else if (v == u"bevel")
        s.join = Qt::BevelJoin;
      else if (v == u"miter")
        s.join = Qt::MiterJoin;
      else
        fail("unknown stroke-linejoin");
    } else if (name == u"transform" || name == u"style" || name == u"opacity" ||
               name == u"fill-rule" || name == u"stroke-dasharray" ||
               name == u"fill-opacity" || name == u"stroke-opacity")
      fail("unsupported attribute " + name.toString().toStdString());
  }
}

// The view refers to text held by the attributes, so use it while they exist.
QStringView value(const QXmlStreamAttributes &attrs, const char *name) {
  return attrs.value(QLatin1String(name));
}

// The fallback covers a missing attribute only; one that is present but empty fails as a bad
// number.
double attr(const QXmlStreamAttributes &attrs, const char *name,
            double fallback = 0) {
  return attrs.hasAttribute(QLatin1String(name))
             ? number(value(attrs, name), "a shape attribute")
             : fallback;
}

QPainterPath points(const QXmlStreamAttributes &attrs, bool close) {
  const std::vector<double> v = numbers(value(attrs, "points"), "points");
  // Two points at least, and no x without its y; the indexing below relies on both.
  if (v.size() < 4 || v.size() % 2)
    fail("points needs pairs of numbers");
  QPainterPath p;
  p.moveTo(v[0], v[1]);
  for (size_t i = 2; i < v.size(); i += 2)
    p.lineTo(v[i], v[i + 1]);
  if (close)
    p.closeSubpath();
  return p;
}

// Missing coordinates count as 0. An element not named here, a group included, fails the whole
// drawing.
QPainterPath shapeOf(QStringView el, const QXmlStreamAttributes &a) {
  QPainterPath p;
  if (el == u"path")
    return parsePathData(value(a, "d"));
  if (el == u"line") {
    p.moveTo(attr(a, "x1"), attr(a, "y1"));
    p.lineTo(attr(a, "x2"), attr(a, "y2"));
  } else if (el == u"polyline" || el == u"polygon") {
    return points(a, el == u"polygon");
  } else if (el == u"circle") {
    const double r = attr(a, "r");
    p.addEllipse(QPointF(attr(a, "cx"), attr(a, "cy")), r, r);
  } else if (el == u"ellipse") {
    p.addEllipse(QPointF(attr(a, "cx"), attr(a, "cy")), attr(a, "rx"),
                 attr(a, "ry"));
  } else if (el == u"rect") {
    const QRectF r(attr(a, "x"), attr(a, "y"), attr(a, "width"),
                   attr(a, "height"));
    // One radius given stands for both, as in SVG; neither may pass half the
    // side.
    double rx = attr(a, "rx", -1), ry = attr(a, "ry", -1);
    // -1 marks a radius that was not given; with both missing, rx and then ry become 0 and the
    // rectangle has plain corners.
    if (rx < 0)
      rx = std::max(ry, 0.0);
    if (ry < 0)
      ry = rx;
    rx = std::min(rx, r.width() / 2);
    ry = std::min(ry, r.height() / 2);
    if (rx > 0 && ry > 0)
      p.addRoundedRect(r, rx, ry);
    else
      p.addRect(r);
  } else {
    fail("unsupported element <" + el.toString().toStdString() + ">");
  }
  return p;
}

} // namespace

Drawing parse(const QByteArray &svg) {
  QXmlStreamReader xml(svg);
  Drawing out;
  Style root;
  bool inRoot = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token != QXmlStreamReader::StartElement)
      continue;
    const QStringView el = xml.name();
    const QXmlStreamAttributes attrs = xml.attributes();
    // The first element must be the svg root; it only supplies the viewBox and the style its
    // children start from.
    if (!inRoot) {
      if (el != u"svg")
        fail("not an SVG document");
      inRoot = true;
      const std::vector<double> vb =
          numbers(value(attrs, "viewBox"), "viewBox");
      if (vb.size() != 4 || vb[2] <= 0 || vb[3] <= 0)
        fail("the viewBox needs four numbers and a size");
      out.viewBox = QRectF(vb[0], vb[1], vb[2], vb[3]);
      readStyle(attrs, root);
      continue;
    }
    // A fresh copy for each element, so its attributes don't carry over to the next one.
    Style s = root;
    readStyle(attrs, s);
    // SVG's defaults: filled in black (here: the ink), not stroked.
    Part part{shapeOf(el, attrs),
              s.stroke.value_or(false),
              s.fill.value_or(true),
              s.strokeWidth,
              s.cap,
              s.join};
    // A shape with neither fill nor stroke, such as an invisible bounding square, is dropped,
    // though its data had to parse.
    if (part.stroke || part.fill)
      out.parts.push_back(std::move(part));
    // Passes over anything nested in the shape, a title for instance, which the loop would
    // otherwise take for another shape and reject.
    xml.skipCurrentElement();
  }
  // The reader also reports its end on an error, so the check follows the loop; broken XML throws
  // rather than giving the parts read so far.
  if (xml.hasError())
    fail("malformed XML: " + xml.errorString().toStdString());
  if (!inRoot)
    fail("not an SVG document");
  return out;
}

void paint(QPainter &painter, const QRectF &box, const Drawing &drawing,
           const QColor &color, bool mirror) {
  if (drawing.isEmpty())
    return;
  const QRectF vb = drawing.viewBox;
  const double side = std::min(box.width(), box.height());
  // The larger side of the viewBox sets one scale for both axes: a 24 by 24 drawing in a 48 by 32
  // box is scaled by 32/24 and leaves 8 free on the left and right.
  const double k = side / std::max(vb.width(), vb.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The transforms act on the path in reverse order: the drawing's centre moves to the origin, is
  // scaled, mirrored if asked, then moved to the box's centre. Mirroring there keeps the picture
  // in its place. Stroke widths scale along with the shape.
  painter.translate(box.center());
  if (mirror)
    painter.scale(-1, 1);
  painter.scale(k, k);
  painter.translate(-vb.center());
  for (const Part &part : drawing.parts) {
    // The fill goes first, so the stroke's inner half lies on top of it.
    if (part.fill) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawPath(part.path);
    }
    if (part.stroke) {
      painter.setPen(
          QPen(color, part.strokeWidth, Qt::SolidLine, part.cap, part.join));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(part.path);
    }
  }
  // Gives the caller back its transform, pen, brush and render hints.
  painter.restore();
}

} // namespace dm::svg
