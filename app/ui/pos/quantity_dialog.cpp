/*
 * Asks for the new quantity of a cart line and checks what was typed. showQuantityDialog builds
 * the dialog, opens it without blocking and suspends until it finishes; saving runs the text
 * through quantityFrom and closes the dialog only on a valid number. The number travels from the
 * button's handler to the waiting coroutine in a shared slot.
 */
#include "ui/pos/quantity_dialog.h"

#include "core/l10n.h"
#include "ui/pos/pos_dialog.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <memory>

namespace dm {

std::optional<int> quantityFrom(const QString& text) {
  // Five digits still fit an int, so toInt() cannot overflow; the range check below then refuses
  // "10000" to "99999". Leading zeros pass: "00012" gives 12. Empty text, a sign or a decimal
  // point fails the pattern.
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
  const QString t = text.trimmed();
  if (!digits.match(t).hasMatch()) return std::nullopt;
  const int n = t.toInt();
  if (n > 9999) return std::nullopt;
  return n;
}

QCoro::Task<std::optional<int>> showQuantityDialog(QWidget* context, CartLine line) {
  QDialog* dialog = tillDialog(context, "quantityDialog", 320);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSizeConstraint(QLayout::SetMinimumSize);
  col->setSpacing(12);
  col->addWidget(dialogHead(Icon::Numbers, Ink(Shade::Brand), Ink(Shade::BrandSoft),
                            t(QStringLiteral("qty_title")),
                            l10n().pick(line.product.name, line.product.nameEn.value_or(QString()))));
  QLineEdit* field = ltrField(QString::number(line.quantity), "quantity", 28);
  col->addWidget(field);
  auto* hint = makeLabel(t(QStringLiteral("qty_hint")), "muted");
  hint->setAlignment(Qt::AlignHCenter);
  col->addWidget(hint);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  QPushButton* save = makeButton(t(QStringLiteral("save")), "filled");
  save->setObjectName(QStringLiteral("save"));
  // Enter in the field already runs trySave through returnPressed; an auto-default button would be
  // clicked by the same key press.
  for (QPushButton* b : {cancel, save}) b->setAutoDefault(false);
  actions->addWidget(cancel);
  actions->addWidget(save);
  col->addLayout(actions);

  // Shared by the handler and this coroutine, so the slot does not depend on the dialog's
  // lifetime.
  auto answer = std::make_shared<std::optional<int>>();
  const auto trySave = [dialog, field, answer] {
    // Anything but 0..9999 keeps the dialog open without a word.
    if (const auto n = quantityFrom(field->text())) {
      *answer = n;
      dialog->accept();
    }
  };
  QObject::connect(save, &QPushButton::clicked, dialog, trySave);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, trySave);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  dialog->open();
  field->setFocus();
  // With the old quantity selected, the first digit typed replaces it.
  field->selectAll();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  // Cancelling gives none, which the caller must keep apart from a saved 0.
  co_return result == QDialog::Accepted ? *answer : std::nullopt;
}

}  // namespace dm
