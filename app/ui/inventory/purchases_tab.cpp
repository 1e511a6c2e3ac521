/*
 * Lists the purchases as cards, starts a new purchase and opens the details of an existing one.
 * The base class draws the rows through purchaseCard; the handlers here run as coroutines that
 * wait for a page, a dialog or the server.
 */
#include "ui/inventory/purchases_tab.h"

#include "core/l10n.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/inventory/card_list.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/purchase_details.h"
#include "ui/inventory/purchase_screen.h"
#include "ui/inventory/tab_frame.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/snack.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

// Depends only on the row it is given, so the base class can use it as a plain function for each
// purchase.
CardRow purchaseCard(const Json& p) {
  CardRow row;
  row.id = textOf(p, "id");
  row.badge = Icon::Cart;
  row.badgeTone = Tone::Brand;
  const Json& supplier = field::at(p, "supplier_name");
  row.title = supplier.is_null() ? t(QStringLiteral("pu_no_supplier")) : textOf(supplier);
  QStringList parts{textOf(p, "purchase_no")};
  // The supplier's invoice number is optional and is left out when empty, so no stray separator
  // appears.
  if (const QString inv = textOf(p, "supplier_invoice_no"); !inv.isEmpty()) parts << inv;
  parts << textOf(p, "invoice_date") << branchLabel(p, QStringLiteral("branch"));
  row.lines << parts.join(QStringLiteral(" · "));
  row.amount = num0(field::at(p, "total"));
  if (textOf(p, "status") == u"cancelled") {
    row.struck = true;
    row.tags.push_back({t(QStringLiteral("inv_st_cancelled")), Tone::Bad});
  }
  return row;
}

PurchasesTab::PurchasesTab(reactive::Container& container, StoreContext store, QWidget* parent)
    : RowsTab(container, std::move(store), purchasesProvider,
              {QStringLiteral("purchasesTab"), t(QStringLiteral("pu_new")), Icon::Cart,
               QStringLiteral("newPurchase"), t(QStringLiteral("pu_sub")), Icon::Cart,
               t(QStringLiteral("pu_none"))},
              purchaseCard, parent) {
  connect(new_, &QPushButton::clicked, this, [this] { startNew(); });
}

void PurchasesTab::build(reactive::WidgetRef& ref) {
  // A purchase needs a branch to go into, so without one the button is disabled; it follows the
  // branches on each build.
  new_->setEnabled(!myBranches(ref, store_).empty());
  RowsTab::build(ref);
}

// The screens and dialogs reload the lists themselves once the server has taken their write.
QCoro::Task<void> PurchasesTab::startNew() {
  auto* screen = new PurchaseScreen(container(), store_, std::nullopt);
  auto shown = openPurchaseScreen(this, screen);
  co_await std::move(shown);
}

// Loads the full purchase by its id first, as the details are shown from that and not from the
// list's row.
QCoro::Task<void> PurchasesTab::open(Json row) {
  QPointer<PurchasesTab> self(this);
  const Api api = container().read(apiProvider);
  const QString id = textOf(row, "id");
  // Shared between the load and this coroutine, so the result has a place to go even if the tab
  // closes meanwhile.
  auto loaded = std::make_shared<Json>();
  std::function<QCoro::Task<void>()> load = [api, id, loaded]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    *loaded = co_await inventory.purchase(id);
  };
  const bool ok = co_await runAction(this, std::move(load));
  if (!self || !ok) co_return;
  auto details = showPurchaseDetails(this, container(), store_, *loaded);
  co_await std::move(details);
}

}  // namespace dm
