#include "dm/deep_links.h"
#include "dunmora_plugins.h"

#include <QCoreApplication>

extern "C" void DeepLinksPluginRegister(DunmoraPluginRegistrarRef registrar) {
  const QStringList args = QCoreApplication::arguments();
  // Owned by the application object, so the socket closes while Qt is still up; the
  // application only uses the service while that object lives.
  auto* links = new dm::LocalDeepLinks(args, {}, QCoreApplication::instance());
  // The store application receives the later starts of the program. The customer display runs
  // beside it and must never take them: a link handed to it would be lost.
  if (!args.contains(QStringLiteral("--customer-display"))) links->listen();
  DunmoraPluginRegistrarPublish(registrar, dm::kDeepLinksService, static_cast<dm::DeepLinks*>(links));
}
