#pragma once

// The code field of the inventory screens and its search dialog. A scanner types the code and
// Enter: the product whose barcode is exactly that code is picked at once. Any other code (or an
// empty field) opens the search with it typed, over the same items.
//
//   auto* scan = new ItemScanField([this](const Product& p) { add(p); }, /*autofocus=*/true,
//                                  /*showStock=*/true);
//   scan->setItems(products);  // on every rebuild; the search index is made once per list

#include "data/product_list.h"
#include "data/sales_models.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QToolButton;

namespace dm {

// The branch's stock items (its products but the services), looked up in the branch's shared
// product list: nothing is copied or indexed again per screen.
class ItemIndex {
public:
  ItemIndex() = default;
  explicit ItemIndex(std::shared_ptr<const ProductList> list) : list_(std::move(list)) {}
  explicit ItemIndex(std::vector<Product> items) : list_(std::make_shared<const ProductList>(std::move(items))) {}
  const ProductList* list() const { return list_.get(); }
  bool empty() const { return !list_ || list_->empty(); }
  const Product& at(int i) const { return list_->at(i); }
  // The first product whose barcode equals the code exactly (case and every character), unless
  // it is a service.
  const Product* byBarcode(const QString& code) const;
  // Up to `limit` items, in list order, whose Arabic or English name in lower case contains the
  // trimmed, lower-cased query, or whose barcode as stored (not lowered) contains it. An empty
  // query matches every item.
  std::vector<int> search(const QString& query, int limit = 200) const;

private:
  std::shared_ptr<const ProductList> list_;
};

class ItemScanField : public QWidget {
public:
  ItemScanField(std::function<void(const Product&)> onPick, bool autofocus, bool showStock,
                QWidget* parent = nullptr);
  // The branch's products (none while they load).
  void setItems(std::shared_ptr<const ProductList> items);
  const ItemIndex& index() const { return *index_; }
  QLineEdit* field() const { return field_; }
  QToolButton* pickButton() const { return pick_; }
  // What Enter and the list button run.
  QCoro::Task<void> submit();

protected:
  void showEvent(QShowEvent* e) override;

private:
  std::function<void(const Product&)> onPick_;
  bool autofocus_;
  bool showStock_;
  std::shared_ptr<const ItemIndex> index_;
  QLineEdit* field_;
  QToolButton* pick_;
  bool focused_ = false;
};

// The search dialog ("inv_pick_item", 460 by 460): the chosen product, or none when closed
// without a choice.
QCoro::Task<std::optional<Product>> showItemSearch(QWidget* context, std::shared_ptr<const ItemIndex> items,
                                                   QString query, bool showStock);

// The matches shown by the search dialog (a model so that 200 rows cost nothing to redraw).
class ItemSearchModel : public QAbstractListModel {
public:
  enum Role { BarcodeRole = Qt::UserRole + 1, StockRole };
  ItemSearchModel(std::shared_ptr<const ItemIndex> index, bool showStock, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void setQuery(const QString& query);
  const Product& product(int row) const;
  bool showStock() const { return showStock_; }

private:
  std::shared_ptr<const ItemIndex> index_;
  bool showStock_;
  std::vector<int> rows_;
};

}  // namespace dm
