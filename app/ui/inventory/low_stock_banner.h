#pragma once

// What is running out: the store's reorder suggestions over every branch, shared by the reorder
// tab and the home screen's banner that leads to it.

#include "data/store_context.h"
#include "dm/json.h"
#include "dm/reactive/consumer.h"

#include <functional>
#include <vector>

namespace dm {

class AttentionPanel;

// "low_stock" of the store over all branches; released when nothing watches it.
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> lowStockProvider;

// n: distinct products with a suggestion above 0; out: those among them with nothing on hand.
// A product low in two branches counts once.
struct LowStockCounts {
  int n = 0;
  int out = 0;
  bool operator==(const LowStockCounts&) const = default;
};
LowStockCounts lowStockCounts(const std::vector<Json>& rows);

// For members with "purchases.manage" while something is running out: "ro_banner" (or
// "ro_banner_out" when some are already out) and the button "ro_banner_btn"; the banner and the
// button run the given action.
class LowStockBanner : public reactive::ConsumerWidget {
public:
  LowStockBanner(reactive::Container& container, StoreContext store, std::function<void()> onTap,
                 QWidget* parent = nullptr);
  AttentionPanel* panel() const { return panel_; }

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  StoreContext store_;
  std::function<void()> onTap_;
  AttentionPanel* panel_ = nullptr;
};

}  // namespace dm
