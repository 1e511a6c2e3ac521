#pragma once

// The lists of the inventory tabs (purchases, counts, transfers, suppliers) can grow without end,
// so each is a list view over a model of painted cards rather than a widget per row. A card has a
// leading badge or initials, a title, grey detail lines, an amount or pills at its end and, for
// documents that offer them, action buttons along its foot.
//
//   auto* list = new CardList;
//   list->setRows(rows);                                 // same ids keep scroll and selection
//   connect(list, &CardList::opened, ...(int row));      // a tap on the card
//   connect(list, &CardList::action, ...(int row, QString key));  // a tap on one of its buttons

#include "core/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/common.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace dm {

struct CardRow {
  struct Tag {
    QString text;
    Tone tone = Tone::Neutral;
  };
  struct Action {
    QString key;
    QString text;
    bool danger = false;  // red text button; otherwise a filled one
  };
  QString id;
  std::optional<Icon> badge;  // none: the initials of the title
  Tone badgeTone = Tone::Brand;
  QString title;
  bool titleMuted = false;
  bool titleLeftToRight = false;  // numbers such as "PUR-000004"
  QStringList lines;              // detail lines in grey
  std::optional<Tone> linesTone;  // a coloured detail line (green, red) instead of grey
  std::optional<double> amount;
  bool struck = false;  // a cancelled document's amount
  std::vector<Tag> tags;
  bool chevron = false;  // a grey arrow in the reading direction
  std::vector<Action> actions;
  bool operator==(const CardRow& o) const;
};

class CardListModel : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Same ids in the same order: one dataChanged over the rows that changed; otherwise a reset.
  void setRows(std::vector<CardRow> rows);
  const CardRow& at(int row) const { return rows_[std::size_t(row)]; }

private:
  std::vector<CardRow> rows_;
};

class CardDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where each action of a card is drawn, in the view's coordinates.
  static std::vector<QRect> actionRects(const CardRow& row, const QRect& card, Qt::LayoutDirection dir);
  static int heightOf(const CardRow& row);
  // Joined rows make one card with thin dividers between them (the suppliers' list).
  bool joined = false;
};

class CardList : public QListView {
  Q_OBJECT
public:
  explicit CardList(QWidget* parent = nullptr);
  void setRows(std::vector<CardRow> rows);
  void setJoined(bool joined);
  const CardListModel& model() const { return *model_; }
  int count() const { return model_->rowCount(); }
  // The centre of a card, or of one of its actions (tests tap there).
  QPoint cardPoint(int row) const;
  std::optional<QPoint> actionPoint(int row, const QString& key) const;
  QSize sizeHint() const override;

signals:
  void opened(int row);
  void action(int row, const QString& key);

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

private:
  CardListModel* model_;
  CardDelegate* delegate_;
};

}  // namespace dm
