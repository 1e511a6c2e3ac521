/*
 * Turns sale values into what a till screen shows: quantity text, payment method names and icons,
 * category icons, tone colours and a money widget. The free functions keep no state and give a
 * fallback for keys they do not match. Money keeps the amount, sign flag, font and colour, and
 * derives its two text runs again whenever it is measured or painted. Measuring and painting must
 * therefore use the same strings and fonts, or the widget's size stops fitting what it draws.
 */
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
  // The finite test comes first because an infinite value equals its own trunc() and would
  // otherwise reach the integer conversion, which has no defined result for it. 4.0 gives "4",
  // while 4.25 is not its own trunc() and falls through to "4.25".
  if (std::isfinite(quantity) && quantity == std::trunc(quantity)) return QString::number(qint64(quantity));
  return QString::number(quantity, 'f', 2);
}

QString methodLabel(const QString& method) {
  // "mada" becomes "m_mada". The Arabic table alone decides whether a method is known, whatever
  // the screen's language; t() then supplies the text.
  const QString key = QStringLiteral("m_") + method;
  // A method the tables do not know (one the backend has added since) shows as its own name,
  // never as a message key.
  return arabicMessages().contains(key) ? t(key) : method;
}

Icon methodIcon(const QString& m) {
  if (m == u"mada" || m == u"card" || m == u"credit_card") return Icon::Card;
  if (m == u"applepay" || m == u"stcpay") return Icon::Mobile;
  if (m == u"tabby" || m == u"tamara") return Icon::Calendar;
  if (m == u"transfer") return Icon::Bank;
  if (m == u"credit") return Icon::Clock;
  if (m == u"balance") return Icon::Wallet;
  if (m == u"exchange") return Icon::Swap;
  if (m == u"split") return Icon::Split;
  return Icon::Payments;
}

Icon categoryIcon(const std::optional<QString>& key) {
  // An absent key has to leave here, since the next line dereferences the optional.
  if (!key) return Icon::Label;
  const QString& k = *key;
  if (k == u"abaya") return Icon::Hanger;
  if (k == u"kid") return Icon::Child;
  if (k == u"scarf") return Icon::Waves;
  if (k == u"niqab") return Icon::Sparkles;
  if (k == u"dress") return Icon::Woman;
  if (k == u"khimar") return Icon::Face;
  if (k == u"scissors") return Icon::Scissors;
  return Icon::Label;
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
  // The currency mark changes with the language, and so does its width: the layout is told first,
  // then the widget repaints. Passing this as context ends the connection with the widget.
  QObject::connect(&Language::instance(), &Language::changed, this, [this] {
    updateGeometry();
    update();
  });
}

QString Money::amountRun(double amount, bool negative) {
  // The sign comes from the flag alone, and the amount is passed on as given: callers hand over
  // 12.5 with the flag set, not -12.5.
  return (negative ? QString(QChar(0x2212)) : QString()) + n2(amount);
}

void Money::setAmount(double amount, bool negative) {
  amount_ = amount;
  // The flag is replaced on each call, so leaving the argument out removes a minus set earlier.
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
  // A QFont holds its size in pixels or in points, and the unit not in use reads as -1, hence the
  // branches. The default 14 px gives 14 * 0.72 = 10.08, so 10 px; the lower bound of 1 keeps tiny
  // fonts at a valid size.
  if (f.pixelSize() > 0) f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * 0.72))));
  else if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.72);
  else f.setPixelSize(int(std::lround(14 * 0.72)));
  f.setWeight(QFont::Medium);
  return f;
}

QSize Money::sizeHint() const {
  const QFontMetricsF a(amountFont());
  const QFontMetricsF c(currencyFont());
  // The blank is measured in the currency font because paintEvent() draws it as part of that run.
  // The width is then rounded up with one spare pixel, so fractional advances are not cut off.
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
  // Centres the text on its ascent and descent: with height 20, ascent 13 and descent 3 the
  // baseline is 15, and the text spans 2 to 18. The smaller currency run shares this baseline.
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
