/*
 * Paints each screen in one pattern: texts and amounts are measured, the measures and gaps are
 * added up to a block size, and a y moving down the area then places each piece. A gap changed in
 * a sum must therefore change in the painting steps too. Idle, thanks and footer measure on every
 * call, while the sale screen keeps its rectangles and row heights in SaleLayout, whose layout()
 * must run before paint() with the same frame and scale. Scenes need a frame, which is
 * dereferenced unchecked. Fonts and most gaps follow the scale; logo, QR code and check mark keep
 * fixed pixel sizes.
 */
#include "display/display_parts.h"

#include "core/format.h"
#include "core/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace dm {
namespace {

// The display reads right to left: its start is the right edge.
constexpr Qt::Alignment kStart = Qt::AlignRight | Qt::AlignAbsolute;
// AlignAbsolute keeps left meaning the left edge where Qt would otherwise mirror the alignment for
// right-to-left text.
constexpr Qt::Alignment kEnd = Qt::AlignLeft | Qt::AlignAbsolute;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter;

// ---- text ---------------------------------------------------------------------------------

struct Text {
  QString text;
  QFont font;
  QColor color;
  Qt::Alignment align = kStart;
  int maxLines = 0;  // 0: as many as it takes
  // Only the invoice number on the thanks screen overrides this.
  Qt::LayoutDirection direction = Qt::RightToLeft;
};

// Shared by the line breaking and the elided last line, so both follow one direction and
// alignment. A word wider than the line is broken inside rather than running out of the box.
QTextOption optionOf(const Text& t) {
  QTextOption o(t.align);
  o.setTextDirection(t.direction);
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return o;
}

// The width of the text on one line, with a pixel to spare so that laying it out at that width
// never wraps it.
double naturalWidth(const Text& t) { return std::ceil(QFontMetricsF(t.font).horizontalAdvance(t.text)) + 1; }

struct Laid {
  double height = 0;
  double width = 0;  // of the widest line
  int lines = 0;
  bool cut = false;  // more text than lines
};

// Breaks the text into lines of `width`, stacked down from y = 0, and leaves them in `layout` for
// draw() to use. With maxLines 2 and text for three lines, a third line is created only to learn
// that text remains: lines stays 2 and cut becomes true.
Laid layOut(QTextLayout& layout, const Text& t, double width) {
  layout.setText(t.text);
  layout.setFont(t.font);
  layout.setTextOption(optionOf(t));
  Laid r;
  const double leading = QFontMetricsF(t.font).leading();
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    if (t.maxLines > 0 && r.lines == t.maxLines) {
      r.cut = true;
      break;
    }
    // The width comes first: setting it fills the line with text, and only then are its height and
    // natural width known.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, r.height));
    r.height += line.height() + leading;
    r.width = std::max(r.width, line.naturalTextWidth());
    ++r.lines;
  }
  layout.endLayout();
  // Leading belongs between lines, not after the last: three lines of 20 with a leading of 2 take
  // 64, not 66.
  if (r.lines > 0) r.height -= leading;
  return r;
}

// The height the text takes at this width.
double heightOf(const Text& t, double width) {
  if (t.text.isEmpty()) return 0;
  QTextLayout layout;
  return layOut(layout, t, width).height;
}

// Paints the text in `box` (its width is the wrapping width), from the top; a text cut at its
// last allowed line ends in an ellipsis.
void draw(QPainter& p, const QRectF& box, const Text& t) {
  if (t.text.isEmpty()) return;
  QTextLayout layout;
  const Laid laid = layOut(layout, t, box.width());
  p.setPen(t.color);
  if (!laid.cut) {
    layout.draw(&p, box.topLeft());
    return;
  }
  // A cut layout also holds the surplus line, which was never given a width or position, so the
  // lines are drawn one by one instead of through layout.draw(). The last allowed line is left out
  // here and drawn elided below.
  for (int i = 0; i + 1 < laid.lines; ++i) layout.lineAt(i).draw(&p, box.topLeft());
  const QTextLine last = layout.lineAt(laid.lines - 1);
  // Takes everything from the last allowed line to the end of the text, not just what fitted on
  // that line, because the surplus is what makes elidedText() shorten it. simplified() turns line
  // breaks into spaces, so it remains a single line.
  const QString rest = t.text.mid(last.textStart());
  const QString cut = QFontMetricsF(t.font).elidedText(rest.simplified(), Qt::ElideRight, box.width());
  p.setFont(t.font);
  p.drawText(QRectF(box.left(), box.top() + last.y(), box.width(), last.height()), cut, optionOf(t));
}

// ---- amounts ------------------------------------------------------------------------------

// An amount: the number with two decimals, a space and the smaller currency mark, always left
// to right.
struct Amount {
  double value = 0;
  double size = 18;
  QColor color;
  int weight = 400;
  bool struck = false;

  QFont numberFont() const { return textFont(size, weight); }
  // Both fonts derive from `size`, which lets fitted() shrink number and mark together.
  QFont markFont() const { return textFont(size * 0.55, 500); }
  QString number() const { return n2(value); }
  // Adds up the same advances that paint() uses, so boxes and the strike line built on this width
  // match what is drawn.
  double width() const {
    return QFontMetricsF(numberFont()).horizontalAdvance(number() + QLatin1Char(' ')) +
           QFontMetricsF(markFont()).horizontalAdvance(display::text("sar"));
  }
  // The mark is smaller and sits on the number's baseline, so the number's font alone decides the
  // height.
  double height() const { return QFontMetricsF(numberFont()).height(); }
  // Shrunk until it fits `width` (never grown).
  Amount fitted(double available) const {
    Amount a = *this;
    const double w = width();
    // Text width grows roughly in step with font size, so one proportional step is enough: size 52
    // at width 400 in 300 available becomes 39. Without any room the size is left alone, and it
    // never drops below 1.
    if (w > available && available > 0) a.size = std::max(1.0, size * available / w);
    return a;
  }
  // Paints with its top-left corner at `at`.
  void paint(QPainter& p, QPointF at) const {
    const QFontMetricsF nm(numberFont());
    // drawText() at a point expects the baseline, while `at` is the top-left corner, hence the
    // ascent.
    const double baseline = at.y() + nm.ascent();
    p.save();
    // Left to right whatever the screen's direction: a minus stays in front of the digits.
    p.setLayoutDirection(Qt::LeftToRight);
    p.setPen(color);
    p.setFont(numberFont());
    p.drawText(QPointF(at.x(), baseline), number());
    const double markX = at.x() + nm.horizontalAdvance(number() + QLatin1Char(' '));
    p.setFont(markFont());
    p.drawText(QPointF(markX, baseline), display::text("sar"));
    if (struck) {
      // Half the x-height above the baseline runs the line through the middle of the digits' lower
      // part; its thickness grows with the size but stays at least one pixel.
      const double y = baseline - nm.xHeight() / 2;
      p.setPen(QPen(color, std::max(1.0, size / 14)));
      p.drawLine(QPointF(at.x(), y), QPointF(at.x() + width(), y));
    }
    p.restore();
  }
  // At the end (left) or start (right) of `box`, centred in its height.
  void paintIn(QPainter& p, const QRectF& box, Qt::Alignment align) const {
    // Only the left and centre flags are tested; anything else goes to the right edge.
    const double x = (align & Qt::AlignLeft)      ? box.left()
                     : (align & Qt::AlignHCenter) ? box.center().x() - width() / 2
                                                  : box.right() - width();
    paint(p, QPointF(x, box.top() + (box.height() - height()) / 2));
  }
};

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(float(c.alphaF() * alpha));
  return c;
}

// ---- logo, picture, QR, check mark ----------------------------------------------------------

// A white square with rounded corners holding the logo, scaled to fit whole. Nothing shows
// until the logo has arrived, and nothing if it never does; its space stays.
void paintLogo(QPainter& p, const QRectF& box, const DisplayScene& scene) {
  if (!scene.logo) return;
  const double size = box.width();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(box, 0.18 * size, 0.18 * size);
  // An 8% margin on each side: a box of 150 leaves 126 for the logo.
  const QRectF inner = box.adjusted(0.08 * size, 0.08 * size, -0.08 * size, -0.08 * size);
  const QSizeF fit = QSizeF(scene.logo->size()).scaled(inner.size(), Qt::KeepAspectRatio);
  p.drawImage(QRectF(inner.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), *scene.logo);
}

// Fits the whole picture into the box, enlarging a small one, and lets white show where its
// proportions leave room. The clip rounds the corners of both, and restore() removes it before
// anything else is painted.
void paintPicture(QPainter& p, const QRectF& box, const QImage& picture) {
  QPainterPath clip;
  clip.addRoundedRect(box, 18, 18);
  p.save();
  p.setClipPath(clip);
  p.fillRect(box, Qt::white);
  const QSizeF fit = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(box.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), picture);
  p.restore();
}

// In pixels and independent of the text scale. With the margin on both sides the white box is 214
// wide, the figure paintDone lays out with.
constexpr double kQrSide = 190;
constexpr double kQrMargin = 12;

void paintQr(QPainter& p, const QPointF& topLeft, const QImage& modules) {
  const QRectF box(topLeft, QSizeF(kQrSide + 2 * kQrMargin, kQrSide + 2 * kQrMargin));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(box, 16, 16);
  p.save();
  // Whole modules, never blurred: the code must stay readable to a phone.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.drawImage(QRectF(box.left() + kQrMargin, box.top() + kQrMargin, kQrSide, kQrSide), modules);
  p.restore();
}

// Expects a square box, since the tick's heights are fractions of the width as well. In a box of
// 84 the tick starts 23.52 from the left and 43.68 from the top, with a stroke 7.56 thick.
void paintCheck(QPainter& p, const QRectF& box, const QColor& ring, const QColor& mark) {
  p.setPen(Qt::NoPen);
  p.setBrush(ring);
  p.drawEllipse(box);
  const double w = box.width();
  QPainterPath tick;
  tick.moveTo(box.left() + 0.28 * w, box.top() + 0.52 * w);
  tick.lineTo(box.left() + 0.44 * w, box.top() + 0.67 * w);
  tick.lineTo(box.left() + 0.73 * w, box.top() + 0.37 * w);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(mark, 0.09 * w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(tick);
}

// The screen's side padding: 28 at scale 1, while at 0.4 the product of 11.2 gives way to the
// floor of 12.
double padOf(double s) { return std::max(12.0, 28 * s); }

}  // namespace

// ---- footer -----------------------------------------------------------------------------------

namespace {
// Built here for both measuring and painting, so the height reserved for the bar fits the text
// drawn in it.
Text footerText(const DisplayFrame& f, const DisplayPalette& pal, double s) {
  return Text{f.settings.footer, textFont(15 * s), pal.muted, kCentre, 2};
}
}  // namespace

double footerHeight(const DisplayFrame& frame, double width, double scale) {
  if (frame.settings.footer.isEmpty()) return 0;
  const double pad = padOf(scale);
  // The colour has no influence on the size, so an empty palette will do. The text wraps at the
  // width paintFooter uses, and the bar adds 10 scaled pixels above and below plus 2 to spare:
  // text height + 22 at scale 1.
  return heightOf(footerText(frame, DisplayPalette{}, scale), width - 2 * pad) + 2 * 10 * scale + 2;
}

void paintFooter(QPainter& p, const QRectF& bar, const DisplayScene& scene) {
  p.fillRect(bar, scene.palette.panel);
  const double pad = padOf(scene.scale);
  const Text t = footerText(*scene.frame, scene.palette, scene.scale);
  // Measured again because the text is centred in whatever bar height is passed in.
  const double h = heightOf(t, bar.width() - 2 * pad);
  draw(p, QRectF(bar.left() + pad, bar.center().y() - h / 2, bar.width() - 2 * pad, h), t);
}

// ---- idle -------------------------------------------------------------------------------------

void paintIdle(QPainter& p, const QRectF& area, const DisplayScene& scene) {
  const DisplayFrame& f = *scene.frame;
  const double s = scene.scale;
  const double width = area.width() - 2 * padOf(s);
  const Text name{f.store, headingFont(40 * s, 800), scene.palette.text, kCentre};
  const Text welcome{display::welcomeText(f.settings), textFont(26 * s), scene.palette.muted, kCentre};
  const bool logo = display::showsLogo(f);
  const double logoSide = 150;
  const double nameH = heightOf(name, width), welcomeH = heightOf(welcome, width);
  const double gap = 18 * s;
  // Has to equal the steps y takes below, or the block is no longer centred. At scale 1 with a
  // logo that is 150 + 25.2 + 18 + 3 + 18 = 214.2 plus the heights of the two texts.
  const double total = (logo ? logoSide + 1.4 * gap : 0) + nameH + gap + 3 + gap + welcomeH;
  double y = area.center().y() - total / 2;
  const double x = area.left() + padOf(s);
  if (logo) {
    paintLogo(p, QRectF(area.center().x() - logoSide / 2, y, logoSide, logoSide), scene);
    y += logoSide + 1.4 * gap;
  }
  draw(p, QRectF(x, y, width, nameH), name);
  y += nameH + gap;
  p.fillRect(QRectF(area.center().x() - 30, y, 60, 3), scene.palette.highlight);
  y += 3 + gap;
  draw(p, QRectF(x, y, width, welcomeH), welcome);
}

// ---- done -------------------------------------------------------------------------------------

void paintDone(QPainter& p, const QRectF& area, const DisplayScene& scene) {
  const DisplayFrame& f = *scene.frame;
  const DisplayPalette& pal = scene.palette;
  const double s = scene.scale;
  const double pad = padOf(s);
  const double available = area.width() - 2 * pad;

  // The text group.
  const double check = 84;
  const Text heading{display::thanksText(f.settings), headingFont(34 * s, 800), pal.text, kCentre};
  const double headingW = std::min(available, std::max(naturalWidth(heading), 1.0));
  // The two trailing spaces are the gap before the amount; naturalWidth() counts them, so the
  // row's width includes it.
  const Text totalLabel{display::text("cd_total") + QStringLiteral("  "), textFont(20 * s), pal.muted};
  const Amount total{f.total, 30 * s, pal.highlight, 800};
  const bool change = display::showsPaidAndChange(f);
  const Text paidLabel{display::text("cd_paid") + QStringLiteral("  "), textFont(18 * s), pal.muted};
  // The zero only fills in for an absent value; paid and change are painted only when `change` is
  // true.
  const Amount paid{f.paid.value_or(0), 22 * s, pal.text, 700};
  const Text changeLabel{display::text("cd_change") + QStringLiteral("  "), textFont(18 * s), pal.muted};
  const Amount changeAmount{f.change.value_or(0), 26 * s, pal.success, 800};
  const bool number = f.invoiceNo && !f.invoiceNo->isEmpty();
  // Left to right, so that an invoice number mixing digits, letters or dashes isn't reordered by
  // the screen's direction.
  const Text invoice{number ? *f.invoiceNo : QString(), textFont(15 * s), pal.muted, kCentre, 1, Qt::LeftToRight};

  const double gap = 14 * s;
  const double headingH = heightOf(heading, headingW);
  const double totalRowW = naturalWidth(totalLabel) + total.width();
  const double totalRowH = std::max(QFontMetricsF(totalLabel.font).height(), total.height());
  const double pairGap = 32 * s;
  const double paidW = naturalWidth(paidLabel) + paid.width();
  const double changeW = naturalWidth(changeLabel) + changeAmount.width();
  const double changeRowW = change ? paidW + pairGap + changeW : 0;
  const double changeRowH = change ? std::max(paid.height(), changeAmount.height()) : 0;
  const double invoiceH = number ? QFontMetricsF(invoice.font).height() : 0;
  const double textW =
      std::min(available, std::max({check, headingW, totalRowW, changeRowW, number ? naturalWidth(invoice) : 0.0}));
  // The sum of the steps y takes while painting the group, optional rows with their own gap
  // included. At scale 1 the invoice number adds 11.2 plus its height.
  const double textH =
      check + gap + headingH + gap + totalRowH + (change ? gap + changeRowH : 0) + (number ? gap * 0.8 + invoiceH : 0);

  // The QR group.
  const bool qr = display::showsQr(f) && !scene.qr.isNull();
  const Text hint{display::text("cd_qr_hint"), textFont(15 * s), pal.muted, kCentre};
  const double box = kQrSide + 2 * kQrMargin;
  // A long hint widens the group up to the available width, and beyond that it wraps; the group
  // never gets narrower than the code's white box.
  const double qrW = qr ? std::max(box, std::min(available, naturalWidth(hint))) : 0;
  const double hintH = qr ? heightOf(hint, qrW) : 0;
  const double qrH = qr ? box + 10 * s + hintH : 0;

  // Side by side (text at the start, the right) when both fit, else one under the other.
  const double between = 72 * s;
  // At scale 1 with a text of 400 and a QR group of 300, 772 is needed: 900 available puts them
  // side by side, 700 puts the code below.
  const bool beside = qr && textW + between + qrW <= available;
  const double blockW = beside ? textW + between + qrW : std::max(textW, qrW);
  const double blockH = beside ? std::max(textH, qrH) : textH + (qr ? 28 * s + qrH : 0);
  const double top = area.center().y() - blockH / 2;
  const double right = area.center().x() + blockW / 2;

  QRectF textBox, qrBox;
  if (beside) {
    // Each group is centred in the height of the taller one.
    textBox = QRectF(right - textW, top + (blockH - textH) / 2, textW, textH);
    qrBox = QRectF(right - blockW, top + (blockH - qrH) / 2, qrW, qrH);
  } else {
    textBox = QRectF(area.center().x() - textW / 2, top, textW, textH);
    qrBox = QRectF(area.center().x() - qrW / 2, top + textH + 28 * s, qrW, qrH);
  }

  double y = textBox.top();
  const double cx = textBox.center().x();
  paintCheck(p, QRectF(cx - check / 2, y, check, check), pal.success, pal.background);
  y += check + gap;
  draw(p, QRectF(cx - headingW / 2, y, headingW, headingH), heading);
  y += headingH + gap;
  {
    // Label at the start (right), the amount after it.
    const double rowRight = cx + totalRowW / 2;
    const double labelW = naturalWidth(totalLabel);
    const double labelH = QFontMetricsF(totalLabel.font).height();
    Text one = totalLabel;
    one.maxLines = 1;
    draw(p, QRectF(rowRight - labelW, y + (totalRowH - labelH) / 2, labelW + 1, labelH), one);
    // Starts at the row's left end, which is exactly where the label's width stops.
    total.paintIn(p, QRectF(rowRight - totalRowW, y, total.width(), totalRowH), kEnd);
    y += totalRowH;
  }
  if (change) {
    y += gap;
    const double rowRight = cx + changeRowW / 2;
    // Captures y by reference, so both pairs land on the row y stands at when they are called. Its
    // own `right` is the edge a pair grows leftwards from, not the block's.
    const auto pair = [&](double right, const Text& label, const Amount& amount) {
      const double labelW = naturalWidth(label);
      const double labelH = QFontMetricsF(label.font).height();
      Text one = label;
      one.maxLines = 1;
      draw(p, QRectF(right - labelW, y + (changeRowH - labelH) / 2, labelW + 1, labelH), one);
      amount.paintIn(p, QRectF(right - labelW - amount.width(), y, amount.width(), changeRowH), kEnd);
    };
    pair(rowRight, paidLabel, paid);
    // One pair's width and the gap further left: from 800 with a paid pair of 150 at scale 1, the
    // change starts at 618.
    pair(rowRight - paidW - pairGap, changeLabel, changeAmount);
    y += changeRowH;
  }
  if (number) {
    y += gap * 0.8;
    draw(p, QRectF(textBox.left(), y, textBox.width(), invoiceH), invoice);
  }

  if (qr) {
    // The group may be wider than the code because of the hint, so the code is centred in it.
    paintQr(p, QPointF(qrBox.center().x() - box / 2, qrBox.top()), scene.qr);
    draw(p, QRectF(qrBox.left(), qrBox.top() + box + 10 * s, qrBox.width(), hintH), hint);
  }
}

// ---- sale -------------------------------------------------------------------------------------

namespace {

struct RowTexts {
  Text name;
  Text quantity;
  Amount unit, list, total;
  bool hasList = false;
};

// Used by layout() for measuring and by paintRows() for painting, so both work with the same fonts
// and texts. Without a list price `list` holds 0, and hasList keeps it from being painted.
RowTexts rowTexts(const DisplayLine& l, const DisplayPalette& pal, double s) {
  RowTexts r;
  r.name = Text{l.n, textFont(20 * s, 600), pal.text, kStart, 2};
  r.quantity = Text{QString::number(l.q) + QStringLiteral(" × "), textFont(15 * s), pal.muted, kStart, 1};
  r.unit = Amount{l.u, 15 * s, pal.muted, 500};
  r.hasList = display::showsListPrice(l);
  r.list = Amount{l.l.value_or(0), 14 * s, withAlpha(pal.muted, 0.7), 400, true};
  r.total = Amount{l.t, 21 * s, pal.text, 700};
  return r;
}

double rowPad(double s) { return 14 * s; }

}  // namespace

// Sets the scale, padding and wide flag first, because summaryFixedHeight() reads the scale and
// the flag. Everything paint() relies on is replaced here, so a changed frame, area or scale needs
// a new call.
void SaleLayout::layout(const DisplayFrame& f, const QRectF& area, double scale, bool hasPicture) {
  s_ = scale;
  pad_ = padOf(scale);
  wide_ = display::isWide(area.size());
  (void)hasPicture;
  if (wide_) {
    // Wide: the summary takes the left 40%, the list the rest. An area of 1000 splits into 400 and
    // 600.
    summary_ = QRectF(area.left(), area.top(), area.width() * 0.4, area.height());
    pane_ = QRectF(summary_.right(), area.top(), area.width() - summary_.width(), area.height());
  } else {
    // Narrow: the summary lies at the bottom, as high as its content with padding but at most 60%
    // of the area, so the list keeps at least 40%. In a height of 800 the limit is 480.
    const double h = std::min(area.height() * 0.6, summaryFixedHeight(f, area.width() - 2 * pad_) + 2 * pad_);
    summary_ = QRectF(area.left(), area.bottom() - h, area.width(), h);
    pane_ = QRectF(area.left(), area.top(), area.width(), area.height() - h);
  }

  // The header's height: the logo, the name with the cashier under it, or the piece count.
  const double nameH = QFontMetricsF(headingFont(24 * s_, 700)).height();
  const double cashierH = display::showsCashier(f) ? QFontMetricsF(textFont(15 * s_)).height() : 0;
  const double piecesH = QFontMetricsF(textFont(16 * s_)).height();
  const double headerH = std::max({display::showsLogo(f) ? 54.0 : 0.0, nameH + cashierH, piecesH});
  header_ = QRectF(pane_.left() + pad_, pane_.top() + pad_ * 0.8, pane_.width() - 2 * pad_, headerH);
  const double ruleY = header_.bottom() + pad_ * 0.6;
  // Starts one pixel below ruleY, leaving room for the line paint() draws at viewport_.top() - 1.
  // A pane too short for its header gives an empty viewport instead of a negative height.
  viewport_ = QRectF(pane_.left(), ruleY + 1, pane_.width(), std::max(0.0, pane_.bottom() - ruleY - 1));

  // Rows: the name (one or two lines) over the quantity and prices, the total at the end.
  rows_.clear();
  rows_.reserve(f.lines.size());
  listHeight_ = 0;
  const DisplayPalette none;
  const QFontMetricsF nameM(textFont(20 * s_, 600));
  const double secondH = std::max(QFontMetricsF(textFont(15 * s_)).height(), Amount{0, 15 * s_, {}, 400}.height());
  for (const DisplayLine& l : f.lines) {
    const RowTexts r = rowTexts(l, none, s_);
    // The same width paintRows() gives the name: the row less both paddings, the total and a gap.
    const double nameW = viewport_.width() - 2 * pad_ - r.total.width() - 16 * s_;
    // Judged from the one-line width, without laying the text out: a name of 310 in 300 counts as
    // two lines, which is also the most rowTexts() allows.
    const int nameLines = nameM.horizontalAdvance(l.n) > nameW ? 2 : 1;
    const double h = 2 * rowPad(s_) + nameLines * nameM.lineSpacing() + 4 * s_ + secondH;
    rows_.push_back(h);
    listHeight_ += h + 1;
  }
  // The extra pixel is the rule between two rows, and none follows the last: three rows of 60 make
  // 182.
  if (!rows_.empty()) listHeight_ -= 1;
}

// A list of 900 in a viewport of 600 scrolls by up to 300.
double SaleLayout::maxScroll() const { return std::max(0.0, listHeight_ - viewport_.height()); }

// `scroll` is used as given and not limited to maxScroll() here.
void SaleLayout::paint(QPainter& p, const DisplayScene& scene, double scroll) const {
  paintHeader(p, scene);
  p.fillRect(QRectF(pane_.left(), viewport_.top() - 1, pane_.width(), 1), scene.palette.rule);
  paintRows(p, scene, scroll);
  paintSummary(p, scene);
}

void SaleLayout::paintHeader(QPainter& p, const DisplayScene& scene) const {
  const DisplayFrame& f = *scene.frame;
  const DisplayPalette& pal = scene.palette;
  // The edge still free at the start side; the logo moves it left by its own width and a gap.
  double right = header_.right();
  if (display::showsLogo(f)) {
    paintLogo(p, QRectF(right - 54, header_.center().y() - 27, 54, 54), scene);
    right -= 54 + 14 * s_;
  }
  const Text pieces{display::text("cd_pieces", QString::number(f.pieces())), textFont(16 * s_), pal.muted, kEnd, 1};
  // Limited to a third of the header, so that a long count can't crowd out the store name.
  const double piecesW = std::min(naturalWidth(pieces) + 2, header_.width() / 3);
  const double piecesH = QFontMetricsF(pieces.font).height();
  draw(p, QRectF(header_.left(), header_.center().y() - piecesH / 2, piecesW, piecesH), pieces);

  const Text name{f.store, headingFont(24 * s_, 700), pal.text, kStart, 1};
  const double nameH = QFontMetricsF(name.font).height();
  const bool cashier = display::showsCashier(f);
  const Text served{cashier ? display::text("cd_served_by", *f.cashier) : QString(), textFont(15 * s_), pal.muted,
                    kStart, 1};
  const double servedH = cashier ? QFontMetricsF(served.font).height() : 0;
  // What remains between the count and the logo: a header of 600 without logo and a count of 80
  // leave 504 at scale 1. Longer names are elided.
  const double middleW = std::max(0.0, right - header_.left() - piecesW - 16 * s_);
  // Without a cashier servedH is 0, which centres the name alone.
  double y = header_.center().y() - (nameH + servedH) / 2;
  draw(p, QRectF(right - middleW, y, middleW, nameH), name);
  if (cashier) draw(p, QRectF(right - middleW, y + nameH, middleW, servedH), served);
}

void SaleLayout::paintRows(QPainter& p, const DisplayScene& scene, double scroll) const {
  const DisplayFrame& f = *scene.frame;
  const DisplayPalette& pal = scene.palette;
  p.save();
  p.setClipRect(viewport_);
  double y = viewport_.top() - scroll;
  const double left = viewport_.left() + pad_, right = viewport_.right() - pad_;
  // Also bounded by the measured heights, so a frame with more lines than layout() saw never reads
  // past them.
  for (size_t i = 0; i < f.lines.size() && i < rows_.size(); ++i) {
    const double h = rows_[i];
    const QRectF row(viewport_.left(), y, viewport_.width(), h);
    // Moves on before the checks below, because skipped rows still take up their height. With rows
    // of 60 and a scroll of 130, the first two end above the viewport, and the third, from -8 to
    // 52, is the first painted.
    y += h + 1;
    if (row.bottom() < viewport_.top()) continue;
    if (row.top() > viewport_.bottom()) break;
    // The last line is tinted instead of getting a rule, which is why listHeight_ counts no pixel
    // after it.
    if (i + 1 == f.lines.size())
      p.fillRect(row, withAlpha(pal.highlight, 0.08));
    else
      p.fillRect(QRectF(row.left() + pad_, row.bottom(), row.width() - 2 * pad_, 1), pal.rule);

    const RowTexts r = rowTexts(f.lines[i], pal, s_);
    r.total.paintIn(p, QRectF(left, row.top(), r.total.width(), h), kEnd);
    const double textRight = right;
    const double textW = std::max(0.0, right - left - r.total.width() - 16 * s_);
    const double top = row.top() + rowPad(s_);
    const double nameH = heightOf(r.name, textW);
    draw(p, QRectF(textRight - textW, top, textW, nameH), r.name);
    // Second line, from the start: "2 × ", the unit price, then the list price struck through.
    const double lineY = top + nameH + 4 * s_;
    const double qW = naturalWidth(r.quantity);
    const double lineH = std::max(QFontMetricsF(r.quantity.font).height(), r.unit.height());
    draw(p,
         QRectF(textRight - qW - 1, lineY + (lineH - QFontMetricsF(r.quantity.font).height()) / 2, qW + 1,
                QFontMetricsF(r.quantity.font).height()),
         r.quantity);
    // x walks left along the second line: with the edge at 500, a quantity of 40 and a unit price
    // of 60 it stands at 400, and a list price of 50 then starts at 340 at scale 1.
    double x = textRight - qW - r.unit.width();
    r.unit.paintIn(p, QRectF(x, lineY, r.unit.width(), lineH), kEnd);
    if (r.hasList) {
      x -= 10 * s_ + r.list.width();
      r.list.paintIn(p, QRectF(x, lineY, r.list.width(), lineH), kEnd);
    }
  }
  p.restore();
}

namespace {

// Without a colour of its own, a row is painted with a muted label and an amount in the text
// colour; otherwise both take the given one.
struct SummaryRow {
  QString label;
  double amount;
  std::optional<QColor> colour;
};

// Decides which rows appear and in what order; summaryFixedHeight() needs only their number.
// Rounding depends on the VAT rows being shown, the saved amount doesn't.
std::vector<SummaryRow> summaryRows(const DisplayFrame& f, const DisplayPalette& pal) {
  std::vector<SummaryRow> rows;
  if (display::showsVat(f)) {
    rows.push_back({display::text("cd_subtotal"), f.subtotal, std::nullopt});
    rows.push_back({display::text("cd_vat"), f.vat, std::nullopt});
    if (display::showsRounding(f)) rows.push_back({display::text("cd_rounding"), f.rounding, std::nullopt});
  }
  if (display::showsSaved(f)) rows.push_back({display::text("cd_saved"), f.discount, pal.success});
  return rows;
}

double summaryRowHeight(double s) {
  return std::max(QFontMetricsF(textFont(17 * s)).height(), Amount{0, 18 * s, {}, 400}.height());
}

}  // namespace

// The part of the summary under the picture: rows, rule, total and notes.
double SaleLayout::summaryFixedHeight(const DisplayFrame& f, double width) const {
  // Mirrors paintSummary() step by step: a row, gap or font size changed in one must change in the
  // other, or the summary gets the wrong height or its bottom-aligned part shifts.
  const double s = s_;
  const DisplayPalette none;
  double h = 0;
  if (display::showsLastName(f, wide_))
    h += heightOf(Text{*f.last, textFont(20 * s, 600), {}, kCentre, 2}, width) + 16 * s;
  const size_t rows = summaryRows(f, none).size();
  h += double(rows) * (summaryRowHeight(s) + 8 * s);
  h += 12 * s + 1 + 12 * s;  // the rule
  h += QFontMetricsF(headingFont(24 * s, 700)).height() + 4 * s;
  // A total too wide for the summary is shrunk and so takes less height; paintSummary() fits it to
  // the same width.
  h += Amount{f.total, 52 * s, {}, 800}.fitted(width).height();
  if (display::showsVat(f)) h += 4 * s + QFontMetricsF(textFont(13 * s)).height();
  if (f.phase == DisplayPhase::paying) h += 10 * s + QFontMetricsF(textFont(18 * s)).height();
  return h;
}

void SaleLayout::paintSummary(QPainter& p, const DisplayScene& scene) const {
  const DisplayFrame& f = *scene.frame;
  const DisplayPalette& pal = scene.palette;
  const double s = s_;
  p.fillRect(summary_, pal.panel);
  const QRectF inner = summary_.adjusted(pad_, pad_, -pad_, -pad_);
  const double fixed = summaryFixedHeight(f, inner.width());
  // Wide: the fixed part sits at the bottom, the picture takes the room above it.
  double y = wide_ ? inner.bottom() - fixed : inner.top();
  if (display::showsPicture(f, wide_, scene.picture.has_value())) {
    // The room above the fixed part less a gap: an inner height of 600 with 420 fixed leaves 164
    // at scale 1. In the narrow layout y starts at the top, so the box has no height and no
    // picture is painted; boxes of 24 or less are skipped too.
    const QRectF box(inner.left(), inner.top(), inner.width(), std::max(0.0, y - inner.top() - 16 * s));
    if (box.height() > 24) paintPicture(p, box, *scene.picture);
  }
  if (display::showsLastName(f, wide_)) {
    const Text last{*f.last, textFont(20 * s, 600), pal.highlight, kCentre, 2};
    const double h = heightOf(last, inner.width());
    draw(p, QRectF(inner.left(), y, inner.width(), h), last);
    y += h + 16 * s;
  }
  const double rowH = summaryRowHeight(s);
  for (const SummaryRow& r : summaryRows(f, pal)) {
    const Amount amount{r.amount, 18 * s, r.colour.value_or(pal.text), 600};
    const Text label{r.label, textFont(17 * s), r.colour.value_or(pal.muted), kStart, 1};
    const double labelH = QFontMetricsF(label.font).height();
    // The label gets only the room beside the amount, so a long one is elided instead of running
    // into it.
    draw(p,
         QRectF(inner.left() + amount.width() + 12 * s, y + (rowH - labelH) / 2,
                std::max(0.0, inner.width() - amount.width() - 12 * s), labelH),
         label);
    amount.paintIn(p, QRectF(inner.left(), y, amount.width(), rowH), kEnd);
    y += rowH + 8 * s;
  }
  y += 12 * s;
  p.fillRect(QRectF(inner.left(), y, inner.width(), 1), pal.rule);
  y += 1 + 12 * s;
  const bool paying = f.phase == DisplayPhase::paying;
  const Text label{display::text(paying ? "cd_to_pay" : "cd_total"), headingFont(24 * s, 700), pal.text, kStart, 1};
  const double labelH = QFontMetricsF(label.font).height();
  draw(p, QRectF(inner.left(), y, inner.width(), labelH), label);
  y += labelH + 4 * s;
  // Fitted again to the inner width, so its height is the one counted in `fixed`.
  const Amount total = Amount{f.total, 52 * s, pal.highlight, 800}.fitted(inner.width());
  total.paintIn(p, QRectF(inner.left(), y, inner.width(), total.height()), kEnd);
  y += total.height();
  if (display::showsVat(f)) {
    y += 4 * s;
    const Text note{display::text("cd_incl_vat"), textFont(13 * s), pal.muted, kStart, 1};
    const double h = QFontMetricsF(note.font).height();
    draw(p, QRectF(inner.left(), y, inner.width(), h), note);
    y += h;
  }
  if (paying) {
    y += 10 * s;
    const Text note{display::text("cd_paying"), textFont(18 * s), pal.muted, kCentre, 1};
    draw(p, QRectF(inner.left(), y, inner.width(), QFontMetricsF(note.font).height()), note);
  }
}

}  // namespace dm
