#include "offline/secure_session_storage.h"

#include "dunmora_engine.h"

#include <QDebug>

namespace dm {

QCoro::Task<std::optional<QString>> SecureSessionStorage::get(QString key) {
  const auto bytes = co_await store_->read(key);
  if (!bytes) co_return std::nullopt;
  co_return QString::fromUtf8(*bytes);
}

QCoro::Task<> SecureSessionStorage::set(QString key, QString value) { co_await store_->write(key, value.toUtf8()); }

QCoro::Task<> SecureSessionStorage::remove(QString key) { co_await store_->remove(key); }

SecureStorage* platformSecureStorage() {
  return static_cast<SecureStorage*>(DunmoraServiceLookup(kSecureStorageService));
}

std::shared_ptr<backend::SessionStorage> defaultSessionStorage() {
  if (SecureStorage* store = platformSecureStorage()) return std::make_shared<SecureSessionStorage>(store);
  qWarning("dunmora: no protected store on this platform; the sign-in is kept for this run only");
  return std::make_shared<backend::MemorySessionStorage>();
}

}  // namespace dm
