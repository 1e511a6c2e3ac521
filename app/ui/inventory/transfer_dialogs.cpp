/*
 * Builds the three dialogs of a branch transfer and runs the two writes among them. In the
 * new-transfer form the draft holds the branches and the picked pieces: handlers change the draft,
 * then call rebuildNow(), relines() or refresh(), depending on how much of the screen hangs on the
 * change. The receipt keeps its own counts and reports the lowered ones. Both writes set busy_,
 * await runAction() and then accept the dialog or unlock it for another try. The show functions
 * open their dialog without blocking and wait in a coroutine until it has finished.
 */
#include "ui/inventory/transfer_dialogs.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/list_reload.h"
#include "ui/inventory/item_scan_field.h"
#include "ui/inventory/qty_stepper.h"
#include "ui/inventory/transfers_tab.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QComboBox>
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

QFrame* divider() {
  auto* d = new QFrame;
  setRole(d, "divider");
  return d;
}

// Empties the layout from the front until takeAt() returns null, so stretches go along with the
// rows. The widget has to wait for the event loop: relines() can run inside the click of a row's
// own remove button, and deleting that row at once would destroy the button while it is still
// sending its signal. Layouts nested directly in this one are not emptied.
void clearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();  // gone from the screen now, not when the event loop deletes it
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace

// ---- new transfer ---------------------------------------------------------------------------

NewTransferForm::NewTransferForm(reactive::Container& container, StoreContext store, QDialog* dialog)
    : ConsumerWidget(container, dialog), store_(std::move(store)), dialog_(dialog), clientId_(uuidV4()) {
  // The client id is made once for the form, so a second press after a failed send carries the
  // same id as the first.
  setObjectName(QStringLiteral("newTransferForm"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(12);
  col->addWidget(makeLabel(t(QStringLiteral("tr_new")), "titleLarge"));
  from_ = new ComboBox;
  from_->setObjectName(QStringLiteral("from"));
  to_ = new ComboBox;
  to_->setObjectName(QStringLiteral("to"));
  auto* pickers = new QGridLayout;
  pickers->setHorizontalSpacing(12);
  // On a wide window the pickers stand side by side, labels in row 0 and boxes in row 1. On a
  // narrow one the destination moves below the source, to rows 2 and 3 of column 0.
  const bool narrow = isNarrow(dialog);
  pickers->addWidget(makeLabel(t(QStringLiteral("tr_from")), "fieldLabel"), 0, 0);
  pickers->addWidget(from_, 1, 0);
  pickers->addWidget(makeLabel(t(QStringLiteral("tr_to")), "fieldLabel"), narrow ? 2 : 0, narrow ? 0 : 1);
  pickers->addWidget(to_, narrow ? 3 : 1, narrow ? 0 : 1);
  col->addLayout(pickers);
  scan_ = new ItemScanField([this](const Product& p) { add(p); }, true, true);
  col->addWidget(scan_);
  empty_ = makeLabel(t(QStringLiteral("tr_empty")), "secondary");
  empty_->setObjectName(QStringLiteral("empty"));
  empty_->setAlignment(Qt::AlignCenter);
  col->addWidget(empty_);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMaximumHeight(300);
  auto* linesBox = new QWidget;
  lines_ = new QVBoxLayout(linesBox);
  lines_->setContentsMargins(0, 0, 0, 0);
  lines_->setSpacing(6);
  lines_->addStretch(1);
  scroll->setWidget(linesBox);
  col->addWidget(scroll, 1);
  col->addWidget(makeLabel(t(QStringLiteral("inv_note")), "fieldLabel"));
  note_ = new QLineEdit;
  note_->setObjectName(QStringLiteral("note"));
  note_->setMaxLength(300);
  col->addWidget(note_);
  auto* counter = makeLabel(QStringLiteral("0 / 300"), "muted");
  counter->setAlignment(Qt::AlignTrailing);
  col->addWidget(counter);
  // size() counts UTF-16 units, the same measure setMaxLength() limits, so an emoji can count as
  // 2. The 300 also stands in the limit and in the starting text, and all three have to change
  // together.
  connect(note_, &QLineEdit::textChanged, counter,
          [counter](const QString& s) { counter->setText(QString::number(s.size()) + QStringLiteral(" / 300")); });
  auto* how = new Notice(t(QStringLiteral("tr_how")), Icon::Info, toneInk(Tone::Brand).color, toneInk(Tone::Brand).background);
  col->addWidget(how);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel_->setObjectName(QStringLiteral("cancel"));
  send_ = makeButton(QString(), "filled");
  send_->setObjectName(QStringLiteral("send"));
  // A push button in a dialog is auto-default unless told otherwise, and Enter in a text field
  // could then press it. This keeps Enter in the note from sending or cancelling.
  for (QPushButton* b : {cancel_, send_}) b->setAutoDefault(false);
  buttons->addWidget(cancel_);
  buttons->addWidget(send_);
  col->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, dialog_, &QDialog::reject);
  connect(send_, &QPushButton::clicked, this, [this] { send(); });
  // A new source needs a full rebuild, because build() is where the source's product list is
  // watched; a new destination needs refresh() alone. activated comes only from the user's choice,
  // so filling the boxes in code does not lead back here.
  connect(from_, &QComboBox::activated, this, [this](int i) {
    draft_.source = from_->itemData(i).toString();
    rebuildNow();
  });
  connect(to_, &QComboBox::activated, this, [this](int i) {
    draft_.destination = to_->itemData(i).toString();
    refresh();
  });
}

// Reads the branches and products through ref, while the draft keeps its choices from one run to
// the next. resolve() has to come before the products are looked up, since on the first run it is
// what picks the source. With no source, or no product list available yet, the scan field is given
// a null list.
void NewTransferForm::build(reactive::WidgetRef& ref) {
  mine_ = myBranches(ref, store_);
  active_.clear();
  for (const BranchInfo& b : storeBranches(ref, store_))
    if (b.isActive) active_.push_back(b);
  draft_.resolve(mine_, active_);
  std::shared_ptr<const ProductList> items;
  if (draft_.source) {
    const auto list = ref.watch(productsProvider(BranchKey{*draft_.source, store_.tenantId}));
    if (const auto* loaded = list.valueOrNull()) items = *loaded;
  }
  scan_->setItems(std::move(items));
  from_->blockSignals(true);
  from_->clear();
  for (const BranchInfo& b : mine_) from_->addItem(branchName(b), b.id);
  if (draft_.source) from_->setCurrentIndex(from_->findData(*draft_.source));
  from_->blockSignals(false);
  refresh();
}

// Brings the controls in line with the draft and busy_ without touching the rows, so a stepper can
// call it while in use. The destinations are worked out afresh each time, as they depend on the
// source.
void NewTransferForm::refresh() {
  draft_.resolve(mine_, active_);
  to_->blockSignals(true);
  to_->clear();
  for (const BranchInfo& b : draft_.destinations(active_)) to_->addItem(branchName(b), b.id);
  if (draft_.destination) to_->setCurrentIndex(to_->findData(*draft_.destination));
  to_->blockSignals(false);
  // The picked products carry the stock of the branch they were picked in, so the source stays
  // fixed until the last line is removed.
  from_->setEnabled(!draft_.sourceLocked());
  empty_->setVisible(draft_.quantities.empty());
  send_->setText(t(QStringLiteral("tr_send"), {{QStringLiteral("n"), fmtQty(draft_.total())}}));
  send_->setEnabled(draft_.canSend(busy_));
  cancel_->setEnabled(!busy_);
}

// Replaces all rows with one per draft entry, in the order the products were first added. It is
// needed when a line comes or goes, or when add() raises a count. A stepper's change goes through
// refresh() instead, since a redraw here would replace the stepper under the user's hand.
void NewTransferForm::relines() {
  clearLayout(lines_);
  for (const auto& [id, count] : draft_.quantities) {
    const Product* p = draft_.product(id);
    if (!p) continue;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("line"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(nameLabel(productLabel(*p)));
    text->addWidget(makeLabel(t(QStringLiteral("inv_in_stock")) + QStringLiteral(": ") + fmtQty(p->quantity), "caption"));
    h->addLayout(text, 1);
    const QString pid = id;
    auto* stepper = new QtyStepper(count, nullptr, p->quantity, 1);
    QPointer<QtyStepper> held(stepper);
    stepper->setOnChanged([this, pid, held](double q) {
      draft_.set(pid, q);
      if (held) held->setValue(q);
      refresh();
    });
    h->addWidget(stepper);
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("remove"));
    remove->setIcon(makeIcon(Icon::Close, Ink(ink::secondary)));
    remove->setToolTip(t(QStringLiteral("remove")));
    connect(remove, &QToolButton::clicked, this, [this, pid] {
      draft_.remove(pid);
      relines();
    });
    h->addWidget(remove);
    lines_->addWidget(row);
  }
  // clearLayout() took the old stretch too; without a new one a few rows would spread over the
  // whole height.
  lines_->addStretch(1);
  refresh();
}

void NewTransferForm::add(const Product& product) {
  if (const auto refused = draft_.add(product)) {
    showSnack(this, t(QStringLiteral("only_n"), {{QStringLiteral("n"), fmtQty(*refused)}}), true);
    return;
  }
  relines();
}

// Sends the draft and keeps the form open when that fails, with its lines and note intact.
// canSend() turns away a second press while busy_ is set, and also ensures that source and
// destination hold values before they are dereferenced. The request works on copies, because the
// form may be destroyed during the wait; self is tested before any member is used again.
QCoro::Task<void> NewTransferForm::send() {
  if (!draft_.canSend(busy_)) co_return;
  QPointer<NewTransferForm> self(this);
  busy_ = true;
  refresh();
  reactive::Container& c = container();
  const Api api = c.read(apiProvider);
  const QString tenant = store_.tenantId, from = *draft_.source, to = *draft_.destination, clientId = clientId_;
  const LineMap lines = draft_.quantities;
  const QString typed = note_->text().trimmed();
  const std::optional<QString> note = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
  std::function<QCoro::Task<void>()> call = [=]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    co_await inventory.sendTransfer(tenant, from, to, lines, note, clientId);
  };
  const bool ok = co_await runAction(this, std::move(call), t(QStringLiteral("tr_sent_ok")));
  // The reload comes before the test of self, because the lists are out of date even if the dialog
  // has gone. It uses locals only, and the container has to outlive the form.
  if (ok) reloadChanged(c, tenant, {Changed::Transfers}, productIdsOf(lines));
  if (!self) co_return;
  if (ok) {
    dialog_->accept();
    co_return;
  }
  busy_ = false;
  refresh();
}

// open() returns at once, and the coroutine waits while the event loop runs on. The dialog deletes
// itself when closed, so only the result is used after the wait. Any result other than acceptance
// gives false.
QCoro::Task<bool> showNewTransfer(QWidget* context, reactive::Container& container, StoreContext store) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("newTransfer"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("tr_new")));
  dialog->setMinimumWidth(520);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(0, 0, 0, 0);
  auto* form = new NewTransferForm(container, std::move(store), dialog);
  col->addWidget(form);
  form->ensureBuilt();
  dialog->open();
  form->scanField()->field()->setFocus();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted;
}

// ---- receipt --------------------------------------------------------------------------------

namespace {

// Confirms the arrival of one transfer. The counts in got_ start at what was sent, so confirming
// them untouched reports no shortage. The steppers write into got_, and both the warning and the
// request are worked out from it.
class ReceiveDialog : public QDialog {
public:
  ReceiveDialog(reactive::Container& container, QString tenantId, Json transfer, QWidget* parent)
      : QDialog(parent), container_(&container), tenantId_(std::move(tenantId)), api_(container.read(apiProvider)),
        transfer_(std::move(transfer)) {
    setObjectName(QStringLiteral("receiveTransfer"));
    setAttribute(Qt::WA_DeleteOnClose);
    const QString title = t(QStringLiteral("tr_receive_title"), {{QStringLiteral("n"), textOf(transfer_, "transfer_no")}});
    setWindowTitle(title);
    setMinimumWidth(460);
    lines_ = field::list(field::at(transfer_, "lines"));
    for (const Json& l : lines_) got_.emplace_back(textOf(l, "product_id"), num0(field::at(l, "quantity")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(22, 20, 22, 18);
    col->setSpacing(10);
    col->addWidget(makeLabel(title, "titleLarge"));
    QLabel* hint = makeLabel(t(QStringLiteral("tr_receive_hint")), "secondary");
    hint->setWordWrap(true);
    col->addWidget(hint);
    for (const Json& l : lines_) {
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("line"));
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 2, 0, 2);
      auto* text = new QVBoxLayout;
      text->addWidget(nameLabel(itemName(l)));
      const double sent = num0(field::at(l, "quantity"));
      text->addWidget(makeLabel(t(QStringLiteral("tr_sent")) + QStringLiteral(": ") + fmtQty(sent), "caption"));
      h->addLayout(text, 1);
      const QString id = textOf(l, "product_id");
      auto* stepper = new QtyStepper(gotOf(id), nullptr, sent, 0);
      QPointer<QtyStepper> held(stepper);
      stepper->setOnChanged([this, id, held](double q) {
        for (auto& [pid, n] : got_)
          if (pid == id) n = q;
        if (held) held->setValue(q);
        refresh();
      });
      h->addWidget(stepper);
      col->addWidget(row);
    }
    shortNote_ = Notice::warn(t(QStringLiteral("tr_short_note")));
    shortNote_->setObjectName(QStringLiteral("shortNote"));
    col->addWidget(shortNote_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = makeButton(t(QStringLiteral("cancel")), "outlined");
    cancel_->setObjectName(QStringLiteral("cancel"));
    confirm_ = makeButton(t(QStringLiteral("tr_receive")), "filled");
    confirm_->setObjectName(QStringLiteral("confirm"));
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    col->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
    // Comes last because it uses shortNote_, cancel_ and confirm_, which have no value until they
    // are created above.
    refresh();
  }

  // Records the receipt. busy_ stops a second press from starting another request, and a failure
  // clears it so that the user can try again with the same counts.
  QCoro::Task<void> confirm() {
    if (busy_) co_return;
    QPointer<ReceiveDialog> self(this);
    busy_ = true;
    refresh();
    const Api api = api_;
    const QString id = textOf(transfer_, "id");
    // No value means everything arrived as sent. With 5 sent and 3 arrived, the line is reported
    // with 3, the count that arrived, not the 2 that are missing.
    const std::optional<LineMap> shortages = transferShortages(lines_, got_);
    std::function<QCoro::Task<void>()> call = [api, id, shortages]() -> QCoro::Task<void> {
      const InventoryApi inventory(api);
      co_await inventory.receiveTransfer(id, shortages);
    };
    reactive::Container* c = container_;
    const QString tenant = tenantId_;
    const bool ok = co_await runAction(this, std::move(call), t(QStringLiteral("tr_received_ok")));
    if (ok) reloadChanged(*c, tenant, {Changed::Transfers}, productIdsOf(transfer_));
    if (!self) co_return;
    if (ok) {
      accept();
      co_return;
    }
    busy_ = false;
    refresh();
  }

private:
  double gotOf(const QString& id) const {
    for (const auto& [pid, n] : got_)
      if (pid == id) return n;
    return 0;
  }
  void refresh() {
    shortNote_->setVisible(transferShortages(lines_, got_).has_value());
    cancel_->setEnabled(!busy_);
    confirm_->setEnabled(!busy_);
  }
  reactive::Container* container_;
  QString tenantId_;
  Api api_;
  Json transfer_;
  std::vector<Json> lines_;
  std::vector<std::pair<QString, double>> got_;
  bool busy_ = false;
  Notice* shortNote_;
  QPushButton* cancel_;
  QPushButton* confirm_;
};

}  // namespace

QCoro::Task<bool> showReceiveTransfer(QWidget* context, reactive::Container& container, QString tenantId,
                                      Json transfer) {
  auto* dialog =
      new ReceiveDialog(container, std::move(tenantId), std::move(transfer), context ? context->window() : nullptr);
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted;
}

// ---- details --------------------------------------------------------------------------------

QCoro::Task<void> showTransferDetails(QWidget* context, Json tr) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("transferDetails"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(textOf(tr, "transfer_no"));
  dialog->setMinimumWidth(460);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(8);
  // U+2066 and U+2069 isolate the number as left-to-right text, so its parts keep their order in a
  // right-to-left layout.
  QLabel* title = makeLabel(QChar(0x2066) + textOf(tr, "transfer_no") + QChar(0x2069), "titleLarge");
  title->setObjectName(QStringLiteral("title"));
  col->addWidget(title);
  QLabel* route = makeLabel(inDirection(transferRoute(tr), Language::instance().direction()));
  route->setFont(textFont(15, 700));
  col->addWidget(route);
  const auto orDash = [](const Json& v) { return v.is_null() ? QStringLiteral("—") : textOf(v); };
  col->addWidget(makeLabel(t(QStringLiteral("tr_sent_by")) + QStringLiteral(": ") + isolated(orDash(field::at(tr, "sent_by"))) +
                               QStringLiteral(" · ") + isolated(whenLabel(field::at(tr, "sent_at"))),
                           "secondary"));
  const QString status = textOf(tr, "status");
  // A transfer without done_at gets no closing line. With one, the status received names who
  // received it, and any other status is worded as a cancellation.
  if (!field::at(tr, "done_at").is_null()) {
    QLabel* done = makeLabel(t(status == u"received" ? QStringLiteral("tr_received_by") : QStringLiteral("tr_cancelled_by")) +
                                 QStringLiteral(": ") + isolated(orDash(field::at(tr, "done_by"))) + QStringLiteral(" · ") +
                                 isolated(whenLabel(field::at(tr, "done_at"))),
                             "secondary");
    done->setObjectName(QStringLiteral("done"));
    col->addWidget(done);
  }
  col->addWidget(divider());
  for (const Json& l : field::list(field::at(tr, "lines"))) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("line"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(nameLabel(itemName(l)), 1);
    const double sent = num0(field::at(l, "quantity"));
    // Arrived counts appear for received transfers only. Their colour compares them with what was
    // sent: 5 of 5 is good, 4 of 5 is bad.
    if (status == u"received") {
      const double got = num0(field::at(l, "received"));
      QLabel* arrived = makeLabel(t(QStringLiteral("tr_got")) + QStringLiteral(" ") + fmtQty(got));
      arrived->setObjectName(QStringLiteral("arrived"));
      arrived->setStyleSheet(QStringLiteral("color: %1;").arg(
          cssColor(toneInk(got >= sent ? Tone::Good : Tone::Bad).color.color())));
      h->addWidget(arrived);
    }
    QLabel* q = makeLabel(fmtQty(sent));
    q->setFont(textFont(15, 700));
    h->addWidget(q);
    col->addWidget(row);
  }
  addCloseRow(dialog, col);
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
}

}  // namespace dm
