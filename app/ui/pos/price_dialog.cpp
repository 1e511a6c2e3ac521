/*
 * Asks for a cart line's new unit price in a dialog and gives it back to the awaiting caller, or
 * nothing when cancelled. The member's limit is turned into a lowest price once, before the dialog
 * is built; the hint, each save attempt and the refusal text all use that one rule. A refused
 * price keeps the dialog open with a message.
 */
#include "ui/pos/price_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/pos/pos_dialog.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/permission_groups.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

PriceRule priceRule(const StoreContext& store, const Product& product) {
  PriceRule r;
  // For the owner the limit stays empty and the lowest price 0, so checkPrice skips its limit
  // test.
  if (!store.isOwner) r.limit = store.limitOf(QStringLiteral("pos.edit_price"));
  if (r.limit) r.lowest = round2(product.price * (1 - *r.limit / 100));
  return r;
}

PriceCheck checkPrice(const QString& text, const PriceRule& rule) {
  const auto value = parseAmount(text);
  if (!value || *value <= 0) return {std::nullopt, QStringLiteral("required")};
  // The typed value is compared before rounding, and the 0.004 lets through one that rounds up to
  // the limit. With a lowest of 68.00, 67.997 passes and comes back as 68.00, while 67.99 is
  // refused.
  if (rule.limit && *value < rule.lowest - 0.004) return {std::nullopt, QStringLiteral("price_over")};
  return {round2(*value), {}};
}

namespace {
MessageArgs limitArgs(const PriceRule& r) {
  return {{QStringLiteral("n"), fmtNum(r.limit.value_or(0))}, {QStringLiteral("min"), n2(r.lowest)}};
}
}  // namespace

// The store and line are taken by value because the coroutine outlives the call: its frame keeps
// them, and the product reference into the line, alive across the co_await.
QCoro::Task<std::optional<double>> showPriceDialog(QWidget* context, StoreContext store, CartLine line) {
  const Product& product = line.product;
  const PriceRule rule = priceRule(store, product);
  const auto [fg, bg] = toneColors(product.color);
  QDialog* dialog = tillDialog(context, "priceDialog", 360);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSizeConstraint(QLayout::SetMinimumSize);
  col->setSpacing(10);
  col->addWidget(dialogHead(Icon::Percent, fg, bg, t(QStringLiteral("edit_price")),
                            l10n().pick(product.name, product.nameEn.value_or(QString()))));
  col->addWidget(makeLabel(t(QStringLiteral("new_price")), "fieldLabel"));
  QLineEdit* field = ltrField(QString::number(line.unitPrice, 'f', 2), "price", 24);
  col->addWidget(field);
  QLabel* error = makeLabel({}, "fieldError");
  error->setObjectName(QStringLiteral("error"));
  error->setWordWrap(true);
  error->setMaximumHeight(error->fontMetrics().lineSpacing() * 2 + 2);
  error->hide();
  col->addWidget(error);
  QPushButton* reset = makeButton(t(QStringLiteral("reset_price")) + QStringLiteral(" · ") + n2(product.price), "text");
  reset->setObjectName(QStringLiteral("resetPrice"));
  // An auto-default button in a QDialog is clicked by Enter. With this off here and on the other
  // two, Enter in the field runs trySave alone.
  reset->setAutoDefault(false);
  col->addWidget(reset, 0, Qt::AlignLeading);
  if (rule.limit) {
    auto* notice = new Notice(t(QStringLiteral("price_limit_hint"), limitArgs(rule)), Icon::Lock, Ink(ink::secondary),
                              Ink(ink::neutralSoft));
    notice->setObjectName(QStringLiteral("limitHint"));
    col->addWidget(notice);
  }
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  QPushButton* save = makeButton(t(QStringLiteral("save")), "filled");
  save->setObjectName(QStringLiteral("save"));
  for (QPushButton* b : {cancel, save}) b->setAutoDefault(false);
  actions->addWidget(cancel);
  actions->addWidget(save);
  col->addLayout(actions);

  // Shared by the button handlers and the coroutine. It stays empty until a price is accepted, and
  // must be filled before accept() ends the dialog.
  auto answer = std::make_shared<std::optional<double>>();
  const auto trySave = [=] {
    const PriceCheck check = checkPrice(field->text(), rule);
    if (check.price) {
      *answer = check.price;
      dialog->accept();
      return;
    }
    error->setText(check.error == u"price_over" ? t(QStringLiteral("price_over"), limitArgs(rule))
                                                : t(QStringLiteral("required")));
    error->show();
  };
  QObject::connect(save, &QPushButton::clicked, dialog, trySave);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, trySave);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  // The product's own price needs no permission check.
  QObject::connect(reset, &QPushButton::clicked, dialog, [=] {
    *answer = product.price;
    dialog->accept();
  });
  // open() returns at once, so the focus and selection below are set while the dialog is up;
  // typing then replaces the old price.
  dialog->open();
  field->setFocus();
  field->selectAll();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted ? *answer : std::nullopt;
}

}  // namespace dm
