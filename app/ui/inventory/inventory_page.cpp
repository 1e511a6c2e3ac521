/*
 * Shows the stock screens of one store as tabs, limited to those the member's permissions allow.
 * build() follows the store context: it shows a spinner until a store is there, then hands over to
 * showTabs(), which throws the old widget tree away and lays out header, buttons and empty
 * holders. selectTab() fills a holder the first time its tab is opened. tabs_, buttons_, contents_
 * and the stack pages share one index, so they must be filled in the same order.
 */
#include "ui/inventory/inventory_page.h"

#include "core/l10n.h"
#include "state/providers.h"
#include "ui/inventory/counts_tab.h"
#include "ui/inventory/purchases_tab.h"
#include "ui/inventory/reorder_tab.h"
#include "ui/inventory/suppliers_tab.h"
#include "ui/inventory/transfers_tab.h"
#include "ui/widgets/common.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {

std::vector<InventoryTabSpec> inventoryTabs(const StoreContext& store) {
  static const std::vector<InventoryTabSpec> all{
      {QStringLiteral("inv_tab_reorder"), Icon::BoxLimit, QStringLiteral("purchases.manage")},
      {QStringLiteral("inv_tab_purchases"), Icon::Cart, QStringLiteral("purchases.manage")},
      {QStringLiteral("inv_tab_transfers"), Icon::Truck, QStringLiteral("inventory.transfer")},
      {QStringLiteral("inv_tab_counts"), Icon::Checklist, QStringLiteral("inventory.count")},
      {QStringLiteral("inv_tab_suppliers"), Icon::Bag, QStringLiteral("purchases.manage")},
  };
  std::vector<InventoryTabSpec> out;
  // The order of the list is kept, but indexes close up: a member with only "inventory.count" gets
  // one tab, and its index is 0, not 3.
  for (const InventoryTabSpec& tab : all)
    if (store.can(tab.permission)) out.push_back(tab);
  return out;
}

InventoryPage::InventoryPage(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("inventoryPage"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // Labels are translated when the widgets are made, so a new language needs a full rebuild, tab
  // contents included. Without a store there are no tabs to rebuild.
  connect(&Language::instance(), &Language::changed, this, [this] {
    if (store_) showTabs(*store_);
  });
}

void InventoryPage::build(reactive::WidgetRef& ref) {
  const auto context = ref.watch(storeContextProvider);
  const auto* loaded = context.valueOrNull();
  // Two kinds of absence end here: no value from the provider yet, and a loaded value that holds
  // no store.
  if (!loaded || !loaded->has_value()) {
    // False once the spinner stands (store_ empty, root_ set), so further builds while waiting
    // leave it alone.
    if (store_ || !root_) {
      store_.reset();
      delete root_;
      auto* spinner = new QWidget;
      auto* c = new QVBoxLayout(spinner);
      c->addStretch(1);
      c->addWidget(new Spinner(36), 0, Qt::AlignHCenter);
      c->addStretch(1);
      root_ = spinner;
      layout()->addWidget(root_);
    }
    return;
  }
  const StoreContext& store = **loaded;
  // The same store with the same tabs keeps its tabs (and what they hold).
  if (store_ && store_->tenantId == store.tenantId && store_->branchId == store.branchId) {
    // Permissions can change while tenant and branch stay the same: a member with all five tabs
    // who loses "inventory.count" goes from five keys to four, and the page is rebuilt.
    std::vector<QString> before, after;
    for (const auto& t : tabs_) before.push_back(t.key);
    for (const auto& t : inventoryTabs(store)) after.push_back(t.key);
    if (before == after) return;
  }
  showTabs(store);
}

void InventoryPage::showTabs(const StoreContext& store) {
  // Read before the old tree is deleted, since currentTab() asks stack_.
  const int selected = currentTab();
  store_ = store;
  tabs_ = inventoryTabs(store);
  // Deleting a page root takes its buttons, group, holders and contents with it, so the pointers
  // to them are reset before anything new is made.
  delete root_;
  buttons_.clear();
  contents_.clear();
  stack_ = nullptr;
  group_ = nullptr;
  if (tabs_.empty()) {
    root_ = new NoAccess;
    layout()->addWidget(root_);
    return;
  }
  root_ = new QWidget;
  auto* col = new QVBoxLayout(root_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* header = new PageHeader(t(QStringLiteral("nav_inventory")), t(QStringLiteral("inv_sub")));
  header->setObjectName(QStringLiteral("header"));
  header->setContentsMargins(isNarrow(this) ? 14 : 28, isNarrow(this) ? 14 : 22, isNarrow(this) ? 14 : 28, 6);
  col->addWidget(header);
  auto* bar = new QScrollArea;
  bar->setObjectName(QStringLiteral("tabBar"));
  bar->setWidgetResizable(true);
  bar->setFrameShape(QFrame::NoFrame);
  bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bar->setFixedHeight(72);
  auto* strip = new QWidget;
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(isNarrow(this) ? 10 : 22, 0, 22, 0);
  row->setSpacing(4);
  group_ = new QButtonGroup(root_);
  group_->setExclusive(true);
  for (int i = 0; i < int(tabs_.size()); ++i) {
    auto* b = new QToolButton;
    b->setObjectName(tabs_[std::size_t(i)].key);
    b->setText(t(tabs_[std::size_t(i)].key));
    b->setIcon(makeIcon(tabs_[std::size_t(i)].icon, Ink(ink::secondary)));
    b->setIconSize(QSize(20, 20));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setCheckable(true);
    b->setMinimumWidth(96);
    b->setStyleSheet(QStringLiteral("QToolButton { padding: 6px 12px; border-radius: 0; border-bottom: 3px solid transparent; "
                                    "color: %1; font-weight: 600; }"
                                    "QToolButton:checked { color: %2; border-bottom-color: %2; }")
                         .arg(cssColor(QColor::fromRgba(ink::secondary)), cssColor(shadeColor(Shade::Brand))));
    // The id given here is the tab index that idClicked later hands to selectTab().
    group_->addButton(b, i);
    row->addWidget(b);
    buttons_.push_back(b);
  }
  row->addStretch(1);
  bar->setWidget(strip);
  col->addWidget(bar);
  auto* divider = new QFrame;
  setRole(divider, "divider");
  col->addWidget(divider);
  stack_ = new QStackedWidget;
  stack_->setObjectName(QStringLiteral("tabs"));
  // Every tab gets its holder at once, so a stack index is valid before its content exists. A null
  // in contents_ marks a tab that was not opened yet.
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    auto* holder = new QWidget;
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(holder);
    contents_.push_back(nullptr);
  }
  col->addWidget(stack_, 1);
  layout()->addWidget(root_);
  // idClicked comes from clicks, not from setChecked(), so selectTab() does not call itself
  // through it.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) { selectTab(id); });
  // The position is kept, not the key: index 4 with three tabs left falls back to 0, and so does
  // the -1 of a page that had no stack.
  selectTab(selected >= 0 && selected < int(tabs_.size()) ? selected : 0);
}

// Needs store_ set, which showTabs() does before it selects a tab. A key not named here falls
// through to suppliers, so a new tab needs its own line here as well as in inventoryTabs().
QWidget* InventoryPage::makeContent(const QString& key) {
  if (key == u"inv_tab_reorder") return new ReorderTab(container(), *store_);
  if (key == u"inv_tab_purchases") return new PurchasesTab(container(), *store_);
  if (key == u"inv_tab_transfers") return new TransfersTab(container(), *store_);
  if (key == u"inv_tab_counts") return new CountsTab(container(), *store_);
  return new SuppliersTab(container(), *store_);
}

void InventoryPage::selectTab(int index) {
  if (!stack_ || index < 0 || index >= int(tabs_.size())) return;
  // A tab's content is made when it is first shown.
  if (!contents_[std::size_t(index)]) {
    QWidget* content = makeContent(tabs_[std::size_t(index)].key);
    // The holder's layout makes the holder the parent of the content, so the content goes with
    // root_ at the next rebuild.
    stack_->widget(index)->layout()->addWidget(content);
    contents_[std::size_t(index)] = content;
  }
  // Needed for calls that do not come from a click; the exclusive group releases the former
  // button.
  buttons_[std::size_t(index)]->setChecked(true);
  stack_->setCurrentIndex(index);
}

int InventoryPage::currentTab() const { return stack_ ? stack_->currentIndex() : -1; }

QWidget* InventoryPage::currentContent() const {
  const int i = currentTab();
  return i >= 0 ? contents_[std::size_t(i)] : nullptr;
}

// The index is not checked: it must lie between 0 and the number of tab buttons minus 1.
QToolButton* InventoryPage::tabButton(int index) const { return buttons_[std::size_t(index)]; }

QStringList InventoryPage::tabKeys() const {
  QStringList keys;
  for (const auto& tab : tabs_) keys << tab.key;
  return keys;
}

}  // namespace dm
