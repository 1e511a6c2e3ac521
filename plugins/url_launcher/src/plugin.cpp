#include "dm/url_launcher.h"
#include "dunmora_plugins.h"

extern "C" void UrlLauncherPluginRegister(DunmoraPluginRegistrarRef registrar) {
  // Holds no Qt object, so it may live for the process.
  static dm::DesktopUrlLauncher launcher;
  DunmoraPluginRegistrarPublish(registrar, dm::kUrlLauncherService, static_cast<dm::UrlLauncher*>(&launcher));
}
