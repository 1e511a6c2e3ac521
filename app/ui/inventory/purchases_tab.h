#pragma once

// The purchases tab: the store's purchases as the server lists them, "pu_new" to record a supplier
// invoice (the purchase screen) and a tap to open one (its details, with cancellation and returns).

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>

class QPushButton;

namespace dm {

template <class T>
class AsyncBody;
class ListArea;
struct CardRow;

// A purchase row's card: supplier (or "pu_no_supplier"), number · supplier invoice · date · branch,
// the total (struck through with a "Cancelled" pill when cancelled).
CardRow purchaseCard(const Json& purchase);

class PurchasesTab : public reactive::ConsumerWidget {
public:
  PurchasesTab(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  ListArea* listArea() const { return area_; }
  QPushButton* newButton() const { return new_; }
  const std::vector<Json>& rows() const { return rows_; }
  // "pu_new": the purchase screen; on success the lists reload.
  QCoro::Task<void> startNew();
  // A tap: "get_purchase", then the details; a change reloads the lists.
  QCoro::Task<void> open(Json row);

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  QPushButton* new_;
  AsyncBody<std::vector<Json>>* body_;
  ListArea* area_;
  std::vector<Json> rows_;
};

// After a write that changed stock: the purchases and every branch's product list reload.
void purchasesChanged(reactive::Container& container, const QString& tenantId);

}  // namespace dm
