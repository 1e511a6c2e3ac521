#pragma once

// The product editor: one sellable product created or edited - names, barcode, price with VAT,
// cost, category, tile colour, photo, service and active flags, reorder level, VAT category and
// exemption reason, and stock per branch (opening quantities for a new product, on-hand
// quantities with a stock change per branch for an existing one). "save_and_new" stores a new
// product and clears the form for the next one.
//
//   const bool saved = co_await openNewProductDialog(this, c, store, scannedCode);
//   const auto result = co_await openProductDialog(this, c, store, record, categories, branches);

#include "data/management_models.h"
#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace dm {

// True when a product was saved; the catalogue's lists and the till's products are refreshed
// whatever the dialog gave. Fails when the categories or branches cannot be loaded.
QCoro::Task<bool> openNewProductDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                       QString barcode = {});

// The editor for a product (or a new one): true when a product was saved in it, else whether a
// stock change was made; none when it was dismissed.
QCoro::Task<std::optional<bool>> openProductDialog(QWidget* context, reactive::Container& container,
                                                   StoreContext store, std::optional<ProductRecord> product,
                                                   std::vector<Category> categories, std::vector<BranchInfo> branches,
                                                   std::optional<QString> barcode = std::nullopt);

}  // namespace dm
