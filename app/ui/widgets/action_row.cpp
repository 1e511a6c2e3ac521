/*
 * Appends a nested row to a dialog's column: a stretch, a new cancel button, then the caller's
 * confirm button.
 */
#include "ui/widgets/action_row.h"

#include "core/l10n.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialog_rules.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace dm {

QPushButton* addActionRow(QBoxLayout* into, QPushButton* confirm) {
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  // In a QDialog an auto-default button takes Enter while it has focus; cancel must not.
  cancel->setAutoDefault(false);
  // A destructive action is pressed by hand only.
  if (confirm->property("role").toString() != QLatin1String("danger")) setMainAction(confirm);
  actions->addWidget(cancel);
  actions->addWidget(confirm);
  into->addLayout(actions);
  return cancel;
}

}  // namespace dm
