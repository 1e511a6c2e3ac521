/*
 * Turns transfer records into cards and runs the actions offered on them. RowsTab is given the
 * provider and a function that makes a card from a record; a card's action comes back as a row
 * index and a key, which lead to the receipt dialog or to a cancellation. Sending and receiving
 * are left to their dialogs, while cancel() asks, writes and reloads here.
 */
#include "ui/inventory/transfers_tab.h"

#include "core/l10n.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/inventory/card_list.h"
#include "ui/inventory/confirm_dialog.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/list_reload.h"
#include "ui/inventory/tab_frame.h"
#include "ui/inventory/transfer_dialogs.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/snack.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

QString transferRoute(const Json& t) {
  return fromTo(branchLabel(t, QStringLiteral("from")), branchLabel(t, QStringLiteral("to")), Language::instance().direction());
}

// Builds the card from the record and the member's branches. The actions depend on both: a
// transfer in transit offers cancelling to those who work in the sending branch and receiving to
// those in the other, so a member of both sees the two buttons. In any other status the card has
// no actions.
CardRow transferCard(const Json& tr, const StoreContext& store) {
  CardRow row;
  row.id = textOf(tr, "id");
  row.badge = Icon::Truck;
  row.title = transferRoute(tr);
  row.lines << textOf(tr, "transfer_no") + QStringLiteral(" · ") + isolated(whenLabel(field::at(tr, "sent_at"))) +
                   QStringLiteral(" · ") + isolated(textOf(tr, "sent_by"));
  const auto lines = field::list(field::at(tr, "lines"));
  double pieces = 0;
  for (const Json& l : lines) pieces += num0(field::at(l, "quantity"));
  // Lines and pieces are counted apart: two lines of 3 and 4 pieces give 2 items and 7 pieces.
  row.lines << t(QStringLiteral("tr_count"), {{QStringLiteral("i"), t(QStringLiteral("cnt_items"), {{QStringLiteral("n"), int(lines.size())}})},
                                            {QStringLiteral("n"), fmtQty(pieces)}});
  if (const QString note = textOf(tr, "note"); !note.isEmpty()) row.lines << note;
  const QString status = textOf(tr, "status");
  if (field::boolean(tr, "short")) row.tags.push_back({t(QStringLiteral("tr_short")), Tone::Bad});
  row.tags.push_back({t(QStringLiteral("inv_st_") + status), docStatusTone(status)});
  if (status == u"in_transit") {
    if (worksIn(store, textOf(tr, "from_branch"))) row.actions.push_back({QStringLiteral("cancel"), t(QStringLiteral("tr_cancel")), true});
    if (worksIn(store, textOf(tr, "to_branch"))) row.actions.push_back({QStringLiteral("receive"), t(QStringLiteral("tr_receive")), false});
  }
  return row;
}

TransfersTab::TransfersTab(reactive::Container& container, StoreContext store, QWidget* parent)
    : RowsTab(container, std::move(store), transfersProvider,
              {QStringLiteral("transfersTab"), t(QStringLiteral("tr_new")), Icon::Truck,
               QStringLiteral("newTransferButton"), t(QStringLiteral("tr_sub")), Icon::Truck,
               t(QStringLiteral("tr_none"))},
              [this](const Json& r) { return transferCard(r, store_); }, parent) {
  connect(new_, &QPushButton::clicked, this, [this] { startNew(); });
  connect(listArea()->list(), &CardList::action, this, [this](int row, const QString& key) {
    // The index is looked up when the action arrives, and one without a row is ignored. The
    // handlers take the record by value, so their copy lasts through the dialog whatever happens
    // to the list.
    const Json* transfer = rowAt(row);
    if (!transfer) return;
    if (key == u"receive") receive(*transfer);
    else cancel(*transfer);
  });
}

void TransfersTab::build(reactive::WidgetRef& ref) {
  // A transfer has to start from one of the user's own branches, so without any the button is off.
  new_->setEnabled(!myBranches(ref, store_).empty());
  RowsTab::build(ref);
}

// The dialogs reload the lists themselves once the server has taken their write.
QCoro::Task<void> TransfersTab::startNew() {
  auto dialog = showNewTransfer(this, container(), store_);
  co_await std::move(dialog);
}

QCoro::Task<void> TransfersTab::receive(Json transfer) {
  auto dialog = showReceiveTransfer(this, container(), store_.tenantId, std::move(transfer));
  co_await std::move(dialog);
}

// Asks first and writes only after a yes. The tab may be gone by the time the answer comes, so
// self is tested before its container and store are read. From then on the request and the reload
// use locals and the record held by this coroutine, so nothing of the tab is needed after the
// write.
QCoro::Task<void> TransfersTab::cancel(Json transfer) {
  QPointer<TransfersTab> self(this);
  ConfirmSpec spec;
  spec.title = t(QStringLiteral("tr_cancel_q"));
  spec.body = t(QStringLiteral("tr_cancel_body"));
  spec.backKey = QStringLiteral("back");
  spec.confirmKey = QStringLiteral("tr_cancel");
  auto asked = confirmAction(this, spec);
  const std::optional<QString> yes = co_await std::move(asked);
  if (!self || !yes) co_return;
  reactive::Container& c = container();
  const QString tenant = store_.tenantId;
  const Api api = c.read(apiProvider);
  const QString id = textOf(transfer, "id");
  std::function<QCoro::Task<void>()> call = [api, id]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    co_await inventory.cancelTransfer(id);
  };
  const bool ok = co_await runAction(this, std::move(call), t(QStringLiteral("tr_cancelled")));
  if (ok) reloadChanged(c, tenant, {Changed::Transfers}, productIdsOf(transfer));
}

QCoro::Task<void> TransfersTab::details(Json transfer) {
  auto dialog = showTransferDetails(this, std::move(transfer));
  co_await std::move(dialog);
}

}  // namespace dm
