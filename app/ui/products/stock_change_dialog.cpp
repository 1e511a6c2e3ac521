#include "ui/products/stock_change_dialog.h"

#include "core/l10n.h"
#include "ui/widgets/snack.h"

namespace dm {

// Until the stock dialog is in place the user reads that it is coming, and nothing changes.
QCoro::Task<std::optional<double>> openStockChange(QWidget* context, reactive::Container&, QString, StoreContext,
                                                   QString, QString, double) {
  if (context) showSnack(context, t(QStringLiteral("coming_soon")));
  co_return std::nullopt;
}

}  // namespace dm
