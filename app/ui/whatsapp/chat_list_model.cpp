/*
 * Keeps the chat rows of a list view and paints each as a tile. New rows either replace changed
 * ones in place or reset the model, while the selection is held by phone and so outlives both. The
 * delegate bypasses data() and reads the chat and its selection straight from the model; layout()
 * first works out a rectangle for each part, and paint() then fills them in.
 */
#include "ui/whatsapp/chat_list_model.h"

#include "core/l10n.h"
#include "dm/clock.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/icons.h"
#include "ui/whatsapp/wa_rules.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace dm {

namespace {

constexpr int kPad = 14;
constexpr int kGap = 12;

QFont titleFont() { return textFont(15, 700); }
QFont lineFont() { return textFont(13, 400); }
QFont timeFont() { return textFont(12, 500); }
QFont countFont() { return textFont(11, 700); }

// The cast is unchecked, so the delegate must sit on a view whose model is a ChatListModel itself.
// A proxy model in between would make the pointer wrong.
const ChatListModel* modelOf(const QModelIndex& index) { return static_cast<const ChatListModel*>(index.model()); }

// Draws one line of text, cut with an ellipsis to the width of its box. The text is shortened
// before it is isolated, so the cut cannot remove the closing direction mark. AlignAbsolute keeps
// Qt from swapping left and right again in a right-to-left row, since the side is already chosen
// from dir.
void drawRun(QPainter* p, const QRect& box, const QString& text, const QFont& font, const QColor& color,
             Qt::LayoutDirection dir) {
  p->setFont(font);
  p->setPen(color);
  p->setLayoutDirection(dir);
  const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
  const Qt::Alignment align =
      Qt::AlignAbsolute | Qt::AlignVCenter | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
  // Peer names and previews are plain text of either direction: isolated in the row's direction.
  p->drawText(box, int(align), inDirection(isolated(shown), dir));
}

}  // namespace

// ---- ChatListModel --------------------------------------------------------------------------

ChatListModel::ChatListModel(QObject* parent) : QAbstractListModel(parent) {
  // The rows themselves do not change with the language, so a repaint of the whole range is
  // enough. An empty model has no first or last index to report.
  connect(&Language::instance(), &Language::changed, this, [this] {
    if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
  });
}

void ChatListModel::setRows(std::vector<WaChat> rows) {
  // The sizes are compared first because std::equal reads as many elements from rows_ as rows has.
  // Phones A, B against A, B update in place even if the previews differ; B, A or A, B, C cause a
  // reset.
  const bool samePhones =
      rows.size() == rows_.size() && std::equal(rows.begin(), rows.end(), rows_.begin(),
                                                [](const WaChat& a, const WaChat& b) { return a.phone == b.phone; });
  if (!samePhones) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  // Both lists now match phone for phone, so the same position means the same chat. Equal rows are
  // skipped, and a refresh that brings nothing new emits no signal.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == rows_[i]) continue;
    rows_[i] = std::move(rows[i]);
    emit dataChanged(index(int(i)), index(int(i)));
  }
}

void ChatListModel::setSelected(const std::optional<QString>& phone) {
  if (phone == selected_) return;
  // Both the old and the new tile need a repaint. A phone without a row is still remembered as the
  // selection; rowOf() gives -1 for it and no signal is sent.
  const std::optional<QString> before = selected_;
  selected_ = phone;
  for (const auto& p : {before, phone})
    if (p)
      if (const int row = rowOf(*p); row >= 0) emit dataChanged(index(row), index(row));
}

int ChatListModel::rowOf(const QString& phone) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].phone == phone) return int(i);
  return -1;
}

// The list is flat: a valid parent is a row, and rows have no children.
int ChatListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// Gives views and screen readers the title alone; the remaining fields reach the tile through
// at().
QVariant ChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const WaChat& c = at(index.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return c.title();
  if (role == Qt::ToolTipRole) return c.title();
  return {};
}

// ---- ChatTileDelegate ----------------------------------------------------------------------

ChatTileDelegate::Parts ChatTileDelegate::layout(const QStyleOptionViewItem& option, const WaChat& chat,
                                                 const QString& time) {
  const QRect row = option.rect;
  // All positions below are worked out left to right, and place() mirrors each one within the row
  // when the option's direction is right to left.
  const auto place = [&](const QRect& r) { return QStyle::visualRect(option.direction, row, r); };
  Parts parts;
  // In a 330 by 70 row at the origin, midY is 34, the badge spans 14 to 55 across and 13 to 54
  // down, the text starts at 68, and right is 315.
  const int midY = row.center().y();
  const int left = row.left() + kPad;
  parts.badge = place(QRect(left, midY - kBadge / 2, kBadge, kBadge));
  const int textLeft = left + kBadge + kGap;
  const int right = row.right() - kPad;
  const int top = midY - 20;
  const int timeWidth = QFontMetrics(timeFont()).horizontalAdvance(time) + 2;
  // QRect edges are inclusive, hence the + 1: with a width of 42 the box starts at 274 and ends
  // exactly at 315. The title then gets 315 - 42 - 8 - 68 = 197 pixels; max() keeps it from going
  // negative in a very narrow row.
  parts.time = place(QRect(right - timeWidth + 1, top, timeWidth, 22));
  parts.title = place(QRect(textLeft, top, std::max(0, right - timeWidth - 8 - textLeft), 22));
  int lineLeft = textLeft;
  int lineRight = right;
  if (chat.unread > 0) {
    // A count 7 pixels wide would give 19 and is raised to 22; one 21 pixels wide gives 33. The
    // preview gives up that width plus a gap of 8. Without unread messages the rectangle stays
    // null.
    const int w = std::max(22, QFontMetrics(countFont()).horizontalAdvance(QString::number(chat.unread)) + 12);
    parts.unread = place(QRect(right - w + 1, top + 23, w, 20));
    lineRight -= w + 8;
  }
  // Only a last message that went out gets the tick, 16 pixels plus a gap of 4 taken from the
  // start of the preview. Otherwise the tick stays null, which paint() tests.
  if (chat.lastDirection && *chat.lastDirection == u"out") {
    parts.tick = place(QRect(lineLeft, top + 25, 16, 16));
    lineLeft += 20;
  }
  parts.preview = place(QRect(lineLeft, top + 22, std::max(0, lineRight - lineLeft), 22));
  return parts;
}

void ChatTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ChatListModel* model = modelOf(index);
  const WaChat& chat = model->at(index.row());
  const bool selected = model->isSelected(index.row());
  const QString time = waWhen(chat.lastMessageAt, defaultClock().now());
  const Parts parts = layout(option, chat, time);
  const Qt::LayoutDirection dir = option.direction;
  // The view uses one painter for many rows, so the pen, brush, font and direction set here are
  // put back at the end.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // Selection wins over hover: a selected tile keeps its colour under the mouse.
  if (selected)
    p->fillRect(option.rect, QColor::fromRgba(kWaSelected));
  else if (option.state & QStyle::State_MouseOver)
    p->fillRect(option.rect, QColor::fromRgba(0xFFF8F4EAu));

  // The initials in a circle.
  p->setPen(Qt::NoPen);
  p->setBrush(QColor::fromRgba(0xFFE3F3E9u));
  p->drawEllipse(parts.badge);
  p->setPen(QColor::fromRgba(kWaGreen));
  p->setFont(textFont(15, 700));
  p->drawText(parts.badge, Qt::AlignCenter, Initials::initialsOf(chat.title()));

  drawRun(p, parts.title, chat.title(), titleFont(), QColor::fromRgba(ink::text), dir);
  const bool unread = chat.unread > 0;
  p->setFont(timeFont());
  p->setPen(unread ? QColor::fromRgba(kWaGreen) : QColor::fromRgba(ink::muted));
  // Only the box of the time is mirrored; its text is laid out left to right in both directions.
  p->setLayoutDirection(Qt::LeftToRight);
  p->drawText(parts.time, int(Qt::AlignCenter), time);
  if (!parts.tick.isNull()) paintIcon(*p, parts.tick, Icon::DoubleCheck, QColor::fromRgba(ink::muted));
  drawRun(p, parts.preview, chatPreview(chat), lineFont(), QColor::fromRgba(ink::secondary), dir);
  if (unread) {
    p->setPen(Qt::NoPen);
    p->setBrush(QColor::fromRgba(kWaGreen));
    p->drawRoundedRect(parts.unread, 10, 10);
    p->setPen(Qt::white);
    p->setFont(countFont());
    p->drawText(parts.unread, Qt::AlignCenter, QString::number(chat.unread));
  }
  // Rows are separated by a line that starts after the badge.
  p->setPen(QColor::fromRgba(ink::line));
  // The badge ends at 55, so a line starting at 64 leaves it clear; in a right-to-left row the gap
  // moves to the other side. The last row draws no line.
  const QRect line = QStyle::visualRect(
      dir, option.rect, QRect(option.rect.left() + 64, option.rect.bottom(), option.rect.width() - 64, 1));
  if (index.row() + 1 < model->rowCount()) p->drawLine(line.left(), line.top(), line.right(), line.top());
  p->restore();
}

// Each row has the same size, which the chat list relies on when it turns on uniform item sizes.
QSize ChatTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {300, kHeight}; }

}  // namespace dm
