/*
 * Supplies what RowsTab leaves open for suppliers: the provider, the texts and icons, the card of
 * a row and what a tap does. Both the main button and a tap lead to edit(), which waits for the
 * supplier dialog and, after a save, invalidates the provider that the tab's build() watches, so
 * the list is read again.
 */
#include "ui/inventory/suppliers_tab.h"

#include "core/l10n.h"
#include "ui/inventory/card_list.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/supplier_dialog.h"
#include "ui/inventory/tab_frame.h"
#include "ui/widgets/async_body.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

CardRow supplierCard(const Json& s) {
  CardRow row;
  row.id = textOf(s, "id");
  row.badgeTone = Tone::Good;
  row.title = textOf(s, "name");
  const bool active = field::boolean(s, "is_active");
  row.titleMuted = !active;
  const Json& vat = field::at(s, "vat_number");
  QStringList parts{vat.is_null() ? t(QStringLiteral("sup_no_vat"))
                                  : t(QStringLiteral("vat_number")) + QStringLiteral(": ") + textOf(vat)};
  // The two characters are Unicode's left-to-right isolate and its end; they keep the phone number
  // in order inside a right-to-left line.
  if (const QString phone = textOf(s, "phone"); !phone.isEmpty()) parts << QChar(0x2066) + phone + QChar(0x2069);
  row.lines << parts.join(QStringLiteral(" · "));
  if (active) row.chevron = true;
  else row.tags.push_back({t(QStringLiteral("sup_inactive")), Tone::Neutral});
  return row;
}

SuppliersTab::SuppliersTab(reactive::Container& container, StoreContext store, QWidget* parent)
    : RowsTab(container, std::move(store), suppliersProvider,
              {QStringLiteral("suppliersTab"), t(QStringLiteral("sup_new")), Icon::AddPerson,
               QStringLiteral("newSupplier"), t(QStringLiteral("sup_sub")), Icon::Bag,
               t(QStringLiteral("sup_none"))},
              supplierCard, parent) {
  listArea()->list()->setJoined(true);
  connect(new_, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
}

QCoro::Task<void> SuppliersTab::edit(std::optional<Json> supplier) {
  QPointer<SuppliersTab> self(this);
  auto dialog = showSupplierDialog(this, container(), store_, std::move(supplier));
  const std::optional<QString> id = co_await std::move(dialog);
  // The tab may be gone by the time the dialog closes, and without an id nothing was saved, so
  // there is nothing to reload.
  if (!self || !id) co_return;
  ref().invalidate(suppliersProvider(store_.tenantId));
}

}  // namespace dm
