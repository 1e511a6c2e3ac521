#pragma once

// The e-invoicing console's rules, without a window: whether the server's worker is alive,
// which units are busy, which cloud unit a branch shows and which tills sign offline, the
// document counters, a unit's certificate facts, the outage notification text, the date range
// of the XML export and its ZIP with "index.csv".
//
//   workerAlive(status, now)        // "worker_seen_at" < 120 s ago (14400 s when on demand)
//   buildZatcaArchive(rows)         // the ZIP the archive card saves

#include "dm/json.h"
#include "offline/device_unit.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace dm {

// The integer part of a JSON number, 0 for anything else.
long long wholeNumber(const Json& v);
// A text member, or none.
std::optional<QString> textMember(const Json& obj, const char* key);
// An ISO 8601 timestamp, or none.
std::optional<QDateTime> timestamp(const Json& v);

bool workerAlive(const Json& status, const QDateTime& now);
// Some unit of some branch (either kind) is onboarding or working, or has a renewal requested
// or working: the page then refreshes itself every 3 s.
bool anyUnitBusy(const Json& status);

// The branch's cloud unit: of the units that are not "device", the first in the environment,
// else the first of them.
std::optional<Json> cloudUnitOf(const Json& branch, const std::optional<QString>& environment);
// The tills' own units of the branch that are active in the environment.
std::vector<Json> deviceUnitsOf(const Json& branch, const std::optional<QString>& environment);
// This till signs offline: its saved unit is of the environment and listed among those units.
bool thisTillReady(const std::optional<DeviceUnit>& saved, const std::optional<QString>& environment,
                   const std::vector<Json>& deviceUnits);

// The branch of the console's reply for which this till should be offered its own unit: the
// store has an environment, the branch has no missing details and this till does not sign
// offline there yet. None otherwise.
std::optional<Json> branchForThisTill(const Json& status, const QString& branchId, const std::optional<DeviceUnit>& saved);

struct DocCounters {
  long long reported = 0, pending = 0, overdue = 0, warnings = 0, rejected = 0;  // rejected and failed
};
DocCounters docCounters(const Json& documents);
// The problem's "errors", then its "warnings", each "code: message" per line.
QString problemMessages(const Json& problem);

// What the certificate line of a unit shows.
struct CertificateFacts {
  QDateTime until;                 // local time
  bool expired = false;
  std::optional<long long> daysLeft;  // whole days, only when under 30 and not expired
  bool renewing = false, renewFailed = false;
};
std::optional<CertificateFacts> certificateFacts(const Json& unit, const QDateTime& now);

// The outage notification in Arabic, from the backend's draft (stage "new", "notify" or "close").
// `forDisplay` isolates the left-to-right values (numbers, codes, serials, times) so that they
// read in order inside the Arabic lines on screen; the text copied for the form goes without.
QString incidentText(const Json& draft, const QString& stage, const QDateTime& started, const QString& causeLabel,
                     const QString& description, const QDateTime& now, bool forDisplay = false);

// The last day lies at most 400 days after the first.
bool archiveRangeAllowed(const QDate& first, const QDate& last);

// The ZIP of the server's signed invoices: one entry per row with XML, named by the invoice (its
// number with anything but letters, digits, "-" and "_" made "-", when the XML names none), each
// name once; then "index.csv".
QByteArray buildZatcaArchive(const std::vector<Json>& rows);

}  // namespace dm
