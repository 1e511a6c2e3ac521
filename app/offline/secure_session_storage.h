#pragma once

// Keeps the backend client's secrets (the signed-in session and the PKCE verifier) in the
// operating system's protected store.

#include "dm/backend/session_storage.h"
#include "dm/secure_storage.h"

#include <QHash>

#include <memory>

namespace dm {

// When the protected store cannot be used (no keyring service on this desktop), the secrets are
// kept in memory for this run only — never written to a plain file — and the user signs in
// again at the next start.
class SecureSessionStorage final : public backend::SessionStorage {
public:
  explicit SecureSessionStorage(SecureStorage* store) : store_(store) {}
  QCoro::Task<std::optional<QString>> get(QString key) override;
  QCoro::Task<> set(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

  // Whether a write had to stay in memory.
  bool degraded() const { return degraded_; }

private:
  void degrade(const char* what, const std::exception& e);

  SecureStorage* store_;
  QHash<QString, QString> memory_;
  bool degraded_ = false;
};

// The protected store published by the secure-storage plug-in, or null when none is registered.
SecureStorage* platformSecureStorage();

// The storage for the client's secrets: the protected store when the platform has one;
// otherwise memory only (the user signs in again at the next start) — never a plain file.
std::shared_ptr<backend::SessionStorage> defaultSessionStorage();

}  // namespace dm
