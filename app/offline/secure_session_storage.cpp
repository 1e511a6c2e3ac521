/*
 * Reads and writes session secrets through the protected store and falls back to a map in memory
 * when the store throws SecureStorageError. The first failure of any operation sets a flag that
 * sends later writes straight to memory.
 */
#include "offline/secure_session_storage.h"

#include "dunmora_engine.h"

#include <QDebug>

namespace dm {

void SecureSessionStorage::degrade(const char* what, const std::exception& e) {
  if (!degraded_)
    qWarning("dunmora: the protected store cannot %s (%s); the sign-in is kept for this run only", what, e.what());
  degraded_ = true;
}

QCoro::Task<std::optional<QString>> SecureSessionStorage::get(QString key) {
  // Memory comes first: it holds values the store did not take, so the store's copy may be older.
  if (memory_.contains(key)) co_return std::optional<QString>(memory_.value(key));
  try {
    const auto bytes = co_await store_->read(key);
    if (!bytes) co_return std::nullopt;
    co_return QString::fromUtf8(*bytes);
  } catch (const SecureStorageError& e) {
    degrade("be read", e);
  }
  co_return std::nullopt;
}

QCoro::Task<> SecureSessionStorage::set(QString key, QString value) {
  if (!degraded_) {
    try {
      const QByteArray bytes = value.toUtf8();
      co_await store_->write(key, bytes);
      memory_.remove(key);
      co_return;
    } catch (const SecureStorageError& e) {
      degrade("be written", e);
    }
  }
  memory_.insert(key, value);
}

// The store is tried even when degraded, since it may still hold a value written earlier.
QCoro::Task<> SecureSessionStorage::remove(QString key) {
  memory_.remove(key);
  try {
    co_await store_->remove(key);
  } catch (const SecureStorageError& e) {
    degrade("remove a value", e);
  }
}

SecureStorage* platformSecureStorage() {
  // The cast is unchecked: whatever is registered under this key must be a SecureStorage.
  return static_cast<SecureStorage*>(DunmoraServiceLookup(kSecureStorageService));
}

std::shared_ptr<backend::SessionStorage> defaultSessionStorage() {
  if (SecureStorage* store = platformSecureStorage()) return std::make_shared<SecureSessionStorage>(store);
  qWarning("dunmora: no protected store on this platform; the sign-in is kept for this run only");
  return std::make_shared<backend::MemorySessionStorage>();
}

}  // namespace dm
