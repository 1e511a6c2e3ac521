#pragma once

// How a row of the products list is painted: the picture (or its fallback badge), the name with
// its pills, the barcode or a model's summary, the category column in the wide form, the price
// and the stock. Rectangles are placed in reading order and mirrored for Arabic.

#include <QStyledItemDelegate>

namespace dm {

class ProductDelegate : public QStyledItemDelegate {
public:
  static constexpr int kRowHeight = 64;

  explicit ProductDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
  // The narrow form (a window under 640 px): the category joins the second line and the price
  // stands above the stock.
  void setNarrow(bool narrow) { narrow_ = narrow; }
  bool narrow() const { return narrow_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where a product's quantity (its link into the stock history) is drawn.
  QRect stockRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
  struct Cells {
    QRect photo, text, category, price, stock;
  };
  Cells cells(const QStyleOptionViewItem& option) const;
  bool narrow_ = false;
};

}  // namespace dm
