/*
 * Shows the lines of a purchase with steppers and records the chosen pieces as a return.
 * ReturnDraft holds the quantities: steppers and row taps write to it, and refresh() then copies
 * its state back into the steppers, the name fonts and the confirm button. save() sends a snapshot
 * of the draft, reloads the affected lists and, if the dialog is still there, stores the reply and
 * accepts. showSupplierReturn() copies that reply out as the dialog finishes, since the dialog
 * deletes itself on close.
 */
#include "ui/inventory/supplier_return_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/list_reload.h"
#include "ui/inventory/purchase_rules.h"
#include "ui/inventory/qty_stepper.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {
namespace {

// The chips appear in this order. Each value is both the end of a "prt_reason_" text key and the
// reason sent, so a new one needs a text as well; the starting value of reason_ has to be in the
// list for a chip to be checked at first.
const QStringList kReasons{QStringLiteral("damaged"), QStringLiteral("wrong"), QStringLiteral("other")};

// A row of the dialog: a tap anywhere but on the stepper takes all of the line or none.
class ReturnLineRow : public QWidget {
public:
  std::function<void()> onTap;

protected:
  // A release over a child widget arrives here only when that child ignores the event.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onTap) onTap();
  }
};

class ReturnDialog : public QDialog {
public:
  // purchase_ must stay declared before draft_: members are initialised in that order, and the
  // draft is built from the purchase already moved in.
  ReturnDialog(reactive::Container& container, QString tenantId, Json purchase, QWidget* parent)
      : QDialog(parent), container_(&container), tenantId_(std::move(tenantId)), api_(container.read(apiProvider)),
        purchase_(std::move(purchase)), draft_(purchase_), clientId_(uuidV4()) {
    setObjectName(QStringLiteral("supplierReturn"));
    setAttribute(Qt::WA_DeleteOnClose);
    const Json& supplier = field::at(purchase_, "supplier_name");
    const QString title = supplier.is_null() ? t(QStringLiteral("prt_btn"))
                                             : t(QStringLiteral("prt_title_to"), {{QStringLiteral("s"), textOf(supplier)}});
    setWindowTitle(title);
    setMinimumWidth(460);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(22, 20, 22, 18);
    col->setSpacing(10);
    QLabel* heading = makeLabel(title, "titleLarge");
    heading->setObjectName(QStringLiteral("title"));
    col->addWidget(heading);
    // With a single line there is nothing to choose between, so the hint is left out.
    if (draft_.lines().size() > 1) {
      QLabel* hint = makeLabel(t(QStringLiteral("prt_hint")), "secondary");
      hint->setObjectName(QStringLiteral("hint"));
      hint->setWordWrap(true);
      col->addWidget(hint);
    }
    for (const ReturnDraft::Line& line : draft_.lines()) {
      auto* row = new ReturnLineRow;
      row->setObjectName(QStringLiteral("line"));
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 4, 0, 4);
      auto* text = new QVBoxLayout;
      text->setSpacing(2);
      auto* name = nameLabel(itemName(line.row));
      name->setObjectName(QStringLiteral("name"));
      text->addWidget(name);
      text->addWidget(makeLabel(t(QStringLiteral("prt_left"), {{QStringLiteral("n"), fmtQty(line.left)}}), "caption"));
      h->addLayout(text, 1);
      // The handlers below outlive this loop, so they keep a copy of the id and look the line up
      // in the draft by it.
      const QString id = line.productId;
      auto* stepper = new QtyStepper(draft_.quantity(id), [this, id](double q) {
        draft_.setQuantity(id, q);
        refresh();
      }, line.left, 0);
      h->addWidget(stepper);
      row->onTap = [this, id] {
        draft_.toggle(id);
        refresh();
      };
      col->addWidget(row);
      rows_.push_back({id, name, stepper});
    }
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (const QString& reason : kReasons) {
      auto* chip = makeButton(t(QStringLiteral("prt_reason_") + reason), "chip");
      chip->setObjectName(QStringLiteral("reason_") + reason);
      chip->setCheckable(true);
      chip->setChecked(reason == reason_);
      group->addButton(chip);
      connect(chip, &QPushButton::clicked, this, [this, reason] { reason_ = reason; });
      chips->addWidget(chip);
    }
    chips->addStretch(1);
    col->addLayout(chips);
    col->addWidget(makeLabel(t(QStringLiteral("stock_note")), "fieldLabel"));
    note_ = new QLineEdit;
    note_->setObjectName(QStringLiteral("note"));
    note_->setMaxLength(300);
    col->addWidget(note_);
    connect(note_, &QLineEdit::returnPressed, this, [this] { save(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm_ = makeButton(QString(), "filled");
    confirm_->setObjectName(QStringLiteral("confirm"));
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    col->addLayout(buttons);
    // Lets the dialog itself take the focus that showSupplierReturn() gives it, so Enter reaches
    // keyPressEvent() without a field being selected first.
    setFocusPolicy(Qt::StrongFocus);
    refresh();
  }

  // Filled just before accept(), and empty after a failed or cancelled return.
  std::optional<Json> reply;
  const ReturnDraft& draft() const { return draft_; }

  QCoro::Task<void> save() {
    // Enter in the note can arrive twice, through returnPressed and through keyPressEvent(); busy_
    // turns the second call away, as it does a repeated click.
    if (!draft_.any() || busy_) co_return;
    QPointer<ReturnDialog> self(this);
    busy_ = true;
    reply.reset();
    refresh();
    // From here to the call everything is copied into locals, because the dialog may be closed and
    // deleted while the request runs, and the draft may still be changed.
    auto kept = std::make_shared<Json>();
    const Api api = api_;
    const QString purchase = textOf(purchase_, "id");
    const LineMap lines = draft_.chosen();
    const std::optional<QString> note = blankNote();
    const QString reason = reason_, clientId = clientId_;
    std::function<QCoro::Task<void>()> record = [api, purchase, lines, reason, note, clientId, kept]() -> QCoro::Task<void> {
      const InventoryApi inventory(api);
      *kept = co_await inventory.createPurchaseReturn(purchase, lines, reason, note, clientId);
    };
    reactive::Container* c = container_;
    const QString tenant = tenantId_;
    const bool ok = co_await runAction(this, std::move(record));
    // Comes before the check of `self`: the return is recorded even if the dialog has gone, and
    // the lists must show it. For that reason it uses only locals.
    if (ok) reloadChanged(*c, tenant, {Changed::Purchases}, productIdsOf(lines));
    if (!self) co_return;
    // After a failure the dialog stays open with its quantities, ready for another try.
    busy_ = false;
    refresh();
    if (ok) {
      reply = *kept;
      accept();
    }
  }

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      // The base class is skipped for Enter, as QDialog would answer it by pressing its default
      // button.
      save();
      return;
    }
    QDialog::keyPressEvent(e);
  }

private:
  // A note of spaces alone counts as none.
  std::optional<QString> blankNote() const {
    const QString n = note_->text().trimmed();
    return n.isEmpty() ? std::nullopt : std::optional<QString>(n);
  }
  // Everything shown is read from draft_, so call this after each change to it or to busy_. Lines
  // with a quantity turn bold, and the button shows the value of the return once something is
  // chosen.
  void refresh() {
    for (const auto& r : rows_) {
      const double q = draft_.quantity(r.id);
      r.stepper->setValue(q);
      r.name->setFont(textFont(14.5, q > 0 ? 700 : 400));
    }
    confirm_->setText(draft_.any() ? t(QStringLiteral("prt_confirm"), {{QStringLiteral("a"), n2(draft_.value())}})
                                   : t(QStringLiteral("prt_btn")));
    confirm_->setEnabled(draft_.any() && !busy_);
  }

  // Ties a line's product id to its widgets, which the dialog owns.
  struct Row {
    QString id;
    QLabel* name;
    QtyStepper* stepper;
  };
  reactive::Container* container_;
  QString tenantId_;
  Api api_;
  Json purchase_;
  ReturnDraft draft_;
  // Made once for each dialog, so a retry after a failure sends the same id as the first attempt.
  QString clientId_;
  QString reason_ = QStringLiteral("damaged");
  bool busy_ = false;
  std::vector<Row> rows_;
  QLineEdit* note_;
  QPushButton* confirm_;
};

}  // namespace

QCoro::Task<std::optional<Json>> showSupplierReturn(QWidget* context, reactive::Container& container,
                                                    QString tenantId, Json purchase) {
  auto* dialog =
      new ReturnDialog(container, std::move(tenantId), std::move(purchase), context ? context->window() : nullptr);
  // Lives outside the dialog, because the dialog may already be deleted when the coroutine
  // resumes; the `finished` handler fills it while the dialog still exists.
  auto reply = std::make_shared<std::optional<Json>>();
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply] { *reply = dialog->reply; });
  dialog->open();
  dialog->setFocus();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return *reply;
}

}  // namespace dm
