#include "ui/inventory/list_reload.h"

#include "data/sales_api.h"
#include "dm/reactive/reactive.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/low_stock_banner.h"
#include "ui/inventory/reorder_tab.h"
#include "ui/products/catalogue_form.h"

namespace dm {

void reloadChanged(reactive::Container& container, const QString& tenantId, std::initializer_list<Changed> changed) {
  for (const Changed what : changed) {
    switch (what) {
      case Changed::Catalogue:
        refreshCatalogue(container, tenantId);
        break;
      case Changed::Stock:
        container.invalidate(productsProvider);
        container.invalidate(lowStockProvider(tenantId));
        break;
      case Changed::Purchases:
        container.invalidate(purchasesProvider(tenantId));
        reloadChanged(container, tenantId, {Changed::Stock});
        break;
      case Changed::Orders:
        container.invalidate(openOrdersProvider(tenantId));
        container.invalidate(lowStockProvider(tenantId));
        break;
      case Changed::Transfers:
        container.invalidate(transfersProvider(tenantId));
        reloadChanged(container, tenantId, {Changed::Stock});
        break;
      case Changed::Counts:
        container.invalidate(countsProvider(tenantId));
        break;
    }
  }
}

}  // namespace dm
