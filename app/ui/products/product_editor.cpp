#include "ui/products/product_editor.h"

#include "core/l10n.h"
#include "ui/widgets/snack.h"

#include <QWidget>

namespace dm {

// Until the product editor is in place the user reads that it is coming, and the caller learns
// that nothing was saved.
QCoro::Task<bool> openNewProductDialog(QWidget* context, reactive::Container&, StoreContext, QString) {
  if (context) showSnack(context, t(QStringLiteral("coming_soon")));
  co_return false;
}

}  // namespace dm
