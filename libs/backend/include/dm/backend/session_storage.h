#pragma once

// Where the auth client keeps its secrets: the signed-in session (with its refresh token) and
// the PKCE code verifier. The application backs this with the operating system's protected
// store; it must never be the plain preferences file.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace dm::backend {

class SessionStorage {
public:
  virtual ~SessionStorage() = default;
  virtual QCoro::Task<std::optional<QString>> get(QString key) = 0;
  virtual QCoro::Task<> set(QString key, QString value) = 0;
  virtual QCoro::Task<> remove(QString key) = 0;
};

// Keeps the values in memory only: for tests and for runs that must not persist a session.
class MemorySessionStorage final : public SessionStorage {
public:
  QCoro::Task<std::optional<QString>> get(QString key) override;
  QCoro::Task<> set(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

  // Synchronous views for tests.
  const QHash<QString, QString>& values() const { return values_; }
  void put(const QString& key, const QString& value) { values_.insert(key, value); }

private:
  QHash<QString, QString> values_;
};

}  // namespace dm::backend
