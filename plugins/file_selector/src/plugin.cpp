#include "dm/file_selector.h"
#include "dunmora_plugins.h"

extern "C" void FileSelectorPluginRegister(DunmoraPluginRegistrarRef registrar) {
  // Holds no Qt object between calls, so it may live for the process.
  static dm::DialogFileSelector selector;
  DunmoraPluginRegistrarPublish(registrar, dm::kFileSelectorService, static_cast<dm::FileSelector*>(&selector));
}
