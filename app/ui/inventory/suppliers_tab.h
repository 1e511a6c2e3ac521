#pragma once

// The suppliers tab: every supplier of the store, by name from the end of the alphabet, inactive
// ones included; "sup_new" adds one and a tap edits one (the supplier dialog).

#include "ui/inventory/rows_tab.h"

#include <QCoro/QCoroTask>

namespace dm {

// The card of a supplier row: its initials on green, the name (grey when inactive), the VAT number
// or "sup_no_vat" and the phone, and an arrow or the "sup_inactive" pill.
struct CardRow;
CardRow supplierCard(const Json& supplier);

class SuppliersTab : public RowsTab {
public:
  SuppliersTab(reactive::Container& container, StoreContext store, QWidget* parent = nullptr);
  QCoro::Task<void> edit(std::optional<Json> supplier);

protected:
  void openRow(const Json& row) override { edit(row); }
};

}  // namespace dm
