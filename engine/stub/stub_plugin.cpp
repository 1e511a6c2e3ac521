// Stand-in plug-in DLL for the runner's tests: publishes a marker service named after its
// registration function, so the log shows which function ran with which registrar.
// STUB_REGISTER names the registration function.
#include "dunmora_plugins.h"

#define DUNMORA_STUB_TEXT_(x) #x
#define DUNMORA_STUB_TEXT(x) DUNMORA_STUB_TEXT_(x)

namespace {
int gMarker = 0;
}

extern "C" void STUB_REGISTER(DunmoraPluginRegistrarRef registrar) {
  DunmoraPluginRegistrarPublish(registrar, DUNMORA_STUB_TEXT(STUB_REGISTER), &gMarker);
}
