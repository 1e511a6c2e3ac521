#pragma once

// The one-field prompt: a new or renamed role, a new or renamed product category.
//
//   const std::optional<QString> name = co_await askText(this, t("role_name"), t("new_role"));

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace dm {

// The trimmed text once "save" (or Enter) is pressed with at least two characters; none when the
// dialog is cancelled or closed. Shorter texts keep the dialog open.
QCoro::Task<std::optional<QString>> askText(QWidget* context, QString label, QString title, QString initial = {});

// The rule "save" applies: the trimmed text when it has at least two characters.
std::optional<QString> acceptedText(const QString& typed);

}  // namespace dm
