#include "display/customer_display_app.h"

#include "core/l10n.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dm {

// Until the display screens exist, the display process shows the idle welcome in the display's
// dark scheme; it opens no preferences and makes no backend call.
QWidget* startCustomerDisplayApp(const DisplayLinkArgs& link) {
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("CustomerDisplayApp"));
  root->setProperty("port", link.port);
  root->setLayoutDirection(Qt::RightToLeft);
  root->setAutoFillBackground(true);
  QPalette p = root->palette();
  p.setColor(QPalette::Window, QColor(0x0D, 0x3A, 0x2D));
  p.setColor(QPalette::WindowText, QColor(0xF6, 0xF2, 0xE8));
  root->setPalette(p);
  auto* layout = new QVBoxLayout(root);
  auto* text = new QLabel(L10n(true).t(QStringLiteral("cd_welcome_default")), root);
  text->setAlignment(Qt::AlignCenter);
  QFont f = text->font();
  f.setPointSize(28);
  text->setFont(f);
  layout->addWidget(text);
  return root;
}

}  // namespace dm
