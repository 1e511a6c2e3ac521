/*
 * Holds a chat's messages as rows, oldest first, and draws each as a bubble with its day chip,
 * attachment, text, meta line and error. setMessages compares a fresh answer with the rows held
 * and reports the smallest change it can, so that an unchanged chat causes no repaint. On the
 * drawing side everything goes through geometry: sizeHint takes the height from it, paint the
 * places, helpEvent the ticks and the text editor its rectangle. These must agree, so sizes, fonts
 * and conditions used in geometry have to match those in paint. Pictures are requested when a row
 * is painted, and until one is ready the row is measured with a placeholder size.
 */
#include "ui/whatsapp/message_model.h"

#include "core/format.h"
#include "core/l10n.h"
#include "dm/clock.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/icons.h"
#include "ui/whatsapp/wa_pictures.h"
#include "ui/whatsapp/wa_rules.h"
#include "ui/widgets/bidi.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace dm {

namespace {

constexpr int kSide = 12;  // space beside the bubbles
constexpr int kPadX = 8;   // inside a bubble
constexpr int kPadY = 6;
constexpr int kMeta = 16;  // the line of sender, time and ticks
constexpr int kFileBox = 54;
constexpr int kChip = 30;

QFont bodyFont() { return textFont(14, 400); }
QFont metaFont() { return textFont(11, 400); }
QFont chipFont() { return textFont(12, 500); }
QFont fileNameFont() { return textFont(13, 700); }

// The cast is unchecked, so the view must use a MessageModel directly; a proxy model in between
// would make it invalid.
const MessageModel* modelOf(const QModelIndex& index) { return static_cast<const MessageModel*>(index.model()); }

// Without a view the window counts as wide.
bool windowNarrow(const QWidget* view) { return view && view->window()->width() < kNarrowWidth; }

QString timeText(const WaMessage& m) { return fmtTime(m.createdAt.toLocalTime(), l10n().ar()); }

QColor bubbleColor(const WaMessage& m) { return m.incoming ? QColor(Qt::white) : QColor::fromRgba(kWaBubbleOut); }

// The direction a text reads in by its own letters.
Qt::LayoutDirection textDirection(const QString& text) {
  return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

// The alignment follows the text's own letters and not the screen, so an English message on an
// Arabic screen still starts at the left. AlignAbsolute is needed because the painter's direction
// is set too, and without it Qt would swap left and right again.
void drawWrapped(QPainter* p, const QRect& box, const QString& text, const QFont& font, const QColor& color) {
  const Qt::LayoutDirection dir = textDirection(text);
  p->setFont(font);
  p->setPen(color);
  p->setLayoutDirection(dir);
  const int align = int(Qt::AlignAbsolute | Qt::AlignTop | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  p->drawText(box, align | Qt::TextWordWrap, text);
}

void drawTicks(QPainter* p, const QRect& box, const QString& status) {
  switch (tickOf(status)) {
    case Tick::Clock:
      paintIcon(*p, box, Icon::Clock, QColor::fromRgba(ink::muted));
      break;
    case Tick::Sent:
      paintIcon(*p, box, Icon::Check, QColor::fromRgba(ink::muted));
      break;
    case Tick::Delivered:
      paintIcon(*p, box, Icon::DoubleCheck, QColor::fromRgba(ink::muted));
      break;
    case Tick::Read:
      paintIcon(*p, box, Icon::DoubleCheck, QColor::fromRgba(kWaReadBlue));
      break;
    case Tick::Failed:
      paintIcon(*p, box, Icon::Error, QColor::fromRgba(ink::error));
      break;
  }
}

// Draws the row for a file, and also for a picture that could not be loaded (broken), which gets a
// dash for its name and no second line.
void drawFileBox(QPainter* p, const QRect& box, const WaMessage& m, bool broken, Qt::LayoutDirection dir) {
  p->setPen(Qt::NoPen);
  p->setBrush(QColor(0, 0, 0, 14));
  p->drawRoundedRect(box, 10, 10);
  // Places are given as for left to right and mirrored inside the box by visualRect. The icon
  // takes 10 to 36 from the edge, the text starts at 46 and ends 10 before the other side.
  const QRect icon = QStyle::visualRect(dir, box, QRect(box.left() + 10, box.center().y() - 13, 26, 26));
  Icon glyph = Icon::File;
  if (broken) {
    glyph = Icon::BrokenPicture;
  } else {
    switch (fileIconOf(m)) {
      case FileIcon::Audio:
        glyph = Icon::Mic;
        break;
      case FileIcon::Video:
        glyph = Icon::Video;
        break;
      case FileIcon::Picture:
        glyph = Icon::Picture;
        break;
      case FileIcon::Pdf:
        glyph = Icon::Pdf;
        break;
      default:
        break;
    }
  }
  paintIcon(*p, icon, glyph, QColor::fromRgba(kWaGreen));
  // Tested in order: a broken picture has no second line, a message without a path says that the
  // file is missing, then comes the size if it is known.
  const QString under = broken         ? QString()
                        : !m.mediaPath ? t(QStringLiteral("wa_file_missing"))
                        : m.mediaSize  ? ltrRun(fileSize(*m.mediaSize))
                                       : QString();
  const QRect text =
      QStyle::visualRect(dir, box, QRect(box.left() + 46, box.top() + 6, box.width() - 56, box.height() - 12));
  const QString name = broken ? QStringLiteral("—") : fileNameOf(m);
  p->setLayoutDirection(dir);
  const int align = int(Qt::AlignAbsolute | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  const QFontMetrics fm(fileNameFont());
  // With nothing under it the name may use both lines. In a box 364 wide the text is 308 wide, so
  // the name is cut at 608 pixels over two lines or at 300 on one.
  const int nameLines = under.isEmpty() ? 2 : 1;
  const QString elided = fm.elidedText(name, Qt::ElideRight, text.width() * nameLines - 8);
  p->setFont(fileNameFont());
  p->setPen(QColor::fromRgba(ink::text));
  p->drawText(QRect(text.left(), text.top(), text.width(), fm.height() * nameLines),
              align | Qt::TextWordWrap | Qt::AlignVCenter, inDirection(isolated(elided), dir));
  if (!under.isEmpty()) {
    p->setFont(metaFont());
    p->setPen(QColor::fromRgba(ink::muted));
    // The last 16 pixels of the text area: bottom() is the last row inside the rectangle, so 15 is
    // taken off and not 16.
    p->drawText(QRect(text.left(), text.bottom() - 15, text.width(), 16), align | Qt::AlignVCenter, under);
  }
}

}  // namespace

// ---- MessageModel ---------------------------------------------------------------------------

MessageModel::MessageModel(QObject* parent) : QAbstractListModel(parent) {
  connect(&Language::instance(), &Language::changed, this, [this] {
    // Texts, times and day labels depend on the language, so every row is announced as changed. An
    // empty model has no valid index to announce.
    if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
  });
}

// The answer comes newest first and is turned round. Holding 1, 2, 3 and getting 5, 4, 3, 2, 1
// appends 4 and 5; getting 4, 3, 2 resets the model, since row 0 is no longer message 1. The
// result tells the caller which of these happened.
MessageModel::Change MessageModel::setMessages(const std::vector<WaMessage>& newestFirst) {
  std::vector<MessageRow> rows;
  rows.reserve(newestFirst.size());
  for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
    // A chip stands over the first row and wherever the local date differs from the row before.
    // Local time matters: two messages on the same UTC day can fall on either side of midnight
    // here.
    const bool chip =
        rows.empty() || fmtDate(rows.back().message.createdAt.toLocalTime()) != fmtDate(it->createdAt.toLocalTime());
    rows.push_back(MessageRow{*it, chip});
  }
  // The rows kept, in the same order, at the start of the new ones.
  const bool prefix = rows.size() >= rows_.size() &&
                      std::equal(rows_.begin(), rows_.end(), rows.begin(),
                                 [](const MessageRow& a, const MessageRow& b) { return a.message.id == b.message.id; });
  // The first fill goes through a reset too, while empty to empty reports nothing.
  if (!prefix || rows_.empty()) {
    if (rows_.empty() && rows.empty()) return Change::None;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return Change::Reset;
  }
  Change change = Change::None;
  // Old rows are brought up to date before new ones are inserted, while both lists still share
  // their indexes. A message whose tick went from sent to read is announced alone.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i] == rows[i]) continue;
    rows_[i] = rows[i];
    emit dataChanged(index(int(i)), index(int(i)));
    change = Change::InPlace;
  }
  if (rows.size() > rows_.size()) {
    // Must come before rows_ grows, and its last row is inclusive: going from 3 rows to 5
    // announces 3 to 4.
    beginInsertRows({}, int(rows_.size()), int(rows.size()) - 1);
    rows_.insert(rows_.end(), rows.begin() + std::ptrdiff_t(rows_.size()), rows.end());
    endInsertRows();
    // Replaces InPlace when both happened, so the caller still learns that there are new messages
    // at the end.
    change = Change::Appended;
  }
  return change;
}

int MessageModel::rowOf(long long id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].message.id == id) return int(i);
  return -1;
}

// Goes through all rows without stopping at the first match, since several messages can share a
// path. A message without a path matches none.
void MessageModel::pictureChanged(const QString& path) {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].message.mediaPath == path) emit dataChanged(index(int(i)), index(int(i)));
}

// A list has no children, so a valid parent gets 0.
int MessageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant MessageModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const WaMessage& m = at(index.row()).message;
  // Display, edit and accessible text are the same string that the bubble shows, so a screen
  // reader hears the notice of an unsupported message too.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::EditRole)
    return BubbleDelegate::shownText(m);
  return {};
}

Qt::ItemFlags MessageModel::flags(const QModelIndex& index) const {
  // "Editable" only so that the view can open the selectable text over a bubble.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

// ---- BubbleDelegate -------------------------------------------------------------------------

int BubbleDelegate::maxBubbleWidth(const QWidget* view) { return windowNarrow(view) ? 260 : 380; }

// An empty body counts as none. Kind "other" then gets a notice, and the rest, such as a picture
// without a caption, gives an empty string, for which geometry() leaves out the body.
QString BubbleDelegate::shownText(const WaMessage& m) {
  if (m.body && !m.body->isEmpty()) return *m.body;
  if (m.kind == u"other") return t(QStringLiteral("wa_kind_other"));
  return {};
}

// Measures and places a row without changing anything. Parts that a message lacks stay null
// rectangles, which is how paint() and helpEvent() know what to skip. Calls for the same row must
// pass the same pictures, or the height would not fit what is drawn.
BubbleGeometry BubbleDelegate::geometry(const QStyleOptionViewItem& option, const MessageRow& row,
                                        const WaPictures* pictures) {
  const WaMessage& m = row.message;
  const QWidget* view = option.widget;
  const auto* itemView = qobject_cast<const QAbstractItemView*>(view);
  // Takes the viewport's width where there is a view, so that measuring and painting wrap the text
  // alike whatever rectangle the option carries.
  const int width = itemView ? itemView->viewport()->width() : option.rect.width();
  const QRect frame(option.rect.left(), option.rect.top(), width, option.rect.height());
  BubbleGeometry g;
  int y = frame.top() + 4;
  if (row.dayChip) {
    const QString label = dayLabel(m.createdAt, defaultClock().now());
    const int w = QFontMetrics(chipFont()).horizontalAdvance(label) + 24;
    g.chip = QRect(frame.left() + (frame.width() - w) / 2, y, w, 22);
    y += kChip;
  }
  // In a wide window a view 300 across gives min(380, 276) = 276, so 260 inside the padding. The
  // floor of 120 wins in a very narrow view, where the bubble may then be wider than the space.
  const int maxWidth = std::max(120, std::min(maxBubbleWidth(view), frame.width() - 2 * kSide));
  const int inner = maxWidth - 2 * kPadX;

  // What stands inside, measured first; placed left to right, then mirrored.
  QSize attachment;
  switch (attachmentOf(m)) {
    case Attachment::Picture: {
      const int w = m.kind == u"sticker" ? std::min(140, inner) : inner;
      // The path is read without a test, so attachmentOf() may answer Picture only for a message
      // that has one.
      const auto state = pictures ? pictures->state(*m.mediaPath) : WaPictures::State::Unknown;
      if (state == WaPictures::State::Ready) {
        const QImage image = pictures->image(*m.mediaPath);
        // Keeps the picture's shape within 60 to 360 high. At 364 wide, 1000 x 500 gives 182; 500
        // x 2000 would give 1456 and is held to 360, and paint() crops the rest. max(1, ...)
        // avoids a division by zero for an image without width.
        attachment = QSize(w, std::clamp(w * image.height() / std::max(1, image.width()), 60, 360));
      } else if (state == WaPictures::State::Failed) {
        attachment = QSize(inner, kFileBox);
      } else {
        // The placeholder's size, also used when there is no picture store. The row's height can
        // change once the picture is ready.
        attachment = QSize(std::min(200, inner), 150);
      }
      break;
    }
    case Attachment::File:
      attachment = QSize(inner, kFileBox);
      break;
    case Attachment::None:
      break;
  }
  const QString text = shownText(m);
  QSize body;
  if (!text.isEmpty()) {
    // The notice is measured in italics because paint() draws it so; with different fonts the
    // lines could break elsewhere and overflow the bubble.
    const QFont font = m.body && !m.body->isEmpty() ? bodyFont() : [] {
      QFont f = bodyFont();
      f.setItalic(true);
      return f;
    }();
    // The height is only a bound too large to reach, so the width alone decides the wrapping.
    body = QFontMetrics(font).boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, text).size();
  }
  const QFontMetrics meta(metaFont());
  const QString time = timeText(m);
  // Only an outgoing message with a known sender names one. The name gets at most half of the
  // inner width and is cut short in paint().
  const bool sender = !m.incoming && m.senderName;
  const int senderWidth = sender ? std::min(inner / 2, meta.horizontalAdvance(*m.senderName) + 2) : 0;
  // These amounts must equal the steps taken to the left further down: 6 beside the sender, 18 for
  // the receipt, and 19 for the ticks, which is 15 plus a gap of 4.
  const int metaWidth = (sender ? senderWidth + 6 : 0) + (m.invoiceId ? 18 : 0) + meta.horizontalAdvance(time) + 2 +
                        (m.incoming ? 0 : 19);
  QSize error;
  if (m.status == u"failed")
    error = meta.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWordWrap, waErrorText(m.error)).size();
  // The bubble shrinks to its widest part, with at least 40 and at most the inner width, so a
  // short "ok" gets a bubble about as wide as its meta line.
  const int content =
      std::min(inner, std::max({attachment.width(), body.width() + 1, metaWidth, error.width() + 1, 40}));
  const int bubbleWidth = content + 2 * kPadX;
  int h = kPadY;
  const int left = m.incoming ? frame.left() + kSide : frame.left() + frame.width() - kSide - bubbleWidth;
  const int innerLeft = left + kPadX;
  if (!attachment.isEmpty()) {
    g.attachment = QRect(innerLeft, y + h, attachment.width(), attachment.height());
    h += attachment.height();
    if (!body.isEmpty()) h += 6;
  }
  if (!body.isEmpty()) {
    g.body = QRect(innerLeft, y + h, content, body.height());
    h += body.height();
  }
  h += 3;
  // The meta line stands at the end side: ticks last.
  int x = innerLeft + content;
  const int metaTop = y + h;
  if (!m.incoming) {
    x -= 15;
    g.ticks = QRect(x, metaTop, 15, 15);
    x -= 4;
  }
  const int timeWidth = meta.horizontalAdvance(time) + 2;
  x -= timeWidth;
  g.time = QRect(x, metaTop, timeWidth, kMeta);
  if (m.invoiceId) {
    x -= 18;
    g.receipt = QRect(x + 2, metaTop + 1, 14, 14);
  }
  if (sender) {
    x -= senderWidth + 6;
    // Held at innerLeft so that the name cannot start outside the bubble's content when the line
    // is full.
    g.sender = QRect(std::max(innerLeft, x), metaTop, senderWidth, kMeta);
  }
  h += kMeta;
  if (!error.isEmpty()) {
    g.error = QRect(innerLeft, y + h + 2, content, error.height());
    h += error.height() + 2;
  }
  h += kPadY;
  g.bubble = QRect(left, y, bubbleWidth, h);
  // Adds 4 above and 4 below the bubble. A single line of text 17 high makes a bubble of 6 + 17 +
  // 3 + 16 + 6 = 48 and a row of 56, or 86 with a day chip.
  g.height = (y - frame.top()) + h + 4;
  // Placed as in English; a right-to-left screen mirrors every part.
  const auto mirror = [&](QRect& r) {
    // Mirrors within the full-width frame, so on a right-to-left screen incoming bubbles move to
    // the right and the ticks to the left end of their line. Only x changes, so the height
    // computed above still holds.
    if (!r.isNull()) r = QStyle::visualRect(option.direction, frame, r);
  };
  for (QRect* r : {&g.chip, &g.bubble, &g.attachment, &g.body, &g.sender, &g.receipt, &g.time, &g.ticks, &g.error})
    mirror(*r);
  return g;
}

void BubbleDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const MessageModel* model = modelOf(index);
  const MessageRow& row = model->at(index.row());
  const WaMessage& m = row.message;
  WaPictures* pictures = model->pictures();
  // Loading starts here and not in sizeHint(), so measuring a long chat does not request its
  // pictures. It comes before geometry() so that the state read there already follows the request.
  if (pictures && m.isPicture()) pictures->request(*m.mediaPath);
  const BubbleGeometry g = geometry(option, row, pictures);
  const Qt::LayoutDirection dir = option.direction;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::SmoothPixmapTransform);
  if (!g.chip.isNull()) {
    p->setPen(Qt::NoPen);
    p->setBrush(Qt::white);
    p->drawRoundedRect(g.chip, 11, 11);
    p->setFont(chipFont());
    p->setPen(QColor::fromRgba(ink::secondary));
    p->drawText(g.chip, Qt::AlignCenter, dayLabel(m.createdAt, defaultClock().now()));
  }
  // A soft shadow, then the bubble.
  p->setPen(Qt::NoPen);
  p->setBrush(QColor(0, 0, 0, 18));
  p->drawRoundedRect(g.bubble.translated(0, 1), 12, 12);
  p->setBrush(bubbleColor(m));
  p->drawRoundedRect(g.bubble, 12, 12);

  if (!g.attachment.isNull()) {
    const auto state = m.isPicture() && pictures ? pictures->state(*m.mediaPath) : WaPictures::State::Unknown;
    if (m.isPicture() && state == WaPictures::State::Ready) {
      const QImage image = pictures->image(*m.mediaPath);
      QPainterPath clip;
      clip.addRoundedRect(QRectF(g.attachment), 8, 8);
      p->save();
      p->setClipPath(clip);
      // Scaled to cover the box and centred, with the clip cutting off what stands over. A 500 x
      // 2000 picture in a box of 364 x 360 is drawn 364 x 1456 and shows its middle.
      const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(g.attachment.size()), Qt::KeepAspectRatioByExpanding);
      const QRectF target(g.attachment.center().x() - scaled.width() / 2,
                          g.attachment.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
      p->drawImage(target, image);
      p->restore();
    } else if (m.isPicture() && state != WaPictures::State::Failed) {
      p->setBrush(QColor(0, 0, 0, 12));
      p->drawRoundedRect(g.attachment, 8, 8);
      const QRect spin(g.attachment.center().x() - 12, g.attachment.center().y() - 12, 24, 24);
      p->setPen(QPen(QColor::fromRgba(kWaGreen), 2.5, Qt::SolidLine, Qt::RoundCap));
      p->setBrush(Qt::NoBrush);
      // Angles are in sixteenths of a degree: the arc starts at twelve o'clock and runs three
      // quarters round. It is a still drawing for a picture that is not ready.
      p->drawArc(spin, 90 * 16, 270 * 16);
    } else {
      // Reached by plain files and by pictures that failed to load; for the latter isPicture() is
      // true and marks the box as broken.
      drawFileBox(p, g.attachment, m, m.isPicture(), dir);
    }
  }
  if (!g.body.isNull()) {
    QFont font = bodyFont();
    // The same test as in geometry(), so that the font drawn is the font measured.
    const bool notice = !m.body || m.body->isEmpty();
    font.setItalic(notice);
    drawWrapped(p, g.body, shownText(m), font, QColor::fromRgba(notice ? ink::muted : ink::text));
  }
  p->setFont(metaFont());
  p->setPen(QColor::fromRgba(ink::muted));
  if (!g.sender.isNull()) {
    p->setLayoutDirection(dir);
    const QString name = QFontMetrics(metaFont()).elidedText(*m.senderName, Qt::ElideRight, g.sender.width());
    p->drawText(g.sender, int(Qt::AlignCenter), isolated(name));
  }
  if (!g.receipt.isNull()) paintIcon(*p, g.receipt, Icon::Receipt, QColor::fromRgba(ink::muted));
  // Set back to left to right, because the body or the sender may have left the painter in the
  // other direction.
  p->setLayoutDirection(Qt::LeftToRight);
  p->drawText(g.time, int(Qt::AlignCenter), timeText(m));
  if (!g.ticks.isNull()) drawTicks(p, g.ticks, m.status);
  if (!g.error.isNull()) drawWrapped(p, g.error, waErrorText(m.error), metaFont(), QColor::fromRgba(ink::error));
  p->restore();
}

// Reads the picture's state without requesting it, so the height is that of the placeholder until
// paint() has asked for the picture and it has loaded.
QSize BubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const MessageModel* model = modelOf(index);
  const BubbleGeometry g = geometry(option, model->at(index.row()), model->pictures());
  // As wide as the view, so that a tap anywhere on the row finds it.
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  return {view ? view->viewport()->width() : option.rect.width(), g.height};
}

// Shows the delivery state when the pointer is on the ticks. Their 15 pixel square is widened by 3
// on each side to 21, which makes it easier to hit. Incoming messages have no ticks, so they end
// at the hideText() below.
bool BubbleDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
  if (!event || !index.isValid()) return false;
  const MessageModel* model = modelOf(index);
  const WaMessage& m = model->at(index.row()).message;
  const BubbleGeometry g = geometry(option, model->at(index.row()), model->pictures());
  if (!g.ticks.isNull() && g.ticks.adjusted(-3, -3, 3, 3).contains(event->pos())) {
    QToolTip::showText(event->globalPos(), t(QStringLiteral("wa_st_") + m.status), view);
    return true;
  }
  QToolTip::hideText();
  return false;
}

// Opens a label over the painted text so that it can be selected, which the painting itself does
// not allow. Plain text keeps a message with angle brackets from being read as markup.
QWidget* BubbleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  const WaMessage& m = modelOf(index)->at(index.row()).message;
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("waSelectableText"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setFocusPolicy(Qt::ClickFocus);
  label->setFont(bodyFont());
  // Without margin and indent the label has the full width of the body rectangle to wrap in, as
  // the painted text had.
  label->setMargin(0);
  label->setIndent(0);
  // The background is filled in the bubble's colour, since otherwise the painted text would show
  // through behind the label's own.
  label->setAutoFillBackground(true);
  QPalette pal = label->palette();
  pal.setColor(QPalette::Window, bubbleColor(m));
  pal.setColor(QPalette::WindowText, QColor::fromRgba(ink::text));
  label->setPalette(pal);
  return label;
}

// Repeats the direction rule of drawWrapped(), so the text does not jump to the other side when
// the label opens.
void BubbleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* label = static_cast<QLabel*>(editor);
  const QString text = shownText(modelOf(index)->at(index.row()).message);
  const Qt::LayoutDirection dir = textDirection(text);
  label->setLayoutDirection(dir);
  label->setAlignment(Qt::AlignTop | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
  label->setText(text);
}

// Called by the view when the layout changes as well, so an open label follows its bubble. A
// message without text has a null body rectangle, and the label then has no area.
void BubbleDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  const MessageModel* model = modelOf(index);
  editor->setGeometry(geometry(option, model->at(index.row()), model->pictures()).body);
}

}  // namespace dm
