/* Registration functions of the five platform plug-ins, in the order the runner calls them. */
#pragma once

#include "dunmora_engine.h"

#if defined(_WIN32)
#  define DUNMORA_PLUGIN_API __declspec(dllexport)
#else
/* Keeps these functions exported even when the build hides symbols with -fvisibility=hidden. */
#  define DUNMORA_PLUGIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Call only once a QCoreApplication exists: the start arguments are read from it and it becomes
   the service's owner. */
DUNMORA_PLUGIN_API void DeepLinksPluginRegister(DunmoraPluginRegistrarRef registrar);
/* Publishes a function-local static, so a repeated call hands over the same selector. */
DUNMORA_PLUGIN_API void FileSelectorPluginRegister(DunmoraPluginRegistrarRef registrar);
DUNMORA_PLUGIN_API void SecureStoragePluginRegister(DunmoraPluginRegistrarRef registrar);
DUNMORA_PLUGIN_API void PrintingPluginRegister(DunmoraPluginRegistrarRef registrar);
DUNMORA_PLUGIN_API void UrlLauncherPluginRegister(DunmoraPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
