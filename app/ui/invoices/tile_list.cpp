/*
 * Turns rows of tile data into a painted, scrolling card. The view asks the model for a whole Tile
 * under one role; the delegate works out the rectangles of its parts in `layout`, and painting and
 * tool tips both start from that result. Row heights come from `heightFor`, whose constants have
 * to agree with those used in `layout`. The card derives its own height from the row heights, asks
 * for a new place when the rows change, and passes a click on as a row number.
 */
#include "ui/invoices/tile_list.h"

#include "core/l10n.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/stack_pages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dm {

namespace {

constexpr int kGap = 12;
constexpr int kIconSize = 18;
constexpr int kPillHeight = 22;

QFont titleFont() { return textFont(15, 700); }
QFont lineFont() { return textFont(13, 400); }
QFont pillFont() { return textFont(12, 600); }
QFont amountFont() { return textFont(15, 800); }
QFont currencyFont() {
  QFont f = textFont(11, 500);
  return f;
}
QFont underFont() { return textFont(12, 700); }

// The 18 is the 9 pixels that `paint` leaves free at either end; an icon takes another 18, being
// 14 wide with 4 before the text. A text 40 wide thus gives 58, or 76 with an icon.
int pillWidth(const TilePill& p) {
  const int text = QFontMetrics(pillFont()).horizontalAdvance(p.text);
  return text + 18 + (p.icon ? 18 : 0);
}

// Judged by the whole window, not the list, so a narrow list in a wide window still shows its
// payment methods. An option without a widget counts as wide.
bool wideWindow(const QStyleOptionViewItem& option) {
  const QWidget* w = option.widget ? option.widget->window() : nullptr;
  return !w || w->width() >= kNarrowWidth;
}

// The amount's two runs, always left to right: the figure and the currency mark.
std::pair<QString, QString> moneyRuns(const Tile& tile) {
  return {Money::amountRun(*tile.amount, tile.negative), QStringLiteral(" ") + t(QStringLiteral("sar"))};
}

int moneyWidth(const Tile& tile) {
  const auto [a, c] = moneyRuns(tile);
  return QFontMetrics(amountFont()).horizontalAdvance(a) + QFontMetrics(currencyFont()).horizontalAdvance(c);
}

void drawLine(QPainter* p, const QRect& box, const QString& text, const QFont& font, const QColor& color,
              Qt::LayoutDirection dir, bool ltr = false) {
  p->setFont(font);
  p->setPen(color);
  // The painter lays a text out in its own direction, whatever marks the text carries.
  p->setLayoutDirection(ltr ? Qt::LeftToRight : dir);
  const QFontMetrics fm(font);
  const QString shown = fm.elidedText(text, Qt::ElideRight, box.width());
  const QString run = ltr ? ltrRun(shown) : inDirection(shown, dir);
  // AlignAbsolute stops Qt from swapping left and right by layout direction. A left-to-right title
  // on a right-to-left screen therefore reads from the left but still stands at the right edge.
  const Qt::Alignment align =
      Qt::AlignAbsolute | Qt::AlignVCenter | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
  p->drawText(box, int(align), run);
}

}  // namespace

QVariant TileModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == kTileRole) return QVariant::fromValue(tileAt(index.row()));
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return tileAt(index.row()).title;
  return {};
}

int TileDelegate::heightFor(const Tile& tile) {
  // The tallest of the three columns decides. One line gives 21 + 19 = 40, more than a badge of 38
  // or an amount of 24, so the row is 24 + 40 = 64 high; pills and icons are not counted and have
  // to fit in that.
  const int text = kTitle + kLine * int(tile.lines.size());
  const int amount = tile.amount ? 24 + (tile.underAmount ? 18 : 0) : 0;
  return 2 * kPadY + std::max({text, tile.badgeSize, amount});
}

// Parts are cut off from the far end inwards: chevron, amount, pills, offline mark, methods. `end`
// is the last free pixel, inclusive as QRect counts, hence the + 1 in the left edges; the text
// gets what is left between the badge and `end`.
TileDelegate::Parts TileDelegate::layout(const QStyleOptionViewItem& option, const Tile& tile) {
  const QRect row = option.rect;
  const QRect inner = row.adjusted(kPadX, kPadY, -kPadX, -kPadY);
  const int midY = row.center().y();
  Parts parts;
  // Placed left to right as in English, then mirrored for a right-to-left screen.
  const auto place = [&](const QRect& r) { return QStyle::visualRect(option.direction, row, r); };
  QRect badge(inner.left(), midY - tile.badgeSize / 2, tile.badgeSize, tile.badgeSize);
  int end = inner.right();
  if (tile.chevron) {
    parts.chevron = place(QRect(end - 19, midY - 10, 20, 20));
    end -= 20 + kGap;
  }
  if (tile.amount) {
    // The amounts of the rows line up in a column; the lines beside one may use the part of the
    // column its own figures leave free.
    const int used = std::max(moneyWidth(tile), tile.underAmount ? QFontMetrics(underFont()).horizontalAdvance(
                                                                        tile.underAmount->text)
                                                                  : 0);
    const int width = std::max(tile.amountWidth, used);
    const int height = 24 + (tile.underAmount ? 18 : 0);
    parts.amount = place(QRect(end - width + 1, midY - height / 2, width, height));
    // With 70 of 104 pixels used, a row with text alone moves `end` by 82, while a row with pills
    // or icons moves it by 116, so that those line up from row to row. Methods count here even
    // when a narrow window hides them.
    end -= (tile.pills.empty() && !tile.offlineTip && tile.methods.empty() ? used : width) + kGap;
  }
  std::vector<QRect> pills;
  // Walked backwards so that the last pill lies at the far end; inserting at the front restores
  // the tile's order, and `paint` matches pills and rectangles by index.
  for (auto it = tile.pills.rbegin(); it != tile.pills.rend(); ++it) {
    const int w = pillWidth(*it);
    pills.insert(pills.begin(), place(QRect(end - w + 1, midY - kPillHeight / 2, w, kPillHeight)));
    end -= w + 6;
  }
  parts.pills = pills;
  if (tile.offlineTip) {
    parts.offline = place(QRect(end - kIconSize + 1, midY - kIconSize / 2, kIconSize, kIconSize));
    end -= kIconSize + 8;
  }
  if (wideWindow(option) && !tile.methods.empty()) {
    std::vector<QRect> methods;
    // The slots are equal, so they are cut first and matched to methods by index later. Inserting
    // at the front makes slot 0 the one nearest the text, which puts the first method first in
    // reading order.
    for (std::size_t i = 0; i < tile.methods.size(); ++i) {
      methods.insert(methods.begin(), place(QRect(end - kIconSize + 1, midY - kIconSize / 2, kIconSize, kIconSize)));
      end -= kIconSize + 6;
    }
    parts.methods = methods;
    end -= 2;
  }
  const int textLeft = badge.right() + 1 + kGap;
  const int textHeight = kTitle + kLine * int(tile.lines.size());
  parts.badge = place(badge);
  // With a 38 badge in a row that starts at 0, the text begins at 16 + 38 + 12 = 66. The max stops
  // a crowded row from getting a negative width.
  parts.text = place(QRect(textLeft, midY - textHeight / 2, std::max(0, end - kGap - textLeft + 1), textHeight));
  return parts;
}

QSize TileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {option.rect.width(), heightFor(index.data(TileModel::kTileRole).value<Tile>())};
}

void TileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const Tile tile = index.data(TileModel::kTileRole).value<Tile>();
  const Qt::LayoutDirection dir = option.direction;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::TextAntialiasing);
  p->setLayoutDirection(Qt::LeftToRight);  // every rectangle is already placed
  if (option.state & QStyle::State_MouseOver) p->fillRect(option.rect, QColor(0x10, 0x25, 0x1D, 10));
  if (index.row() > 0) {
    p->setPen(QPen(QColor::fromRgba(ink::line), 1));
    p->drawLine(option.rect.left() + kPadX, option.rect.top(), option.rect.right() - kPadX, option.rect.top());
  }
  const Parts parts = layout(option, tile);

  // Badge
  p->setPen(Qt::NoPen);
  p->setBrush(tile.badgeBackground.color());
  const QRectF badge(parts.badge);
  if (!tile.initials.isEmpty()) {
    p->drawEllipse(badge);
    p->setFont(textFont(tile.badgeSize * 0.36, 700));
    p->setPen(tile.badgeColor.color());
    p->drawText(badge, Qt::AlignCenter, tile.initials);
  } else {
    const double radius = tile.badgeSize * 0.32;
    p->drawRoundedRect(badge, radius, radius);
    const double s = tile.badgeSize / 2.0;
    const QRectF box(badge.center().x() - s / 2, badge.center().y() - s / 2, s, s);
    if (tile.icon)
      paintIcon(*p, box, *tile.icon, tile.badgeColor.color(), dir);
  }

  // Title and lines
  QRect line(parts.text.left(), parts.text.top(), parts.text.width(), kTitle);
  drawLine(p, line, tile.title, titleFont(), QColor::fromRgba(ink::text), dir, tile.titleLtr);
  for (const TileText& l : tile.lines) {
    // Moved down by the old height before the new one is set: the title takes 21, so the lines
    // start at 21, 40 and 59.
    line.translate(0, line.height());
    line.setHeight(kLine);
    drawLine(p, line, l.text, lineFont(), l.color.color(), dir);
  }

  // Methods, offline mark, pills
  for (std::size_t i = 0; i < parts.methods.size(); ++i)
    paintIcon(*p, parts.methods[i], tile.methods[i].first, QColor::fromRgba(ink::muted));
  if (tile.offlineTip) paintIcon(*p, parts.offline, Icon::WifiOff, QColor::fromRgba(ink::muted), dir);
  for (std::size_t i = 0; i < parts.pills.size(); ++i) {
    const TilePill& pill = tile.pills[i];
    const QRectF box(parts.pills[i]);
    p->setPen(Qt::NoPen);
    p->setBrush(pill.background.color());
    p->drawRoundedRect(box, box.height() / 2, box.height() / 2);
    QRectF text = box.adjusted(9, 0, -9, 0);
    if (pill.icon) {
      const QRectF icon(dir == Qt::RightToLeft ? text.right() - 14 : text.left(), box.center().y() - 7, 14, 14);
      paintIcon(*p, icon, *pill.icon, pill.color.color(), dir);
      if (dir == Qt::RightToLeft)
        text.setRight(text.right() - 18);
      else
        text.setLeft(text.left() + 18);
    }
    p->setFont(pillFont());
    p->setPen(pill.color.color());
    p->setLayoutDirection(dir);
    p->drawText(text, Qt::AlignCenter, inDirection(pill.text, dir));
    p->setLayoutDirection(Qt::LeftToRight);
  }

  // Amount: both runs left to right, standing at the end of the reading direction.
  p->setLayoutDirection(Qt::LeftToRight);
  if (tile.amount) {
    const auto [figure, currency] = moneyRuns(tile);
    const QFontMetrics am(amountFont()), cm(currencyFont());
    const int width = am.horizontalAdvance(figure) + cm.horizontalAdvance(currency);
    const QRect slot = parts.amount;
    // For a slot from 200 to 303 and runs 70 wide, drawing starts at 234, flush with the right
    // edge, or at 200 on a mirrored screen.
    const int x = dir == Qt::RightToLeft ? slot.left() : slot.right() + 1 - width;
    const int base = slot.top() + (24 + am.ascent() - am.descent()) / 2;
    p->setPen(tile.amountColor.color());
    p->setFont(amountFont());
    p->drawText(QPoint(x, base), figure);
    p->setFont(currencyFont());
    p->drawText(QPoint(x + am.horizontalAdvance(figure), base), currency);
    if (tile.underAmount) {
      const QFontMetrics um(underFont());
      const int w = um.horizontalAdvance(tile.underAmount->text);
      const int ux = dir == Qt::RightToLeft ? slot.left() : slot.right() + 1 - w;
      p->setFont(underFont());
      p->setPen(tile.underAmount->color.color());
      p->drawText(QPoint(ux, slot.top() + 24 + um.ascent()), tile.underAmount->text);
    }
  }
  if (tile.chevron) paintIcon(*p, parts.chevron, Icon::ChevronForward, QColor::fromRgba(ink::muted), dir);
  p->restore();
}

bool TileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const Tile tile = index.data(TileModel::kTileRole).value<Tile>();
  // Laid out afresh from the same option; a narrow window yields no method rectangles, so hidden
  // methods get no tip.
  const Parts parts = layout(option, tile);
  for (std::size_t i = 0; i < parts.methods.size(); ++i)
    if (parts.methods[i].contains(event->pos())) {
      QToolTip::showText(event->globalPos(), tile.methods[i].second, view);
      return true;
    }
  if (tile.offlineTip && parts.offline.contains(event->pos())) {
    QToolTip::showText(event->globalPos(), *tile.offlineTip, view);
    return true;
  }
  // Between the icons an open tip is closed, and returning true keeps the base class from showing
  // one of its own.
  QToolTip::hideText();
  return true;
}

// ---- TileList --------------------------------------------------------------------------------

TileList::TileList(TileModel* model, QWidget* parent) : QFrame(parent) {
  setRole(this, "card");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  view_ = new QListView(this);
  view_->setObjectName(QStringLiteral("rows"));
  view_->setFrameShape(QFrame::NoFrame);
  view_->setModel(model);
  // A view does not own its model. One without a parent is handed to this card; one with a parent
  // stays with its owner.
  if (!model->parent()) model->setParent(this);
  view_->setItemDelegate(new TileDelegate(view_));
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setMouseTracking(true);
  // The default suits rows of one height, where the first row's size stands for the rest; a list
  // of mixed rows has to call `setUniformRows(false)`.
  view_->setUniformItemSizes(true);
  view_->viewport()->setAutoFillBackground(false);
  view_->setAutoFillBackground(false);
  view_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  view_->viewport()->setCursor(Qt::PointingHandCursor);
  column->addWidget(view_);
  connect(view_, &QListView::clicked, this, [this](const QModelIndex& i) { emit tapped(i.row()); });
  // `sizeHint` depends on the rows, and a layout goes on using the old hint until it is told.
  connect(model, &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { updateGeometry(); });
  connect(model, &QAbstractItemModel::rowsInserted, this, [this] { updateGeometry(); });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateGeometry(); });
  connect(model, &QAbstractItemModel::dataChanged, this, [this] { updateGeometry(); });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void TileList::setUniformRows(bool uniform) { view_->setUniformItemSizes(uniform); }

QSize TileList::sizeHint() const {
  QAbstractItemModel* m = view_->model();
  const int rows = m ? m->rowCount() : 0;
  long long height = 0;
  if (rows > 0) {
    if (view_->uniformItemSizes()) {
      height = (long long)rows * view_->sizeHintForRow(0);
    } else {
      // Stops once the cap is reached, so a long list builds few tiles to measure itself: at 64 a
      // row, 313 of them.
      for (int r = 0; r < rows && height < 20000; ++r) height += view_->sizeHintForRow(r);
    }
  }
  // The card's line and a little slack, so that rows that fit never show a scroll bar.
  return {400, int(std::min<long long>(height, 20000)) + 6};
}

QSize TileList::minimumSizeHint() const {
  const QSize full = sizeHint();
  // Three rows of 64 are enough to scroll in; a shorter list keeps its full height as the minimum,
  // such as 64 + 6 = 70 for one row.
  return {200, std::min(full.height(), 3 * 64 + 2)};
}

TileRows::TileRows(TileModel* model, QWidget* empty, QWidget* parent)
    : QWidget(parent), stack_(new QStackedLayout(this)), empty_(empty), list_(new TileList(model)) {
  // The stacked layout takes over both widgets as children of this one, so `empty` is owned here
  // from now on.
  stack_->addWidget(empty_);
  stack_->addWidget(list_);
  showPage(stack_, empty_);
}

// The model is not consulted: whoever changes the rows also has to call this, or the old page
// stays up.
void TileRows::showTiles(bool any) { showPage(stack_, any ? static_cast<QWidget*>(list_) : empty_); }

}  // namespace dm
