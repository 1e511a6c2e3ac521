#pragma once

// The till becoming an e-invoicing unit of its own and renewing its certificate: onboarding with
// the authority from a key pair made on this device, the backend's record of the unit, a renewal
// whose new certificate arrives through the backend, and the check of the stored unit against
// the backend when the till screen opens.
//
//   const DeviceUnit unit = co_await registerDeviceUnit(api, "B1", branchId, "simulation", "Retail",
//                                                       progress, otp, tenantId, till);

#include "data/api.h"
#include "offline/device_unit.h"
#include "offline/till_store.h"

#include "api.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace dm {

// "1-DUNMORA|2-app|3-" + the till's id.
QString deviceSerial(const QString& tillId);
// "EGS-" + branch code + "-" + till code.
QString deviceCommonName(const QString& branchCode, const QString& tillCode);

// How the till reaches the authority: the build's gateway and any extra trusted certificates
// (the development stand-in's), 30 s per request. Tests give their own.
einv::FatooraClient::Options authorityClientOptions();
void setAuthorityClientOptions(std::optional<einv::FatooraClient::Options> options);

// The end of a renewal wait: "waiting", "done" or "failed" with the reason when there is one.
struct RenewalOutcome {
  std::optional<QString> error;
  QString state;
};

// Onboards this till as its own unit and stores it with its key. `progress` hears "seller",
// "zatca" and "server". Throws "zatca_details_required", "keychain_unavailable" (before any
// request to the authority), the onboarding's errors or the backend's.
QCoro::Task<DeviceUnit> registerDeviceUnit(Api api, QString branchCode, QString branchId, QString environment,
                                           QString businessCategory, std::function<void(QString)> progress,
                                           QString otp, QString tenantId, Till till);

// Asks for a new certificate of this till's unit with a new key. Throws
// "zatca_offline_unregistered", "zatca_renew_sales_waiting", "zatca_renewal_running",
// "zatca_details_required" or the backend's error.
QCoro::Task<void> requestDeviceRenewal(Api api, QString branchCode, QString branchId, QString businessCategory,
                                       QString otp, int queuedStamped, QString tenantId, Till till);

// Installs a renewed certificate once the backend has it. None when this till's unit is not
// renewing or the backend does not report it.
QCoro::Task<std::optional<RenewalOutcome>> completeDeviceRenewal(Api api, QString tenantId, QString branchId);

// Brings the stored unit in line with the backend: a unit the backend no longer reports as this
// till's active unit is forgotten (its keys stay); a finished renewal is installed. A lost
// network changes nothing.
QCoro::Task<void> checkDeviceUnit(Api api, QString tenantId, QString branchId);

}  // namespace dm
