#include "ui/settings/customer_display_card.h"

#include "core/l10n.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dm {

// For now the card names the options and whether the display is on; editing and the preview
// join it with the display link.
CustomerDisplayCard::CustomerDisplayCard(reactive::Container&, StoreContext store, QWidget* parent)
    : SectionCard(t(QStringLiteral("cd_card")), parent) {
  setObjectName(QStringLiteral("customerDisplayCard"));
  setIcon(Icon::Devices);
  auto* hint = makeLabel(t(QStringLiteral("cd_card_hint")), "muted");
  hint->setObjectName(QStringLiteral("hint"));
  hint->setWordWrap(true);
  body()->addWidget(hint);
  auto* enabled = makeLabel(t(QStringLiteral("cd_enabled")) + QStringLiteral(": ") +
                            t(store.customerDisplay.enabled ? QStringLiteral("yes") : QStringLiteral("no")));
  enabled->setObjectName(QStringLiteral("enabled"));
  body()->addWidget(enabled);
}

}  // namespace dm
