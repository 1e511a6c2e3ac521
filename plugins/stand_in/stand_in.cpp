// A plug-in whose service is not built yet: it registers and publishes nothing, so the
// application sees the service as missing. STAND_IN_REGISTER names the registration function.
#include "dunmora_plugins.h"

extern "C" void STAND_IN_REGISTER(DunmoraPluginRegistrarRef) {}
