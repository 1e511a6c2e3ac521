#pragma once

// The till header's way to this till's own e-invoicing unit: for a member who manages
// e-invoicing, while the store has an environment and this till does not sign offline yet, a
// chip that opens the same registration as the e-invoicing console. Otherwise it shows nothing.

#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QString>

class QPushButton;

namespace dm {

class TillUnitChip : public reactive::ConsumerWidget {
public:
  TillUnitChip(reactive::Container& container, QString tenantId, QString branchId, QWidget* parent = nullptr);
  QPushButton* button() const { return button_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QCoro::Task<void> registerTill();

  QString tenantId_, branchId_;
  QPushButton* button_;
  Json branch_;
  QString environment_;
  bool busy_ = false;
};

}  // namespace dm
