#pragma once

// Keeps the backend client's secrets (the signed-in session and the PKCE verifier) in the
// operating system's protected store.

#include "dm/backend/session_storage.h"
#include "dm/secure_storage.h"

#include <memory>

namespace dm {

class SecureSessionStorage final : public backend::SessionStorage {
public:
  explicit SecureSessionStorage(SecureStorage* store) : store_(store) {}
  QCoro::Task<std::optional<QString>> get(QString key) override;
  QCoro::Task<> set(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

private:
  SecureStorage* store_;
};

// The protected store published by the secure-storage plug-in, or null when none is registered.
SecureStorage* platformSecureStorage();

// The storage for the client's secrets: the protected store when the platform has one;
// otherwise memory only (the user signs in again at the next start) — never a plain file.
std::shared_ptr<backend::SessionStorage> defaultSessionStorage();

}  // namespace dm
