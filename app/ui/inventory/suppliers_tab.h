#pragma once

// The suppliers tab: every supplier of the store, by name from the end of the alphabet, inactive
// ones included; "sup_new" adds one and a tap edits one (the supplier dialog).

#include "data/store_context.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>

class QPushButton;

namespace dm {

template <class T>
class AsyncBody;
class ListArea;

// The card of a supplier row: its initials on green, the name (grey when inactive), the VAT number
// or "sup_no_vat" and the phone, and an arrow or the "sup_inactive" pill.
struct CardRow;
CardRow supplierCard(const Json& supplier);

class SuppliersTab : public reactive::ConsumerWidget {
public:
  SuppliersTab(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  ListArea* listArea() const { return area_; }
  QPushButton* newButton() const { return new_; }
  const std::vector<Json>& rows() const { return rows_; }
  QCoro::Task<void> edit(std::optional<Json> supplier);

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  QPushButton* new_;
  AsyncBody<std::vector<Json>>* body_;
  ListArea* area_;
  std::vector<Json> rows_;
};

}  // namespace dm
