/*
 * Registers a till as a signing unit with the tax authority and renews its certificate later.
 * registerDeviceUnit onboards with a new key, reports the result to the backend and then stores
 * the unit. Renewal takes two steps: requestDeviceRenewal leaves a pending key and a renewing flag
 * in DeviceUnitStore, and completeDeviceRenewal settles them by what the backend answers.
 * checkDeviceUnit compares the stored unit with the backend's and moves a running renewal on. The
 * order of the store writes matters, since each step may be the last before the program stops.
 */
#include "offline/device_registration.h"

#include "cert.h"
#include "core/failure.h"
#include "csr.h"
#include "data/json_read.h"
#include "data/zatca_api.h"
#include "dm/build_settings.h"
#include "core/local_store.h"
#include "onboarding.h"

#include <QSslCertificate>

namespace dm {

// Only the last part varies: till id "ab12" gives "1-DUNMORA|2-app|3-ab12".
QString deviceSerial(const QString& tillId) { return QStringLiteral("1-DUNMORA|2-app|3-") + tillId; }

// Branch "01" and till "T2" give "EGS-01-T2". Registration and renewal both build the name here,
// so the two requests name a till alike as long as its codes stay the same.
QString deviceCommonName(const QString& branchCode, const QString& tillCode) {
  return QStringLiteral("EGS-") + branchCode + u'-' + tillCode;
}

namespace {

std::optional<einv::FatooraClient::Options>& givenOptions() {
  static std::optional<einv::FatooraClient::Options> given;
  return given;
}

// Closes the authority client whichever way the onboarding ends.
struct Closing {
  // A reference, so the client must be declared before this guard and outlive it.
  einv::FatooraClient& client;
  ~Closing() { client.close(); }
};

// A value that is not a string reads as empty, so callers need only one isEmpty test or
// comparison.
QString textOf(const Json& j, const char* key) {
  const Json& v = field::at(j, key);
  return v.is_string() ? qstr(v.get<std::string>()) : QString();
}

std::optional<RenewalOutcome> waiting() { return RenewalOutcome{std::nullopt, QStringLiteral("waiting")}; }
std::optional<RenewalOutcome> done() { return RenewalOutcome{std::nullopt, QStringLiteral("done")}; }
std::optional<RenewalOutcome> failure(std::optional<QString> error) {
  return RenewalOutcome{std::move(error), QStringLiteral("failed")};
}

}  // namespace

// Options set through setAuthorityClientOptions replace the defaults whole: neither the 30 second
// timeout nor the build's CA file is added to them.
einv::FatooraClient::Options authorityClientOptions() {
  if (givenOptions()) return *givenOptions();
  einv::FatooraClient::Options o;
  o.timeout = std::chrono::seconds(30);
  const QString caFile = QString::fromUtf8(build::kAuthorityCaFile);
  if (!caFile.isEmpty()) o.extraCaCertificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
  return o;
}

// Passing nullopt brings the build's defaults back.
void setAuthorityClientOptions(std::optional<einv::FatooraClient::Options> options) { givenOptions() = std::move(options); }

// Runs in the order seller details, key store probe, authority, backend, local store, and throws
// at the first step that fails. Nothing is written to DeviceUnitStore until the backend has given
// a unit id. An empty progress function is allowed.
QCoro::Task<DeviceUnit> registerDeviceUnit(Api api, QString branchCode, QString branchId, QString environment,
                                           QString businessCategory, std::function<void(QString)> progress,
                                           QString otp, QString tenantId, Till till) {
  if (progress) progress(QStringLiteral("seller"));
  const std::optional<Json> snapshot = co_await refreshZatcaSeller(api, tenantId, branchId);
  if (!snapshot) throw LocalFailure(QStringLiteral("zatca_details_required"));
  // The one-time code can be spent only once: make sure the key can be kept before using it.
  co_await SecureKeyVault::probe();
  const einv::EcKey key = einv::EcKey::generate();
  // Shared with the logger, so the entries are still here for the backend once the logger and its
  // copies are gone.
  auto log = std::make_shared<Json>(Json::array());
  einv::FatooraClient client(einv::ZatcaEnv::byName(environment), authorityClientOptions());
  std::optional<einv::OnboardResult> result;
  {
    // The inner block ends the client's use before the backend call; result is declared outside it
    // to outlast the client.
    Closing closing{client};
    const QString commonName = deviceCommonName(branchCode, till.code);
    const QString serial = deviceSerial(till.id);
    if (progress) progress(QStringLiteral("zatca"));
    einv::OnboardingLog logger = [log](QString action, einv::FatooraResponse response) -> QCoro::Task<void> {
      log->push_back(Json{{"action", str(action)},
                          {"http_status", response.status},
                          {"elapsed_ms", qint64(response.duration.count())},
                          {"response", response.loggable()}});
      co_return;
    };
    const QString code = otpForAuthority(otp);
    const Json seller = *snapshot;
    result = co_await einv::onboardUnit(client, commonName, businessCategory, key, logger, code, seller, serial);
  }
  if (progress) progress(QStringLiteral("server"));
  const einv::ZatcaCert& cert = result->cert;
  // A missing compliance request id is sent as JSON null, so the member is there either way.
  const Json data{{"certificate", str(cert.base64Der())},
                  {"csid_token", str(result->productionCsid.binarySecurityToken)},
                  {"csid_secret", str(result->productionCsid.secret)},
                  {"compliance_request_id", result->complianceCsid.requestId ? Json(str(*result->complianceCsid.requestId)) : Json()},
                  {"cert_not_after", str(cert.notAfter.toUTC().toString(Qt::ISODateWithMs))},
                  {"common_name", str(deviceCommonName(branchCode, till.code))},
                  {"serial_number", str(deviceSerial(till.id))},
                  {"log", *log}};
  const Json params =
      procParams({{"tenant", str(tenantId)}, {"device", str(till.id)}, {"env", str(environment)}, {"data", data}});
  const Json answer = co_await api.rpc("zatca_register_device", params);
  const QString unitId = textOf(answer, "unit_id");
  // Without an id there is nothing to file the key under, so this stops before either local write.
  if (unitId.isEmpty()) throw std::runtime_error("zatca_register_device: no unit_id");
  DeviceUnit unit;
  unit.unitId = unitId;
  unit.tenantId = tenantId;
  unit.branchId = branchId;
  unit.deviceId = till.id;
  unit.environment = environment;
  unit.certificate = cert.base64Der();
  // The key goes first: if saving it throws, no stored unit is left pointing at a key that does
  // not exist.
  co_await DeviceUnitStore::saveKey(unitId, key);
  co_await DeviceUnitStore::write(unit);
  co_return unit;
}

// Returns once the backend has taken the request; the new certificate arrives later, through
// completeDeviceRenewal. The till must hold a unit that the backend also knows, and neither the
// caller's queuedStamped nor the backend's unreported count may be above zero.
QCoro::Task<void> requestDeviceRenewal(Api api, QString branchCode, QString branchId, QString businessCategory,
                                       QString otp, int queuedStamped, QString tenantId, Till till) {
  std::optional<DeviceUnit> unit = DeviceUnitStore::read(tenantId, branchId);
  if (!unit || unit->deviceId != till.id) throw LocalFailure(QStringLiteral("zatca_offline_unregistered"));
  if (queuedStamped > 0) throw LocalFailure(QStringLiteral("zatca_renew_sales_waiting"));
  if (unit->renewing) {
    // A renewal already asked for owns the pending key: settle it before making another.
    co_await completeDeviceRenewal(api, tenantId, branchId);
    // The call above may have rewritten the record, so the earlier copy is stale. A flag that is
    // still set means the renewal is not settled, for instance because the backend is still
    // working on it.
    unit = DeviceUnitStore::read(tenantId, branchId);
    if (!unit || unit->deviceId != till.id) throw LocalFailure(QStringLiteral("zatca_offline_unregistered"));
    if (unit->renewing) throw LocalFailure(QStringLiteral("zatca_renewal_running"));
  }
  const Json query = procParams({{"tenant", str(tenantId)}, {"device", str(till.id)}});
  const Json status = co_await api.rpc("zatca_device_unit", query);
  if (!status.is_object() || textOf(status, "unit_id") != unit->unitId)
    throw LocalFailure(QStringLiteral("zatca_offline_unregistered"));
  if (field::d(field::at(status, "unreported")) > 0) throw LocalFailure(QStringLiteral("zatca_renew_sales_waiting"));
  const std::optional<Json> snapshot = co_await refreshZatcaSeller(api, tenantId, branchId);
  if (!snapshot) throw LocalFailure(QStringLiteral("zatca_details_required"));
  const einv::EcKey key = einv::EcKey::generate();
  // Stored beside the current key, not over it, and before the request goes out: a certificate
  // issued for a key that was never kept could not be used.
  co_await DeviceUnitStore::savePendingKey(unit->unitId, key);
  const QString csr = einv::unitCsr(key, *snapshot, deviceCommonName(branchCode, till.code),
                                    einv::ZatcaEnv::byName(unit->environment), businessCategory, deviceSerial(till.id));
  // Changes a copy, so that *unit stays as it was for the undo below.
  DeviceUnit renewing = *unit;
  renewing.renewing = true;
  // Written before the request, so that a stop or a lost answer still leaves a flag for
  // checkDeviceUnit to follow up.
  co_await DeviceUnitStore::write(renewing);
  // The error is carried out of the handler because C++ does not allow co_await inside a catch
  // block.
  std::exception_ptr failed;
  try {
    const Json params = procParams({{"unit", str(unit->unitId)}, {"otp", str(otpForAuthority(otp))}, {"csr", str(csr)}});
    co_await api.rpc("zatca_request_renewal", params);
  } catch (...) {
    failed = std::current_exception();
  }
  if (!failed) co_return;
  // The backend may have taken a request whose answer was lost: keep the key and the flag, and
  // let the next check settle it. A refusal undoes the request here.
  if (!isNetworkError(failed)) {
    // Clears the flag before dropping the key. The other way round, a stop in between would leave
    // a renewing unit without its pending key.
    co_await DeviceUnitStore::write(*unit);
    co_await DeviceUnitStore::dropPendingKey(unit->unitId);
  }
  std::rethrow_exception(failed);
}

// Gives nullopt when no renewal is running or the backend's answer is not about this unit, and
// otherwise "waiting", "done" or "failed". Waiting changes nothing in the store.
QCoro::Task<std::optional<RenewalOutcome>> completeDeviceRenewal(Api api, QString tenantId, QString branchId) {
  const std::optional<DeviceUnit> unit = DeviceUnitStore::read(tenantId, branchId);
  if (!unit || !unit->renewing) co_return std::nullopt;
  const Json query = procParams({{"tenant", str(tenantId)}, {"device", str(unit->deviceId)}});
  const Json status = co_await api.rpc("zatca_device_unit", query);
  if (!status.is_object() || textOf(status, "unit_id") != unit->unitId) co_return std::nullopt;
  const QString renew = textOf(status, "renew_status");
  if (renew == QLatin1String("requested") || renew == QLatin1String("working")) co_return waiting();
  const QString certificate = textOf(status, "certificate");
  // Success is read from a certificate that differs from the stored one, not from a particular
  // status word. If the unit holds A and the backend sends B, B is taken up; if it sends A again,
  // the renewal is given up below.
  if (renew != QLatin1String("failed") && !certificate.isEmpty() && certificate != unit->certificate) {
    const std::optional<einv::EcKey> pending = co_await DeviceUnitStore::pendingKey(unit->unitId);
    // The renewing flag stays set here and on a key mismatch, so a later check comes back to the
    // same renewal.
    if (!pending) co_return failure(QStringLiteral("zatca_renew_key_lost"));
    if (unit->environment != QLatin1String("sandbox")) {
      // Stays empty when the certificate cannot be read, which then counts as a mismatch. In the
      // sandbox the keys are not compared at all.
      QByteArray certKey;
      try {
        certKey = einv::ZatcaCert::fromBase64(certificate).publicKey;
      } catch (const std::exception&) {
      }
      if (certKey != pending->publicPoint())
        co_return failure(QStringLiteral("zatca_renew_key_mismatch"));
    }
    // The pending key is dropped last: after a stop before the record is written, the flag and
    // that key are both still there and the same steps can run again.
    co_await DeviceUnitStore::saveKey(unit->unitId, *pending);
    DeviceUnit renewed = *unit;
    renewed.certificate = certificate;
    renewed.renewing = false;
    co_await DeviceUnitStore::write(renewed);
    co_await DeviceUnitStore::dropPendingKey(unit->unitId);
    co_return done();
  }
  // Reached when the renewal failed or brought no new certificate. The unit goes on with its old
  // certificate and key, and only the flag and the pending key are removed.
  DeviceUnit back = *unit;
  back.renewing = false;
  co_await DeviceUnitStore::write(back);
  co_await DeviceUnitStore::dropPendingKey(unit->unitId);
  const Json& reason = field::at(status, "renew_error");
  co_return failure(reason.is_string() ? std::optional<QString>(qstr(reason.get<std::string>())) : std::nullopt);
}

// Keeps the unit only if the backend names the same id with status "active"; any other answer
// forgets it on this till. The outcome of a renewal settled here is not passed on.
QCoro::Task<void> checkDeviceUnit(Api api, QString tenantId, QString branchId) {
  const std::optional<DeviceUnit> unit = DeviceUnitStore::read(tenantId, branchId);
  if (!unit) co_return;
  std::exception_ptr failed;
  try {
    const Json query = procParams({{"tenant", str(tenantId)}, {"device", str(unit->deviceId)}});
    const Json status = co_await api.rpc("zatca_device_unit", query);
    if (status.is_object() && textOf(status, "unit_id") == unit->unitId && textOf(status, "status") == QLatin1String("active")) {
      if (unit->renewing) co_await completeDeviceRenewal(api, tenantId, branchId);
    } else {
      co_await DeviceUnitStore::forget(tenantId, branchId);
    }
  } catch (...) {
    failed = std::current_exception();
  }
  // A network error says nothing about the unit, so it is swallowed and an offline till keeps its
  // registration; other errors reach the caller.
  if (failed && !isNetworkError(failed)) std::rethrow_exception(failed);
}

}  // namespace dm
