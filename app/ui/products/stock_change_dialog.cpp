/*
 * Records one manual stock change: the user picks a mode, types a quantity, and sees the resulting
 * stock before saving. stockDelta() turns mode, text and current stock into a signed change;
 * refresh() uses it to preview the result and save() to send it, so both follow the same rule. The
 * server's answer is placed in a shared result that openStockChange reads once the dialog has
 * finished. The overload that takes a branch id first looks the branch up and then continues with
 * the other one.
 */
#include "ui/products/stock_change_dialog.h"

#include "core/l10n.h"
#include "data/management_api.h"
#include "products/stock_rules.h"
#include "state/providers.h"
#include "ui/products/catalogue_form.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace dm {
namespace {

class StockChangeDialog : public CatalogueDialog {
public:
  StockChangeDialog(QWidget* context, reactive::Container& container, BranchInfo branch, StoreContext store,
                    QString productId, QString productName, double current)
      : CatalogueDialog(context, QStringLiteral("stockChange"), 400), container_(container),
        branch_(std::move(branch)), store_(std::move(store)), productId_(std::move(productId)), current_(current) {
    setTitle(t(QStringLiteral("stock_change_btn")) + QStringLiteral(" · ") + productName);
    QLabel* where = makeLabel(branchLabel(), "secondary");
    where->setObjectName(QStringLiteral("where"));
    where->setWordWrap(true);
    body()->addWidget(where);

    mode_ = new SegmentChoice(QStringLiteral("mode"),
                          {{QStringLiteral("in"), t(QStringLiteral("stock_in")), makeIcon(Icon::Add)},
                           {QStringLiteral("out"), t(QStringLiteral("stock_out")), makeIcon(Icon::Remove)},
                           {QStringLiteral("count"), t(QStringLiteral("stock_count")),
                            makeIcon(Icon::Checklist)}},
                          QStringLiteral("in"));
    // A new mode brings its own default reason, so "damaged" picked under "out" does not stay
    // behind when the user switches to "in".
    mode_->onChanged = [this](const QString& m) {
      reason_ = defaultReason(m);
      refresh();
    };
    body()->addWidget(mode_);

    quantity_ = new CatalogueField(QStringLiteral("quantity"), t(QStringLiteral("stock_qty")));
    quantity_->setLeftToRight();
    quantity_->edit()->setAlignment(Qt::AlignCenter);
    quantity_->edit()->setFont(textFont(24, 700));
    quantity_->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    body()->addWidget(quantity_);

    reasons_ = new QWidget;
    auto* reasonRow = new QHBoxLayout(reasons_);
    reasonRow->setContentsMargins(0, 0, 0, 0);
    // The reason is part of the chip's object name, and refresh() finds the chosen chip by
    // comparing that name with reason_.
    for (const QString& r : {QStringLiteral("damaged"), QStringLiteral("other")}) {
      auto* chip = makeButton(t(QStringLiteral("stock_reason_") + r), "chip");
      chip->setObjectName(QStringLiteral("reason_") + r);
      chip->setCheckable(true);
      // A click on a checkable button has already toggled it, so clicking the chosen chip would
      // leave it unchecked. refresh() sets the chips from reason_ again and keeps exactly that one
      // checked.
      connect(chip, &QPushButton::clicked, this, [this, r] {
        reason_ = r;
        refresh();
      });
      reasonRow->addWidget(chip);
      reasonChips_.push_back(chip);
    }
    reasonRow->addStretch(1);
    body()->addWidget(reasons_);

    note_ = new CatalogueField(QStringLiteral("note"), t(QStringLiteral("stock_note")));
    note_->edit()->setMaxLength(200);
    body()->addWidget(note_);

    after_ = new QWidget;
    auto* afterRow = new QHBoxLayout(after_);
    afterRow->setContentsMargins(0, 4, 0, 0);
    afterRow->addWidget(makeLabel(t(QStringLiteral("stock_after")), "secondary"));
    afterRow->addStretch(1);
    afterValue_ = makeLabel({});
    afterValue_->setObjectName(QStringLiteral("after"));
    afterValue_->setFont(textFont(22, 700));
    afterRow->addWidget(afterValue_);
    body()->addWidget(after_);
    belowZero_ = new Notice(t(QStringLiteral("stock_below_zero")), Icon::Warning, Ink(0xFFB45309), Ink(0xFFFEF3C7));
    belowZero_->setObjectName(QStringLiteral("belowZero"));
    body()->addWidget(belowZero_);
    body()->addStretch(1);

    cancel_ = addAction(QStringLiteral("cancel"), t(QStringLiteral("cancel")));
    save_ = addAction(QStringLiteral("save"), t(QStringLiteral("save")), "filled");
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { startSave(); });
    connect(quantity_->edit(), &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(quantity_->edit(), &QLineEdit::returnPressed, this, [this] { startSave(); });
    connect(note_->edit(), &QLineEdit::returnPressed, this, [this] { startSave(); });
    // Needs the widgets created above, and gives the labels, the visible parts and the buttons
    // their first state.
    refresh();
  }

  // Shared with the opener, so the answer can be read after the dialog is gone. It stays empty
  // unless the server accepted the change.
  std::shared_ptr<std::optional<double>> result = std::make_shared<std::optional<double>>();
  QLineEdit* quantityEdit() const { return quantity_->edit(); }

private:
  QString branchLabel() const {
    return l10n().pick(branch_.name, branch_.nameEn.value_or(QString())) + QStringLiteral(" · ") +
           t(QStringLiteral("stock_now"), {{QStringLiteral("n"), fmtQty(current_)}});
  }

  // Derives what the dialog shows from the mode, the typed text, reason_ and busy_, so handlers
  // change one of these and call this.
  void refresh() {
    const QString mode = mode_->value();
    quantity_->setLabel(t(mode == QLatin1String("count") ? QStringLiteral("stock_counted") : QStringLiteral("stock_qty")));
    reasons_->setVisible(mode == QLatin1String("out"));
    for (QPushButton* chip : reasonChips_) chip->setChecked(chip->objectName() == QStringLiteral("reason_") + reason_);
    const auto delta = stockDelta(mode, quantity_->text(), current_);
    // With a current stock of 5, a change of -2 gives 3 and shows the row with the new stock; a
    // change of -7 gives -2, which hides that row and shows the warning instead. Without a change
    // neither is shown.
    const double after = delta ? current_ + *delta : current_;
    after_->setVisible(delta && after >= 0);
    afterValue_->setText(fmtQty(after));
    belowZero_->setVisible(delta && after < 0);
    save_->setEnabled(!busy_ && stockSavable(delta, current_));
    cancel_->setEnabled(!busy_);
  }

  void startSave() {
    auto saving = save();
    Q_UNUSED(saving);
  }

  QCoro::Task<void> save() {
    // Computed again from the fields and not taken from refresh(), so what is sent is what stands
    // there now.
    const auto delta = stockDelta(mode_->value(), quantity_->text(), current_);
    // Enter in either field reaches this check too.
    if (busy_ || !stockSavable(delta, current_)) co_return;
    // Set before the first wait, so a second Enter during the request stops at the check above.
    busy_ = true;
    refresh();
    const QPointer<StockChangeDialog> self(this);
    const ManagementApi management(container_.read(apiProvider));
    auto answer = std::make_shared<double>(0);
    // Copied now because the fields can still be edited during the request, and because the action
    // must not reach into the dialog.
    const QString tenant = store_.tenantId, branch = branch_.id, product = productId_, note = note_->text(),
                  reason = reason_;
    const double change = *delta;
    // The action holds the container itself instead of going through the dialog, so it can refresh
    // the lists after the dialog is gone. The container has to outlive the request.
    reactive::Container* c = &container_;
    std::function<QCoro::Task<void>()> action = [management, tenant, branch, product, change, note, reason, answer,
                                                 c]() -> QCoro::Task<void> {
      auto adjusting = management.adjustStock(tenant, branch, product, change, note, reason);
      *answer = co_await std::move(adjusting);
      // The lists that show this product take its new stock, whatever became of the dialog.
      refreshProducts(*c, tenant, {product});
    };
    auto running = runAction(this, std::move(action), t(QStringLiteral("stock_changed")));
    const bool ok = co_await std::move(running);
    // Past this line members are used again, which needs a living dialog.
    if (!self) co_return;
    if (ok) {
      *result = *answer;
      // The result is filled before this, since finishing the dialog lets the opener go on and
      // read it.
      accept();
      co_return;
    }
    // Reached only after a failure: the input stays as it was and can be saved again.
    busy_ = false;
    refresh();
  }

  reactive::Container& container_;
  BranchInfo branch_;
  StoreContext store_;
  QString productId_;
  // The stock as it was when the dialog opened; it is not updated while the dialog is open. The
  // server receives the difference from it and not a total: with 5 here, a counted 8 is sent as
  // +3.
  double current_;
  // The mode control already stands at "in" when onChanged is attached, so the first reason has to
  // be set here.
  QString reason_ = QStringLiteral("received");
  bool busy_ = false;
  SegmentChoice* mode_;
  CatalogueField* quantity_;
  QWidget* reasons_;
  std::vector<QPushButton*> reasonChips_;
  CatalogueField* note_;
  QWidget* after_;
  QLabel* afterValue_;
  Notice* belowZero_;
  QPushButton* cancel_;
  QPushButton* save_;
};

}  // namespace

// Ends when the dialog closes, with an empty value after "cancel" or when no change was saved.
QCoro::Task<std::optional<double>> openStockChange(QWidget* context, reactive::Container& container, BranchInfo branch,
                                                   StoreContext store, QString productId, QString productName,
                                                   double currentQuantity) {
  auto* dialog = new StockChangeDialog(context, container, std::move(branch), std::move(store), std::move(productId),
                                       std::move(productName), currentQuantity);
  const auto result = dialog->result;
  dialog->open();
  // Comes after open(), so that the user can type the quantity at once.
  dialog->quantityEdit()->setFocus();
  DialogFinished finished(dialog);
  co_await finished;
  co_return *result;
}

QCoro::Task<std::optional<double>> openStockChange(QWidget* context, reactive::Container& container, QString branchId,
                                                   StoreContext store, QString productId, QString productName,
                                                   double currentQuantity) {
  const QPointer<QWidget> guard(context);
  // Starts with just the id, which is enough to save. It stays that way when the list cannot be
  // loaded or does not contain the branch.
  BranchInfo branch;
  branch.id = branchId;
  try {
    auto loading = container.future(branchesProvider(store.tenantId));
    const std::vector<BranchInfo> branches = co_await std::move(loading);
    for (const BranchInfo& b : branches)
      if (b.id == branchId) branch = b;
  } catch (...) {
    // Without the list the dialog still works; it only shows no branch name.
  }
  // The context widget may have been destroyed while the branches loaded; then no dialog opens and
  // the answer is empty.
  if (!guard) co_return std::nullopt;
  // Passing a BranchInfo selects the other overload, so this is no recursion.
  auto opening = openStockChange(context, container, branch, std::move(store), std::move(productId),
                                 std::move(productName), currentQuantity);
  co_return co_await std::move(opening);
}

}  // namespace dm
