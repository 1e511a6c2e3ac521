/*
 * Asks for one line of text in a dialog and hands the answer to the awaiting coroutine. The save
 * button and Enter run the same check, which puts the trimmed text in a shared slot and then
 * accepts the dialog. The coroutine resumes once the dialog has finished and reads the slot for an
 * accepted result; otherwise it returns none.
 */
#include "ui/staff/ask_text.h"

#include "core/l10n.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

// Trimming comes before counting: " a " has one character left and is refused, " ab " gives "ab".
std::optional<QString> acceptedText(const QString& typed) {
  const QString text = typed.trimmed();
  if (text.size() < 2) return std::nullopt;
  return text;
}

QCoro::Task<std::optional<QString>> askText(QWidget* context, QString label, QString title, QString initial) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("askText"));
  // The dialog deletes itself when it finishes, so nothing after the await may touch it or its
  // children.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(title);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(10);
  QLabel* heading = makeLabel(title, "titleLarge");
  heading->setObjectName(QStringLiteral("title"));
  col->addWidget(heading);
  QLabel* fieldLabel = makeLabel(label, "fieldLabel");
  col->addWidget(fieldLabel);
  auto* field = new QLineEdit(initial);
  field->setObjectName(QStringLiteral("field"));
  field->setFixedWidth(360);
  fieldLabel->setBuddy(field);
  col->addWidget(field);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* save = makeButton(t(QStringLiteral("save")), "filled");
  save->setObjectName(QStringLiteral("save"));
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  col->addLayout(buttons);

  // Shared between this coroutine and the handlers, so the answer outlives the dialog.
  auto answer = std::make_shared<std::optional<QString>>();
  const auto trySave = [dialog, field, answer] {
    // Fewer than two characters: the dialog stays as it is.
    if (const auto text = acceptedText(field->text())) {
      *answer = text;
      // Comes after the answer is stored, since finishing the dialog lets the coroutine read it.
      dialog->accept();
    }
  };
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(save, &QPushButton::clicked, dialog, trySave);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, trySave);
  // Buttons in a QDialog are auto-default, and Enter in the field would click one of them as well.
  // Without that, Enter reaches trySave through returnPressed alone.
  save->setAutoDefault(false);
  cancel->setAutoDefault(false);
  dialog->open();
  field->setFocus();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted ? *answer : std::nullopt;
}

}  // namespace dm
