#pragma once

// The operating system's protected store for secrets (the till's signing keys). Every failure
// to read, write or delete reaches the caller as SecureStorageError: a secret is never put
// into a plain file in place of the protected store.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace QKeychain {
class Job;
}

namespace dm {

// The name under which the secure-storage plug-in publishes its store; the application finds
// it with DunmoraServiceLookup(kSecureStorageService) and casts the pointer to SecureStorage*.
inline constexpr char kSecureStorageService[] = "secure_storage";

class SecureStorageError : public std::runtime_error {
public:
  enum class Op { Read, Write, Remove };
  SecureStorageError(Op op, QString key, const QString& reason);
  Op op() const { return op_; }
  const QString& key() const { return key_; }

private:
  Op op_;
  QString key_;
};

class SecureStorage {
public:
  virtual ~SecureStorage() = default;
  // The stored value, or nothing when the key holds none.
  virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QByteArray value) = 0;
  // Removing a key that holds nothing is not an error.
  virtual QCoro::Task<void> remove(QString key) = 0;
};

// In memory, for tests; can be told to fail, the way a locked or missing keychain does.
class MemorySecureStorage : public SecureStorage {
public:
  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<void> write(QString key, QByteArray value) override;
  QCoro::Task<void> remove(QString key) override;

  void setFailReads(bool fail) { failReads_ = fail; }
  void setFailWrites(bool fail) { failWrites_ = fail; }  // also fails remove()
  const QHash<QString, QByteArray>& entries() const { return entries_; }

private:
  QHash<QString, QByteArray> entries_;
  bool failReads_ = false;
  bool failWrites_ = false;
};

#if defined(_WIN32)
// The Windows credential store (Credential Manager, the user's generic credentials on this
// machine) through the Cred* functions, an entry per key under the target "dunmora/<key>".
// A value longer than one credential holds is kept in numbered parts "dunmora/<key>/1", ...
class CredentialSecureStorage : public SecureStorage {
public:
  explicit CredentialSecureStorage(QString service = QStringLiteral("dunmora"));
  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<void> write(QString key, QByteArray value) override;
  QCoro::Task<void> remove(QString key) override;

private:
  QString service_;
};
#else
// The platform's keychain through QtKeychain (Secret Service), under the service name
// "dunmora". QtKeychain's plain-file fallback stays off.
class KeychainSecureStorage : public SecureStorage {
public:
  // Starts a keychain job; tests put a stand-in here that finishes the job with an outcome.
  using JobStarter = std::function<void(QKeychain::Job&)>;

  explicit KeychainSecureStorage(QString service = QStringLiteral("dunmora"), JobStarter starter = {});

  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<void> write(QString key, QByteArray value) override;
  QCoro::Task<void> remove(QString key) override;

private:
  QString service_;
  JobStarter starter_;
};
#endif

}  // namespace dm
