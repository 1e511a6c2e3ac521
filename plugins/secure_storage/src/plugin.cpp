#include "dm/secure_storage.h"
#include "dunmora_plugins.h"

extern "C" void SecureStoragePluginRegister(DunmoraPluginRegistrarRef registrar) {
  // Lives for the process, as the registrar expects of a published service.
  static dm::KeychainSecureStorage store;
  DunmoraPluginRegistrarPublish(registrar, dm::kSecureStorageService, static_cast<dm::SecureStorage*>(&store));
}
