#include "ui/products/starter_pricing.h"

#include "core/l10n.h"
#include "ui/widgets/snack.h"

namespace dm {

// Until the starter price dialog is in place the user reads that it is coming, and nothing is
// priced.
QCoro::Task<bool> openStarterPricing(QWidget* context, reactive::Container&, StoreContext) {
  if (context) showSnack(context, t(QStringLiteral("coming_soon")));
  co_return false;
}

}  // namespace dm
