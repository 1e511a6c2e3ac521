#pragma once

// Shelf labels for one product or for the variants of one model: the label stock, whether the
// price is printed and the copies of each product's label; products without a barcode can get
// a store barcode here first.
//
//   const auto made = co_await openLabelsDialog(this, c, store, {product}, store.branchId);
//   // made: product id -> the store barcode given to it while the dialog was open

#include "data/management_models.h"
#include "data/store_context.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace dm {

namespace reactive {
class Container;
}

// Completes when the dialog closes, with the barcodes made in it, so that an editor open
// underneath shows them instead of writing its empty field over them.
QCoro::Task<QMap<QString, QString>> openLabelsDialog(QWidget* context, reactive::Container& container,
                                                     StoreContext store, std::vector<ProductRecord> products,
                                                     std::optional<QString> branchId,
                                                     std::optional<QString> modelName = std::nullopt);

}  // namespace dm
