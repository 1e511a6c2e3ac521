#pragma once

// The page of "/inventory": a header and one tab per stock activity the member may do, in this
// order: low stock and purchases ("purchases.manage"), transfers ("inventory.transfer"), counts
// ("inventory.count"), suppliers ("purchases.manage"). Without any of them, NoAccess.

#include "data/store_context.h"
#include "dm/reactive/consumer.h"
#include "ui/widgets/icons.h"

#include <QString>

#include <optional>
#include <vector>

class QButtonGroup;
class QStackedWidget;
class QToolButton;

namespace dm {

struct InventoryTabSpec {
  QString key;    // the message key of its label ("inv_tab_reorder", ...)
  Icon icon;
  QString permission;
};
// The tabs a member may see, in the page's order.
std::vector<InventoryTabSpec> inventoryTabs(const StoreContext& store);

class InventoryPage : public reactive::ConsumerWidget {
public:
  explicit InventoryPage(reactive::Container& container, QWidget* parent = nullptr);
  // The label keys of the tabs shown (empty while loading or without access).
  QStringList tabKeys() const;
  void selectTab(int index);
  int currentTab() const;
  QWidget* currentContent() const;
  QToolButton* tabButton(int index) const;

protected:
  void build(reactive::WidgetRef& ref) override;

private:
  void showTabs(const StoreContext& store);
  QWidget* makeContent(const QString& key);
  std::optional<StoreContext> store_;
  std::vector<InventoryTabSpec> tabs_;
  QWidget* root_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QButtonGroup* group_ = nullptr;
  std::vector<QToolButton*> buttons_;
  std::vector<QWidget*> contents_;
};

}  // namespace dm
