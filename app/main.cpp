#include "main.h"

#include "dm/build_settings.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dm {
namespace {

// A build without its backend settings can do nothing useful: it says so, in Arabic.
QWidget* missingConfigApp() {
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("MissingConfigApp"));
  root->setLayoutDirection(Qt::RightToLeft);
  auto* layout = new QVBoxLayout(root);
  auto* text = new QLabel(QStringLiteral("إعدادات الاتصال غير موجودة. شغّل التطبيق مع env/local.json."));
  text->setObjectName(QStringLiteral("config_missing"));
  text->setTextFormat(Qt::PlainText);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  layout->addWidget(text);
  return root;
}

QWidget* emptyApp() {
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("DunmoraApp"));
  root->setLayoutDirection(Qt::RightToLeft);
  return root;
}

}  // namespace

QWidget* appMain(const QStringList& /*arguments*/) {
  if (!build::hasBackendSettings()) return missingConfigApp();
  return emptyApp();
}

}  // namespace dm
