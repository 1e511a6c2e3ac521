/*
 * Builds the form for recording a purchase or receiving an order, keeps it in step with the loaded
 * suppliers, branches and products, and sends the result. User input goes into draft_, and the
 * widgets are then brought up to date from it: refresh recomputes VAT, amounts and enabled states,
 * while relines rebuilds the product rows and ends in refresh. build runs when watched data
 * changes, and takes over an order's lines once the branch's products are there. save copies what
 * it needs before it first waits, so closing the screen does not disturb a call under way.
 */
#include "ui/inventory/purchase_screen.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/inventory_api.h"
#include "dm/clock.h"
#include "state/providers.h"
#include "ui/inventory/full_page.h"
#include "ui/widgets/icons.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/list_reload.h"
#include "ui/inventory/item_scan_field.h"
#include "ui/inventory/qty_stepper.h"
#include "ui/inventory/supplier_dialog.h"
#include "ui/inventory/supplier_rules.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {
namespace {

// Returns the box without a parent; the caller has to put it into a layout, as the field then
// lives and is shown or hidden with it.
QWidget* labelled(const QString& label, QWidget* field) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  col->addWidget(makeLabel(label, "fieldLabel"));
  col->addWidget(field);
  return box;
}

// Two controls side by side in equal widths, or one under the other in a narrow window.
class Pair : public QWidget {
public:
  // place copes with a null second control, which leaves the first alone in the grid.
  Pair(QWidget* first, QWidget* second) : first_(first), second_(second) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    place();
  }
  // Both controls leave the grid before they are added again, so that neither keeps its former
  // cell when the arrangement changes.
  void place() {
    const bool narrow = isNarrow(this);
    grid_->removeWidget(first_);
    if (second_) grid_->removeWidget(second_);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(10);
    grid_->addWidget(first_, 0, 0);
    if (second_) {
      if (narrow) grid_->addWidget(second_, 1, 0);
      else grid_->addWidget(second_, 0, 1);
    }
    grid_->setColumnStretch(0, 1);
    // In the narrow arrangement column 1 is empty; with stretch 0 it takes no share of the width
    // and column 0 gets it.
    grid_->setColumnStretch(1, narrow ? 0 : 1);
  }

protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // Lays out again only when the narrow state flips, not on each pixel of a resize.
    if (isNarrow(this) != narrow_) {
      narrow_ = isNarrow(this);
      place();
    }
  }

private:
  QWidget* first_;
  QWidget* second_;
  QGridLayout* grid_;
  bool narrow_ = false;
};

}  // namespace

// The client id is drawn here, once for the screen, so a save repeated after a failure carries the
// same id as the first. The order of work matters: the widgets are made first, then connected, and
// only then filled by setInvoiceDay and relines, because refresh writes to nearly all of them.
PurchaseScreen::PurchaseScreen(reactive::Container& container, StoreContext store, std::optional<Json> order,
                               QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)),
      draft_(order ? PurchaseDraft(*order) : PurchaseDraft()), clientId_(uuidV4()),
      day_(defaultClock().now().toLocalTime().date()) {
  setObjectName(QStringLiteral("purchaseScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  auto* canvas = new QWidget;
  scroll->setWidget(canvas);
  auto* centre = new QHBoxLayout(canvas);
  auto* column = new QWidget;
  column->setMaximumWidth(820);
  centre->addStretch(0);
  centre->addWidget(column, 1);
  centre->addStretch(0);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(16, 18, 16, 24);
  col->setSpacing(14);

  // Supplier and the supplier's invoice number.
  supplierBox_ = new ComboBox;
  supplierBox_->setObjectName(QStringLiteral("supplier"));
  // The call that receives an order has no supplier argument, so the list is closed to choice
  // during a receipt.
  supplierBox_->setEnabled(!draft_.receiving());
  newSupplier_ = new QToolButton;
  newSupplier_->setObjectName(QStringLiteral("newSupplier"));
  newSupplier_->setIcon(makeIcon(Icon::AddPerson));
  newSupplier_->setIconSize(QSize(22, 22));
  newSupplier_->setToolTip(t(QStringLiteral("sup_new")));
  auto* supplierRow = new QWidget;
  auto* sr = new QHBoxLayout(supplierRow);
  sr->setContentsMargins(0, 0, 0, 0);
  sr->addWidget(supplierBox_, 1);
  sr->addWidget(newSupplier_);
  invoiceNo_ = new QLineEdit;
  invoiceNo_->setObjectName(QStringLiteral("invoiceNo"));
  invoiceNo_->setMaxLength(60);
  invoiceNo_->setLayoutDirection(Qt::LeftToRight);
  col->addWidget(new Pair(labelled(t(QStringLiteral("pu_supplier")), supplierRow),
                          labelled(t(QStringLiteral("pu_invoice_no")), invoiceNo_)));
  // A supplier list that failed counts as empty; the screen says so and offers it again.
  suppliersFailed_ = new QWidget;
  suppliersFailed_->setObjectName(QStringLiteral("suppliersFailed"));
  auto* failedRow = new QHBoxLayout(suppliersFailed_);
  failedRow->setContentsMargins(0, 0, 0, 0);
  Notice* failedNotice = Notice::warn(t(QStringLiteral("pu_suppliers_failed")));
  failedRow->addWidget(failedNotice, 1);
  QPushButton* reloadSuppliers = makeButton(t(QStringLiteral("retry")), "outlined", Icon::Refresh);
  reloadSuppliers->setObjectName(QStringLiteral("suppliersRetry"));
  reloadSuppliers->setAutoDefault(false);
  failedRow->addWidget(reloadSuppliers, 0, Qt::AlignVCenter);
  // Invalidating the provider makes it load again; build watches it and hides this row while the
  // new load runs.
  connect(reloadSuppliers, &QPushButton::clicked, this, [this] { ref().invalidate(suppliersProvider(store_.tenantId)); });
  suppliersFailed_->hide();
  col->addWidget(suppliersFailed_);

  // Day and branch.
  date_ = makeButton(QString(), "outlined");
  date_->setObjectName(QStringLiteral("date"));
  date_->setIcon(makeIcon(Icon::Calendar));
  branchBox_ = new ComboBox;
  branchBox_->setObjectName(QStringLiteral("branch"));
  branchField_ = labelled(t(QStringLiteral("pu_branch")), branchBox_);
  col->addWidget(new Pair(date_, branchField_));

  // Prices include VAT, or why there is no input VAT.
  inclusiveBlock_ = new QWidget;
  auto* ib = new QVBoxLayout(inclusiveBlock_);
  ib->setContentsMargins(0, 0, 0, 0);
  ib->setSpacing(2);
  inclusive_ = new QCheckBox(t(QStringLiteral("pu_incl_vat")));
  inclusive_->setObjectName(QStringLiteral("inclVat"));
  // Set before toggled is connected, so the starting value does not run the handler on a
  // half-built screen.
  inclusive_->setChecked(draft_.inclusive);
  ib->addWidget(inclusive_);
  ib->addWidget(makeLabel(t(QStringLiteral("pu_incl_vat_sub")), "caption"));
  col->addWidget(inclusiveBlock_);
  noVat_ = new Notice(QString(), Icon::Info, toneInk(Tone::Brand).color, toneInk(Tone::Brand).background);
  noVat_->setObjectName(QStringLiteral("noVat"));
  col->addWidget(noVat_);
  skipped_ = Notice::warn(QString());
  skipped_->setObjectName(QStringLiteral("skipped"));
  skipped_->hide();
  col->addWidget(skipped_);

  scan_ = new ItemScanField([this](const Product& p) { add(p); }, false, true);
  col->addWidget(scan_);
  empty_ = makeLabel(t(QStringLiteral("pu_empty")), "secondary");
  empty_->setObjectName(QStringLiteral("empty"));
  col->addWidget(empty_);
  lines_ = new QVBoxLayout;
  lines_->setSpacing(8);
  col->addLayout(lines_);
  note_ = new QLineEdit;
  note_->setObjectName(QStringLiteral("note"));
  note_->setMaxLength(300);
  col->addWidget(labelled(t(QStringLiteral("inv_note")), note_));

  // The amounts and the save button.
  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("totals"));
  setRole(panel, "card");
  auto* pc = new QGridLayout(panel);
  pc->setContentsMargins(18, 14, 18, 14);
  pc->setVerticalSpacing(6);
  subtotal_ = new Money(0, textFont(14.5, 600));
  subtotal_->setObjectName(QStringLiteral("subtotal"));
  vat_ = new Money(0, textFont(14.5, 600));
  vat_->setObjectName(QStringLiteral("vat"));
  total_ = new Money(0, textFont(19, 800));
  total_->setObjectName(QStringLiteral("total"));
  pc->addWidget(makeLabel(t(QStringLiteral("pu_subtotal")), "secondary"), 0, 0);
  pc->addWidget(subtotal_, 0, 1, Qt::AlignTrailing);
  pc->addWidget(makeLabel(t(QStringLiteral("pu_vat")), "secondary"), 1, 0);
  pc->addWidget(vat_, 1, 1, Qt::AlignTrailing);
  QLabel* totalLabel = makeLabel(t(QStringLiteral("total")));
  totalLabel->setFont(textFont(16, 800));
  pc->addWidget(totalLabel, 2, 0);
  pc->addWidget(total_, 2, 1, Qt::AlignTrailing);
  save_ = makeButton(t(QStringLiteral("pu_save")), "filled");
  save_->setObjectName(QStringLiteral("save"));
  pc->addWidget(save_, 3, 0, 1, 2);
  col->addWidget(panel);
  col->addStretch(1);

  // activated comes from the user's choice and not from setCurrentIndex, so refilling the box does
  // not come back here. An empty id becomes nullopt, which refresh reads as "no supplier" and does
  // not hold the save back for.
  connect(supplierBox_, &QComboBox::activated, this, [this](int i) {
    const QString id = supplierBox_->itemData(i).toString();
    chooseSupplier(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
  });
  connect(newSupplier_, &QToolButton::clicked, this, [this] { newSupplier(); });
  connect(date_, &QPushButton::clicked, this, [this] { pickDate(); });
  // Products belong to a branch, so build has to run again to watch the new branch's list and hand
  // it to the scan field.
  connect(branchBox_, &QComboBox::activated, this, [this](int i) {
    draft_.branch = branchBox_->itemData(i).toString();
    rebuildNow();
  });
  // The typed costs stay as they are; only their reading changes, so new amounts are enough and
  // the rows are kept.
  connect(inclusive_, &QCheckBox::toggled, this, [this](bool on) {
    draft_.inclusive = on;
    refresh();
  });
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  setInvoiceDay(day_);
  // Ends in refresh, which gives the amounts, notices and buttons a valid state before build has
  // delivered any data.
  relines();
}

QString PurchaseScreen::title() const {
  return draft_.receiving() ? t(QStringLiteral("po_receive_title"), {{QStringLiteral("n"), textOf(*draft_.order(), "order_no")}})
                            : t(QStringLiteral("pu_new"));
}

// The steps depend on each other: the branch decides which products are watched, the products
// allow the seeding, and the boxes and amounts are filled from the draft that results.
void PurchaseScreen::build(reactive::WidgetRef& ref) {
  branches_ = myBranches(ref, store_);
  // Only a draft without a branch gets the first one, so an order's branch or an earlier choice
  // survives each rebuild.
  if (!draft_.branch && !branches_.empty()) draft_.branch = branches_.front().id;
  const auto suppliers = ref.watch(suppliersProvider(store_.tenantId));
  // A list that is being reloaded does not count as loaded, even if its former value is still at
  // hand. With a supplier chosen, saving then waits for the reload to end.
  suppliersLoaded_ = suppliers.valueOrNull() != nullptr && !suppliers.isLoading();
  suppliersFailed_->setVisible(suppliers.hasError() && !suppliers.isLoading());
  suppliers_ = suppliers.valueOrNull() ? *suppliers.valueOrNull() : std::vector<Json>{};
  // Dropped first, so that after a change of branch the scan field does not go on offering the
  // former branch's products while the new ones load.
  products_.reset();
  if (draft_.branch) {
    const auto items = ref.watch(productsProvider(BranchKey{*draft_.branch, store_.tenantId}));
    if (const auto* list = items.valueOrNull()) products_ = *list;
  }
  scan_->setItems(products_);
  // seed reports true only on the run that takes the lines over. Later rebuilds leave the rows
  // alone, and with them the quantities and costs the user has typed.
  if (products_ && draft_.seed(*products_)) relines();
  fillSuppliers();
  fillBranches();
  refresh();
}

// Refills the box from the draft, which holds the real choice; the box only displays it.
void PurchaseScreen::fillSuppliers() {
  const auto offered = offeredSuppliers(suppliers_, draft_.supplier);
  supplierBox_->blockSignals(true);
  supplierBox_->clear();
  supplierBox_->addItem(t(QStringLiteral("pu_no_supplier")), QString());
  for (const Json& s : offered) supplierBox_->addItem(textOf(s, "name"), textOf(s, "id"));
  // findData gives -1 when the chosen supplier is not in the list yet, as just after one was
  // created. The box then shows no selection rather than a wrong one, until build fills it again.
  supplierBox_->setCurrentIndex(draft_.supplier ? supplierBox_->findData(*draft_.supplier) : 0);
  supplierBox_->blockSignals(false);
}

void PurchaseScreen::fillBranches() {
  // With fewer than two branches there is nothing to choose; the draft still has its branch from
  // build or from the order.
  branchField_->setVisible(branches_.size() >= 2);
  branchBox_->blockSignals(true);
  branchBox_->clear();
  for (const BranchInfo& b : branches_) branchBox_->addItem(branchName(b), b.id);
  // Clearing and refilling moves the current index, so the draft's branch has to be selected
  // again.
  if (draft_.branch) branchBox_->setCurrentIndex(branchBox_->findData(*draft_.branch));
  branchBox_->blockSignals(false);
}

// Derives everything shown around the rows from the draft and the loaded data. It leaves the rows
// themselves alone, so the handlers of a row can call it on each keystroke without losing the
// focus or the cursor.
void PurchaseScreen::refresh() {
  const auto offered = offeredSuppliers(suppliers_, draft_.supplier);
  // Has to come before amounts(), which reads claims_. For 2 pieces at 57.50 without a claim the
  // panel shows 115.00, 0.00 and 115.00, whatever the VAT box says.
  claims_ = purchaseClaims(store_.vatRegistered, draft_.supplier, offered);
  inclusiveBlock_->setVisible(claims_);
  noVat_->setVisible(!claims_);
  // A store that is not VAT-registered is named as the reason first; otherwise the supplier,
  // missing or without a VAT number, is.
  noVat_->setText(t(store_.vatRegistered ? QStringLiteral("pu_no_vat_supplier") : QStringLiteral("pu_no_vat_store")));
  // A receipt goes to the order's branch: the call sends none, so the choice is not the user's.
  branchBox_->setEnabled(!draft_.branchLocked());
  date_->setText(t(QStringLiteral("pu_date")) + QStringLiteral(": ") + fmtDate(day_));
  skipped_->setVisible(!draft_.skipped().isEmpty());
  skipped_->setText(t(QStringLiteral("pu_order_lines_left_out"), {{QStringLiteral("n"), draft_.skipped().join(QStringLiteral("، "))}}));
  empty_->setVisible(draft_.lines.empty());
  const PurchaseAmounts a = amounts();
  subtotal_->setAmount(a.subtotal);
  vat_->setAmount(a.vat);
  total_->setAmount(a.total);
  // Until the chosen supplier is among those loaded, the screen cannot tell whether input VAT
  // will be claimed, so it does not let the purchase go. Without a supplier nothing is claimed,
  // whatever became of the list.
  const bool known = !draft_.supplier || (suppliersLoaded_ && supplierKnown(draft_.supplier, suppliers_));
  // Costs are not checked here: a line whose cost does not read counts 0 in the amounts and leaves
  // the button enabled, and save then tells the user about it.
  save_->setEnabled(!saving_ && !draft_.lines.empty() && draft_.branch.has_value() && known);
}

// Throws away the rows and builds them again from the draft. It is meant for changes in which
// lines exist or for values set from outside a row; edits within a row go through refresh alone.
void PurchaseScreen::relines() {
  while (QLayoutItem* item = lines_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();  // gone from the screen now, not when the event loop deletes it
      // Deletion has to wait for the event loop, because the remove button's own click handler
      // leads here and its row must outlive that handler.
      w->deleteLater();
    }
    // takeAt hands over the layout item, and deleting it does not delete the widget it held.
    delete item;
  }
  for (const PurchaseLine& line : draft_.lines) {
    // The handlers below keep this copy of the id and look the line up when they run. A reference
    // or an index would go stale, since new lines enter at the top and removals shift the rest.
    const QString id = line.product.id;
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("line"));
    setRole(row, "card");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(14, 10, 10, 10);
    h->setSpacing(10);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* name = nameLabel(productLabel(line.product));
    name->setObjectName(QStringLiteral("name"));
    name->setFont(textFont(14.5, 600));
    text->addWidget(name);
    text->addWidget(makeLabel(t(QStringLiteral("inv_in_stock")) + QStringLiteral(": ") + fmtQty(line.product.quantity) +
                                  QStringLiteral(" · ") + t(QStringLiteral("pu_price")) + QStringLiteral(": ") +
                                  n2(line.product.price),
                              "caption"));
    h->addLayout(text, 1);
    auto* stepper = new QtyStepper(line.quantity, nullptr, std::nullopt, 1);
    stepper->setObjectName(QStringLiteral("quantity"));
    QPointer<QtyStepper> held(stepper);
    // Writes the quantity to the draft first, then shows it in the stepper if that still exists,
    // and last recomputes the amounts from the draft.
    stepper->setOnChanged([this, id, held](double q) {
      for (PurchaseLine& l : draft_.lines)
        if (l.product.id == id) l.quantity = q;
      if (held) held->setValue(q);
      refresh();
    });
    h->addWidget(stepper);
    auto* cost = new QLineEdit(line.cost);
    cost->setObjectName(QStringLiteral("cost"));
    cost->setPlaceholderText(t(QStringLiteral("pu_unit_cost")));
    cost->setToolTip(t(QStringLiteral("pu_unit_cost")));
    cost->setLayoutDirection(Qt::LeftToRight);
    // Only a hint for on-screen keyboards: it does not keep other text out, so the cost may still
    // fail to read as a number.
    cost->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    cost->setFixedWidth(120);
    // The text is stored as typed and turned into a number only for the amounts and for sending,
    // so a half-typed cost is never rewritten under the cursor.
    connect(cost, &QLineEdit::textChanged, this, [this, id](const QString& typed) {
      for (PurchaseLine& l : draft_.lines)
        if (l.product.id == id) l.cost = typed;
      refresh();
    });
    h->addWidget(cost);
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("remove"));
    remove->setIcon(makeIcon(Icon::Close, Ink(ink::secondary)));
    remove->setToolTip(t(QStringLiteral("remove")));
    // The index is found at the moment of the click, as the row's position may have changed since
    // it was built.
    connect(remove, &QToolButton::clicked, this, [this, id] {
      for (int i = 0; i < int(draft_.lines.size()); ++i)
        if (draft_.lines[std::size_t(i)].product.id == id) removeLine(i);
    });
    h->addWidget(remove);
    lines_->addWidget(row);
  }
  refresh();
}

// A scan may add a row at the top or raise the quantity of one already shown, so the rows are
// built anew in both cases.
void PurchaseScreen::add(const Product& product) {
  draft_.add(product);
  relines();
}

void PurchaseScreen::removeLine(int index) {
  draft_.remove(index);
  relines();
}

// The list is refilled because its content depends on the choice: an inactive supplier is offered
// only while it is the chosen one.
void PurchaseScreen::chooseSupplier(const std::optional<QString>& supplier) {
  draft_.supplier = supplier;
  fillSuppliers();
  refresh();
}

// Takes the day as given; the allowed range is applied by the picker in pickDate.
void PurchaseScreen::setInvoiceDay(const QDate& day) {
  day_ = day;
  date_->setText(t(QStringLiteral("pu_date")) + QStringLiteral(": ") + fmtDate(day_));
}

// The screen may be closed while the picker is open, so self is tested before any member is
// touched. A cancelled picker leaves the day unchanged.
QCoro::Task<void> PurchaseScreen::pickDate() {
  QPointer<PurchaseScreen> self(this);
  const QDate today = defaultClock().now().toLocalTime().date();
  auto picker = pickDay(this, day_, earliestInvoiceDay(today), today);
  const std::optional<QDate> picked = co_await std::move(picker);
  if (!self || !picked) co_return;
  setInvoiceDay(*picked);
}

QCoro::Task<void> PurchaseScreen::newSupplier() {
  QPointer<PurchaseScreen> self(this);
  auto dialog = showSupplierDialog(this, container(), store_, std::nullopt);
  const std::optional<QString> id = co_await std::move(dialog);
  if (!self || !id) co_return;
  // The new supplier is missing from suppliers_ until this reload arrives. chooseSupplier selects
  // it at once, and the save button stays disabled until build finds it in the loaded list.
  ref().invalidate(suppliersProvider(store_.tenantId));
  chooseSupplier(id);
}

// Checks the lines, locks the screen, sends copies of the input, reloads the affected lists and
// closes the page. After a failure it unlocks the screen with all input kept.
QCoro::Task<void> PurchaseScreen::save() {
  const std::optional<Json> lines = draft_.requestLines();
  if (!lines) {
    showSnack(this, t(QStringLiteral("pu_cost_missing")), true);
    co_return;
  }
  // The disabled button is not enough, as save can also be called directly. saving_ is set before
  // the first wait, so a second call stops here.
  if (saving_ || !draft_.branch) co_return;
  QPointer<PurchaseScreen> self(this);
  saving_ = true;
  refresh();
  const Api api = container().read(apiProvider);
  // From here on the call works with copies. Edits made while it runs do not reach it, and it does
  // not need the screen to exist.
  const QString tenant = store_.tenantId, branch = *draft_.branch, clientId = clientId_;
  const std::optional<QString> supplier = draft_.supplier;
  const std::optional<QString> invoiceNo = blankless(invoiceNo_->text()), note = blankless(note_->text());
  const QDate day = day_;
  // Without a claim false is sent even if the hidden box is still ticked, as on a new purchase
  // without a supplier, where the draft starts with true.
  const bool inclusive = claims_ && draft_.inclusive;
  const std::optional<QString> order =
      draft_.receiving() ? std::optional<QString>(textOf(*draft_.order(), "id")) : std::nullopt;
  const Json sent = *lines;
  // Captures by value and uses no member of the screen. A receipt passes the order's id, while a
  // new purchase passes tenant, branch and supplier itself.
  std::function<QCoro::Task<void>()> record = [=]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    if (order) co_await inventory.receivePurchaseOrder(*order, sent, invoiceNo, day, inclusive, note, clientId);
    else co_await inventory.recordPurchase(tenant, branch, supplier, sent, invoiceNo, day, inclusive, note, clientId);
  };
  // Taken before the wait, because container() cannot be called once the screen is gone.
  reactive::Container* c = &container();
  const bool ok = co_await runAction(this, std::move(record), t(QStringLiteral("pu_saved")));
  // The reloads come before the test of self: the purchase is recorded even if the screen was
  // closed meanwhile, and the lists have to show it.
  if (ok) {
    reloadChanged(*c, tenant, {Changed::Purchases}, productIdsOf(sent));
    if (order) reloadChanged(*c, tenant, {Changed::Orders});
  }
  if (!self) co_return;
  // After success saving_ stays true, so the button cannot be pressed again while the page closes.
  if (ok && page_) {
    page_->finish(true);
    co_return;
  }
  saving_ = false;
  refresh();
}

// The page is attached before it opens, so that save can close it with true.
QCoro::Task<std::optional<bool>> openPurchaseScreen(QWidget* from, PurchaseScreen* screen) {
  auto* page = new FullPage(screen->title());
  page->body()->addWidget(screen);
  screen->attach(page);
  auto shown = openFullPage(from, page);
  const std::optional<bool> done = co_await std::move(shown);
  co_return done;
}

// Gives the chosen day, or nullopt when the dialog is cancelled or closed.
QCoro::Task<std::optional<QDate>> pickDay(QWidget* context, QDate current, QDate first, QDate last) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("dayPicker"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("pu_date")));
  auto* col = new QVBoxLayout(dialog);
  auto* calendar = new QCalendarWidget;
  calendar->setObjectName(QStringLiteral("calendar"));
  // Limits the calendar itself, so a day outside first to last cannot be picked and needs no check
  // afterwards.
  calendar->setDateRange(first, last);
  calendar->setSelectedDate(current);
  col->addWidget(calendar);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* ok = makeButton(t(QStringLiteral("save")), "filled");
  ok->setObjectName(QStringLiteral("ok"));
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  col->addLayout(buttons);
  // Shared with the handlers because the dialog deletes itself on closing, and the calendar can
  // then no longer be asked for its day.
  auto chosen = std::make_shared<QDate>();
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, calendar, chosen] {
    *chosen = calendar->selectedDate();
    dialog->accept();
  });
  // Activating a day, by double click or Enter, accepts it without the button.
  QObject::connect(calendar, &QCalendarWidget::activated, dialog, [dialog, chosen](QDate d) {
    *chosen = d;
    dialog->accept();
  });
  // open() returns at once, so the window keeps running while the coroutine waits for the dialog's
  // result.
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  if (result != QDialog::Accepted || !chosen->isValid()) co_return std::nullopt;
  co_return *chosen;
}

}  // namespace dm
