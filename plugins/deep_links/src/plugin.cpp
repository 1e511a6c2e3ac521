#include "dm/deep_links.h"
#include "dunmora_plugins.h"

#include <QCoreApplication>

extern "C" void DeepLinksPluginRegister(DunmoraPluginRegistrarRef registrar) {
  // Owned by the application object, so the socket closes while Qt is still up; the
  // application only uses the service while that object lives.
  auto* links = new dm::LocalDeepLinks(QCoreApplication::arguments(), {}, QCoreApplication::instance());
  // The first instance receives the links of later starts; a later start forwards its own
  // through the service and ends.
  links->listen();
  DunmoraPluginRegistrarPublish(registrar, dm::kDeepLinksService, static_cast<dm::DeepLinks*>(links));
}
