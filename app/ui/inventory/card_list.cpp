/*
 * Shows rows as painted cards in a list view, with clickable areas for the buttons at their foot.
 * The model holds the rows, the delegate measures and paints them, and the view turns a mouse
 * release into a signal for a button or for the whole card. Neither cards nor buttons are widgets,
 * so painting and hit testing must agree on geometry: both get the button rectangles from
 * actionRects(). Horizontal places are worked out from left to right and mirrored by visual() as
 * the last step.
 */
#include "ui/inventory/card_list.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/icons.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace dm {
namespace {

// Half of the gap lies above a card and half below it, so the view itself needs no spacing.
constexpr int kGap = 6;        // between cards
constexpr int kPad = 16;       // inside a card
constexpr int kLead = 40;      // badge or initials
constexpr int kTitle = 22;
constexpr int kLine = 19;
constexpr int kActions = 40;   // the foot row of buttons
constexpr int kTagHeight = 22;

QFont titleFont() { return textFont(15, 600); }
QFont lineFont() { return textFont(13, 400); }
QFont tagFont() { return textFont(12, 600); }
QFont amountFont() { return textFont(15, 700); }
QFont buttonFont() { return textFont(13.5, 600); }

// The width is the text plus 16 on each side. It must be measured in the font that paint() uses
// for the buttons, or the text would not fit its rectangle as planned.
int actionWidth(const CardRow::Action& a) { return QFontMetrics(buttonFont()).horizontalAdvance(a.text) + 32; }

// Mirrors a rectangle inside the outer one for right-to-left and leaves it alone otherwise. In a
// card 400 wide, a badge 40 wide at x 16 moves to x 344, again 16 from the edge.
QRect visual(Qt::LayoutDirection dir, const QRect& outer, const QRect& logical) {
  return QStyle::visualRect(dir, outer, logical);
}

}  // namespace

// setRows() uses this to find the rows to repaint. A field added to CardRow must be compared here
// too, or a change in that field alone is stored without a repaint.
bool CardRow::operator==(const CardRow& o) const {
  const auto tagsEqual = [](const std::vector<Tag>& a, const std::vector<Tag>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].text != b[i].text || a[i].tone != b[i].tone) return false;
    return true;
  };
  const auto actionsEqual = [](const std::vector<Action>& a, const std::vector<Action>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].key != b[i].key || a[i].text != b[i].text || a[i].danger != b[i].danger) return false;
    return true;
  };
  return id == o.id && badge == o.badge && badgeTone == o.badgeTone && title == o.title && titleMuted == o.titleMuted &&
         titleLeftToRight == o.titleLeftToRight && lines == o.lines && linesTone == o.linesTone && amount == o.amount &&
         struck == o.struck && tagsEqual(tags, o.tags) && chevron == o.chevron && actionsEqual(actions, o.actions);
}

// ---- model ----------------------------------------------------------------------------------

int CardListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant CardListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const CardRow& r = rows_[std::size_t(index.row())];
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return r.title;
  // Long lines are cut when painted, so the tooltip gives them in full.
  if (role == Qt::ToolTipRole) return r.lines.join(QLatin1Char('\n'));
  return {};
}

// A refresh with the same ids in the same order updates the rows in place, which spares the view a
// reset and keeps its persistent indexes valid. Rows added, removed or moved cause a full reset.
void CardListModel::setRows(std::vector<CardRow> rows) {
  bool sameIds = rows.size() == rows_.size();
  // The sizes were compared first, so rows_[i] stays in range, and the loop stops at the first id
  // that differs.
  for (std::size_t i = 0; sameIds && i < rows.size(); ++i) sameIds = rows[i].id == rows_[i].id;
  if (!sameIds) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  // One span covers all changes: if rows 2 and 5 differ, rows 2 to 5 are reported. Without a
  // difference first stays -1 and no signal is sent.
  int first = -1, last = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == rows_[i]) continue;
    if (first < 0) first = int(i);
    last = int(i);
  }
  // The new rows must be in place before the signals, because the view reads them while handling
  // those.
  rows_ = std::move(rows);
  if (first >= 0) emit dataChanged(index(first), index(last));
  if (first >= 0) emit layoutChanged();  // heights may differ (actions came or went)
}

// ---- delegate -------------------------------------------------------------------------------

int CardDelegate::heightOf(const CardRow& row) {
  // The tallest of the text, the badge and the trailing part sets the height. A title with two
  // lines needs 22 + 38 = 60, which gives 98 with padding and gap, or 148 with foot buttons. A
  // bare title rests on the badge's 40 and gives 78.
  int inner = kTitle + int(row.lines.size()) * kLine;
  // These numbers follow the steps in paint(): the amount takes 24, then 4 of space, then 22 for
  // the tags. A change there has to be repeated here.
  const int trailing = (row.amount ? 24 : 0) + (row.tags.empty() ? 0 : kTagHeight + 4);
  inner = std::max({inner, kLead, trailing});
  if (!row.actions.empty()) inner += 10 + kActions;
  return inner + 2 * kPad + kGap;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The cast holds only while the view is set directly on a CardListModel; a proxy model in
  // between would break it here and in paint().
  const auto* model = static_cast<const CardListModel*>(index.model());
  return {option.rect.width(), heightOf(model->at(index.row()))};
}

// Takes the whole cell, gap included, and returns one rectangle per action in the order of
// row.actions, so callers can pair the two by index. In a cell 400 wide, buttons of 80 and 100
// stand at x 196 to 275 and 284 to 383, with 8 between them.
std::vector<QRect> CardDelegate::actionRects(const CardRow& row, const QRect& cell, Qt::LayoutDirection dir) {
  std::vector<QRect> out;
  const QRect card = cell.adjusted(0, kGap / 2, 0, -kGap / 2);
  int end = card.right() - kPad;  // logical end (right in left-to-right)
  // The bottom of a QRect is its last pixel, not the one after it, hence the + 1; the same holds
  // for the right edge below.
  const int top = card.bottom() - kPad - kActions + 1;
  std::vector<QRect> logical(row.actions.size());
  // The last action stands at the very end, the others before it in order.
  for (int i = int(row.actions.size()) - 1; i >= 0; --i) {
    const int w = actionWidth(row.actions[std::size_t(i)]);
    logical[std::size_t(i)] = QRect(end - w + 1, top, w, kActions);
    end -= w + 8;
  }
  for (const QRect& r : logical) out.push_back(visual(dir, card, r));
  return out;
}

void CardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = static_cast<const CardListModel*>(index.model());
  const CardRow& row = model->at(index.row());
  const Qt::LayoutDirection dir = option.direction;
  const QRect card = option.rect.adjusted(0, kGap / 2, 0, -kGap / 2);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const bool hover = option.state & QStyle::State_MouseOver;
  // Joined rows fill the whole cell, so the gaps vanish and neighbours touch. The content is still
  // placed by the card rectangle, which keeps the heights the same in both styles.
  if (joined) {
    p->fillRect(option.rect, QColor::fromRgba(hover ? ink::page : ink::surface));
    // The last row gets no dividing line.
    if (index.row() + 1 < model->rowCount()) {
      p->setPen(QPen(QColor::fromRgba(ink::line), 1));
      p->drawLine(option.rect.left() + kPad, option.rect.bottom(), option.rect.right() - kPad, option.rect.bottom());
    }
  } else {
    p->setPen(QPen(QColor::fromRgba(ink::line), 1));
    p->setBrush(QColor::fromRgba(hover ? ink::page : ink::surface));
    // The inset of half a pixel puts the one pixel wide outline on whole pixels, which keeps it
    // sharp.
    p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  }

  const QRect inner = card.adjusted(kPad, kPad, -kPad, -kPad);
  // Leading badge.
  const QRect leadLogical(inner.left(), inner.top(), kLead, kLead);
  const QRect lead = visual(dir, card, leadLogical);
  const ToneInk tone = toneInk(row.badgeTone);
  p->setPen(Qt::NoPen);
  p->setBrush(tone.background.color());
  // Without an icon the badge becomes a circle with the initials of the title.
  if (row.badge) {
    p->drawRoundedRect(QRectF(lead), kLead * 0.32, kLead * 0.32);
    paintIcon(*p, QRectF(lead).adjusted(10, 10, -10, -10), *row.badge, tone.color.color());
  } else {
    p->drawEllipse(QRectF(lead));
    p->setPen(tone.color.color());
    p->setFont(textFont(14, 700));
    p->drawText(lead, Qt::AlignCenter, Initials::initialsOf(row.title));
  }

  // Trailing part: amount, then tags, then the chevron.
  int trailingWidth = 0;
  // From here y moves down past the amount, while trailingWidth keeps the widest trailing item so
  // that the text can stop before it.
  int y = inner.top();
  const int endX = inner.right();
  if (row.amount) {
    const QString amount = Money::amountRun(*row.amount, false) + QStringLiteral(" ") + t(QStringLiteral("sar"));
    QFont f = amountFont();
    f.setStrikeOut(row.struck);
    p->setFont(f);
    const int w = QFontMetrics(f).horizontalAdvance(amount) + 2;
    trailingWidth = std::max(trailingWidth, w);
    const QRect r = visual(dir, card, QRect(endX - w + 1, y, w, 24));
    p->setPen(QColor::fromRgba(row.struck ? ink::muted : ink::text));
    p->drawText(r, Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextForceLeftToRight, amount);
    y += 28;
  }
  if (!row.tags.empty()) {
    // Tags are laid from the end inwards, so the first one stands outermost and x moves back by
    // each width plus 6.
    int x = endX;
    p->setFont(tagFont());
    for (const CardRow::Tag& tag : row.tags) {
      const int w = QFontMetrics(tagFont()).horizontalAdvance(tag.text) + 20;
      const QRect r = visual(dir, card, QRect(x - w + 1, y, w, kTagHeight));
      const ToneInk ti = toneInk(tag.tone);
      p->setPen(Qt::NoPen);
      p->setBrush(ti.background.color());
      p->drawRoundedRect(QRectF(r), kTagHeight / 2.0, kTagHeight / 2.0);
      p->setPen(ti.color.color());
      p->drawText(r, Qt::AlignCenter, tag.text);
      x -= w + 6;
    }
    // The space taken includes the 6 after the last tag: tags 50 and 60 wide take 122.
    trailingWidth = std::max(trailingWidth, endX - x);
  }
  if (row.chevron) {
    // Placed 10 below the top, the chevron of 20 is centred on the badge, which is 40 high.
    const QRect r = visual(dir, card, QRect(endX - 20 + 1, inner.top() + 10, 20, 20));
    paintIcon(*p, QRectF(r), Icon::ChevronForward, QColor::fromRgba(ink::muted), dir);
    trailingWidth = std::max(trailingWidth, 24);
  }

  // Title and lines between the badge and the trailing part.
  const int textStart = inner.left() + kLead + 14;
  // In a cell 400 wide the text starts at x 70. A trailing part of 100 ends it at 271, which
  // leaves a width of 201.
  const int textEnd = endX - (trailingWidth ? trailingWidth + 12 : 0);
  // The minimum keeps the width positive when the trailing part takes nearly all the room.
  const int textWidth = std::max(40, textEnd - textStart);
  // Lines run in the screen's direction whatever script they begin with (a name, a time).
  // The rectangles are already placed for the direction: the side is absolute (a right-to-left
  // painter would otherwise swap it back).
  const int start = Qt::AlignVCenter | Qt::AlignAbsolute |
                    (dir == Qt::RightToLeft ? Qt::AlignRight | Qt::TextForceRightToLeft
                                            : Qt::AlignLeft | Qt::TextForceLeftToRight);
  QFont tf = titleFont();
  p->setFont(tf);
  p->setPen(QColor::fromRgba(row.titleMuted ? ink::muted : ink::text));
  QRect tr = visual(dir, card, QRect(textStart, inner.top(), textWidth, kTitle));
  QString title = QFontMetrics(tf).elidedText(row.title, Qt::ElideRight, textWidth);
  // The title is wrapped in left-to-right isolate marks, so its parts keep their order on a
  // right-to-left screen. This comes after the shortening, which could otherwise cut off the
  // closing mark.
  if (row.titleLeftToRight) title = QChar(0x2066) + title + QChar(0x2069);
  p->drawText(tr, start, title);
  p->setFont(lineFont());
  QColor lineColor = QColor::fromRgba(ink::secondary);
  if (row.linesTone) lineColor = toneInk(*row.linesTone).color.color();
  p->setPen(lineColor);
  // The lines start right under the title and use the same heights that heightOf() counts.
  int ly = inner.top() + kTitle;
  for (const QString& line : row.lines) {
    const QRect lr = visual(dir, card, QRect(textStart, ly, textWidth, kLine));
    p->drawText(lr, start, QFontMetrics(lineFont()).elidedText(line, Qt::ElideRight, textWidth));
    ly += kLine;
  }

  // Foot buttons.
  const auto rects = actionRects(row, option.rect, dir);
  p->setFont(buttonFont());
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const CardRow::Action& a = row.actions[i];
    // A dangerous action is drawn as coloured text without a fill, but its clickable rectangle is
    // as large as that of the others.
    if (a.danger) {
      p->setPen(QColor::fromRgba(ink::error));
      p->setBrush(Qt::NoBrush);
    } else {
      p->setPen(Qt::NoPen);
      p->setBrush(shadeColor(Shade::Brand));
      p->drawRoundedRect(QRectF(rects[i]), 12, 12);
      p->setPen(QColor(Qt::white));
    }
    p->drawText(rects[i], Qt::AlignCenter, a.text);
  }
  p->restore();
}

// ---- view -----------------------------------------------------------------------------------

CardList::CardList(QWidget* parent)
    : QListView(parent), model_(new CardListModel(this)), delegate_(new CardDelegate(this)) {
  // Neither this call nor the next one takes ownership; the model and the delegate are children of
  // the view and are deleted with it.
  setModel(model_);
  setItemDelegate(delegate_);
  setSelectionMode(QAbstractItemView::NoSelection);
  // Cards are tall and differ in height, so scrolling by whole rows would jump.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
}

void CardList::setRows(std::vector<CardRow> rows) { model_->setRows(std::move(rows)); }

void CardList::setJoined(bool joined) {
  delegate_->joined = joined;
  setStyleSheet(joined ? QStringLiteral("QListView { background: %1; border: 1px solid %2; border-radius: 18px; }")
                             .arg(cssColor(QColor::fromRgba(ink::surface)), cssColor(QColor::fromRgba(ink::line)))
                       : QStringLiteral("QListView { background: transparent; border: none; }"));
  // Row heights do not depend on the joined style, so a repaint is enough and no new layout is
  // needed.
  viewport()->update();
}

// Asks for the height of all cards together, so a parent that grants it shows the list without
// scrolling. Three bare titles ask for 234; an empty list still asks for 60.
QSize CardList::sizeHint() const {
  int h = 0;
  for (int i = 0; i < model_->rowCount(); ++i) h += CardDelegate::heightOf(model_->at(i));
  return {QListView::sizeHint().width(), std::max(h, 60)};
}

QPoint CardList::cardPoint(int row) const {
  const QRect r = visualRect(model_->index(row));
  // This lies 30 below the top of the cell, halfway down the title and above any foot button, so a
  // click there opens the card. The point is in viewport coordinates.
  return QPoint(r.center().x(), r.top() + kGap / 2 + kPad + kTitle / 2);
}

// The row must exist. An unknown key gives no point, and of two actions with the same key the
// first one counts.
std::optional<QPoint> CardList::actionPoint(int row, const QString& key) const {
  const CardRow& card = model_->at(row);
  const auto rects = CardDelegate::actionRects(card, visualRect(model_->index(row)), layoutDirection());
  for (std::size_t i = 0; i < card.actions.size(); ++i)
    if (card.actions[i].key == key) return rects[i].center();
  return std::nullopt;
}

// The press is taken here and not passed to QListView, so its own press handling does not start.
void CardList::mousePressEvent(QMouseEvent* e) { e->accept(); }

void CardList::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Only the place of the release counts, in the viewport coordinates that visualRect() also uses.
  const QModelIndex index = indexAt(e->position().toPoint());
  if (!index.isValid()) return;
  const CardRow& card = model_->at(index.row());
  const auto rects = CardDelegate::actionRects(card, visualRect(index), layoutDirection());
  for (std::size_t i = 0; i < rects.size(); ++i)
    if (rects[i].contains(e->position().toPoint())) {
      // Returning at once keeps a click on a button from opening the card as well.
      emit action(index.row(), card.actions[i].key);
      return;
    }
  // Anywhere else in the cell opens the card, including the space between the buttons and the gap
  // around the card.
  emit opened(index.row());
}

}  // namespace dm
