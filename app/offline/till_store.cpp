/*
 * Converts a till to and from JSON and keeps one record per store and branch in LocalStore. write
 * replaces the whole record without looking at the stored last number, so a caller that must not
 * lower it has to compare first, in the same queued step. serverTime stands apart from the
 * records: it asks the backend for its time and gives it in UTC.
 */
#include "offline/till_store.h"

#include "data/api.h"
#include "data/json_read.h"
#include "offline/fault_point.h"
#include "core/local_store.h"

#include <cmath>

namespace dm {

Till Till::fromJson(const Json& j) {
  Till t;
  t.id = field::reqText(j, "id");
  t.code = field::reqText(j, "code");
  t.branchId = field::reqText(j, "branch_id");
  const Json& last = field::at(j, "last_number");
  if (!last.is_null()) {
    if (!last.is_number()) throw TypeError("field \"last_number\": expected a number");
    // A fractional number loses its fraction: 46.9 is read as 46.
    t.lastNumber = last.is_number_integer() ? last.get<long long>() : (long long)std::trunc(last.get<double>());
  }
  return t;
}

Json Till::toJson() const {
  return Json{{"id", str(id)}, {"code", str(code)}, {"branch_id", str(branchId)}, {"last_number", lastNumber}};
}

QString TillStore::key(const QString& tenantId, const QString& branchId) {
  return QStringLiteral("till.") + tenantId + u'.' + branchId;
}

std::optional<Till> TillStore::read(const QString& tenantId, const QString& branchId) {
  const std::optional<Json> stored = LocalStore::getJson(key(tenantId, branchId));
  // A value that is not an object counts as no till, while an object with bad fields throws from
  // fromJson.
  if (!stored || !stored->is_object()) return std::nullopt;
  return Till::fromJson(*stored);
}

std::optional<Till> TillStore::readOrNone(const QString& tenantId, const QString& branchId) {
  try {
    // Only the TypeError of a malformed record becomes none; other exceptions still reach the
    // caller.
    return read(tenantId, branchId);
  } catch (const TypeError&) {
    return std::nullopt;
  }
}

QCoro::Task<void> TillStore::write(QString tenantId, QString branchId, Till till) {
  const QString k = key(tenantId, branchId);
  const Json value = till.toJson();
  fault::point("till.write", k, bytes(value));
  co_await LocalStore::putJsonStrict(k, value);
  fault::point("till.written", k, bytes(value));
}

QCoro::Task<QDateTime> serverTime(Api api) {
  const Json answer = co_await api.rpc("server_time");
  if (!answer.is_string()) throw std::runtime_error("server_time: not a date-time");
  const QString text = qstr(answer.get<std::string>());
  QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
  if (!at.isValid()) throw std::runtime_error("server_time: not a date-time");
  co_return at.toUTC();
}

}  // namespace dm
