#pragma once

// The purchases tab: the store's purchases as the server lists them, "pu_new" to record a supplier
// invoice (the purchase screen) and a tap to open one (its details, with cancellation and returns).

#include "ui/inventory/rows_tab.h"

#include <QCoro/QCoroTask>

namespace dm {

// A purchase row's card: supplier (or "pu_no_supplier"), number · supplier invoice · date · branch,
// the total (struck through with a "Cancelled" pill when cancelled).
CardRow purchaseCard(const Json& purchase);

class PurchasesTab : public RowsTab {
public:
  PurchasesTab(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  // "pu_new": the purchase screen; on success the lists reload.
  QCoro::Task<void> startNew();
  // A tap: "get_purchase", then the details; a change reloads the lists.
  QCoro::Task<void> open(Json row);

protected:
  void build(reactive::WidgetRef& ref) override;
  void openRow(const Json& row) override { open(row); }
};


}  // namespace dm
