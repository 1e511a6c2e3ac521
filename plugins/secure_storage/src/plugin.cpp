#include "dm/secure_storage.h"
#include "dunmora_plugins.h"

extern "C" void SecureStoragePluginRegister(DunmoraPluginRegistrarRef registrar) {
  // Lives for the process, as the registrar expects of a published service.
#if defined(_WIN32)
  static dm::CredentialSecureStorage store;
#else
  static dm::KeychainSecureStorage store;
#endif
  DunmoraPluginRegistrarPublish(registrar, dm::kSecureStorageService, static_cast<dm::SecureStorage*>(&store));
}
