#pragma once

// The till's own e-invoicing unit: the record of the unit registered with the tax authority for
// this device (its certificate, counter and chain of invoice hashes) and the seller snapshot,
// kept in the preferences per store and branch; the unit's private keys, kept only in the
// operating system's protected store.
//
//   std::optional<DeviceUnit> unit = DeviceUnitStore::read(tenant, branch);
//   co_await DeviceUnitStore::write(unit->advance(icv, hash));   // the chain only moves forward

#include "dm/json.h"
#include "keys.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace dm {

class Api;
class SecureStorage;

// The previous-invoice hash of a unit's first invoice: base64 of the hex SHA-256 of "0".
inline constexpr char kInitialInvoiceHash[] =
    "NWZlY2ViNjZmZmM4NmYzOGQ5NTI3ODZjNmQ2OTZjNzljMmRiYzIzOWRkNGU5MWI0NjcyOWQ3M2EyN2ZiNTdlOQ==";

struct DeviceUnit {
  QString unitId, tenantId, branchId, deviceId;
  QString environment;   // "sandbox", "simulation" or "production"
  QString certificate;   // base64 DER of the production certificate
  long long lastIcv = 0;
  QString lastHash = QString::fromLatin1(kInitialInvoiceHash);
  bool renewing = false;

  // Keys in the order "unit_id", "tenant_id", "branch_id", "device_id", "environment",
  // "certificate", "last_icv", "last_hash", "renewing".
  Json toJson() const;
  // The six texts are required (TypeError); "last_icv" null or absent gives 0, "last_hash" the
  // initial hash; "renewing" is true only for JSON true.
  static DeviceUnit fromJson(const Json& j);
  // The unit with `icv` and `hash` when `icv` is past its counter; itself otherwise.
  DeviceUnit advance(long long icv, const QString& hash) const;
  bool operator==(const DeviceUnit&) const = default;
};

// The one way to the protected store for the units' keys. The platform's store unless a test
// (or the application at start) gives another.
class SecureKeyVault {
public:
  static SecureStorage* storage();
  static void use(SecureStorage* storage);  // nullptr: the platform's store again
  static QCoro::Task<std::optional<QString>> read(QString key);
  static QCoro::Task<void> write(QString key, QString value);
  static QCoro::Task<void> remove(QString key);
  // Writes, reads back and deletes a probe entry; throws LocalFailure("keychain_unavailable")
  // when the store is missing or does not keep it.
  static QCoro::Task<void> probe();
};

class DeviceUnitStore {
public:
  static QString unitKey(const QString& tenantId, const QString& branchId);
  static QString sellerKey(const QString& tenantId, const QString& branchId);

  // The stored unit, or none when the key holds no JSON object; a record missing one of its
  // texts throws TypeError.
  static std::optional<DeviceUnit> read(const QString& tenantId, const QString& branchId);
  // The same, with an unreadable record taken as none (screens that only show the unit).
  static std::optional<DeviceUnit> readOrNone(const QString& tenantId, const QString& branchId);
  // A write that is read back; throws "local_save_failed".
  static QCoro::Task<void> write(DeviceUnit unit);
  // Removes the record; the keys stay in the protected store.
  static QCoro::Task<void> forget(QString tenantId, QString branchId);

  static QCoro::Task<std::optional<einv::EcKey>> key(QString unitId);
  // Writes the key's PEM, reads it back; throws "local_save_failed" when it is not there.
  static QCoro::Task<void> saveKey(QString unitId, einv::EcKey key);
  static QCoro::Task<std::optional<einv::EcKey>> pendingKey(QString unitId);
  static QCoro::Task<void> savePendingKey(QString unitId, einv::EcKey key);
  static QCoro::Task<void> dropPendingKey(QString unitId);

  static std::optional<Json> seller(const QString& tenantId, const QString& branchId);
  static QCoro::Task<void> saveSeller(QString tenantId, QString branchId, Json snapshot);
};

// "zatca_seller": the seller snapshot, fresh (and stored) when the backend answers a map, else
// the stored one; a network failure also gives the stored one, any other failure is thrown.
QCoro::Task<std::optional<Json>> refreshZatcaSeller(Api api, QString tenantId, QString branchId);

}  // namespace dm
