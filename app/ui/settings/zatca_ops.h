#pragma once

// The store's e-invoicing alerts as short lines, the console's alerts card, the certificate line
// under each unit, and the home screen's banner that shows the alerts and leads to the console.
//
//   zatcaAlertLines(Json{{"overdue", 2}, {"open_incident", true}})
//   // {"2 document(s) ... (za_overdue)", error}, {"... (za_open_incident)", not an error}

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace dm {

class AttentionPanel;
class SectionCard;

struct AlertLine {
  QString text;
  bool error = false;
  bool operator==(const AlertLine&) const = default;
};

// In this order: "overdue", "expired" (errors), "due_soon", "expiring", "renew_failed",
// "problems" when their count is above 0, then "open_incident" when it is exactly true. No map
// gives no lines.
std::vector<AlertLine> zatcaAlertLines(const std::optional<Json>& alerts);

// The console's card of the alerts: nothing without lines; red when any line is an error, else
// amber; with documents late or nearly late, the 24-hour hint and a button that records an
// outage (`onNewIncident`).
class ZatcaAlertsCard : public QWidget {
public:
  ZatcaAlertsCard(const std::optional<Json>& alerts, std::function<void()> onNewIncident, QWidget* parent = nullptr);
  SectionCard* card() const { return card_; }

private:
  SectionCard* card_ = nullptr;
};

// The certificate line of a unit of the console: "certificate until" its end, with pills for an
// expired certificate, fewer than 30 days left, a renewal under way or failed; an empty widget
// when the end of validity cannot be read.
QWidget* unitCertificateLine(const Json& unit, QWidget* parent = nullptr);

// Shown only to a member with "zatca.manage" in a store with an e-invoicing environment, and
// only while the store's alerts give lines: red when any line is an error, else amber. A tap
// goes to the e-invoicing console ("/zatca") unless another action is given.
class ZatcaHomeBanner : public reactive::ConsumerWidget {
public:
  ZatcaHomeBanner(reactive::Container& container, StoreContext store, std::function<void()> onTap = {},
                  QWidget* parent = nullptr);
  // The panel shown now, or null while the banner shows nothing.
  AttentionPanel* panel() const { return panel_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  std::function<void()> onTap_;
  AttentionPanel* panel_ = nullptr;
};

}  // namespace dm
