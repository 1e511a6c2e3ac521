#pragma once

// The messages of a conversation: a model over the answer, oldest first so that the newest stands
// at the bottom, updated in place by identifier (a refresh changes the rows that changed and
// appends new ones, so the scroll position and an open selection stay); and the delegate that
// paints each message - its day label, the bubble with a picture or file box, the text, the
// sender, time and ticks, and the error of a failed message - mirrored for right to left.

#include "data/wa_api.h"
#include "ui/whatsapp/wa_pictures.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include <vector>

namespace dm {


struct MessageRow {
  WaMessage message;
  bool dayChip = false;  // the oldest message, or the first of another day than the one above
  bool operator==(const MessageRow&) const = default;
};

class MessageModel : public QAbstractListModel {
 public:
  enum class Change { None, InPlace, Appended, Reset };

  explicit MessageModel(QObject* parent = nullptr);
  // The answer comes newest first.
  Change setMessages(const std::vector<WaMessage>& newestFirst);
  const MessageRow& at(int row) const { return rows_[std::size_t(row)]; }
  const std::vector<MessageRow>& rows() const { return rows_; }
  int rowOf(long long id) const;

  void setPictures(WaPictures* pictures) { pictures_ = pictures; }
  WaPictures* pictures() const { return pictures_; }
  // The rows showing the picture at `path` have changed (loaded or failed).
  void pictureChanged(const QString& path);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<MessageRow> rows_;
  QPointer<WaPictures> pictures_;
};

// Where the parts of one message stand, in the row's coordinates, mirrored for right to left.
struct BubbleGeometry {
  QRect chip, bubble, attachment, body, sender, receipt, time, ticks, error;
  int height = 0;
};

class BubbleDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The widest bubble: 380, or 260 in a window narrower than 640.
  static int maxBubbleWidth(const QWidget* view);
  static BubbleGeometry geometry(const QStyleOptionViewItem& option, const MessageRow& row, const WaPictures* pictures);
  // The text the bubble shows under its attachment: the body, or the notice of a kind that
  // cannot be shown; empty for none.
  static QString shownText(const WaMessage& m);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // The body's text as a selectable label over the painted one, opened by a press on the text.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
};

}  // namespace dm
