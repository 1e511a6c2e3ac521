#pragma once

// The rows of the invoice, review, customer and statement lists: a model gives each row as a
// `Tile` (badge, title, lines, icons, pills, amount) and one delegate paints it, so a list of
// 50,000 customers costs only the rows on screen. Rows are separated by a divider, mirror with
// the reading direction and are tapped as a whole.
//
//   class InvoiceListModel : public TileModel { Tile tileAt(int row) const override; ... };
//   auto* list = new TileList(model);     // a card holding the view
//   connect(list, &TileList::tapped, this, [this](int row) { open(row); });

#include "core/theme.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QListView>
#include <QStyledItemDelegate>

class QStackedLayout;

#include <optional>
#include <utility>
#include <vector>

namespace dm {

struct TileText {
  QString text;
  Ink color = Ink(ink::secondary);
};

struct TilePill {
  QString text;
  Ink color;
  Ink background;
  std::optional<Icon> icon;
};

struct Tile {
  // The leading badge: an icon, or the initials of a name in a circle.
  std::optional<Icon> icon;
  QString initials;
  Ink badgeColor = Ink(Shade::Brand);
  Ink badgeBackground = Ink(Shade::BrandSoft);
  int badgeSize = 38;

  QString title;
  bool titleLtr = false;        // numbers and codes read left to right in both languages
  std::vector<TileText> lines;  // under the title, one line each, cut with an ellipsis

  // Payment methods (glyph, tool tip), shown only in a window at least 640 wide.
  std::vector<std::pair<Icon, QString>> methods;
  std::optional<QString> offlineTip;  // a crossed-out wireless icon with this tool tip
  std::vector<TilePill> pills;

  std::optional<double> amount;
  bool negative = false;
  Ink amountColor = Ink(ink::text);
  int amountWidth = 104;
  std::optional<TileText> underAmount;  // a small line under the amount
  bool chevron = false;
};

// A list model whose rows are tiles, built when a row is painted.
class TileModel : public QAbstractListModel {
public:
  static constexpr int kTileRole = Qt::UserRole + 100;
  using QAbstractListModel::QAbstractListModel;
  virtual Tile tileAt(int row) const = 0;
  QVariant data(const QModelIndex& index, int role) const override;
};

// A tile model over a list of rows that are replaced whole; a kind of list says how a row shows.
template <class Row>
class RowsModel : public TileModel {
public:
  using TileModel::TileModel;
  void setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  const Row& at(int row) const { return rows_.at(std::size_t(row)); }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }

protected:
  std::vector<Row> rows_;
};

// Paints a Tile; its parts are placed by `layout` so that painting and tool tips agree.
class TileDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  static constexpr int kPadX = 16, kPadY = 12, kTitle = 21, kLine = 19;
  static int heightFor(const Tile& tile);

  struct Parts {
    QRect badge, text, amount, chevron;
    std::vector<QRect> methods, pills;
    QRect offline;
  };
  // In the row's own coordinates, already mirrored for right to left.
  static Parts layout(const QStyleOptionViewItem& option, const Tile& tile);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

// A card with the rows: no taller than its rows (the page's space goes below it), scrolling
// inside once they need more than the space there is.
class TileList : public QFrame {
  Q_OBJECT
public:
  explicit TileList(TileModel* model, QWidget* parent = nullptr);
  QListView* view() const { return view_; }
  // Rows of one height (each row's own height otherwise).
  void setUniformRows(bool uniform);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  void tapped(int row);

private:
  QListView* view_;
};

// The place of a list: its tiles, or `empty` in their stead while there are none (at first).
class TileRows : public QWidget {
public:
  TileRows(TileModel* model, QWidget* empty, QWidget* parent = nullptr);
  TileList* list() const { return list_; }
  void showTiles(bool any);

private:
  QStackedLayout* stack_;
  QWidget* empty_;
  TileList* list_;
};

}  // namespace dm

Q_DECLARE_METATYPE(dm::Tile)
