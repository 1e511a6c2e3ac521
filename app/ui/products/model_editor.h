#pragma once

// Product models: the editor that creates a model with its options and values (or adds values
// to an existing one) with a price and cost for the new combinations, and the list of a model's
// variants shown in the products page's model sheet.
//
//   const std::optional<bool> saved = co_await openModelDialog(this, c, store, categories, model, variants);

#include "data/management_models.h"
#include "data/sales_models.h"
#include "data/store_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace dm {

namespace reactive {
class Container;
}

// True after a successful save, false from "cancel", none when dismissed.
QCoro::Task<std::optional<bool>> openModelDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                                 std::vector<Category> categories,
                                                 std::optional<ProductModelInfo> model = std::nullopt,
                                                 std::vector<ProductRecord> variants = {});

// One row per variant: its values and barcode, its price and its quantity in the branch (all
// branches without one); an inactive variant is faded; a tap calls `onTap` with it.
class ModelVariantsList : public QWidget {
public:
  ModelVariantsList(std::vector<ProductRecord> variants, std::optional<QString> branchId,
                    std::function<void(const ProductRecord&)> onTap, QWidget* parent = nullptr);
};

}  // namespace dm
