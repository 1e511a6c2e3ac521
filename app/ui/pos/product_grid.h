#pragma once

// The till's product grid: the branch's products that pass the filter as cards, the variants of
// one product model folded into a single model card, each with its price, stock state and the
// quantity already in the cart. The grid draws only the rows in view, so 100,000 products
// scroll like ten.
//
//   GridData data = gridPlaces(*index, filter.apply(index, category, text), models);
//   grid->setData(index, std::move(data), cart);

#include "data/sales_models.h"
#include "dm/reactive/reactive.h"
#include "sale/cart.h"
#include "ui/pos/product_index.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dm {

// One place of the grid: a product of its own, or a model standing for its variants.
struct GridPlace {
  int product = -1;  // position in the index, for a standalone product
  int group = -1;    // position in GridData::groups, for a model
};

struct GridGroup {
  ProductModelInfo model;
  std::vector<int> variants;  // positions in the index, in list order
  Product card;               // the model card: never sold, never put in the cart
};

struct GridData {
  std::vector<GridPlace> places;
  std::vector<GridGroup> groups;
  bool photos = false;  // at least one card has a picture path
};

// The places of the filtered products in list order: a product of a known model joins its
// model's group, which takes the place of its first variant.
GridData gridPlaces(const ProductIndex& index, const std::vector<int>& filtered,
                    const QHash<QString, ProductModelInfo>& models);
// The model card: "model:" + the model id, the model's names and category (else the first
// variant's), the lowest price, the first variant's rate and tone, a service only when all are,
// the summed stock, and the model's picture else the first variant's.
Product modelCard(const ProductModelInfo& model, const ProductIndex& index, const std::vector<int>& variants);
inline bool isModelCard(const Product& p) { return p.id.startsWith(QLatin1String("model:")); }

class ProductGridView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit ProductGridView(reactive::Container& container, QWidget* parent = nullptr);

  // Category id -> icon key, for the cards' icons.
  void setCategoryIcons(QHash<QString, QString> icons);
  void setData(std::shared_ptr<const ProductIndex> index, GridData data, std::shared_ptr<const Cart> cart);
  void setFlags(bool compact, bool wide);

  int placeCount() const { return int(data_.places.size()); }
  const GridData& data() const { return data_; }
  const Product& cardAt(int place) const;
  int quantityAt(int place) const;  // the pieces of the card's products in the cart
  // The card's rectangle in the viewport (scrolled into view first), and the card under a point.
  QRect cardRect(int place);
  int placeAt(const QPoint& viewportPoint) const;
  int tileHeight() const;
  int columns() const;

signals:
  void placeActivated(int place);

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

private:
  QRect tileRect(int place) const;  // in content coordinates
  void relayout();
  void paintCard(QPainter& p, const QRect& r, int place);
  const QImage* picture(const QString& path);
  QMargins padding() const;

  reactive::Container& container_;
  std::shared_ptr<const ProductIndex> index_;
  std::shared_ptr<const Cart> cart_;
  GridData data_;
  QHash<QString, QString> icons_;
  bool compact_ = false, wide_ = true;
  int columns_ = 1, tileWidth_ = 200;
  int hover_ = -1;
  QHash<QString, QImage> pictures_;
  std::map<QString, reactive::Subscription> loading_;
};

}  // namespace dm
