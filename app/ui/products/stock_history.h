#pragma once

// A product's stock movements, 50 at a time, for all branches or one: what caused each, by how
// much the stock changed and what it was afterwards; a movement of a sales document opens it.
// Quantities in the catalogue become links into it through StockQtyLink.
//
//   co_await showStockHistory(this, c, branchId, branches, productId, name, tenantId);

#include "data/store_context.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace dm {

namespace reactive {
class Container;
}

// Completes when the dialog closes.
QCoro::Task<void> showStockHistory(QWidget* context, reactive::Container& container, std::optional<QString> branch,
                                   std::vector<BranchInfo> branches, QString product, QString productName,
                                   QString tenant);

// The given quantity element followed by a small grey history mark; a tap runs the action.
class StockQtyLink : public QWidget {
public:
  StockQtyLink(QWidget* quantity, std::function<void()> onTap, QWidget* parent = nullptr);

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  std::function<void()> onTap_;
};

}  // namespace dm
