/*
 * Words the error shared by the secure stores and implements the in-memory one over a hash. Its
 * fail flags are tested before the hash is touched, so a failing call changes nothing.
 */
#include "dm/secure_storage.h"

namespace dm {

namespace {

// Gives, for example: secure storage: could not read "till": store unavailable. The three texts go
// in with one arg() call, so a "%1" inside a key stays as it is.
std::string describe(SecureStorageError::Op op, const QString& key, const QString& reason) {
  const char* verb = op == SecureStorageError::Op::Read    ? "read"
                     : op == SecureStorageError::Op::Write ? "write"
                                                           : "delete";
  // The key names the entry; the value never appears in a message.
  return QStringLiteral("secure storage: could not %1 \"%2\": %3")
      .arg(QLatin1String(verb), key, reason)
      .toStdString();
}

}  // namespace

// The base is built first, so the message is made before key is moved away.
SecureStorageError::SecureStorageError(Op op, QString key, const QString& reason)
    : std::runtime_error(describe(op, key, reason)), op_(op), key_(std::move(key)) {}

QCoro::Task<std::optional<QByteArray>> MemorySecureStorage::read(QString key) {
  if (failReads_) throw SecureStorageError(SecureStorageError::Op::Read, key, QStringLiteral("store unavailable"));
  const auto it = entries_.constFind(key);
  // A stored empty value comes back as an empty array, distinct from no value.
  co_return it == entries_.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
}

QCoro::Task<void> MemorySecureStorage::write(QString key, QByteArray value) {
  if (failWrites_) throw SecureStorageError(SecureStorageError::Op::Write, key, QStringLiteral("store unavailable"));
  // An existing value under the key is replaced.
  entries_.insert(key, value);
  co_return;
}

QCoro::Task<void> MemorySecureStorage::remove(QString key) {
  if (failWrites_) throw SecureStorageError(SecureStorageError::Op::Remove, key, QStringLiteral("store unavailable"));
  entries_.remove(key);
  co_return;
}

}  // namespace dm
