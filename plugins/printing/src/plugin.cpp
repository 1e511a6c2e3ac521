#include "dm/printing.h"
#include "dunmora_plugins.h"

extern "C" void PrintingPluginRegister(DunmoraPluginRegistrarRef registrar) {
  // Holds no Qt object between calls, so it may live for the process.
  static dm::SystemPrintingService service;
  DunmoraPluginRegistrarPublish(registrar, dm::kPrintingService, static_cast<dm::PrintingService*>(&service));
}
