/*
 * Turns typed text into a percentage of the cart's list total, and drives a till dialog that
 * previews the result and writes it to the shared cart. Both modes meet in one percentage, which
 * is checked against 100 and against the member's limit. Every edit or mode switch evaluates the
 * text again, shows the error or the new total and sets the apply button. Applying evaluates once
 * more before it touches the cart. The coroutine waits for the dialog and gives true when it was
 * accepted, which both apply and clear do.
 */
#include "ui/pos/discount_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/pos/pos_dialog.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/permission_groups.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

// Unreadable or negative text gives no percentage and no error; a percentage that is too high
// keeps its value beside the error key. With base 200 and limit 10, an amount of 30 gives 30 / 200
// * 100 = 15 and "disc_over_limit", and 250 gives 125 and "disc_too_much".
DiscountEval evalDiscount(const QString& text, DiscountMode mode, double base, std::optional<double> limit) {
  DiscountEval e;
  const auto value = parseAmount(text);
  if (!value || *value < 0) return e;
  // Only an amount needs the base: with a total of zero it cannot be turned into a percentage and
  // counts as unreadable.
  if (mode == DiscountMode::Percent)
    e.percent = *value;
  else if (base > 0)
    e.percent = *value / base * 100;
  else
    return e;
  // The bound of 100 goes first, so 120 reports "disc_too_much" even when it also breaks a lower
  // limit. The slack of 0.0001 absorbs rounding noise from the division, so an amount worth
  // exactly the limit passes.
  if (*e.percent > 100)
    e.error = QStringLiteral("disc_too_much");
  else if (limit && *e.percent > *limit + 0.0001)
    e.error = QStringLiteral("disc_over_limit");
  return e;
}

QCoro::Task<bool> showCartDiscountDialog(QWidget* context, std::shared_ptr<Cart> cart, StoreContext store) {
  const std::optional<double> limit = store.limitOf(QStringLiteral("pos.edit_price"));
  // Read once at opening; the limit and every evaluation in this dialog are measured against this
  // figure.
  const double base = cart->listTotal();
  QDialog* dialog = tillDialog(context, "discountDialog", 380);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSizeConstraint(QLayout::SetMinimumSize);
  col->setSpacing(10);
  QLabel* title = strongLabel(t(QStringLiteral("disc_title")), 17, 800);
  title->setObjectName(QStringLiteral("title"));
  col->addWidget(title);

  auto* modes = new QHBoxLayout;
  auto* group = new QButtonGroup(dialog);
  QPushButton* percent = makeButton(t(QStringLiteral("disc_percent")), "chip");
  percent->setObjectName(QStringLiteral("percentMode"));
  QPushButton* amount = makeButton(t(QStringLiteral("disc_amount")), "chip");
  amount->setObjectName(QStringLiteral("amountMode"));
  for (QPushButton* b : {percent, amount}) {
    b->setCheckable(true);
    b->setAutoDefault(false);
    // Clicking a mode leaves the caret in the field, so typing can go on.
    b->setFocusPolicy(Qt::NoFocus);
    group->addButton(b);
    modes->addWidget(b);
  }
  modes->addStretch(1);
  percent->setChecked(true);
  col->addLayout(modes);

  QLabel* label = makeLabel({}, "fieldLabel");
  col->addWidget(label);
  auto* fieldRow = new QHBoxLayout;
  QLineEdit* field = ltrField({}, "discount", 20);
  QLabel* suffix = makeLabel({}, "secondary");
  suffix->setObjectName(QStringLiteral("suffix"));
  fieldRow->addWidget(field, 1);
  fieldRow->addWidget(suffix);
  col->addLayout(fieldRow);
  QLabel* error = makeLabel({}, "fieldError");
  error->setObjectName(QStringLiteral("error"));
  col->addWidget(error);
  if (limit) {
    QLabel* limitLine =
        makeLabel(t(QStringLiteral("disc_limit"), {{QStringLiteral("n"), fmtNum(*limit)}}), "secondary");
    limitLine->setObjectName(QStringLiteral("limit"));
    col->addWidget(limitLine);
  }
  auto* afterRow = new QWidget;
  auto* after = new QHBoxLayout(afterRow);
  after->setContentsMargins(0, 0, 0, 0);
  after->addWidget(makeLabel(t(QStringLiteral("disc_after")), "secondary"));
  after->addStretch(1);
  auto* afterAmount = new Money(base, textFont(17, 800));
  afterAmount->setObjectName(QStringLiteral("after"));
  after->addWidget(afterAmount);
  col->addWidget(afterRow);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* clear = makeButton(t(QStringLiteral("disc_clear")), "outlined");
  clear->setObjectName(QStringLiteral("clear"));
  QPushButton* apply = makeButton(t(QStringLiteral("disc_apply")), "filled");
  apply->setObjectName(QStringLiteral("apply"));
  for (QPushButton* b : {clear, apply}) b->setAutoDefault(false);
  actions->addWidget(clear);
  actions->addWidget(apply);
  col->addLayout(actions);

  // A button group is exclusive by default, so testing one button settles the mode.
  const auto mode = [=] { return amount->isChecked() ? DiscountMode::Amount : DiscountMode::Percent; };
  const auto refresh = [=] {
    const bool byAmount = mode() == DiscountMode::Amount;
    label->setText(t(byAmount ? QStringLiteral("disc_amount_label") : QStringLiteral("disc_percent_label")));
    suffix->setText(byAmount ? t(QStringLiteral("sar")) : QStringLiteral("%"));
    const DiscountEval e = evalDiscount(field->text(), mode(), base, limit);
    error->setText(e.error.isEmpty() ? QString() : t(e.error, {{QStringLiteral("n"), fmtNum(limit.value_or(0))}}));
    error->setVisible(!e.error.isEmpty());
    afterRow->setVisible(e.applicable());
    // The total the sale will charge: each line priced and rounded as the cart prices it.
    if (e.applicable()) afterAmount->setAmount(cart->totalAfterDiscount(*e.percent));
    apply->setEnabled(e.applicable());
  };
  QObject::connect(field, &QLineEdit::textChanged, dialog, refresh);
  // Switching keeps the typed text and reads it in the new mode.
  QObject::connect(group, &QButtonGroup::buttonClicked, dialog, refresh);
  QObject::connect(apply, &QPushButton::clicked, dialog, [=] {
    const DiscountEval e = evalDiscount(field->text(), mode(), base, limit);
    if (!e.applicable()) return;
    // The cart gets the figure in the mode it was typed in; for an amount, the derived percentage
    // serves only the checks and the preview.
    if (mode() == DiscountMode::Percent)
      cart->applyDiscountPercent(*e.percent);
    else
      cart->applyDiscountAmount(parseAmount(field->text()).value_or(0));
    dialog->accept();
  });
  // Works whatever the field holds, and accepts so that the caller learns the cart may have
  // changed.
  QObject::connect(clear, &QPushButton::clicked, dialog, [=] {
    cart->clearDiscount();
    dialog->accept();
  });
  // The label and suffix were created empty; this first run fills them and sets the apply button
  // before the dialog shows.
  refresh();
  dialog->open();
  field->setFocus();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted;
}

}  // namespace dm
