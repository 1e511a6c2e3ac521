/*
 * Turns the kinds of change a write made into invalidations and refreshes of the providers behind
 * the lists. The purchase and transfer cases call back into the same function for stock and hand
 * on the product ids, so stock is reloaded along one path. The productIdsOf overloads make that id
 * list from a document or a line map. An empty id list means the products are unknown and widens
 * the stock reload to the catalogue.
 */
#include "ui/inventory/list_reload.h"

#include "data/management_api.h"
#include "data/sales_api.h"
#include "dm/reactive/reactive.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/low_stock_banner.h"
#include "ui/inventory/reorder_tab.h"

namespace dm {

void reloadChanged(reactive::Container& container, const QString& tenantId, std::initializer_list<Changed> changed,
                   const QStringList& products) {
  for (const Changed what : changed) {
    switch (what) {
      case Changed::Catalogue:
        refreshCatalogue(container, tenantId);
        break;
      case Changed::Stock:
        // What the write moved is read again; without its products, the whole catalogue.
        if (products.isEmpty()) {
          container.invalidate(productsProvider);
          container.invalidate(productRecordsProvider(tenantId));
        } else {
          refreshProducts(container, tenantId, products);
        }
        // The low-stock list is held per store, not per product, so it is read again in both
        // branches.
        container.invalidate(lowStockProvider(tenantId));
        break;
      case Changed::Purchases:
        container.invalidate(purchasesProvider(tenantId));
        reloadChanged(container, tenantId, {Changed::Stock}, products);
        break;
      case Changed::Orders:
        container.invalidate(openOrdersProvider(tenantId));
        container.invalidate(lowStockProvider(tenantId));
        break;
      case Changed::Transfers:
        container.invalidate(transfersProvider(tenantId));
        reloadChanged(container, tenantId, {Changed::Stock}, products);
        break;
      case Changed::Counts:
        container.invalidate(countsProvider(tenantId));
        break;
    }
  }
}

QStringList productIdsOf(const Json& document) {
  const Json* lines = &document;
  // An object without "lines", or a value that is no array, gives no ids, which a stock reload
  // takes as products unknown.
  if (document.is_object()) {
    const auto it = document.find("lines");
    if (it == document.end()) return {};
    lines = &*it;
  }
  QStringList ids;
  if (!lines->is_array()) return ids;
  for (const Json& line : *lines)
    if (line.is_object())
      if (const auto id = line.find("product_id"); id != line.end() && id->is_string()) ids << qstr(id->get<std::string>());
  // Ids a, b, a come back as a, b.
  ids.removeDuplicates();
  return ids;
}

QStringList productIdsOf(const LineMap& lines) {
  QStringList ids;
  for (const auto& [id, quantity] : lines) ids << id;
  ids.removeDuplicates();
  return ids;
}

}  // namespace dm
