/*
 * Paints one row of the products list straight from the roles of its model index, without creating
 * widgets. A single function works out the rectangles of the row for the current form (narrow or
 * wide) and reading direction, and both the painting and the stock link's hit area take them from
 * there, so a click lands where the quantity is drawn. Painting goes from the background to the
 * picture, the two text lines, the price and the stock, and each step sets its own font and pen
 * before drawing. The only state kept between calls is the narrow flag; the list has to lay out
 * and repaint after it changes.
 */
#include "ui/products/product_delegate.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "products/product_filter.h"
#include "ui/widgets/icons.h"
#include "ui/products/product_table_model.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace dm {
namespace {

using M = ProductTableModel;

// The return after the switch is reached by a value outside the listed tones, which can happen
// because paint() casts the tone from a plain int role.
QColor toneInk(StockTone tone) {
  switch (tone) {
    case StockTone::Service: return QColor::fromRgba(ink::muted);
    case StockTone::Good: return QColor::fromRgba(0xFF15803D);
    case StockTone::Low: return QColor::fromRgba(0xFFB45309);
    case StockTone::Out: return QColor::fromRgba(ink::error);
  }
  return QColor::fromRgba(ink::text);
}

// A pill's colours by its message key.
std::pair<QColor, QColor> pillColors(const QString& key) {
  // Keys are compared as they come from the model, before translation. A key other than these two
  // gets the amber pair.
  if (key == QLatin1String("starter_pill")) return {shadeColor(Shade::BrandDark), shadeColor(Shade::BrandSoft)};
  if (key == QLatin1String("inactive_p")) return {QColor::fromRgba(0xFFC0392B), QColor::fromRgba(0xFFFBE4E0)};
  return {QColor::fromRgba(0xFFB45309), QColor::fromRgba(0xFFFEF3C7)};
}

}  // namespace

ProductDelegate::Cells ProductDelegate::cells(const QStyleOptionViewItem& option) const {
  // Laid out left to right as in English, then mirrored by the reading direction.
  const QRect r = option.rect.adjusted(12, 0, -12, 0);
  // In the narrow form `category` stays an empty rectangle, and paint() does not draw it there.
  Cells c;
  // The picture is 38 px square, so 19 is half its side. In a 64 px row starting at y = 0 the
  // centre is 31 and the picture covers 12 to 49.
  c.photo = QRect(r.left(), r.center().y() - 19, 38, 38);
  if (narrow_) {
    // For a row 400 px wide at x = 0, `r` runs from 12 to 387, so price and stock start at 277.
    // The picture ends at 49, which puts the text at 61 with a width of 277 - 49 - 24 = 204: a 12
    // px gap on both sides.
    c.price = QRect(r.right() - 110, r.top() + 10, 110, 22);
    c.stock = QRect(r.right() - 110, r.top() + 32, 110, 22);
    c.text = QRect(c.photo.right() + 12, r.top(), c.price.left() - c.photo.right() - 24, r.height());
  } else {
    // The columns are placed from the right edge inwards, each from the one before, so this order
    // matters. For a row 1000 px wide, stock starts at 903, price at 799 and category at 631, and
    // the text gets what is left, 558 px from 61.
    c.stock = QRect(r.right() - 84, r.top(), 84, r.height());
    c.price = QRect(c.stock.left() - 104, r.top(), 96, r.height());
    c.category = QRect(c.price.left() - 168, r.top(), 160, r.height());
    c.text = QRect(c.photo.right() + 12, r.top(), c.category.left() - c.photo.right() - 24, r.height());
  }
  // Mirrors within the full row, not within the inset `r`, so the 12 px margins survive. In a 400
  // px row a picture at 12 to 49 moves to 350 to 387 when read right to left.
  const auto flip = [&](QRect& x) { x = QStyle::visualRect(option.direction, option.rect, x); };
  flip(c.photo);
  flip(c.text);
  flip(c.category);
  flip(c.price);
  flip(c.stock);
  return c;
}

// The list gives every row its full width; only the height is the row's own.
QSize ProductDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {1, kRowHeight}; }

// Gives an empty rectangle for a model or a service, whose stock text is not a link, so a hit test
// against it fails. The option must carry the same rectangle and direction as the one painted, or
// the area will not match.
QRect ProductDelegate::stockRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.data(M::IsModelRole).toBool() || index.data(M::IsServiceRole).toBool()) return {};
  return cells(option).stock;
}

void ProductDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The view uses the same painter for other rows. Without this save and the restore at the end,
  // the opacity, pen and direction set here would carry over to them.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setLayoutDirection(option.direction);
  const bool rtl = option.direction == Qt::RightToLeft;
  const Qt::Alignment start = Qt::AlignLeading | Qt::AlignVCenter;
  const Qt::Alignment end = Qt::AlignTrailing | Qt::AlignVCenter;
  if (option.state & QStyle::State_MouseOver) p->fillRect(option.rect, QColor::fromRgba(ink::page));
  // A divider between consecutive rows.
  if (index.row() > 0) {
    p->setPen(QPen(QColor::fromRgba(ink::line), 1));
    p->drawLine(option.rect.topLeft() + QPoint(12, 0), option.rect.topRight() - QPoint(12, 0));
  }
  // Set after the hover fill and the divider, so these keep their full strength while everything
  // drawn from here on is faded.
  if (index.data(M::InactiveRole).toBool()) p->setOpacity(0.55);
  const Cells c = cells(option);
  const bool isModel = index.data(M::IsModelRole).toBool();

  // Picture, or the badge in its place.
  const QPixmap photo = index.data(M::PhotoRole).value<QPixmap>();
  QPainterPath round;
  round.addRoundedRect(QRectF(c.photo), 12, 12);
  if (!photo.isNull()) {
    // The inner save confines the rounded clip to the picture; otherwise the texts that follow
    // would be clipped away.
    p->save();
    p->setClipPath(round);
    // Scales so that the picture covers the square and the clip cuts the overflow. A 200 x 100
    // picture becomes 76 x 38 and loses 19 px at each side.
    const QSizeF scaled = QSizeF(photo.size()).scaled(QSizeF(c.photo.size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target(c.photo.center().x() - scaled.width() / 2 + 0.5, c.photo.center().y() - scaled.height() / 2 + 0.5,
                        scaled.width(), scaled.height());
    p->drawPixmap(target, photo, QRectF(photo.rect()));
    p->restore();
  } else {
    QColor fg, bg;
    if (isModel) {
      fg = QColor::fromRgba(0xFF7A4E8C);
      bg = QColor::fromRgba(0xFFF1E8F4);
    } else {
      const QVariant tone = index.data(M::ToneRole);
      // A missing tone is passed on as none rather than as an empty string, so that toneColors()
      // can tell the two apart. The icon below is handled the same way.
      const auto [f, b] = toneColors(tone.isNull() ? std::nullopt : std::optional<QString>(tone.toString()));
      fg = f.color();
      bg = b.color();
    }
    p->setPen(Qt::NoPen);
    p->setBrush(bg);
    p->drawPath(round);
    const QRectF inner(c.photo.center().x() - 9.5, c.photo.center().y() - 9.5, 19, 19);
    if (isModel) {
      paintIcon(*p, inner, Icon::Grid, fg);
    } else {
      const QVariant icon = index.data(M::CategoryIconRole);
      paintIcon(*p, inner, categoryIcon(icon.isNull() ? std::nullopt : std::optional<QString>(icon.toString())), fg);
    }
  }

  // Name and pills on the first line, the second line under them.
  const QFont nameFont = textFont(14, 600);
  const QFont pillFont = textFont(11, 600);
  const QFontMetrics nfm(nameFont), pfm(pillFont);
  const QStringList pills = index.data(M::PillsRole).toStringList();
  int pillsWidth = 0;
  // Room for the pills is set aside before the name is shortened: the text, 16 px of padding
  // inside the pill and 6 px after it. A 30 px text takes 52 px. It must match the widths used in
  // the drawing loop.
  for (const QString& key : pills) pillsWidth += pfm.horizontalAdvance(t(key)) + 16 + 6;
  // The two lines are centred as a block. In a 64 px row starting at 0, the name begins at 12 and
  // the second line at 34.
  const int line1 = c.text.top() + c.text.height() / 2 - 20, line2 = line1 + 22;
  const int nameRoom = std::max(20, c.text.width() - pillsWidth);
  const QString name = nfm.elidedText(index.data(M::NameRole).toString(), Qt::ElideRight, nameRoom);
  const int nameWidth = std::min(nfm.horizontalAdvance(name), nameRoom);
  QRect nameRect(c.text.left(), line1, c.text.width(), 20);
  p->setFont(nameFont);
  p->setPen(QColor::fromRgba(ink::text));
  p->drawText(nameRect, start | Qt::TextSingleLine, inDirection(isolated(name), option.direction));
  // `x` is the edge where the next pill begins: its left edge when reading left to right, its
  // right edge when reading right to left. That is why the loop subtracts the width in one case
  // only.
  int x = rtl ? c.text.right() - nameWidth - 8 : c.text.left() + nameWidth + 8;
  p->setFont(pillFont);
  for (const QString& key : pills) {
    const QString text = t(key);
    const int w = pfm.horizontalAdvance(text) + 16;
    const QRect pill(rtl ? x - w : x, line1 + 1, w, 18);
    const auto [fg, bg] = pillColors(key);
    p->setPen(Qt::NoPen);
    p->setBrush(bg);
    p->drawRoundedRect(pill, 9, 9);
    p->setPen(fg);
    p->drawText(pill, Qt::AlignCenter, text);
    x = rtl ? pill.left() - 6 : pill.right() + 6;
  }
  QString sub = index.data(M::SubRole).toString();
  QFont subFont = textFont(12);
  if (!isModel) {
    QStringList parts;
    // An empty part is left out, so the separator appears only between two parts: a narrow row
    // without a barcode shows the category alone.
    if (!sub.isEmpty()) parts << ltrRun(sub);
    if (narrow_) parts << isolated(index.data(M::CategoryRole).toString());
    sub = parts.join(QStringLiteral(" · "));
    subFont = QFont(QStringLiteral("monospace"));
    subFont.setPixelSize(11);
  }
  p->setFont(subFont);
  p->setPen(QColor::fromRgba(ink::muted));
  const QFontMetrics sfm(subFont);
  p->drawText(QRect(c.text.left(), line2, c.text.width(), 18), start | Qt::TextSingleLine,
              inDirection(sfm.elidedText(sub, Qt::ElideRight, c.text.width()), option.direction));

  if (!narrow_) {
    p->setFont(textFont(13));
    p->setPen(QColor::fromRgba(ink::secondary));
    const QFontMetrics cfm(p->font());
    p->drawText(c.category, start | Qt::TextSingleLine,
                inDirection(cfm.elidedText(index.data(M::CategoryRole).toString(), Qt::ElideRight, c.category.width()),
                            option.direction));
  }

  // Price: a model's range without a currency mark, otherwise the amount and its mark.
  const QString range = index.data(M::PriceTextRole).toString();
  const QFont amountFont = textFont(14, 700);
  p->setFont(amountFont);
  p->setPen(QColor::fromRgba(ink::text));
  if (!range.isEmpty()) {
    p->drawText(c.price, end | Qt::TextSingleLine, ltrRun(range));
  } else {
    const QString amount = Money::amountRun(index.data(M::PriceRole).toDouble(), false);
    const QString mark = t(QStringLiteral("sar"));
    QFont markFont = textFont(14 * 0.72, 500);
    const int aw = QFontMetrics(amountFont).horizontalAdvance(amount), mw = QFontMetrics(markFont).horizontalAdvance(mark);
    const int gap = 4;
    // The amount and its mark read left to right, standing at the end of the cell.
    const int left = rtl ? c.price.left() : c.price.right() - aw - gap - mw;
    // With an amount of 50 px and a mark of 20 px the group is 50 + 4 + 20 = 74 px wide. It starts
    // 74 px before the right edge, or at the left edge when reading right to left.
    p->drawText(QRect(left, c.price.top(), aw + 1, c.price.height()), Qt::AlignLeft | Qt::AlignVCenter, amount);
    p->setFont(markFont);
    p->setPen(QColor::fromRgba(ink::secondary));
    p->drawText(QRect(left + aw + gap, c.price.top(), mw + 2, c.price.height()), Qt::AlignLeft | Qt::AlignVCenter, mark);
  }

  // Stock: the quantity in its colour; a product's is a link with the history mark beside it.
  const auto tone = StockTone(index.data(M::StockToneRole).toInt());
  p->setFont(textFont(14, 700));
  p->setPen(toneInk(tone));
  const QString stock = index.data(M::StockTextRole).toString();
  // Has to agree with stockRect(), which decides by the model and service roles which rows have a
  // clickable quantity.
  const bool link = !isModel && tone != StockTone::Service;
  QRect stockText = c.stock;
  if (link) {
    const QRect mark = rtl ? QRect(c.stock.left(), c.stock.center().y() - 7, 14, 14)
                           : QRect(c.stock.right() - 14, c.stock.center().y() - 7, 14, 14);
    paintIcon(*p, mark, Icon::History, QColor::fromRgba(ink::muted));
    // Takes 18 px off the trailing side, for the 14 px mark and a small gap, so that the quantity
    // does not run under the mark.
    stockText = rtl ? c.stock.adjusted(18, 0, 0, 0) : c.stock.adjusted(0, 0, -18, 0);
    // Set again so that the quantity's colour does not depend on the pen paintIcon() leaves
    // behind.
    p->setPen(toneInk(tone));
  }
  p->drawText(stockText, end | Qt::TextSingleLine, isModel || link ? ltrRun(stock) : stock);
  p->restore();
}

}  // namespace dm
