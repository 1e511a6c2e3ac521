/*
 * Asks the user a yes-or-no question in a window-modal dialog built from a ConfirmSpec and
 * suspends the calling coroutine until the dialog ends. Both buttons only accept or reject the
 * dialog, and the result code read after the wait decides between an answer and none.
 */
#include "ui/inventory/confirm_dialog.h"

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

QCoro::Task<std::optional<QString>> confirmAction(QWidget* context, ConfirmSpec spec) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("confirm"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(spec.title);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(12);
  QLabel* title = makeLabel(spec.title, "titleLarge");
  title->setObjectName(QStringLiteral("title"));
  col->addWidget(title);
  QLabel* body = makeLabel(spec.body, "secondary");
  body->setObjectName(QStringLiteral("body"));
  body->setWordWrap(true);
  body->setMinimumWidth(360);
  col->addWidget(body);
  QLineEdit* reason = nullptr;
  if (spec.reasonLabel) {
    col->addWidget(makeLabel(*spec.reasonLabel, "fieldLabel"));
    reason = new QLineEdit;
    reason->setObjectName(QStringLiteral("reason"));
    reason->setMaxLength(300);
    col->addWidget(reason);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* back = makeButton(t(spec.backKey), "outlined");
  back->setObjectName(QStringLiteral("back"));
  auto* go = makeButton(t(spec.confirmKey), spec.danger ? "danger" : "filled");
  go->setObjectName(QStringLiteral("confirm"));
  // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in the reason field
  // would click one of them.
  for (QPushButton* b : {back, go}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  buttons->addWidget(back);
  buttons->addWidget(go);
  col->addLayout(buttons);
  QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(go, &QPushButton::clicked, dialog, &QDialog::accept);
  // The dialog deletes itself on close, so the text is copied out at each edit into a string that
  // the coroutine shares and can still read afterwards.
  auto typed = std::make_shared<QString>();
  if (reason) QObject::connect(reason, &QLineEdit::textChanged, dialog, [typed](const QString& s) { *typed = s; });
  dialog->open();
  if (reason) reason->setFocus();
  else back->setFocus();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  // Escape and the window's close button end in Rejected too, just like back.
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return typed->trimmed();
}

}  // namespace dm
