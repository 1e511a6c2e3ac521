/*
 * Shows the reorder suggestions as one card per branch and supplier, with the open purchase orders
 * below. ReorderTab::build watches both lists and passes the suggestions through AsyncBody to
 * showSuggestions, which reuses a card while its group is still listed, so that edits survive a
 * reload. SupplierCard::makeOrder sends the chosen lines, has the lists read again and offers the
 * order for the supplier's chat; the card then waits with empty quantities until build delivers
 * rows that are neither loading nor failed. Actions that wait on a call copy what they need first,
 * since a reload can delete their card meanwhile.
 */
#include "ui/inventory/reorder_tab.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/widgets/icons.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/list_reload.h"
#include "ui/inventory/low_stock_banner.h"
#include "ui/inventory/purchase_screen.h"
#include "ui/inventory/purchases_tab.h"
#include "ui/inventory/qty_stepper.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

// Cached per tenant and dropped once nothing watches it. Watching apiProvider makes the list load
// again when the API object is replaced.
const r::FutureProviderFamily<std::vector<Json>, QString> openOrdersProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<Json>> {
      const InventoryApi inventory(ref.watch(apiProvider));
      co_return co_await inventory.purchaseOrders(tenantId);
    },
    r::Lifetime::AutoDispose);

QString storeNameFor(const StoreContext& store) { return localName(store.name, store.nameEn.value_or(QString())); }

namespace {

// A line of a supplier card: a tap anywhere but on the stepper leaves the item out or puts it back.
class TapRow : public QWidget {
public:
  std::function<void()> onTap;

protected:
  // Buttons accept their own mouse events, even when disabled, so pressing minus at 0 does not
  // reach this handler and toggle the line.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onTap) onTap();
  }
};

// The stock left and the reorder point are shown for each row, the quantity on order only above 0:
// 2 left, point 5 and nothing on order gives two parts joined by a dot.
QString lineDetail(const Json& row) {
  QStringList parts{t(QStringLiteral("ro_left"), {{QStringLiteral("n"), qtyText(field::at(row, "on_hand"))}})};
  const bool own = field::boolean(row, "own_point");
  parts << t(own ? QStringLiteral("ro_point_own") : QStringLiteral("ro_point_auto"),
             {{QStringLiteral("n"), qtyText(field::at(row, "point"))}});
  if (num0(field::at(row, "on_order")) > 0)
    parts << t(QStringLiteral("ro_on_order"), {{QStringLiteral("n"), qtyText(field::at(row, "on_order"))}});
  return parts.join(QStringLiteral(" · "));
}

QString supplierTitle(const Json& row) {
  // Only a null name gets the "no supplier" title; an empty string would be shown as it is.
  const Json& name = field::at(row, "supplier_name");
  return name.is_null() ? t(QStringLiteral("ro_no_supplier")) : textOf(name);
}

// The dialog when the chat link did not open after an order was made: true when it opened from here.
QCoro::Task<bool> orderReady(QWidget* context, Json order, QString storeName) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("orderReady"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString title = t(QStringLiteral("po_ready"), {{QStringLiteral("n"), textOf(order, "order_no")}});
  dialog->setWindowTitle(title);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(10);
  col->addWidget(makeLabel(title, "titleLarge"));
  QLabel* body = makeLabel(t(QStringLiteral("po_ready_body")), "secondary");
  body->setWordWrap(true);
  col->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* close = makeButton(t(QStringLiteral("close")), "outlined");
  close->setObjectName(QStringLiteral("close"));
  auto* open = makeButton(t(QStringLiteral("po_open_wa")), "filled");
  open->setObjectName(QStringLiteral("openWa"));
  open->setIcon(makeIcon(Icon::Send, Ink(Qt::white)));
  // Dialog buttons are auto-default in Qt, so without this the Enter key could press one of them
  // and close the dialog or open the chat.
  for (QPushButton* b : {close, open}) b->setAutoDefault(false);
  buttons->addWidget(close);
  buttons->addWidget(open);
  col->addLayout(buttons);
  // Held by a shared pointer because both the click handler and this coroutine use it, and the
  // dialog is deleted on close. Closing the dialog without pressing open leaves it false.
  auto opened = std::make_shared<bool>(false);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(open, &QPushButton::clicked, dialog, [dialog, opened, order, storeName] {
    *opened = sendOrderOnWhatsApp(order, storeName);
    dialog->accept();
  });
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
  co_return *opened;
}

}  // namespace

// ---- supplier card --------------------------------------------------------------------------

SupplierCard::SupplierCard(reactive::Container& container, StoreContext store, std::vector<Json> rows, bool showBranch,
                           QWidget* parent)
    : QFrame(parent), container_(container), store_(std::move(store)), rows_(std::move(rows)), showBranch_(showBranch),
      order_(rows_) {
  setObjectName(QStringLiteral("supplierCard"));
  setRole(this, "card");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(18, 16, 18, 14);
  col->setSpacing(8);
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  head->addWidget(new IconBadge(Icon::Bag, Ink(Shade::Brand), Ink(Shade::BrandSoft), 40));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  title_ = nameLabel(QString());
  title_->setObjectName(QStringLiteral("title"));
  title_->setFont(textFont(15.5, 700));
  detail_ = makeLabel(QString(), "caption");
  detail_->setObjectName(QStringLiteral("detail"));
  titles->addWidget(title_);
  titles->addWidget(detail_);
  head->addLayout(titles, 1);
  col->addLayout(head);
  lines_ = new QVBoxLayout;
  lines_->setSpacing(2);
  col->addLayout(lines_);
  auto* foot = new QHBoxLayout;
  foot->addStretch(1);
  orderButton_ = makeButton(QString(), "filled");
  orderButton_->setObjectName(QStringLiteral("order"));
  foot->addWidget(orderButton_);
  col->addLayout(foot);
  connect(orderButton_, &QPushButton::clicked, this, [this] { makeOrder(); });
  // Fills the labels and lines created empty above; rebuild() reads the first row, so the card
  // must be given at least one.
  rebuild();
}

// Quantities normally stay as the user left them, so a 7 typed over a suggested 4 survives a
// reload. After an order they are empty, and the first fresh rows fill them from the new
// suggestions. Rows that are not fresh leave refill_ set, because they may still suggest what was
// just ordered.
void SupplierCard::setRows(std::vector<Json> rows, bool showBranch, bool fresh) {
  rows_ = std::move(rows);
  showBranch_ = showBranch;
  if (refill_ && fresh) {
    refill_ = false;
    order_.refill(rows_);
  }
  rebuild();
}

// Writes the title and recreates the lines from rows_, then lets refresh() put in the quantities.
// The first row speaks for the whole card, as its rows share branch and supplier. rows_ must not
// be empty, which reorderGroups ensures for the groups it returns.
void SupplierCard::rebuild() {
  const Json& first = rows_.front();
  title_->setText(supplierTitle(first));
  QStringList detail;
  if (showBranch_) detail << branchLabel(first, QStringLiteral("branch"));
  detail << t(QStringLiteral("ro_items_n"), {{QStringLiteral("n"), int(rows_.size())}});
  detail_->setText(detail.join(QStringLiteral(" · ")));
  // takeAt hands over the layout item but does not free its widget, so the two are deleted
  // separately.
  while (QLayoutItem* item = lines_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();  // gone from the screen now, not when the event loop deletes it
      w->deleteLater();
    }
    delete item;
  }
  // These are plain pointers to widgets just scheduled for deletion; refresh() must not meet them
  // again.
  lineWidgets_.clear();
  for (int i = 0; i < int(rows_.size()); ++i) {
    const Json& row = rows_[std::size_t(i)];
    auto* line = new TapRow;
    line->setObjectName(QStringLiteral("line"));
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 4, 0, 4);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    QLabel* name = nameLabel(itemName(row));
    name->setObjectName(QStringLiteral("name"));
    text->addWidget(name);
    QLabel* d = makeLabel(lineDetail(row), "caption");
    d->setObjectName(QStringLiteral("lineDetail"));
    if (num0(field::at(row, "on_hand")) <= 0) d->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(ink::error))));
    text->addWidget(d);
    h->addLayout(text, 1);
    // Starts at 0 because the refresh() at the end sets the real quantity. The lambdas hold a row
    // index, which stays right because setRows rebuilds the lines whenever it replaces rows_. No
    // upper bound is given, so an order may exceed the suggestion.
    auto* stepper = new QtyStepper(0, [this, i](double q) { setQuantity(i, q); }, std::nullopt, 0);
    h->addWidget(stepper);
    line->onTap = [this, i] { toggle(i); };
    lines_->addWidget(line);
    lineWidgets_.emplace_back(name, stepper);
  }
  // Without a usable WhatsApp number the button offers general sharing instead; the press runs
  // makeOrder() either way.
  const bool wa = waPhone(textOf(first, "supplier_phone")).has_value();
  orderButton_->setText(t(wa ? QStringLiteral("po_send_wa") : QStringLiteral("po_send_any")));
  orderButton_->setIcon(makeIcon(wa ? Icon::Send : Icon::Share, Ink(Qt::white)));
  refresh();
}

// Brings the steppers, the name styles and the order button in line with order_. It can run from a
// stepper's own callback, because setValue does not report back. An item at 0 stays listed in
// muted, regular type, so it can be tapped back in.
void SupplierCard::refresh() {
  for (std::size_t i = 0; i < rows_.size() && i < lineWidgets_.size(); ++i) {
    const double q = order_.quantity(textOf(rows_[i], "product_id"));
    auto [name, stepper] = lineWidgets_[i];
    stepper->setValue(q);
    name->setFont(textFont(14.5, q > 0 ? 700 : 400));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(q > 0 ? ink::text : ink::muted))));
  }
  // Disabled while a call is under way as well as when no quantity is above 0, the same two
  // conditions makeOrder() checks.
  orderButton_->setEnabled(order_.any() && !order_.busy);
}

void SupplierCard::toggle(int row) {
  order_.toggle(rows_[std::size_t(row)]);
  refresh();
}

// The receiving end of a stepper's report: the quantity is stored in order_, and refresh() hands
// it back to the stepper, which would otherwise go on showing the old number.
void SupplierCard::setQuantity(int row, double quantity) {
  order_.setQuantity(textOf(rows_[std::size_t(row)], "product_id"), quantity);
  refresh();
}

// Creates the order, has the lists reloaded, then opens the chat or offers it in a dialog. On
// failure the quantities and the client id stay, so a second press sends the same id again. A
// reply without orders is treated the same way.
QCoro::Task<void> SupplierCard::makeOrder() {
  if (!order_.any() || order_.busy) co_return;
  QPointer<SupplierCard> self(this);
  // Set before the first wait, so that another press during the call returns at the check above.
  order_.busy = true;
  refresh();
  // Container, API, ids and lines are taken into locals because members cannot be read after the
  // wait if the card was deleted. The lines are also fixed here: a quantity changed during the
  // call does not alter what is sent.
  reactive::Container* c = &container_;
  const Api api = c->read(apiProvider);
  const QString tenant = store_.tenantId, branch = textOf(rows_.front(), "branch_id"), clientId = order_.clientId();
  const Json lines = order_.lines(rows_);
  // Read now: the card may be gone once the call has answered.
  const QString storeName = storeNameFor(store_);
  // The window is tracked apart from the card, so the closing message can still appear when the
  // reload has removed the card.
  QPointer<QWidget> screen(window());
  // Carries the reply out of the call, which runAction reports only as success or failure.
  auto made = std::make_shared<std::vector<Json>>();
  std::function<QCoro::Task<void>()> call = [api, tenant, branch, lines, clientId, made]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    *made = co_await inventory.createPurchaseOrders(tenant, branch, lines, clientId);
  };
  const bool ok = co_await runAction(this, std::move(call));
  const bool orderedNow = ok && !made->empty();
  // The suggestions and the open orders are read again at once, whatever becomes of this card.
  if (orderedNow) reloadChanged(*c, tenant, {Changed::Orders});
  if (self) {
    order_.busy = false;
    // The next order from this card is another one, with its own client id and the quantities
    // of the answer read after this one, never those of the rows it held.
    if (orderedNow) {
      // Empties the quantities and takes a new client id. refill_ then makes setRows wait for
      // fresh rows; without it the card would stay at 0 after the reload.
      order_.ordered();
      refill_ = true;
    }
    refresh();
  }
  if (!orderedNow) co_return;
  // Only the first order of the reply is sent and named in the message.
  const Json first = made->front();
  bool sent = sendOrderOnWhatsApp(first, storeName);
  // The dialog is a second chance to open the chat, and it needs the card as its context. If the
  // card is gone, the message simply says that the order was made.
  if (!sent && self) {
    auto ready = orderReady(this, first, storeName);
    sent = co_await std::move(ready);
  }
  if (!screen) co_return;
  showSnack(screen, t(sent ? QStringLiteral("po_sent") : QStringLiteral("po_made"), {{QStringLiteral("n"), textOf(first, "order_no")}}));
}

// ---- order card -----------------------------------------------------------------------------

OrderCard::OrderCard(reactive::Container& container, StoreContext store, Json order, bool showBranch, QWidget* parent)
    : QFrame(parent), container_(container), store_(std::move(store)), order_(std::move(order)) {
  setObjectName(QStringLiteral("orderCard"));
  setRole(this, "card");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(18, 16, 18, 14);
  col->setSpacing(8);
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  const ToneInk amber = toneInk(Tone::Warning);
  head->addWidget(new IconBadge(Icon::ClockSend, amber.color, amber.background, 40));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  QLabel* title = nameLabel(supplierTitle(order_));
  title->setObjectName(QStringLiteral("title"));
  title->setFont(textFont(15.5, 700));
  titles->addWidget(title);
  const auto lines = field::list(field::at(order_, "lines"));
  // The date is isolated so that its text direction does not reorder the parts around it in a
  // right-to-left line.
  QStringList detail{textOf(order_, "order_no"), isolated(whenLabel(field::at(order_, "created_at")))};
  if (showBranch) detail << branchLabel(order_, QStringLiteral("branch"));
  detail << t(QStringLiteral("ro_items_n"), {{QStringLiteral("n"), int(lines.size())}});
  QLabel* d = makeLabel(detail.join(QStringLiteral(" · ")), "caption");
  d->setObjectName(QStringLiteral("detail"));
  titles->addWidget(d);
  head->addLayout(titles, 1);
  col->addLayout(head);
  QStringList items;
  for (const Json& l : lines) items << isolated(itemName(l)) + QStringLiteral(" × ") + fmtQty(num0(field::at(l, "quantity")));
  QLabel* paragraph = makeLabel(items.join(QStringLiteral("، ")), "secondary");
  paragraph->setObjectName(QStringLiteral("lines"));
  paragraph->setWordWrap(true);
  col->addWidget(paragraph);
  // The order is shown to everyone who sees the list, but its buttons exist only when the store
  // context works in the order's branch.
  if (worksIn(store_, textOf(order_, "branch_id"))) {
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    auto* cancel = makeButton(t(QStringLiteral("po_cancel")), "text");
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(ink::error))));
    auto* resend = makeButton(t(QStringLiteral("po_resend")), "outlined");
    resend->setObjectName(QStringLiteral("resend"));
    resend->setIcon(makeIcon(Icon::Send));
    auto* receive = makeButton(t(QStringLiteral("po_receive")), "filled");
    receive->setObjectName(QStringLiteral("receive"));
    receive->setIcon(makeIcon(Icon::Inbox, Ink(Qt::white)));
    foot->addWidget(cancel);
    foot->addWidget(resend);
    foot->addWidget(receive);
    col->addLayout(foot);
    // this-> is needed here and in the next two connections: the plain names are the local button
    // variables, which hide the methods.
    connect(cancel, &QPushButton::clicked, this, [this] { this->cancel(); });
    connect(resend, &QPushButton::clicked, this, [this] { this->resend(); });
    connect(receive, &QPushButton::clicked, this, [this] { this->receive(); });
  }
}

void OrderCard::resend() { sendOrderOnWhatsApp(order_, storeNameFor(store_)); }

// The purchase screen reloads the purchases, the open orders and the suggestions itself once the
// receipt is recorded.
QCoro::Task<void> OrderCard::receive() {
  // Passing the order makes this a receipt against it and not a blank purchase.
  auto* screen = new PurchaseScreen(container_, store_, order_);
  auto shown = openPurchaseScreen(this, screen);
  co_await std::move(shown);
}

// The container, tenant, id and message are taken before the wait, because the card may be deleted
// while the call runs. A failed call reloads nothing, so the card stays as it was.
QCoro::Task<void> OrderCard::cancel() {
  reactive::Container* c = &container_;
  const Api api = c->read(apiProvider);
  const QString id = textOf(order_, "id"), tenant = store_.tenantId;
  std::function<QCoro::Task<void>()> call = [api, id]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    co_await inventory.cancelPurchaseOrder(id);
  };
  const QString done = t(QStringLiteral("po_cancelled"), {{QStringLiteral("n"), textOf(order_, "order_no")}});
  const bool ok = co_await runAction(this, std::move(call), done);
  if (ok) reloadChanged(*c, tenant, {Changed::Orders});
}

// ---- the tab --------------------------------------------------------------------------------

ReorderTab::ReorderTab(reactive::Container& container, StoreContext store, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("reorderTab"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageBody(1100);
  col->addWidget(page);
  auto* head = new QWidget;
  auto* hr = new QHBoxLayout(head);
  hr->setContentsMargins(0, 0, 0, 8);
  QLabel* intro = makeLabel(t(QStringLiteral("ro_sub")), "secondary");
  intro->setObjectName(QStringLiteral("intro"));
  intro->setWordWrap(true);
  hr->addWidget(intro, 1);
  auto* refresh = new QToolButton;
  refresh->setObjectName(QStringLiteral("refresh"));
  refresh->setIcon(makeIcon(Icon::Refresh));
  refresh->setIconSize(QSize(22, 22));
  refresh->setToolTip(t(QStringLiteral("retry")));
  hr->addWidget(refresh, 0, Qt::AlignTop);
  page->addWidget(head);

  suggestions_ = new QWidget;
  auto* sc = new QVBoxLayout(suggestions_);
  sc->setContentsMargins(0, 0, 0, 0);
  sc->setSpacing(12);
  none_ = new EmptyHint(Icon::BoxLimit, t(QStringLiteral("ro_none")));
  sc->addWidget(none_);
  cardsColumn_ = new QVBoxLayout;
  cardsColumn_->setSpacing(12);
  sc->addLayout(cardsColumn_);
  // The builder returns the one suggestions_ widget each time, so supplier cards live on across
  // reloads; the second callback is the retry.
  body_ = new AsyncBody<std::vector<Json>>([this](const std::vector<Json>& rows) { return showSuggestions(rows); },
                                           [this] { refreshLists(); });
  page->addWidget(body_);
  ordersBox_ = new QWidget;
  ordersBox_->setObjectName(QStringLiteral("orders"));
  ordersColumn_ = new QVBoxLayout(ordersBox_);
  ordersColumn_->setContentsMargins(0, 18, 0, 0);
  ordersColumn_->setSpacing(12);
  // Hidden until build() gets a list with at least one order, so no empty section shows while
  // loading.
  ordersBox_->hide();
  page->addWidget(ordersBox_);
  page->addStretch(1);
  connect(refresh, &QToolButton::clicked, this, [this] { refreshLists(); });
  connect(&Language::instance(), &Language::changed, this, [this] {
    // Passing the card its own rows rewrites its texts. False for fresh keeps a card that is
    // waiting after an order from refilling with the rows it already held.
    for (SupplierCard* card : cards_) card->setRows(card->rows(), showBranch_, false);
    shownOrders_.reset();  // the order cards are written again in the new language
    rebuildNow();
  });
}

// Invalidating both providers makes them load again; build() watches them and passes on the
// results.
void ReorderTab::refreshLists() {
  ref().invalidate(lowStockProvider(store_.tenantId));
  ref().invalidate(openOrdersProvider(store_.tenantId));
}

// Matches cards to groups by key. With cards A and B and new groups B and C, B is kept with its
// quantities, A is deleted and C is created. The same container widget is returned each time.
QWidget* ReorderTab::showSuggestions(const std::vector<Json>& rows) {
  const std::vector<ReorderGroup> groups = reorderGroups(rows);
  none_->setVisible(groups.empty());
  QMap<QString, SupplierCard*> kept;
  std::vector<QString> order;
  for (const ReorderGroup& g : groups) {
    // value() gives a null pointer for an unknown key, which leads to a new card.
    SupplierCard* card = cards_.value(g.key);
    if (card) card->setRows(g.rows, showBranch_, suggestionsFresh_);
    else card = new SupplierCard(container(), store_, g.rows, showBranch_);
    kept.insert(g.key, card);
    order.push_back(g.key);
  }
  // A group no longer listed takes its card (and its quantities and client id) with it.
  for (auto it = cards_.begin(); it != cards_.end(); ++it)
    if (!kept.contains(it.key())) {
      it.value()->hide();
      it.value()->deleteLater();
    }
  // Removing a widget from a layout does not delete it, so taking each card out and appending it
  // again sorts the column without losing any card's state.
  for (const QString& key : order) {
    cardsColumn_->removeWidget(kept.value(key));
    cardsColumn_->addWidget(kept.value(key));
  }
  cards_ = kept;
  // cards_ is a QMap and sorts by key, so the order on screen has to be kept separately.
  cardOrder_ = order;
  return suggestions_;
}

std::vector<SupplierCard*> ReorderTab::supplierCards() const {
  std::vector<SupplierCard*> out;
  for (const QString& key : cardOrder_) out.push_back(cards_.value(key));
  return out;
}

std::vector<OrderCard*> ReorderTab::orderCards() const {
  std::vector<OrderCard*> out;
  // The cards are held by QPointer, so one that has been deleted reads as null and is skipped.
  for (const QPointer<OrderCard>& c : orderCards_)
    if (c) out.push_back(c);
  return out;
}

void ReorderTab::build(reactive::WidgetRef& ref) {
  // showBranch_ and suggestionsFresh_ must be set before setValue, because showSuggestions reads
  // both. Branch names are shown only when there is more than one branch to tell apart.
  showBranch_ = myBranches(ref, store_).size() > 1;
  const auto suggestions = ref.watch(lowStockProvider(store_.tenantId));
  // During a reload or after an error the old rows may still be passed on. Marking them as not
  // fresh stops a card from refilling with quantities that were just ordered.
  suggestionsFresh_ = !suggestions.isLoading() && !suggestions.hasError();
  body_->setValue(suggestions);
  const auto orders = ref.watch(openOrdersProvider(store_.tenantId));
  const auto* list = orders.valueOrNull();
  // Before the first answer (or after a failure without one) the section stays as it was.
  if (!list) return;
  // The cards stay while the list is the same, so that an action under way on one of them (a
  // cancellation, a receipt) keeps its card when the suggestions reload beside it.
  if (shownOrders_ && *shownOrders_ == *list && shownBranch_ == showBranch_) return;
  // Remembers what the cards are built from for the comparison above; a change in the list or in
  // showBranch_ recreates them all.
  shownOrders_ = *list;
  shownBranch_ = showBranch_;
  while (QLayoutItem* item = ordersColumn_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // Drops the cards just scheduled for deletion, so that orderCards() does not return them before
  // the event loop removes them.
  orderCards_.clear();
  ordersBox_->setVisible(!list->empty());
  if (list->empty()) return;
  QLabel* title = makeLabel(t(QStringLiteral("po_waiting")), "title");
  title->setObjectName(QStringLiteral("waitingTitle"));
  ordersColumn_->addWidget(title);
  for (const Json& o : *list) {
    auto* card = new OrderCard(container(), store_, o, showBranch_);
    ordersColumn_->addWidget(card);
    orderCards_.push_back(card);
  }
}

}  // namespace dm
