#pragma once

// The chat list: a model over the rows the chat screen shows (updated in place by phone, so a
// refresh keeps the scroll position) and the delegate that paints one chat row - the initials, the
// title and time, the last message and the unread count - mirrored for right to left.

#include "data/wa_api.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace dm {

class ChatListModel : public QAbstractListModel {
 public:
  explicit ChatListModel(QObject* parent = nullptr);

  // Rows of the same phones in the same order change in place (one signal per changed row);
  // anything else resets the model.
  void setRows(std::vector<WaChat> rows);
  void setSelected(const std::optional<QString>& phone);
  const std::vector<WaChat>& rows() const { return rows_; }
  const WaChat& at(int row) const { return rows_[std::size_t(row)]; }
  bool isSelected(int row) const { return selected_ && at(row).phone == *selected_; }
  int rowOf(const QString& phone) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<WaChat> rows_;
  std::optional<QString> selected_;
};

class ChatTileDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int kHeight = 70;
  static constexpr int kBadge = 42;

  struct Parts {
    QRect badge, title, time, tick, preview, unread;
  };
  // In the row's own coordinates, mirrored for right to left.
  static Parts layout(const QStyleOptionViewItem& option, const WaChat& chat, const QString& time);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace dm
