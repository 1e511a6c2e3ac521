#include "ui/sales/sales_widgets.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/widgets/common.h"
#include "ui/widgets/icons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace dm {

QString fmtQty(double quantity) {
  if (std::isfinite(quantity) && quantity == std::trunc(quantity)) return QString::number(qint64(quantity));
  return QString::number(quantity, 'f', 2);
}

QString methodLabel(const QString& method) {
  const QString key = QStringLiteral("m_") + method;
  // A method the tables do not know (one the backend has added since) shows as its own name,
  // never as a message key.
  return arabicMessages().contains(key) ? t(key) : method;
}

SalesGlyph methodIcon(const QString& m) {
  if (m == u"mada" || m == u"card" || m == u"credit_card") return SalesGlyph::Card;
  if (m == u"applepay" || m == u"stcpay") return SalesGlyph::Phone;
  if (m == u"tabby" || m == u"tamara") return SalesGlyph::Calendar;
  if (m == u"transfer") return SalesGlyph::Bank;
  if (m == u"credit") return SalesGlyph::Clock;
  if (m == u"balance") return SalesGlyph::Wallet;
  if (m == u"exchange") return SalesGlyph::Swap;
  if (m == u"split") return SalesGlyph::Split;
  return SalesGlyph::Banknotes;
}

SalesGlyph categoryIcon(const std::optional<QString>& key) {
  if (!key) return SalesGlyph::PriceTag;
  const QString& k = *key;
  if (k == u"abaya") return SalesGlyph::Hanger;
  if (k == u"kid") return SalesGlyph::Child;
  if (k == u"scarf") return SalesGlyph::Waves;
  if (k == u"niqab") return SalesGlyph::FaceSparkle;
  if (k == u"dress") return SalesGlyph::Woman;
  if (k == u"khimar") return SalesGlyph::FaceOutline;
  if (k == u"scissors") return SalesGlyph::Scissors;
  return SalesGlyph::PriceTag;
}

// ---- glyphs ---------------------------------------------------------------------------------

namespace {

using namespace glyph;

glyph::Shape shapeOf(SalesGlyph g) {
  glyph::Shape s;
  QPainterPath& st = s.stroke;
  QPainterPath& fl = s.fill;
  switch (g) {
    case SalesGlyph::Banknotes:
      st.addPath(roundedRect(2.5, 6.5, 19, 11, 2));
      st.addPath(circle(12, 12, 2.6));
      fl.addPath(dots({{6, 12}, {18, 12}}, 1));
      break;
    case SalesGlyph::Card:
      st.addPath(roundedRect(2.5, 5.5, 19, 13, 2));
      st.addPath(polyline({{2.5, 10}, {21.5, 10}}));
      st.addPath(polyline({{6, 15}, {10, 15}}));
      break;
    case SalesGlyph::Phone:
      st.addPath(roundedRect(6.5, 2.5, 11, 19, 2.2));
      st.addPath(polyline({{10.5, 5.5}, {13.5, 5.5}}));
      fl.addPath(circle(12, 18, 1));
      break;
    case SalesGlyph::Calendar:
      st.addPath(roundedRect(3.5, 5, 17, 15.5, 2));
      st.addPath(polyline({{3.5, 9.5}, {20.5, 9.5}}));
      st.addPath(polyline({{8, 3}, {8, 6.5}}));
      st.addPath(polyline({{16, 3}, {16, 6.5}}));
      fl.addPath(dots({{8.5, 13.5}, {12, 13.5}, {15.5, 13.5}, {8.5, 17}}, 1));
      break;
    case SalesGlyph::Bank:
      st.addPath(polyline({{3, 9}, {12, 3.5}, {21, 9}, {3, 9}}));
      for (double x : {6.0, 10.0, 14.0, 18.0}) st.addPath(polyline({{x, 11.5}, {x, 17}}));
      st.addPath(polyline({{3, 20}, {21, 20}}));
      break;
    case SalesGlyph::Clock:
      st.addPath(circle(12, 12, 9));
      st.addPath(polyline({{12, 7}, {12, 12}, {15.5, 14}}));
      break;
    case SalesGlyph::Wallet:
      st.addPath(roundedRect(3, 6.5, 18, 13, 2.2));
      st.addPath(polyline({{5, 6.5}, {15.5, 3.5}, {17, 6.5}}));
      st.addPath(roundedRect(14.5, 11, 6.5, 4, 1.5));
      break;
    case SalesGlyph::Swap:
      st.addPath(polyline({{4, 8.5}, {20, 8.5}}));
      st.addPath(polyline({{16, 4.5}, {20, 8.5}, {16, 12.5}}));
      st.addPath(polyline({{20, 15.5}, {4, 15.5}}));
      st.addPath(polyline({{8, 11.5}, {4, 15.5}, {8, 19.5}}));
      break;
    case SalesGlyph::Split: {
      st.addPath(polyline({{12, 21}, {12, 13}}));
      QPainterPath left;
      left.moveTo(12, 13);
      left.cubicTo(12, 9, 8, 8, 5.5, 4.5);
      st.addPath(left);
      QPainterPath right;
      right.moveTo(12, 13);
      right.cubicTo(12, 9, 16, 8, 18.5, 4.5);
      st.addPath(right);
      st.addPath(polyline({{4.5, 8.5}, {5, 4}, {9.5, 4}}));
      st.addPath(polyline({{14.5, 4}, {19, 4}, {19.5, 8.5}}));
      break;
    }
    case SalesGlyph::Hanger:
      st.addPath(arc(12, 6.5, 2.5, 180, -240));
      st.addPath(polyline({{12, 9}, {12, 10}, {21, 17.5}, {3, 17.5}, {12, 10}}));
      break;
    case SalesGlyph::Child: {
      st.addPath(circle(12, 6, 3));
      QPainterPath body;
      body.moveTo(7, 20.5);
      body.lineTo(8.5, 13);
      body.cubicTo(9, 11, 15, 11, 15.5, 13);
      body.lineTo(17, 20.5);
      st.addPath(body);
      st.addPath(polyline({{5.5, 14}, {8.5, 12.5}}));
      st.addPath(polyline({{18.5, 14}, {15.5, 12.5}}));
      break;
    }
    case SalesGlyph::Waves:
      for (double y : {7.0, 12.0, 17.0}) {
        QPainterPath w;
        w.moveTo(3, y);
        w.cubicTo(6, y - 3, 9, y + 3, 12, y);
        w.cubicTo(15, y - 3, 18, y + 3, 21, y);
        st.addPath(w);
      }
      break;
    case SalesGlyph::FaceSparkle:
      st.addPath(circle(11, 13, 7.5));
      st.addPath(polyline({{5, 11}, {17, 11}}));
      fl.addPath(dots({{8.5, 13}, {13.5, 13}}, 1));
      st.addPath(polyline({{19.5, 2.5}, {19.5, 6.5}}));
      st.addPath(polyline({{17.5, 4.5}, {21.5, 4.5}}));
      break;
    case SalesGlyph::Woman: {
      st.addPath(circle(12, 5, 2.6));
      st.addPath(polyline({{12, 8}, {7, 19.5}, {17, 19.5}, {12, 8}}));
      st.addPath(polyline({{10, 19.5}, {10, 22}}));
      st.addPath(polyline({{14, 19.5}, {14, 22}}));
      break;
    }
    case SalesGlyph::FaceOutline: {
      QPainterPath hood;
      hood.moveTo(4.5, 21);
      hood.cubicTo(4, 12, 6, 3, 12, 3);
      hood.cubicTo(18, 3, 20, 12, 19.5, 21);
      st.addPath(hood);
      st.addPath(circle(12, 11.5, 4.2));
      break;
    }
    case SalesGlyph::Scissors:
      st.addPath(circle(6.5, 17.5, 3));
      st.addPath(circle(17.5, 17.5, 3));
      st.addPath(polyline({{8.5, 15.2}, {18, 3.5}}));
      st.addPath(polyline({{15.5, 15.2}, {6, 3.5}}));
      break;
    case SalesGlyph::PriceTag:
      st.addPath(polyline({{3, 3}, {12, 3}, {21, 12}, {12, 21}, {3, 12}, {3, 3}}));
      fl.addPath(circle(7.8, 7.8, 1.5));
      break;
    case SalesGlyph::Scanner: return scanner();
    case SalesGlyph::Bag: {
      st.addPath(polyline({{4.5, 8}, {19.5, 8}, {18.5, 21}, {5.5, 21}, {4.5, 8}}));
      QPainterPath handle;
      handle.moveTo(8.5, 10.5);
      handle.lineTo(8.5, 6.5);
      handle.cubicTo(8.5, 2, 15.5, 2, 15.5, 6.5);
      handle.lineTo(15.5, 10.5);
      st.addPath(handle);
      break;
    }
    case SalesGlyph::Till:
      st.addPath(roundedRect(3, 12, 18, 8.5, 1.5));
      st.addPath(polyline({{6, 12}, {7, 7}, {17, 7}, {18, 12}}));
      st.addPath(roundedRect(8, 2.5, 8, 4.5, 1));
      fl.addPath(dots({{8, 16}, {12, 16}, {16, 16}}, 1));
      break;
    case SalesGlyph::Printer:
    case SalesGlyph::PrinterFilled:
      st.addPath(polyline({{7, 8}, {7, 3}, {17, 3}, {17, 8}}));
      if (g == SalesGlyph::PrinterFilled) fl.addPath(roundedRect(3, 8, 18, 9, 2));
      else st.addPath(roundedRect(3, 8, 18, 9, 2));
      st.addPath(roundedRect(7, 14, 10, 7, 0.5));
      break;
    case SalesGlyph::Screen:
    case SalesGlyph::ScreenOn:
      st.addPath(roundedRect(2.5, 4, 19, 12.5, 1.8));
      st.addPath(polyline({{12, 16.5}, {12, 20}}));
      st.addPath(polyline({{8, 20.5}, {16, 20.5}}));
      if (g == SalesGlyph::ScreenOn) st.addPath(polyline({{8, 10.5}, {11, 13}, {16, 8}}));
      break;
    case SalesGlyph::Quote:
      st.addPath(polyline({{6, 2.5}, {14.5, 2.5}, {19, 7}, {19, 21.5}, {6, 21.5}, {6, 2.5}}));
      st.addPath(polyline({{14, 2.5}, {14, 7.5}, {19, 7.5}}));
      st.addPath(polyline({{9, 12}, {16, 12}}));
      st.addPath(polyline({{9, 16}, {14, 16}}));
      break;
    case SalesGlyph::Percent:
      st.addPath(polyline({{19, 5}, {5, 19}}));
      st.addPath(circle(7, 7, 2.5));
      st.addPath(circle(17, 17, 2.5));
      break;
    case SalesGlyph::Grid:
      st.addPath(roundedRect(3.5, 3.5, 7, 7, 1.2));
      st.addPath(roundedRect(13.5, 3.5, 7, 7, 1.2));
      st.addPath(roundedRect(3.5, 13.5, 7, 7, 1.2));
      st.addPath(roundedRect(13.5, 13.5, 7, 7, 1.2));
      break;
    case SalesGlyph::Numbers:
      st.addPath(polyline({{3, 8.5}, {5, 7}, {5, 17}}));
      st.addPath(polyline({{3.5, 17}, {6.5, 17}}));
      st.addPath(polyline({{9, 9}, {10, 7.5}, {13, 7.5}, {14, 9}, {9, 17}, {14, 17}}));
      st.addPath(polyline({{16.5, 7.5}, {21, 7.5}, {18.5, 11.5}, {21, 14}, {20, 17}, {16.5, 17}}));
      break;
    case SalesGlyph::Shield:
      st.addPath(polyline({{12, 2.5}, {20, 5.5}, {20, 11}}));
      {
        QPainterPath body;
        body.moveTo(20, 11);
        body.cubicTo(20, 16.5, 16, 20, 12, 21.5);
        body.cubicTo(8, 20, 4, 16.5, 4, 11);
        body.lineTo(4, 5.5);
        body.lineTo(12, 2.5);
        st.addPath(body);
      }
      st.addPath(polyline({{8.5, 12}, {11, 14.5}, {15.5, 9.5}}));
      break;
    case SalesGlyph::PersonAdd:
    case SalesGlyph::PersonOff: {
      st.addPath(circle(10, 8, 3.8));
      QPainterPath body;
      body.moveTo(3, 20.5);
      body.cubicTo(3, 15, 17, 15, 17, 20.5);
      st.addPath(body);
      if (g == SalesGlyph::PersonAdd) {
        st.addPath(polyline({{19.5, 6}, {19.5, 12}}));
        st.addPath(polyline({{16.5, 9}, {22.5, 9}}));
      } else {
        st.addPath(polyline({{3, 3}, {21, 21}}));
      }
      break;
    }
    case SalesGlyph::Box:
      st.addPath(polyline({{3, 7.5}, {12, 3}, {21, 7.5}, {21, 17}, {12, 21.5}, {3, 17}, {3, 7.5}}));
      st.addPath(polyline({{3, 7.5}, {12, 12}, {21, 7.5}}));
      st.addPath(polyline({{12, 12}, {12, 21.5}}));
      break;
    case SalesGlyph::Undo: {
      st.addPath(polyline({{8, 4}, {3.5, 8.5}, {8, 13}}));
      QPainterPath back;
      back.moveTo(3.5, 8.5);
      back.lineTo(14, 8.5);
      back.cubicTo(22, 8.5, 22, 20, 14, 20);
      back.lineTo(8, 20);
      st.addPath(back);
      break;
    }
    case SalesGlyph::AddPage:
      st.addPath(polyline({{6, 2.5}, {14.5, 2.5}, {19, 7}, {19, 21.5}, {6, 21.5}, {6, 2.5}}));
      st.addPath(polyline({{12.5, 10.5}, {12.5, 17.5}}));
      st.addPath(polyline({{9, 14}, {16, 14}}));
      break;
    case SalesGlyph::Minus: return shape(Icon::Remove);
    case SalesGlyph::Plus: return shape(Icon::Add);
  }
  return s;
}

}  // namespace

void paintSalesGlyph(QPainter& painter, const QRectF& box, SalesGlyph glyph, const QColor& color) {
  glyph::paint(painter, box, shapeOf(glyph), color);
}

QIcon makeSalesIcon(SalesGlyph glyph, const Ink& ink) {
  return makePaintedIcon([glyph](QPainter& p, const QRectF& r, const QColor& c) { paintSalesGlyph(p, r, glyph, c); },
                         ink);
}

SalesGlyphView::SalesGlyphView(SalesGlyph glyph, const Ink& ink, int size, QWidget* parent)
    : GlyphFrame(size, parent), glyph_(glyph), ink_(ink) {}

void SalesGlyphView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSalesGlyph(p, rect(), glyph_, ink_.color());
}

std::pair<Ink, Ink> toneColors(const std::optional<QString>& tone) {
  if (tone) {
    if (*tone == u"violet") return {Ink(0xFF7A4E8C), Ink(0xFFF1E8F4)};
    if (*tone == u"teal") return {Ink(0xFF1E6A53), Ink(0xFFDDEDE6)};
    if (*tone == u"rose") return {Ink(0xFFBE185D), Ink(0xFFFCE7F3)};
    if (*tone == u"amber") return {Ink(0xFFB45309), Ink(0xFFFEF3C7)};
    if (*tone == u"green") return {Ink(0xFF15803D), Ink(0xFFDCFCE7)};
  }
  return {Ink(Shade::Brand), Ink(Shade::BrandSoft)};
}

// ---- Money ----------------------------------------------------------------------------------

Money::Money(double amount, std::optional<QFont> font, bool negative, QWidget* parent)
    : QWidget(parent), amount_(amount), negative_(negative), font_(std::move(font)) {
  setObjectName(QStringLiteral("money"));
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QObject::connect(&Language::instance(), &Language::changed, this, [this] {
    updateGeometry();
    update();
  });
}

QString Money::amountRun(double amount, bool negative) {
  return (negative ? QString(QChar(0x2212)) : QString()) + n2(amount);
}

void Money::setAmount(double amount, bool negative) {
  amount_ = amount;
  negative_ = negative;
  updateGeometry();
  update();
}

void Money::setColor(const Ink& ink) {
  ink_ = ink;
  update();
}

QString Money::amountText() const { return amountRun(amount_, negative_); }
QString Money::currencyText() const { return t(QStringLiteral("sar")); }

QFont Money::amountFont() const { return font_ ? *font_ : textFont(14, 700); }

QFont Money::currencyFont() const {
  QFont f = amountFont();
  if (f.pixelSize() > 0) f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * 0.72))));
  else if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.72);
  else f.setPixelSize(int(std::lround(14 * 0.72)));
  f.setWeight(QFont::Medium);
  return f;
}

QSize Money::sizeHint() const {
  const QFontMetricsF a(amountFont());
  const QFontMetricsF c(currencyFont());
  const double w = a.horizontalAdvance(amountText()) + c.horizontalAdvance(QStringLiteral(" ") + currencyText());
  return {int(std::ceil(w)) + 1, int(std::ceil(std::max(a.height(), c.height())))};
}

void Money::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Both runs are laid out left to right, so the sign leads the number and the mark follows it
  // in Arabic too.
  p.setLayoutDirection(Qt::LeftToRight);
  p.setPen(ink_ ? ink_->color() : palette().color(QPalette::WindowText));
  const QFont af = amountFont();
  const QFont cf = currencyFont();
  const QFontMetricsF am(af);
  const QFontMetricsF cm(cf);
  const QString currency = QStringLiteral(" ") + currencyText();
  const double width = am.horizontalAdvance(amountText()) + cm.horizontalAdvance(currency);
  // The runs always read left to right; the pair stands at the start of the reading direction.
  const double x = layoutDirection() == Qt::RightToLeft ? rect().width() - width : 0;
  const double base = (height() + am.ascent() - am.descent()) / 2.0;
  p.setFont(af);
  p.drawText(QPointF(x, base), amountText());
  p.setFont(cf);
  p.drawText(QPointF(x + am.horizontalAdvance(amountText()), base), currency);
}

void Money::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::LayoutDirectionChange) update();
}

}  // namespace dm
