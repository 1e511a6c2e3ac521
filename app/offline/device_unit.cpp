/*
 * Turns a unit into JSON and back, and stores it under a key built from tenant and branch, while
 * its private keys go through the vault under names built from the unit id. Unit writes take the
 * strict path of LocalStore, which checks the file before they count as done; the seller snapshot
 * takes the plain one. The vault looks up its storage anew for each operation and throws when
 * there is none. The seller refresh asks the backend first and turns to the stored snapshot when
 * the network fails.
 */
#include "offline/device_unit.h"

#include "core/failure.h"
#include "data/api.h"
#include "data/json_read.h"
#include "dm/secure_storage.h"
#include "offline/fault_point.h"
#include "core/local_store.h"
#include "offline/secure_session_storage.h"

#include <cmath>

namespace dm {

// fromJson looks for these same names, so a key renamed here alone would make units that are
// already stored unreadable.
Json DeviceUnit::toJson() const {
  return Json{{"unit_id", str(unitId)},         {"tenant_id", str(tenantId)},       {"branch_id", str(branchId)},
              {"device_id", str(deviceId)},     {"environment", str(environment)},  {"certificate", str(certificate)},
              {"last_icv", lastIcv},            {"last_hash", str(lastHash)},       {"renewing", renewing}};
}

DeviceUnit DeviceUnit::fromJson(const Json& j) {
  DeviceUnit u;
  u.unitId = field::reqText(j, "unit_id");
  u.tenantId = field::reqText(j, "tenant_id");
  u.branchId = field::reqText(j, "branch_id");
  u.deviceId = field::reqText(j, "device_id");
  u.environment = field::reqText(j, "environment");
  u.certificate = field::reqText(j, "certificate");
  const Json& icv = field::at(j, "last_icv");
  if (!icv.is_null()) {
    if (!icv.is_number()) throw TypeError("field \"last_icv\": expected a number");
    // A counter stored as a fraction is cut toward zero: 41.0 and 41.9 both give 41.
    u.lastIcv = icv.is_number_integer() ? icv.get<long long>() : (long long)std::trunc(icv.get<double>());
  }
  const Json& hash = field::at(j, "last_hash");
  if (!hash.is_null()) {
    if (!hash.is_string()) throw TypeError("field \"last_hash\": expected text");
    u.lastHash = qstr(hash.get<std::string>());
  }
  u.renewing = field::boolean(j, "renewing");
  return u;
}

DeviceUnit DeviceUnit::advance(long long icv, const QString& hash) const {
  // An equal counter changes nothing, not even the hash. With lastIcv 7, advance(7, h) keeps the
  // old hash, while advance(9, h) gives 9 and h; a gap in the numbers is accepted.
  if (icv <= lastIcv) return *this;
  DeviceUnit next = *this;
  next.lastIcv = icv;
  next.lastHash = hash;
  return next;
}

// ---- SecureKeyVault ---------------------------------------------------------------------------

namespace {

// The storage given through use() is held as a plain pointer and not owned, so it must outlive
// every operation that may still use it.
SecureStorage*& vaultStorage() {
  static SecureStorage* given = nullptr;
  return given;
}

// Turns a missing store into an error the caller can tell apart, before anything is read or
// written.
SecureStorage& requireStorage() {
  SecureStorage* s = SecureKeyVault::storage();
  if (!s) throw LocalFailure(QStringLiteral("keychain_unavailable"));
  return *s;
}

}  // namespace

SecureStorage* SecureKeyVault::storage() { return vaultStorage() ? vaultStorage() : platformSecureStorage(); }

void SecureKeyVault::use(SecureStorage* storage) { vaultStorage() = storage; }

QCoro::Task<std::optional<QString>> SecureKeyVault::read(QString key) {
  SecureStorage& store = requireStorage();
  const std::optional<QByteArray> value = co_await store.read(key);
  // A missing entry gives none, while an entry with no bytes gives an empty string.
  if (!value) co_return std::nullopt;
  co_return QString::fromUtf8(*value);
}

QCoro::Task<void> SecureKeyVault::write(QString key, QString value) {
  SecureStorage& store = requireStorage();
  const QByteArray bytes = value.toUtf8();
  co_await store.write(key, bytes);
}

QCoro::Task<void> SecureKeyVault::remove(QString key) {
  SecureStorage& store = requireStorage();
  co_await store.remove(key);
}

QCoro::Task<void> SecureKeyVault::probe() {
  const QString key = QStringLiteral("zatca_probe");
  bool kept = false;
  try {
    SecureStorage& store = requireStorage();
    // A fresh random marker each time means that an entry left by an earlier probe cannot pass for
    // this one.
    const QByteArray marker = einv::uuidV4().toLatin1();
    co_await store.write(key, marker);
    const std::optional<QByteArray> back = co_await store.read(key);
    kept = back && *back == marker;
    co_await store.remove(key);
  } catch (const std::exception& e) {
    qWarning("dunmora: the protected store cannot keep the unit's key: %s", e.what());
    // When the final remove throws, kept is already true, so it is set back: a store that cannot
    // delete also fails the probe.
    kept = false;
  }
  if (!kept) throw LocalFailure(QStringLiteral("keychain_unavailable"));
}

// ---- DeviceUnitStore --------------------------------------------------------------------------

QString DeviceUnitStore::unitKey(const QString& tenantId, const QString& branchId) {
  // Tenant "t1" and branch "b2" give "zatca_unit.t1.b2", so each pair has one unit record and a
  // new write replaces the former one.
  return QStringLiteral("zatca_unit.") + tenantId + u'.' + branchId;
}

QString DeviceUnitStore::sellerKey(const QString& tenantId, const QString& branchId) {
  return QStringLiteral("zatca_seller.") + tenantId + u'.' + branchId;
}

std::optional<DeviceUnit> DeviceUnitStore::read(const QString& tenantId, const QString& branchId) {
  const std::optional<Json> stored = LocalStore::getJson(unitKey(tenantId, branchId));
  if (!stored || !stored->is_object()) return std::nullopt;
  return DeviceUnit::fromJson(*stored);
}

std::optional<DeviceUnit> DeviceUnitStore::readOrNone(const QString& tenantId, const QString& branchId) {
  try {
    return read(tenantId, branchId);
  } catch (const TypeError&) {
    return std::nullopt;
  }
}

QCoro::Task<void> DeviceUnitStore::write(DeviceUnit unit) {
  const QString k = unitKey(unit.tenantId, unit.branchId);
  const Json value = unit.toJson();
  fault::point("unit.write", k, bytes(value));
  // Throws when the record cannot be confirmed in the file, so the point after it is reached only
  // once the new counter and hash are stored.
  co_await LocalStore::putJsonStrict(k, value);
  fault::point("unit.written", k, bytes(value));
}

QCoro::Task<void> DeviceUnitStore::forget(QString tenantId, QString branchId) {
  const QString key = unitKey(tenantId, branchId);
  co_await LocalStore::remove(key);
}

namespace {

// None means that the entry is absent; a missing or failing store throws instead.
QCoro::Task<std::optional<einv::EcKey>> keyAt(QString entry) {
  const std::optional<QString> pem = co_await SecureKeyVault::read(entry);
  if (!pem) co_return std::nullopt;
  co_return einv::EcKey::fromPem(*pem);
}

QCoro::Task<void> saveKeyAt(QString entry, einv::EcKey key) {
  const QString pem = key.toPem();
  co_await SecureKeyVault::write(entry, pem);
  // The write alone is not taken as proof: the entry must be found again before the caller goes on
  // to rely on the key.
  const std::optional<QString> back = co_await SecureKeyVault::read(entry);
  if (!back) throw LocalFailure(QStringLiteral("local_save_failed"));
}

// The two prefixes let a renewal's key wait beside the key in use. Unit "u1" has "zatca_key.u1"
// and "zatca_key_next.u1", and saving or dropping one leaves the other alone.
QString currentEntry(const QString& unitId) { return QStringLiteral("zatca_key.") + unitId; }
QString nextEntry(const QString& unitId) { return QStringLiteral("zatca_key_next.") + unitId; }

}  // namespace

QCoro::Task<std::optional<einv::EcKey>> DeviceUnitStore::key(QString unitId) {
  const QString entry = currentEntry(unitId);
  std::optional<einv::EcKey> key = co_await keyAt(entry);
  co_return key;
}

QCoro::Task<void> DeviceUnitStore::saveKey(QString unitId, einv::EcKey key) {
  const QString entry = currentEntry(unitId);
  co_await saveKeyAt(entry, key);
}

QCoro::Task<std::optional<einv::EcKey>> DeviceUnitStore::pendingKey(QString unitId) {
  const QString entry = nextEntry(unitId);
  std::optional<einv::EcKey> key = co_await keyAt(entry);
  co_return key;
}

QCoro::Task<void> DeviceUnitStore::savePendingKey(QString unitId, einv::EcKey key) {
  const QString entry = nextEntry(unitId);
  co_await saveKeyAt(entry, key);
}

QCoro::Task<void> DeviceUnitStore::dropPendingKey(QString unitId) {
  const QString entry = nextEntry(unitId);
  co_await SecureKeyVault::remove(entry);
}

std::optional<Json> DeviceUnitStore::seller(const QString& tenantId, const QString& branchId) {
  std::optional<Json> stored = LocalStore::getJson(sellerKey(tenantId, branchId));
  if (!stored || !stored->is_object()) return std::nullopt;
  return stored;
}

QCoro::Task<void> DeviceUnitStore::saveSeller(QString tenantId, QString branchId, Json snapshot) {
  const QString key = sellerKey(tenantId, branchId);
  co_await LocalStore::putJson(key, snapshot);
}

QCoro::Task<std::optional<Json>> refreshZatcaSeller(Api api, QString tenantId, QString branchId) {
  Json answer;
  try {
    const Json params = procParams({{"tenant", str(tenantId)}, {"branch", str(branchId)}});
    answer = co_await api.rpc("zatca_seller", params);
  } catch (const std::exception& e) {
    // Only a lost network falls back to the stored snapshot; a refusal by the backend must reach
    // the caller.
    if (!isNetworkError(e)) throw;
    // seller() is a plain call, which matters here because C++ allows no co_await inside a catch
    // handler.
    co_return DeviceUnitStore::seller(tenantId, branchId);
  }
  // An answer such as null must not replace a good stored snapshot, so it is dropped and the
  // stored one is returned.
  if (!answer.is_object()) co_return DeviceUnitStore::seller(tenantId, branchId);
  co_await DeviceUnitStore::saveSeller(tenantId, branchId, answer);
  co_return answer;
}

}  // namespace dm
