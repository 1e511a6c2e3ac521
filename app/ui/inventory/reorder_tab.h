#pragma once

// The reorder list: what is running out, grouped by branch and supplier, with suggested quantities
// the member may change or leave out; one press makes a supplier's purchase order and opens a
// WhatsApp chat to the supplier with the order written out. Under it, the orders that wait for
// their goods, to receive, send again or cancel.

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"
#include "ui/inventory/reorder_rules.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QMap>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dm {

template <class T>
class AsyncBody;
class QtyStepper;

// "list_purchase_orders" of the store; released when nothing watches it.
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> openOrdersProvider;

// One branch-and-supplier group of the reorder list.
class SupplierCard : public QFrame {
public:
  SupplierCard(reactive::Container& container, StoreContext store, std::vector<Json> rows, bool showBranch,
               QWidget* parent = nullptr);
  // The group's rows after a refresh; the quantities stay unless an order was made from the card,
  // in which case the first rows read after the order (`fresh`: not the list held while it
  // reloads) give them again.
  void setRows(std::vector<Json> rows, bool showBranch, bool fresh);
  const SupplierOrder& order() const { return order_; }
  SupplierOrder& order() { return order_; }
  const std::vector<Json>& rows() const { return rows_; }
  QPushButton* orderButton() const { return orderButton_; }
  void toggle(int row);
  void setQuantity(int row, double quantity);
  QCoro::Task<void> makeOrder();

private:
  void rebuild();
  void refresh();
  reactive::Container& container_;
  StoreContext store_;
  std::vector<Json> rows_;
  bool showBranch_;
  SupplierOrder order_;
  bool refill_ = false;
  QLabel* title_;
  QLabel* detail_;
  QVBoxLayout* lines_;
  std::vector<std::pair<QLabel*, QtyStepper*>> lineWidgets_;
  QPushButton* orderButton_;
};

// One purchase order waiting for its goods.
class OrderCard : public QFrame {
public:
  OrderCard(reactive::Container& container, StoreContext store, Json order, bool showBranch, QWidget* parent = nullptr);
  const Json& order() const { return order_; }
  QCoro::Task<void> receive();
  QCoro::Task<void> cancel();
  void resend();

private:
  reactive::Container& container_;
  StoreContext store_;
  Json order_;
};

class ReorderTab : public reactive::ConsumerWidget {
public:
  ReorderTab(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  void refreshLists();
  // The supplier cards by group key, in the order shown.
  std::vector<SupplierCard*> supplierCards() const;
  std::vector<OrderCard*> orderCards() const;
  QWidget* suggestions() const { return suggestions_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QWidget* showSuggestions(const std::vector<Json>& rows);
  StoreContext store_;
  bool showBranch_ = false;
  bool suggestionsFresh_ = false;  // the suggestions shown are an answer, not the list held while reloading
  AsyncBody<std::vector<Json>>* body_;
  QWidget* suggestions_;
  QVBoxLayout* cardsColumn_;
  QWidget* none_;
  QMap<QString, SupplierCard*> cards_;
  std::vector<QString> cardOrder_;
  QWidget* ordersBox_;
  QVBoxLayout* ordersColumn_;
  std::vector<QPointer<OrderCard>> orderCards_;
  std::optional<std::vector<Json>> shownOrders_;
  bool shownBranch_ = false;
};

// The store's name for its suppliers, in the member's language.
QString storeNameFor(const StoreContext& store);

}  // namespace dm
