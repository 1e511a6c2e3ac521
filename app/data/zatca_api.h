#pragma once

// The server side of e-invoicing: the state of a sale's stamp, the store's e-invoicing overview,
// the branches' cloud units, outage incidents, alerts and switching a test environment off.
// Each member is one procedure call (waitForZatca repeats one) and passes the backend's errors on.
//
//   const ZatcaApi zatca(c.read(apiProvider));
//   std::optional<ZatcaState> s = co_await zatca.waitForZatca(invoiceId, std::chrono::seconds(12));

#include "data/api.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace dm {

// The one-time code as the authority takes it: trimmed, Arabic-Indic digits as ASCII digits.
QString otpForAuthority(const QString& typed);

class ZatcaApi {
public:
  explicit ZatcaApi(Api api) : api_(api) {}

  // "invoice_zatca": the document's e-invoicing state, none when the answer is not a map.
  QCoro::Task<std::optional<ZatcaState>> invoiceZatca(QString invoiceId) const;
  // Asks every 700 ms (on the default clock) until the answer is none, the state is final
  // (signed or reported without clearance, cleared, rejected, failed) or the limit has passed;
  // gives the last state read. At least one call is made; the limit is tested after each call.
  QCoro::Task<std::optional<ZatcaState>> waitForZatca(QString invoiceId, std::chrono::milliseconds limit) const;
  // "zatca_status": the overview as a map (anything else gives an empty map).
  QCoro::Task<Json> zatcaStatus(QString tenantId) const;
  // The one-time code goes trimmed, with Arabic-Indic digits as ASCII digits.
  QCoro::Task<void> zatcaRegisterBranch(QString tenantId, QString branchId, QString env, QString otp) const;
  QCoro::Task<void> zatcaRequestRenewal(QString unitId, QString otp) const;
  // The new incident's id; an answer without a text "id" fails.
  QCoro::Task<QString> zatcaOpenIncident(QString tenantId, QString cause, QString description,
                                         QDateTime startedAt) const;
  QCoro::Task<void> zatcaUpdateIncident(QString incidentId, QString stage, QString ref) const;
  QCoro::Task<Json> zatcaIncidentDraft(QString tenantId, std::optional<QString> branchId) const;
  // A list of maps; none gives an empty list; anything else fails.
  QCoro::Task<std::vector<Json>> zatcaIncidents(QString tenantId) const;
  // The alerts map, or none when the answer is not a map.
  QCoro::Task<std::optional<Json>> zatcaAlerts(QString tenantId) const;
  QCoro::Task<void> zatcaTurnOff(QString tenantId) const;
  // The store's signed invoices of the whole days from..to, read 200 at a time: each page that
  // holds rows goes to `page`, in the backend's order, which answers false to stop reading. The
  // cursor of a reply's "next" is followed until a reply has none.
  using ArchivePage = std::function<bool(const std::vector<Json>& rows)>;
  QCoro::Task<void> zatcaArchive(QString tenantId, QDate from, QDate to, ArchivePage page) const;

private:
  Api api_;
};

// Resumes after `delay` on the default clock (the console's 3 s and the renewal's waits).
QCoro::Task<void> waitOnClock(std::chrono::milliseconds delay);

// The e-invoicing page's overview, the alerts of the home banner and the console, and the
// outage incidents; each per store and released when nothing watches it.
extern const reactive::FutureProviderFamily<Json, QString> zatcaStatusProvider;
extern const reactive::FutureProviderFamily<std::optional<Json>, QString> zatcaAlertsProvider;
extern const reactive::FutureProviderFamily<std::vector<Json>, QString> zatcaIncidentsProvider;

}  // namespace dm
