/*
 * Registers the "/inventory" route; its factory ignores the route state and makes a new
 * InventoryPage.
 */
#include "router.h"
#include "ui/inventory/inventory_page.h"
#include "ui/pages.h"

namespace dm {

void registerInventoryPages() {
  PageRegistry::set(QStringLiteral("/inventory"), [](reactive::Container& container, const routing::RouteState&) -> QWidget* {
    return new InventoryPage(container);
  });
}

}  // namespace dm
