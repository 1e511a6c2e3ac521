#pragma once

// The store's e-invoicing alerts as short lines, and the home screen's banner that shows them
// and leads to the e-invoicing console.
//
//   zatcaAlertLines(Json{{"overdue", 2}, {"open_incident", true}})
//   // {"2 document(s) ... (za_overdue)", error}, {"... (za_open_incident)", not an error}

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace dm {

class AttentionPanel;

struct AlertLine {
  QString text;
  bool error = false;
  bool operator==(const AlertLine&) const = default;
};

// In this order: "overdue", "expired" (errors), "due_soon", "expiring", "renew_failed",
// "problems" when their count is above 0, then "open_incident" when it is exactly true. No map
// gives no lines.
std::vector<AlertLine> zatcaAlertLines(const std::optional<Json>& alerts);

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
