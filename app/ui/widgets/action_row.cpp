#include "ui/widgets/action_row.h"

#include "core/l10n.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace dm {

QPushButton* addActionRow(QBoxLayout* into, QPushButton* confirm) {
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  for (QPushButton* b : {cancel, confirm}) b->setAutoDefault(false);
  actions->addWidget(cancel);
  actions->addWidget(confirm);
  into->addLayout(actions);
  return cancel;
}

}  // namespace dm
