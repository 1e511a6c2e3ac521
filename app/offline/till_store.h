#pragma once

// This device as a till of a branch: its identifier at the backend, the short code in its
// invoice numbers, its branch and the highest number of its series known to be used; one till
// per store and branch, kept in the preferences under "till.<tenant>.<branch>". Also the
// backend's time, which the till clock measures itself against.

#include "dm/json.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace dm {

class Api;

struct Till {
  QString id;
  QString code;
  QString branchId;
  long long lastNumber = 0;

  // "id", "code" and "branch_id" must be text (TypeError otherwise); "last_number" a number or
  // null (0).
  static Till fromJson(const Json& j);
  Json toJson() const;
  Till withLast(long long n) const {
    Till t = *this;
    t.lastNumber = n;
    return t;
  }
  bool operator==(const Till&) const = default;
};

class TillStore {
public:
  static QString key(const QString& tenantId, const QString& branchId);
  // The stored till, or none when the key holds no JSON object. A stored object that lacks one
  // of its three texts throws TypeError.
  static std::optional<Till> read(const QString& tenantId, const QString& branchId);
  // The same, with an unreadable record taken as none (screens that only show the till).
  static std::optional<Till> readOrNone(const QString& tenantId, const QString& branchId);
  // A write that is read back; throws "local_save_failed".
  static QCoro::Task<void> write(QString tenantId, QString branchId, Till till);
};

// The backend's present time ("server_time"); throws when the call fails or the answer is not a
// date-time text.
QCoro::Task<QDateTime> serverTime(Api api);

}  // namespace dm
