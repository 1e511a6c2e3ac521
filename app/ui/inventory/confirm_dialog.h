#pragma once

// The confirmations of the inventory screens (cancel a purchase, a transfer or a count, post a
// count). None has a default button: a scanner's Enter, typed while the dialog is up, never
// confirms one.
//
//   ConfirmSpec spec{t("pu_cancel_q"), t("pu_cancel_body"), "back", "pu_cancel"};
//   spec.reasonLabel = t("pu_cancel_reason");
//   if (const auto reason = co_await confirmAction(this, spec)) ...  // confirmed, with the reason typed

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dm {

struct ConfirmSpec {
  QString title, body;
  QString backKey = QStringLiteral("cancel");
  QString confirmKey;
  bool danger = true;                  // red confirm button
  std::optional<QString> reasonLabel;  // a text field (at most 300 characters) when given
};

// The trimmed text of the field (empty without one) once confirmed; none for back or dismissal.
QCoro::Task<std::optional<QString>> confirmAction(QWidget* context, ConfirmSpec spec);

}  // namespace dm
