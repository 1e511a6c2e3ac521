#pragma once

// The lists a write changed read again once the server has taken the write. A write calls this
// itself when it succeeds, whatever became of the dialog or screen that started it (closed with
// Escape while the call was on its way, or left meanwhile), so the list behind never stays stale.
//
//   const bool ok = co_await runAction(this, record);
//   if (ok) reloadChanged(*c, tenant, {Changed::Purchases, Changed::Orders});
//   if (!self) co_return;

#include "data/inventory_api.h"
#include "dm/json.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace dm::reactive {
class Container;
}

namespace dm {

enum class Changed {
  Catalogue,  // products, categories and models: the products page and the till's items
  Stock,      // quantities: the till's items and the low-stock list
  Purchases,  // the purchases list, and the stock they moved
  Orders,     // purchase orders: the open orders and the reorder suggestions
  Transfers,  // the transfers list, and the stock they moved
  Counts,     // the stock counts list
};

// `products`: the products whose stock or details the write changed, when it knows them. Their
// lists then read those products again instead of the whole catalogue.
void reloadChanged(reactive::Container& container, const QString& tenantId, std::initializer_list<Changed> changed,
                   const QStringList& products = {});

// The products a document's lines name ("lines": [{"product_id": ...}], or the lines themselves).
QStringList productIdsOf(const Json& document);
QStringList productIdsOf(const LineMap& lines);

}  // namespace dm
