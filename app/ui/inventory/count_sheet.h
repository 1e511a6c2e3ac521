#pragma once

// The counting sheet of an open count: each scan adds one piece, a tap on a number types it, and
// every change is saved shortly after (see CountSession). The list is a model over the counted
// products, the most recently set first, so a count of thousands of lines redraws at once after
// a scan. Posting sets the branch's stock to what was counted; cancelling drops the count.
// Leaving saves what is pending first; when that fails, the sheet stays and offers to leave
// without saving.

#include "data/product_list.h"
#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"
#include "ui/inventory/count_session.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace dm {

class FullPage;
class IconView;
class ItemScanField;

// One line per counted product: its label, counted, system stock and the difference.
class CountLinesModel : public QAbstractListModel {
public:
  enum Role { CountedRole = Qt::UserRole + 1, SystemRole, DiffRole, IdRole };
  explicit CountLinesModel(std::shared_ptr<CountSession> session, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The branch's products: labels and system stock.
  void setProducts(std::shared_ptr<const ProductList> products);
  // Follows the session: a product moved to the top, added, removed or changed in place.
  void sync();
  QString idAt(int row) const { return rows_[std::size_t(row)]; }
  double systemOf(const QString& id) const;

private:
  std::shared_ptr<CountSession> session_;
  std::vector<QString> rows_;  // the session's order reversed
  std::shared_ptr<const ProductList> products_;
};

class CountLineDelegate : public QStyledItemDelegate {
public:
  enum Part { Minus, Qty, Plus, Remove, None };
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  static QRect partRect(Part part, const QRect& row, Qt::LayoutDirection dir);
  static Part partAt(const QPoint& at, const QRect& row, Qt::LayoutDirection dir);
};

class CountLinesView : public QListView {
  Q_OBJECT
public:
  explicit CountLinesView(QWidget* parent = nullptr);
  QPoint partPoint(int row, CountLineDelegate::Part part) const;

signals:
  void partClicked(int row, int part);

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class CountScreen : public reactive::ConsumerWidget {
public:
  CountScreen(reactive::Container& container, StoreContext store, Json document, QWidget* parent = nullptr);
  ~CountScreen() override;
  void attach(FullPage* page);
  QString title() const;

  std::shared_ptr<CountSession> session() const { return session_; }
  CountLinesModel* model() const { return model_; }
  CountLinesView* view() const { return view_; }
  ItemScanField* scanField() const { return scan_; }
  QPushButton* postButton() const { return post_; }
  QLabel* saveLine() const { return saveText_; }
  QLabel* itemsLine() const { return items_; }
  bool busy() const { return busy_; }

  void scan(const Product& product);
  void setCounted(const QString& productId, double quantity);
  void remove(const QString& productId);
  QCoro::Task<void> typeCounted(QString productId);
  QCoro::Task<void> post();
  QCoro::Task<void> cancelCount();
  // The leave guard: saves what is pending; on failure asks whether to leave without it.
  QCoro::Task<bool> mayLeave();

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void refresh();
  StoreContext store_;
  Json document_;
  std::shared_ptr<CountSession> session_;
  std::shared_ptr<const ProductList> products_;
  bool busy_ = false;
  FullPage* page_ = nullptr;
  ItemScanField* scan_;
  IconView* saveIcon_;
  QLabel* saveText_;
  QLabel* items_;
  QWidget* empty_;
  CountLinesModel* model_;
  CountLinesView* view_;
  QPushButton* post_;
};

// Shows the sheet over the window and awaits it (posted, cancelled or simply left).
QCoro::Task<void> openCountScreen(QWidget* from, CountScreen* screen);

}  // namespace dm
