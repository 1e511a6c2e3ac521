#pragma once

// Outage incidents on the e-invoicing console: the card listing the store's outages, each with
// its state and the next step, and the dialog that records an outage, writes the notification
// text for the authority's form and saves the authority's reference.
//
//   openIncidentDialog(this, container(), tenantId);            // a new outage
//   openIncidentDialog(this, container(), tenantId, row);       // notify or close this one

#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QVBoxLayout;

namespace dm {

// The stage a dialog opens in: "new" without an incident, "notify" for one not notified yet,
// else "close".
QString incidentStage(const std::optional<Json>& incident);

// Shows the dialog; when it closes with true (an outage recorded, notified or closed), the
// store's incidents and alerts are read again. Gives what the dialog answered.
QCoro::Task<bool> openIncidentDialog(QWidget* context, reactive::Container& container, QString tenantId,
                                     std::optional<Json> incident = std::nullopt);

class ZatcaIncidentsCard : public reactive::ConsumerWidget {
public:
  ZatcaIncidentsCard(reactive::Container& container, QString tenantId, QWidget* parent = nullptr);

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  QString tenantId_;
  QVBoxLayout* list_;
};

}  // namespace dm
