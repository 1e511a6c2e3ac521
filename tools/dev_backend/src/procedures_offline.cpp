// Procedures of offline selling and e-invoicing units: the offline form of "create_sale", the
// till's registration and the server's time, the till's own e-invoicing unit, the store's
// e-invoicing console (status, branch registration, renewals, outage incidents, alerts, the XML
// archive, turning a test environment off), and a simulated e-invoicing worker that moves units
// and documents on with the backend's clock.
#include "audit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <dm/devbackend/server.h>

#include <dm/devbackend/dev_ca.h>

namespace dm::devbackend {

namespace {

// ---- Small readers ----------------------------------------------------------------------------

Json orNull(const Json& row, const char* key) { return row.is_object() && row.contains(key) ? row[key] : Json(nullptr); }

// A missing key, a null and a value of another type all read as the empty string, so callers test
// empty() for "not there". An id stored as a number would read as empty too.
std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

// Amounts may come as JSON numbers or as numeric strings. std::stod takes a leading number, so
// "12.5 SAR" reads as 12.5; text it cannot read, null and other types give 0 rather than an error.
double num(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    try {
      return std::stod(v.get<std::string>());
    } catch (...) {
    }
  }
  return 0;
}

// LLONG_MIN stands for "no instant": the value is no string or does not parse. It sorts before
// real times, and countDocuments and alertsOf test for it before they do arithmetic with it.
std::int64_t msOf(const Json& v) {
  if (!v.is_string()) return LLONG_MIN;
  return State::parseIsoMs(v.get<std::string>()).value_or(LLONG_MIN);
}

// Both the length and the characters must fit: "12345" and "12 456" fail for n = 6. The comparison
// with '0' and '9' does not depend on the locale, as std::isdigit could.
bool asciiDigits(const std::string& s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
const std::set<std::string> kEnvironments{"sandbox", "simulation", "production"};
// The causes zatcaOpenIncident accepts; another word raises "invalid_cause".
const std::vector<std::string> kCauses{"internet", "device", "power", "system", "zatca", "other"};

// The Riyadh day of an instant, as "YYYY-MM-DD".
std::string riyadhDay(std::int64_t ms) { return State::isoAt(ms + 3 * 3600 * 1000).substr(0, 10); }

// ---- The simulated worker ---------------------------------------------------------------------

// The development authority: issues the certificates the worker hands out.
DevCa& devCa() {
  // A function-local static is built on first use and lives as long as the process, so the
  // certificates of onboarding and of renewal come from one and the same authority object.
  static DevCa ca;
  return ca;
}

// Both steps count from the time of the request: "working" from 2000 ms on, the outcome from 4000
// ms (2 * kStepMs) on.
constexpr std::int64_t kStepMs = 2000;     // each step of an onboarding or renewal
// Counted from the document's "received_at", the server's time of arrival, not from the time of
// the sale.
constexpr std::int64_t kReportMs = 3000;   // a signed document reaches the authority
// This sets "cert_not_after" as well as the validity asked of the authority, so that the stored
// end and the certificate's own end agree.
constexpr int kCertDays = 365;
// Certificates start well before they are issued, so that a till whose clock a test has set to
// an earlier day still finds them valid.
constexpr std::int64_t kBackdateS = 730LL * 86400;

// The worker's state is a single row with the id "worker", made on first use. Because "running"
// starts as true, a fresh backend has a working worker without any setup.
Json& workerRow(State& s) {
  Rows& rows = s.table("zatca_worker");
  for (Json& r : rows)
    if (text(r, "id") == "worker") return r;
  // "seen_at" stays null until runWorker has made its first pass; zatcaStatus passes it on as the
  // sign of life.
  rows.push_back(Json{{"id", "worker"}, {"running", true}, {"on_demand", false}, {"seen_at", nullptr}});
  return rows.back();
}

// "signed" means that the till's stamp has arrived but the authority has not got the document yet.
// runWorker picks its work by this test and unreportedOf counts by it, so the two agree on what is
// waiting.
bool documentSigned(const Json& inv) {
  const Json z = orNull(inv, "zatca");
  return z.is_object() && text(z, "status") == "signed";
}

// Moves everything the worker does on to the backend's present time. Stopped, it does nothing
// and stops reporting its sign of life.
void runWorker(State& s) {
  // There is no thread or timer behind this: the procedures call it before they read or change
  // e-invoicing state, and it catches up on whatever has fallen due since the last call.
  Json& worker = workerRow(s);
  if (!worker.value("running", true)) return;
  // Read once, so that the units and documents of one pass are judged against the same instant.
  const std::int64_t now = s.nowMs();
  worker["seen_at"] = s.nowIso();
  for (Json& u : s.table("zatca_units")) {
    // The status is copied before it changes. A pass that comes 5000 ms after the request
    // therefore sets "working" and goes on to the outcome in the same round, while one after 2500
    // ms stops at "working".
    const std::string status = text(u, "status");
    if (status == "onboarding" || status == "working") {
      const std::int64_t since = msOf(orNull(u, "requested_at"));
      if (status == "onboarding" && now - since >= kStepMs) u["status"] = "working";
      if (now - since >= 2 * kStepMs) {
        // The code 000000 plays the refused OTP. It passes the six-digit check at registration, so
        // a caller can bring about the failing path on purpose.
        if (text(u, "otp") == "000000") {
          u["status"] = "failed";
          u["error"] = "ZATCA refused the OTP (it is wrong or has expired)";
        } else {
          u["status"] = "active";
          // The start lies 730 days back and the length is 365 + 730 = 1095 days, so the
          // certificate ends 365 days from now. Changing the backdating without the added 730
          // would part this end from "cert_not_after" on the next line.
          u["certificate"] = devCa().issueForNewKey(text(u, "common_name"), s.nowS() - kBackdateS, kCertDays + 730);
          u["cert_not_after"] = State::isoAt(now + std::int64_t(kCertDays) * kDayMs);
          u["error"] = nullptr;
        }
        // The code has served its purpose whether the unit became active or failed, so it does not
        // stay in the row.
        u.erase("otp");
      }
    }
    // A renewal has its own status beside the unit's, so an active unit stays "active" and can go
    // on being used while it runs.
    const std::string renew = text(u, "renew_status");
    if (renew == "requested" || renew == "working") {
      // The same two thresholds as for onboarding, this time counted from "renew_requested_at".
      const std::int64_t since = msOf(orNull(u, "renew_requested_at"));
      if (renew == "requested" && now - since >= kStepMs) u["renew_status"] = "working";
      if (now - since >= 2 * kStepMs) {
        // A refused renewal changes "renew_status" and "renew_error" and nothing else that matters
        // to selling: the unit keeps its old certificate and its end date.
        if (text(u, "renew_otp") == "000000") {
          u["renew_status"] = "failed";
          // A "renew_reason" found on the row takes the place of the usual refusal text.
          u["renew_error"] = u.value("renew_reason", Json("ZATCA refused the OTP (it is wrong or has expired)"));
        } else {
          // With a request the certificate is made for the key that signed the request, which the
          // device holds; without one, as a cloud unit may have it, the authority makes a new key.
          const std::string csr = text(u, "renew_csr");
          u["certificate"] = csr.empty() ? devCa().issueForNewKey(text(u, "common_name"), s.nowS() - kBackdateS, kCertDays + 730)
                                         : devCa().issueForRequest(csr, s.nowS() - kBackdateS, kCertDays + 730);
          u["cert_not_after"] = State::isoAt(now + std::int64_t(kCertDays) * kDayMs);
          u["renew_status"] = "done";
          u["renew_error"] = nullptr;
        }
        // What belonged to this one request is removed after either outcome, so the next renewal
        // starts without leftovers.
        u.erase("renew_otp");
        u.erase("renew_csr");
        u.erase("renew_reason");
      }
    }
  }
  // Only the documents it reports are handed out for change, not every invoice of every store.
  std::vector<std::string> reported;
  // The ids are gathered in a read-only pass first. A document received 2900 ms ago stays
  // "signed"; from 3000 ms on it is listed.
  for (const Json& inv : s.rows("invoices"))
    if (documentSigned(inv) && now - msOf(orNull(inv["zatca"], "received_at")) >= kReportMs)
      reported.push_back(text(inv, "id"));
  // Just the status changes. The XML, hashes and counter stay in place for the archive, and the
  // document drops out of unreportedOf.
  for (const std::string& id : reported) (*s.findById("invoices", id))["zatca"]["status"] = "reported";
}

// ---- Units ------------------------------------------------------------------------------------

int unreportedOf(State& s, const std::string& unitId) {
  // Counts "signed" documents of this unit; those still "pending" are not included.
  // zatcaRequestRenewal refuses to start while the result is above 0.
  int n = 0;
  for (const Json& inv : s.rows("invoices"))
    if (documentSigned(inv) && text(inv["zatca"], "unit_id") == unitId) ++n;
  return n;
}

// The console's view of a unit. It leaves out the certificate, the OTP and the "csid_" fields that
// the row may hold, so a new field of the row reaches the console only if it is added here. The
// row must have an "id", since that one is read without a fallback.
Json unitMap(State& s, const Json& u) {
  return Json{{"id", u["id"]},
              {"kind", u.value("kind", Json("cloud"))},
              {"environment", orNull(u, "environment")},
              {"status", orNull(u, "status")},
              {"last_icv", u.value("last_icv", Json(0))},
              {"renew_status", orNull(u, "renew_status")},
              {"renew_error", orNull(u, "renew_error")},
              {"error", orNull(u, "error")},
              {"last_error", orNull(u, "last_error")},
              {"device_code", orNull(u, "device_code")},
              {"cert_not_after", orNull(u, "cert_not_after")},
              {"unreported", unreportedOf(s, text(u, "id"))}};
}

// The device's own unit: its newest one that was not replaced.
Json* deviceUnit(State& s, const std::string& tenant, const std::string& device) {
  // Null means that the device has no current unit. The pointer leads into the table itself, not
  // to a copy.
  Json* best = nullptr;
  for (Json& u : s.table("zatca_units")) {
    if (text(u, "tenant_id") != tenant || text(u, "kind") != "device" || text(u, "device_id") != device) continue;
    // Only "replaced" rules a unit out; one that is "off" is still found, and its status tells the
    // caller so.
    if (text(u, "status") == "replaced") continue;
    // With >= the later row wins when two units have the same "created_at". A unit without a
    // readable time counts as oldest and gives way to a dated one.
    if (!best || msOf(orNull(u, "created_at")) >= msOf(orNull(*best, "created_at"))) best = &u;
  }
  return best;
}

// What a branch lacks before it can register (message keys "zp_" + each).
Json branchProblems(const Json& tenant) {
  // The details are the store's, not the branch's, so the branches of one store share the same
  // list. An empty array means that registration may go ahead.
  Json out = Json::array();
  // A store row without "vat_registered" counts as registered, the same default that
  // createOfflineSale and zatcaSeller use.
  if (!tenant.value("vat_registered", true)) out.push_back("vat_not_registered");
  if (text(tenant, "vat_number").empty()) out.push_back("vat_number");
  if (text(tenant, "cr_number").empty()) out.push_back("cr_number");
  // The address keys come out with a prefix: a missing street gives "address_street", a missing
  // postal code "address_postal_code".
  for (const char* k : {"street", "building_no", "district", "city", "postal_code"})
    if (text(tenant, k).empty()) out.push_back(std::string("address_") + k);
  return out;
}

// Returns the stored row, not a copy: zatcaRegisterBranch and zatcaTurnOff write the store's
// "zatca_env" through it.
Json& requireTenant(State& s, const std::string& id) {
  Json* t = s.findById("tenants", id);
  if (!t) throw PgError::raise("tenant_not_found");
  return *t;
}

// ---- Documents --------------------------------------------------------------------------------

struct DocCounts {
  // The counts overlap. "overdue" and "dueSoon" are parts of "pending" and exclude each other, and
  // a rejected document that also has warnings counts under both "rejected" and "warnings". They
  // must not be added up to a number of documents.
  int reported = 0, pending = 0, overdue = 0, dueSoon = 0, warnings = 0, rejected = 0, failed = 0;
  // The "issued_at" text of the oldest waiting document, or null when nothing dated is waiting.
  Json oldestPending = nullptr;
  Json problems = Json::array();
};

// One pass over the invoices serves both the console's figures and the alerts. Invoices without a
// "zatca" object, such as sales sent without a stamp, are left out.
DocCounts countDocuments(State& s, const std::string& tenant) {
  DocCounts c;
  const std::int64_t now = s.nowMs();
  std::int64_t oldest = LLONG_MAX;
  for (const Json& inv : s.rows("invoices")) {
    if (text(inv, "tenant_id") != tenant) continue;
    const Json z = orNull(inv, "zatca");
    if (!z.is_object()) continue;
    const std::string st = text(z, "status");
    const std::int64_t issued = msOf(orNull(inv, "issued_at"));
    const Json warnings = z.value("warnings", Json::array());
    const Json errors = z.value("errors", Json::array());
    if (st == "reported" || st == "cleared") ++c.reported;
    // "pending" and "signed" are both still owed to the authority, so their age matters; for the
    // other statuses it does not.
    if (st == "pending" || st == "signed") {
      ++c.pending;
      // An undated document still counts as pending but can be neither overdue nor the oldest.
      if (issued != LLONG_MIN) {
        // Age decides between the two: 19 hours is neither, 21 hours is due soon, exactly 24 hours
        // is still due soon, and 25 hours is overdue.
        if (now - issued > kDayMs) ++c.overdue;
        else if (now - issued > 20 * 3600 * 1000LL) ++c.dueSoon;
        // The strict comparison keeps the first row found when two documents were issued at the
        // same instant.
        if (issued < oldest) {
          oldest = issued;
          c.oldestPending = inv["issued_at"];
        }
      }
    }
    if (st == "rejected") ++c.rejected;
    if (st == "failed") ++c.failed;
    // The type is checked before empty(), because a stored "warnings" may be something other than
    // an array.
    const bool warned = warnings.is_array() && !warnings.empty();
    if (warned) ++c.warnings;
    // A document is listed once even if it has both errors and warnings. Its own status goes
    // first; "warning" is used for one that was accepted, or is still waiting, with warnings.
    if (st == "rejected" || st == "failed" || warned)
      c.problems.push_back(Json{{"invoice_no", orNull(inv, "invoice_no")},
                                {"status", st == "rejected" || st == "failed" ? Json(st) : Json("warning")},
                                {"errors", errors.is_array() ? errors : Json::array()},
                                {"warnings", warnings.is_array() ? warnings : Json::array()}});
  }
  return c;
}

// The short form of the store's state. "problems" here is a number, rejected plus failed, and
// leaves out mere warnings, unlike the list of the same name in zatcaStatus.
Json alertsOf(State& s, const std::string& tenant) {
  const DocCounts c = countDocuments(s, tenant);
  const std::int64_t now = s.nowMs();
  int expired = 0, expiring = 0, renewFailed = 0;
  for (const Json& u : s.rows("zatca_units")) {
    // Units that are off, replaced, failed or still onboarding raise no certificate alerts.
    if (text(u, "tenant_id") != tenant || text(u, "status") != "active") continue;
    const std::int64_t end = msOf(orNull(u, "cert_not_after"));
    // A certificate is either expired or expiring, not both. One that ended yesterday is expired,
    // one with 10 days left is expiring, and one with exactly 30 days left is neither. Without a
    // readable end date it counts as neither.
    if (end != LLONG_MIN && end < now) ++expired;
    else if (end != LLONG_MIN && end - now < 30 * kDayMs) ++expiring;
    if (text(u, "renew_status") == "failed") ++renewFailed;
  }
  // An incident is open as long as it has no "ended_at"; zatcaUpdateIncident sets that in its
  // "resolved" stage.
  bool open = false;
  for (const Json& i : s.rows("zatca_incidents"))
    open |= text(i, "tenant_id") == tenant && orNull(i, "ended_at").is_null();
  return Json{{"overdue", c.overdue},     {"due_soon", c.dueSoon}, {"problems", c.rejected + c.failed},
              {"renew_failed", renewFailed}, {"expired", expired},  {"expiring", expiring},
              {"open_incident", open}};
}

// ---- The offline form of "create_sale" -------------------------------------------------------

std::int64_t halalas(double amount) { return std::llround(amount * 100.0); }

// Takes the VAT out of a price that includes it, in whole halalas. The rate becomes hundredths of
// a percent, so 15 % gives d = 11500; adding d before dividing by 2 * d rounds to the nearest for
// amounts of zero or more. 999 halalas at 15 %: (19980000 + 11500) / 23000 = 869. At rate 0 the
// amount comes back unchanged.
std::int64_t netCents(std::int64_t cents, double rate) {
  const std::int64_t d = 10000 + std::llround(rate * 100.0);
  return (cents * 20000 + d) / (2 * d);
}

// Builds the answer the till gets for a stored sale: the invoice with its lines and payments put
// in. It works on a copy, so the fields added and removed here do not touch the stored rows.
Json saleDocument(State& s, const Json& inv) {
  Json doc = inv;
  doc["lines"] = Json::array();
  for (const Json& l : s.rows("invoice_lines"))
    if (text(l, "invoice_id") == text(inv, "id")) doc["lines"].push_back(l);
  doc["payments"] = Json::array();
  for (const Json& p : s.rows("invoice_payments"))
    if (text(p, "invoice_id") == text(inv, "id")) doc["payments"].push_back(p);
  doc["pending_sync"] = false;
  // The XML is dropped from the answer only; the stored invoice keeps it for zatcaArchive.
  if (doc["zatca"].is_object()) doc["zatca"].erase("xml");
  return doc;
}

// The till took the sale's last number: its series goes on above it.
void noteTillNumber(State& s, Json& device, std::int64_t number) {
  // The maximum keeps the series from going back when sales arrive out of order: with 12 as the
  // last number, a sale numbered 9 that comes late leaves it at 12.
  device["last_number"] = std::max<std::int64_t>(num(orNull(device, "last_number")), number);
  device["last_seen_at"] = s.nowIso();
}

// The till's online attempt of this sale reached the server after the till had given up on it
// and sold offline: one sale printed twice, with the branch's number that only this server saw
// and with the till's number on the customer's receipt. The sale takes the till's number, time,
// clock and stamp, since that is the document the customer holds; its lines, payments and stock
// moves, of the same cart, stay as the online call wrote them. The office finds it flagged, and
// the log names both numbers.
Json takeOverOnlineSale(State& s, const Caller& caller, Json& inv, Json& device, const Json& p, std::int64_t number,
                        const std::string& invoiceNo, std::int64_t issuedMs, Json review, const Json& zatca) {
  // Read before "invoice_no" is overwritten below; the audit entry needs the branch's number,
  // which is kept nowhere else on the invoice.
  const std::string branchNo = text(inv, "invoice_no");
  // Flags the online sale already had are carried over, without repeating those the offline form
  // has just raised.
  for (const Json& flag : inv.value("review", Json::array()))
    if (std::find(review.begin(), review.end(), flag) == review.end()) review.push_back(flag);
  review.push_back("printed_twice");
  // From here on the row has a device, so if the till sends the sale again, createOfflineSale
  // finds it as already taken and answers with it instead of taking it over a second time.
  inv["device_id"] = device["id"];
  inv["device_seq"] = number;
  inv["invoice_no"] = invoiceNo;
  inv["issued_at"] = State::isoAt(issuedMs);
  inv["offline"] = true;
  inv["review"] = review;
  // A review that was finished for the online sale does not cover the new flags, so it is opened
  // again.
  inv["review_done_at"] = nullptr;
  inv["review_note"] = nullptr;
  inv["clock"] = p.value("p_clock", Json());
  // The drawer the sale was paid into, not the one open when the late call arrived.
  if (const Json session = p.value("p_cash_session", Json()); !session.is_null()) inv["cash_session_id"] = session;
  // Without a stamp this is null, and the code for the receipt below becomes an empty string.
  inv["zatca"] = zatca;
  inv["qr"] = zatca.is_object() ? orNull(zatca, "qr") : Json("");
  inv["synced_at"] = s.nowIso();
  // The quantities moved stay as they are. The movements take the new number so that they can
  // still be matched with the invoice by it.
  for (Json* move : s.where("stock_movements", "doc_id", inv["id"])) (*move)["doc_no"] = invoiceNo;
  noteTillNumber(s, device, number);
  audit(s, caller, text(inv, "tenant_id"), "invoice.printed_twice", "invoice", inv["id"],
        Json{{"invoice_no", branchNo}, {"offline_no", invoiceNo}});
  return saleDocument(s, inv);
}

// Takes a sale the till has already made and printed. The order is: answer a repeated sale, check
// the parameters, store the stamp, then either take over an online attempt or write the sale. The
// checks that raise errors come before the writes of the sale itself, so a refused sale leaves no
// half-written invoice.
Json createOfflineSale(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = ctx.requirePermission(tenant, "pos.sell");
  const std::string clientId = textParam(p, "p_client_id");
  // The client id is what a repeated sale is recognised by, and it becomes the invoice's id, so it
  // cannot be empty.
  if (clientId.empty()) throw PgError::raise("client_id_required");
  // A sale already taken through this offline form answers as it was stored, whoever sends it
  // again. One taken through the online form is the till's own online attempt of this very sale,
  // which reached the server after the till had given up on it and sold offline: it is taken
  // over below.
  std::string onlineId;
  // This search comes before the checks on the number. A repeat carries a number that its own
  // first arrival has used, and would otherwise be refused with "offline_number_used".
  for (const Json& inv : s.rows("invoices"))
    if (text(inv, "tenant_id") == tenant && text(inv, "client_id") == clientId) {
      // A device on the invoice is the mark of the offline form; an invoice without one came
      // through the online form.
      if (!text(inv, "device_id").empty()) return saleDocument(s, inv);
      onlineId = text(inv, "id");
    }
  Json* online = onlineId.empty() ? nullptr : s.findById("invoices", onlineId);
  // Brings units and documents up to date before this sale's stamp is stored. The stamp's own wait
  // begins with this call, so a later pass reports it.
  runWorker(s);
  const std::string deviceId = textParam(p, "p_device");
  Json* device = s.findById("pos_devices", deviceId);
  if (!device || text(*device, "tenant_id") != tenant) throw PgError::raise("device_unknown");
  const Json& numberParam = p.value("p_number", Json());
  // The number must be a JSON integer from 1 on; the string "7" and the fraction 7.5 are both
  // refused.
  if (!numberParam.is_number_integer() || numberParam.get<std::int64_t>() < 1) throw PgError::raise("offline_number_invalid");
  const std::int64_t number = numberParam.get<std::int64_t>();
  // A number may be used once per till. Two tills can both have a number 7, because the till's
  // code is part of the invoice number.
  for (const Json& inv : s.rows("invoices"))
    if (text(inv, "device_id") == deviceId && inv.value("device_seq", Json()) == Json(number))
      throw PgError::raise("offline_number_used", Json("number " + std::to_string(number) + " of this till is taken"));
  const std::string branchId = textParam(p, "p_branch");
  const Json* branch = s.findById("branches", branchId);
  if (!branch || text(*branch, "tenant_id") != tenant) throw PgError::raise("branch_not_found");
  const Json& t = requireTenant(s, tenant);
  // For a store outside VAT the lines below are taken at rate 0, whatever rate the till sent.
  const bool registered = t.value("vat_registered", true);
  const std::string issuedAt = textParam(p, "p_issued_at");
  const std::int64_t issuedMs = State::parseIsoMs(issuedAt).value_or(LLONG_MIN);
  // Error 22007 is PostgreSQL's code for an invalid datetime format, so a client sees here what a
  // database would answer.
  if (issuedMs == LLONG_MIN) throw PgError(400, "22007", "invalid input syntax for type timestamp: \"" + issuedAt + "\"");
  const Json lines = p.value("p_lines", Json::array());
  if (!lines.is_array() || lines.empty()) throw PgError::raise("empty_sale");

  // Branch, till and number together make the invoice number: branch code "01", till "T2" and
  // number 42 give "INV-01-T2-000042".
  const std::string invoiceNo = "INV-" + text(*branch, "code") + "-" + text(*device, "code") + "-" +
                                [&] {
                                  std::string n = std::to_string(number);
                                  // The number is padded to six digits and not cut: 1234567 is
                                  // written in full.
                                  return n.size() < 6 ? std::string(6 - n.size(), '0') + n : n;
                                }();
  // The office looks again at a sale that came late or whose clock was not to be trusted.
  Json review = Json::array();
  const std::int64_t now = s.nowMs();
  // More than 24 hours between the till's time of sale and its arrival. The flags mark the sale
  // for the office and do not refuse it.
  if (now - issuedMs > kDayMs) review.push_back("late");
  const Json clock = p.value("p_clock", Json());
  const Json offset = orNull(clock, "offset_ms");
  // Three things raise the flag: no numeric offset was sent, the offset is more than two minutes
  // either way, or the sale lies more than five minutes in the server's future. An offset of
  // -130000 ms is flagged, one of 90000 ms is not. A sale can be both "late" and "clock".
  if (!offset.is_number() || std::llabs(std::llround(offset.get<double>())) > 120000 || issuedMs - now > 5 * 60 * 1000)
    review.push_back("clock");

  // Stays null for a sale without a stamp; such a sale is stored but does not count in the
  // e-invoicing figures.
  Json zatca = nullptr;
  const Json stamp = p.value("p_zatca", Json());
  if (stamp.is_object()) {
    const std::string unitId = text(stamp, "unit_id");
    Json* unit = s.findById("zatca_units", unitId);
    // The unit must belong to the same store; its environment is copied into the document below.
    if (!unit || text(*unit, "tenant_id") != tenant) throw PgError::raise("zatca_unit_unknown");
    // A missing or non-numeric counter reads as 0. Since the unit keeps the larger of its own and
    // this counter, a 0 or a late, lower counter leaves "last_icv" as it was.
    const std::int64_t icv = stamp.value("icv", Json(0)).is_number() ? stamp["icv"].get<std::int64_t>() : 0;
    // Status "signed" together with "received_at" is what runWorker goes by: a pass from 3000 ms
    // after this moment turns the document to "reported". Until then it holds up a renewal of the
    // unit.
    zatca = Json{{"status", "signed"},
                 {"qr", orNull(stamp, "qr")},
                 {"standard", false},
                 {"icv", icv},
                 {"environment", orNull(*unit, "environment")},
                 {"unit_id", unitId},
                 {"uuid", orNull(stamp, "uuid")},
                 {"invoice_hash", orNull(stamp, "invoice_hash")},
                 {"previous_hash", orNull(stamp, "previous_hash")},
                 {"xml", orNull(stamp, "xml")},
                 {"received_at", s.nowIso()},
                 {"errors", Json::array()}};
    (*unit)["last_icv"] = std::max<std::int64_t>(unit->value("last_icv", Json(0)).get<std::int64_t>(), icv);
  }
  // Placed after the stamp, which the takeover needs, and before the lines, payments and balance.
  // Going on from here would take the goods from stock and charge the customer's credit a second
  // time.
  if (online) return takeOverOnlineSale(s, ctx.caller, *online, *device, p, number, invoiceNo, issuedMs, review, zatca);

  const std::string invoiceId = clientId;  // the till's document id is the client id
  // Rows of the lines and payments, written once the invoice they belong to is.
  Rows lineRows, paymentRows;
  // The net amounts are gathered per rate, because the VAT of the invoice is worked out and
  // rounded once per rate rather than once per line.
  std::map<double, std::int64_t> netByRate;
  std::int64_t totalCents = 0, netTotal = 0;
  int lineNo = 0;
  for (const Json& l : lines) {
    const double qty = num(l.value("quantity", Json(0)));
    const double unit = num(l.value("unit_price", Json(0)));
    const double rate = registered ? num(l.value("vat_rate", Json(0))) : 0;
    // The price includes VAT and the line is rounded once, after multiplying: 2.50 times 3 gives
    // 750 halalas.
    const std::int64_t cents = std::llround(unit * 100.0 * qty);
    // For a store outside VAT the rate is 0, so net and gross are equal here.
    const std::int64_t net = netCents(cents, rate);
    totalCents += cents;
    netTotal += net;
    netByRate[rate] += net;
    const std::string productId = text(l, "product_id");
    // The list is evaluated from left to right and "sort" raises lineNo at its end. The first line
    // thus gets the id suffix "-0" and sort 1; moving "sort" above "id" would change the ids.
    // "line_vat" is the VAT contained in this line alone: 11500 halalas at 15 % hold 11500 * 15 /
    // 115 = 1500, stored as 15.00.
    lineRows.push_back(Json{{"id", clientId + "-" + std::to_string(lineNo)},
                                   {"invoice_id", invoiceId},
                                   {"tenant_id", tenant},
                                   {"product_id", productId.empty() ? Json() : Json(productId)},
                                   {"name", orNull(l, "name")},
                                   {"name_en", orNull(l, "name_en")},
                                   {"list_price", orNull(l, "list_price")},
                                   {"unit_price", unit},
                                   {"quantity", qty},
                                   {"vat_rate", rate},
                                   {"line_total", double(cents) / 100.0},
                                   {"line_vat", double(std::llround(double(cents) * rate / (100.0 + rate))) / 100.0},
                                   {"returned_quantity", 0},
                                   {"vat_category", orNull(l, "vat_category")},
                                   {"vat_exemption_code", orNull(l, "vat_exemption_code")},
                                   {"vat_exemption_reason", orNull(l, "vat_exemption_reason")},
                                   {"is_service", l.value("is_service", false)},
                                   {"sort", ++lineNo}});
    // Services and lines without a product leave the stock alone. For the rest, only the selling
    // branch's row is lowered, with no check of what is left, so the quantity can fall below zero.
    if (!l.value("is_service", false) && !productId.empty())
      for (Json* st : s.where("branch_stock", "product_id", productId))
        if (text(*st, "branch_id") == branchId) (*st)["quantity"] = num((*st)["quantity"]) - qty;
  }
  std::int64_t vatTotal = 0;
  // Works in hundredths of a percent and rounds to the nearest halala by adding half the divisor.
  // A net of 869 at 15 %: (2 * 869 * 1500 + 10000) / 20000 = 130, which with the net makes the 999
  // the customer paid.
  for (const auto& [rate, net] : netByRate) vatTotal += (2 * net * std::llround(rate * 100.0) + 10000) / 20000;
  double credit = 0;
  int payNo = 0;
  for (const Json& pay : p.value("p_payments", Json::array())) {
    const double amount = num(pay.value("amount", Json(0)));
    // The part sold on credit is summed over the payments, since one sale may be paid in several
    // ways.
    if (text(pay, "method") == "credit") credit += amount;
    const Json received = orNull(pay, "received");
    Json change = nullptr;
    // Change exists only where the money handed over is known and covers the amount: 50.00 for
    // 42.50 gives 7.50. Otherwise it stays null. Going through halalas removes the small
    // remainders of the floating-point subtraction.
    if (received.is_number() && received.get<double>() >= amount)
      change = double(halalas(received.get<double>() - amount)) / 100.0;
    // The payment ids count from 1 and carry a "p" ("-p1", "-p2"), which keeps them apart from the
    // ids of the lines.
    paymentRows.push_back(Json{{"id", clientId + "-p" + std::to_string(++payNo)},
                                      {"invoice_id", invoiceId},
                                      {"tenant_id", tenant},
                                      {"method", orNull(pay, "method")},
                                      {"amount", amount},
                                      {"received", received},
                                      {"change", change},
                                      {"reference", orNull(pay, "reference")}});
  }
  const std::string customerId = textParam(p, "p_customer");
  // An unknown customer does not stop the sale: it is stored without customer details, and the
  // balance below is left alone.
  const Json* customer = customerId.empty() ? nullptr : s.findById("customers", customerId);
  if (customer && credit > 0) (*s.findById("customers", customerId))["balance"] = num((*customer)["balance"]) + credit;

  const Json buyer = p.value("p_buyer", Json());
  // The invoice goes in before the lines and payments that refer to it. Name, VAT number and phone
  // of the customer are written into the invoice, so later changes to the customer's row do not
  // alter it. The sums kept in halalas are turned back into riyals here.
  const Json& inv = s.insert(
      "invoices",
      Json{{"id", invoiceId},
           {"tenant_id", tenant},
           {"branch_id", branchId},
           {"device_id", deviceId},
           {"device_seq", number},
           {"client_id", clientId},
           {"kind", "invoice"},
           {"invoice_no", invoiceNo},
           {"issued_at", State::isoAt(issuedMs)},
           {"customer_id", customer ? Json(customerId) : Json()},
           {"customer_name", customer ? orNull(*customer, "name") : Json()},
           {"customer_vat", customer ? orNull(*customer, "vat_number") : Json()},
           {"customer_phone", customer ? orNull(*customer, "phone") : Json()},
           {"cashier_id", ctx.caller.userId},
           {"cashier_name", orNull(member, "display_name")},
           {"subtotal", double(netTotal) / 100.0},
           {"vat_total", double(vatTotal) / 100.0},
           {"total", double(totalCents) / 100.0},
           {"credit_amount", credit},
           {"return_state", "none"},
           {"qr", stamp.is_object() ? orNull(stamp, "qr") : Json("")},
           {"original_invoice_no", nullptr},
           {"original_issued_at", nullptr},
           {"invoice_type", p.value("p_type", Json("simplified"))},
           {"buyer", buyer.is_object() ? buyer : Json()},
           {"offline", true},
           {"review", review},
           {"review_done_at", nullptr},
           {"review_note", nullptr},
           {"export", false},
           {"reason", nullptr},
           {"reason_code", nullptr},
           {"cash_session_id", p.value("p_cash_session", Json())},
           {"clock", clock},
           {"zatca", zatca},
           {"synced_at", s.nowIso()}});
  // The rows were prepared above and are moved into the tables, so lineRows and paymentRows hold
  // nothing useful afterwards.
  for (Json& row : lineRows) s.insert("invoice_lines", std::move(row));
  for (Json& row : paymentRows) s.insert("invoice_payments", std::move(row));
  // The till's series is moved on only once the sale is stored.
  noteTillNumber(s, *device, number);
  return saleDocument(s, inv);
}

// ---- Tills and the server's time ---------------------------------------------------------------

Json serverTime(ProcContext& ctx, const Json&) {
  const std::string iso = State::isoAt(ctx.state.nowMs());
  // Replaces the last six characters, the length of an offset written as "+00:00", with "Z".
  return iso.substr(0, iso.size() - 6) + "Z";
}

// Being a member of the store is enough here. The call also counts as a sign of life, since it
// sets "last_seen_at" before answering.
Json posDeviceStatus(ProcContext& ctx, const Json& p) {
  ctx.requireUser();
  Json* d = ctx.state.findById("pos_devices", textParam(p, "p_device"));
  // An unknown till and a till of another store both answer null, so the caller cannot tell them
  // apart.
  if (!d || !ctx.state.member(text(*d, "tenant_id"), ctx.caller.userId)) return nullptr;
  (*d)["last_seen_at"] = ctx.state.nowIso();
  return Json{{"id", (*d)["id"]},
              {"code", orNull(*d, "code")},
              {"branch_id", orNull(*d, "branch_id")},
              {"label", orNull(*d, "label")},
              {"last_number", d->value("last_number", Json(0))},
              {"last_seen_at", orNull(*d, "last_seen_at")}};
}

// Gives a new till its code and starts its number series at 0, so that its first offline sale can
// be number 1.
Json registerPosDevice(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "pos.sell");
  const std::string branchId = textParam(p, "p_branch");
  const Json* branch = s.findById("branches", branchId);
  if (!branch || text(*branch, "tenant_id") != tenant) throw PgError::raise("branch_not_found");
  // The highest code of the whole store counts, not of the branch, and gaps are not filled: after
  // T1 and T3 comes T4. Filling a gap could give two tills the same code and so the same invoice
  // numbers.
  int top = 0;
  for (const Json& d : s.rows("pos_devices")) {
    const std::string code = text(d, "code");
    // std::atoi gives 0 for a code such as "Till", which therefore does not raise the highest
    // number.
    if (text(d, "tenant_id") == tenant && code.size() > 1 && code[0] == 'T')
      top = std::max(top, std::atoi(code.c_str() + 1));
  }
  const std::string label = textParam(p, "p_label");
  Json& row = s.insert("pos_devices", Json{{"tenant_id", tenant},
                                           {"branch_id", branchId},
                                           {"code", "T" + std::to_string(top + 1)},
                                           {"label", label.empty() ? Json() : Json(label)},
                                           {"last_number", 0},
                                           {"last_seen_at", s.nowIso()},
                                           {"zatca_status", nullptr},
                                           {"cert_expires_at", nullptr}});
  return Json{{"id", row["id"]}, {"code", row["code"]}, {"branch_id", row["branch_id"]}, {"last_number", 0}};
}

// ---- The till's own unit ------------------------------------------------------------------------

Json zatcaSeller(ProcContext& ctx, const Json& p) {
  // The seller's details as the till prints and signs them. Membership is enough, because a
  // cashier's till needs them too.
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requireMember(tenant);
  const Json& t = requireTenant(s, tenant);
  const Json* branch = s.findById("branches", textParam(p, "p_branch"));
  if (!branch || text(*branch, "tenant_id") != tenant) throw PgError::raise("branch_not_found");
  // A store without its tax details has no seller to put on an e-invoice.
  if (!t.value("vat_registered", true) || text(t, "vat_number").empty()) return nullptr;
  // Name, tax numbers and address come from the store; only the branch's name and code come from
  // the branch. Details that are not filled in go out as null, and the country is fixed.
  return Json{{"name", orNull(t, "name")},
              {"name_en", orNull(t, "name_en")},
              {"vat_number", orNull(t, "vat_number")},
              {"cr_number", orNull(t, "cr_number")},
              {"branch_name", orNull(*branch, "name")},
              {"branch_code", orNull(*branch, "code")},
              {"national_address", Json{{"street", orNull(t, "street")},
                                        {"building_no", orNull(t, "building_no")},
                                        {"additional_no", orNull(t, "additional_no")},
                                        {"district", orNull(t, "district")},
                                        {"city", orNull(t, "city")},
                                        {"postal_code", orNull(t, "postal_code")},
                                        {"country", "SA"}}}};
}

// What the till asks to learn how its unit stands. Unlike unitMap it returns the certificate, so
// the till can pick up the new one after a renewal.
Json zatcaDeviceUnit(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requireMember(tenant);
  // A renewal that has fallen due is completed first, so the answer already shows its outcome.
  runWorker(s);
  const Json* u = deviceUnit(s, tenant, textParam(p, "p_device"));
  if (!u) return nullptr;
  return Json{{"unit_id", (*u)["id"]},
              {"status", orNull(*u, "status")},
              {"environment", orNull(*u, "environment")},
              {"unreported", unreportedOf(s, text(*u, "id"))},
              {"renew_status", orNull(*u, "renew_status")},
              {"renew_error", orNull(*u, "renew_error")},
              {"certificate", orNull(*u, "certificate")},
              {"cert_not_after", orNull(*u, "cert_not_after")},
              {"last_icv", u->value("last_icv", Json(0))}};
}

// The device comes with its certificate already in hand, so the unit is stored as "active" at once
// and does not pass through the worker's onboarding steps.
Json zatcaRegisterDevice(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "zatca.manage");
  const std::string deviceId = textParam(p, "p_device");
  Json* device = s.findById("pos_devices", deviceId);
  if (!device || text(*device, "tenant_id") != tenant) throw PgError::raise("device_unknown");
  const std::string env = textParam(p, "p_env");
  if (!kEnvironments.count(env)) throw PgError::raise("invalid_env");
  const Json data = p.value("p_data", Json());
  // Checked before older units are marked as replaced; a call without a certificate must not cost
  // the till its working unit.
  if (!data.is_object() || text(data, "certificate").empty()) throw PgError::raise("invalid_unit");
  // Older units of the till are kept as "replaced", whatever their environment, because stored
  // invoices still refer to them by "unit_id". This leaves the till with one current unit.
  for (Json& u : s.table("zatca_units"))
    if (text(u, "kind") == "device" && text(u, "device_id") == deviceId && text(u, "status") != "replaced")
      u["status"] = "replaced";
  // The new unit counts its documents from 0 again; the old unit's counter stays with the old row.
  Json& unit = s.insert("zatca_units", Json{{"tenant_id", tenant},
                                            {"branch_id", orNull(*device, "branch_id")},
                                            {"kind", "device"},
                                            {"device_id", deviceId},
                                            {"device_code", orNull(*device, "code")},
                                            {"environment", env},
                                            {"status", "active"},
                                            {"certificate", data["certificate"]},
                                            {"cert_not_after", orNull(data, "cert_not_after")},
                                            {"common_name", orNull(data, "common_name")},
                                            {"serial_number", orNull(data, "serial_number")},
                                            {"csid_token", orNull(data, "csid_token")},
                                            {"csid_secret", orNull(data, "csid_secret")},
                                            {"compliance_request_id", orNull(data, "compliance_request_id")},
                                            {"onboarding_log", data.value("log", Json::array())},
                                            {"last_icv", 0},
                                            {"renew_status", nullptr},
                                            {"renew_error", nullptr},
                                            {"error", nullptr},
                                            {"last_error", nullptr}});
  (*device)["zatca_status"] = "registered";
  (*device)["cert_expires_at"] = orNull(data, "cert_not_after");
  return Json{{"unit_id", unit["id"]}};
}

// Records the request; the renewal itself is carried out by later passes of runWorker, which
// finish it from 4000 ms on. The certificate in use stays valid for selling until then.
Json zatcaRequestRenewal(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  ctx.requireUser();
  // Runs before the checks below, so that a renewal that is due to end, or documents due to be
  // reported, do not stand in the way of this request.
  runWorker(s);
  Json* unit = s.findById("zatca_units", textParam(p, "p_unit"));
  // A unit of a store the caller does not belong to gets the same error as one that does not
  // exist; the missing permission is reported to members only.
  if (!unit || !s.member(text(*unit, "tenant_id"), ctx.caller.userId)) throw PgError::raise("zatca_unit_unknown");
  ctx.requirePermission(text(*unit, "tenant_id"), "zatca.manage");
  if (text(*unit, "status") != "active") throw PgError::raise("zatca_unit_not_active");
  const std::string renew = text(*unit, "renew_status");
  if (renew == "requested" || renew == "working") throw PgError::raise("zatca_renewal_running");
  // Documents signed with the present certificate must have reached the authority first. A sale
  // received a second ago blocks the request, and the same call a few seconds later can pass.
  if (unreportedOf(s, text(*unit, "id")) > 0) throw PgError::raise("zatca_renew_sales_waiting");
  const std::string otp = textParam(p, "p_otp");
  if (!asciiDigits(otp, 6)) throw PgError::raise("invalid_otp");
  const std::string csr = textParam(p, "p_csr");
  // A device must send a request for its own key. A cloud unit may leave it out, and the worker
  // then has a new key made for it.
  if (text(*unit, "kind") == "device") {
    if (csr.empty()) throw PgError::raise("invalid_csr");
    try {
      // A trial run for one day whose certificate is thrown away. It brings a bad request to light
      // now, as an error to the caller, and not in a later pass of the worker.
      devCa().issueForRequest(csr, s.nowS(), 1);  // the request must parse and verify now
    } catch (const std::invalid_argument&) {
      throw PgError::raise("invalid_csr");
    }
  }
  (*unit)["renew_status"] = "requested";
  (*unit)["renew_requested_at"] = s.nowIso();
  (*unit)["renew_otp"] = otp;
  (*unit)["renew_csr"] = csr.empty() ? Json() : Json(csr);
  (*unit)["renew_error"] = nullptr;
  // Nothing to return: the caller follows "renew_status" through zatca_device_unit or
  // zatca_status.
  return nullptr;
}

// ---- The store's console -------------------------------------------------------------------

Json zatcaStatus(ProcContext& ctx, const Json& p) {
  // Gathers the whole console page in one answer: environment, worker, documents, alerts and the
  // units of each branch.
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "zatca.manage");
  // Comes first, so that the figures, units and sign of life below belong to the same moment.
  runWorker(s);
  const Json& t = requireTenant(s, tenant);
  // A stopped worker still has its row; its old "seen_at" is how the console can tell that it has
  // stopped.
  const Json& worker = workerRow(s);
  const DocCounts c = countDocuments(s, tenant);
  Json branches = Json::array();
  for (const Json& b : s.rows("branches")) {
    if (text(b, "tenant_id") != tenant) continue;
    Json units = Json::array();
    // Replaced and switched-off units are history and are left out; failed ones stay, so that
    // their error can be shown.
    for (const Json& u : s.rows("zatca_units"))
      if (text(u, "branch_id") == text(b, "id") && text(u, "status") != "replaced" && text(u, "status") != "off")
        units.push_back(unitMap(s, u));
    // The problems are those of the store's details, hence the same for its branches.
    branches.push_back(Json{{"branch_id", b["id"]},
                            {"name", orNull(b, "name")},
                            {"code", orNull(b, "code")},
                            {"problems", branchProblems(t)},
                            {"units", units}});
  }
  return Json{{"environment", orNull(t, "zatca_env")},
              {"worker_seen_at", orNull(worker, "seen_at")},
              {"worker_on_demand", worker.value("on_demand", false)},
              {"documents", Json{{"reported", c.reported},
                                 {"pending", c.pending},
                                 {"overdue", c.overdue},
                                 {"warnings", c.warnings},
                                 {"rejected", c.rejected},
                                 {"failed", c.failed},
                                 {"oldest_pending", c.oldestPending}}},
              {"problems", c.problems},
              {"alerts", alertsOf(s, tenant)},
              {"branches", branches}};
}

// Starts the onboarding of a cloud unit for a branch. It only writes the request; runWorker moves
// it to "working" and then to "active" or "failed".
Json zatcaRegisterBranch(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "zatca.manage");
  runWorker(s);
  Json& t = requireTenant(s, tenant);
  const Json* branch = s.findById("branches", textParam(p, "p_branch"));
  if (!branch || text(*branch, "tenant_id") != tenant) throw PgError::raise("branch_not_found");
  const std::string env = textParam(p, "p_env");
  if (!kEnvironments.count(env)) throw PgError::raise("invalid_env");
  // The caller gets one general error here; the list of what is missing is in zatcaStatus, under
  // the branch's "problems".
  if (!branchProblems(t).empty()) throw PgError::raise("zatca_details_required");
  const std::string otp = textParam(p, "p_otp");
  // Only the form is checked. Whether the code is accepted turns out in the worker, where 000000
  // makes the unit "failed".
  if (!asciiDigits(otp, 6)) throw PgError::raise("invalid_otp");
  // One live cloud unit per branch and environment. Units of tills do not count, and neither do
  // failed or switched-off ones, so a refused OTP can be followed by a new attempt.
  for (const Json& u : s.rows("zatca_units")) {
    const std::string st = text(u, "status");
    if (text(u, "branch_id") == text(*branch, "id") && text(u, "kind") != "device" && text(u, "environment") == env &&
        (st == "active" || st == "onboarding" || st == "working"))
      throw PgError::raise("zatca_unit_exists");
  }
  // "requested_at" starts the worker's clock for this unit, and "otp" stays in the row until the
  // outcome. The certificate is null until then.
  s.insert("zatca_units", Json{{"tenant_id", tenant},
                               {"branch_id", (*branch)["id"]},
                               {"kind", "cloud"},
                               {"device_id", nullptr},
                               {"device_code", nullptr},
                               {"environment", env},
                               {"status", "onboarding"},
                               {"requested_at", s.nowIso()},
                               {"otp", otp},
                               {"common_name", "EGS-" + text(*branch, "code") + "-CLOUD"},
                               {"serial_number", "1-DUNMORA|2-server|3-" + text(*branch, "id")},
                               {"certificate", nullptr},
                               {"cert_not_after", nullptr},
                               {"last_icv", 0},
                               {"renew_status", nullptr},
                               {"renew_error", nullptr},
                               {"error", nullptr},
                               {"last_error", nullptr}});
  // Production is for good: a later test registration does not take the store out of it.
  if (text(t, "zatca_env") != "production") t["zatca_env"] = env;
  return nullptr;
}

// Takes a store out of its test environment. The units are switched off rather than deleted, so
// the invoices that name them still find them.
Json zatcaTurnOff(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "zatca.manage");
  Json& t = requireTenant(s, tenant);
  const std::string env = text(t, "zatca_env");
  // Checked before anything is changed: a store in production stays there.
  if (env == "production") throw PgError::raise("zatca_production_stays_on");
  // Only units of the store's present environment are switched off; those of another one keep
  // their status. A unit still onboarding stops as well, because the worker no longer finds it in
  // a state it handles.
  for (Json& u : s.table("zatca_units"))
    if (text(u, "tenant_id") == tenant && text(u, "environment") == env && text(u, "status") != "replaced") u["status"] = "off";
  t["zatca_env"] = nullptr;
  return nullptr;
}

// ---- Outage incidents --------------------------------------------------------------------------

Json incidentRow(State& s, const Json& i) {
  // An incident may have no branch; the name is then null.
  const Json* b = s.findById("branches", text(i, "branch_id"));
  return Json{{"id", i["id"]},
              {"started_at", orNull(i, "started_at")},
              {"ended_at", orNull(i, "ended_at")},
              {"notified_at", orNull(i, "notified_at")},
              {"cause", orNull(i, "cause")},
              {"description", orNull(i, "description")},
              {"documents", i.value("documents", Json(0))},
              {"branch_id", orNull(i, "branch_id")},
              {"branch_name", b ? orNull(*b, "name") : Json()},
              {"notice_ref", orNull(i, "notice_ref")},
              {"resolved_ref", orNull(i, "resolved_ref")}};
}

// Opens an outage incident, which shows in the alerts as "open_incident" until it is resolved.
Json zatcaOpenIncident(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "zatca.manage");
  const std::string cause = textParam(p, "p_cause");
  if (std::find(kCauses.begin(), kCauses.end(), cause) == kCauses.end()) throw PgError::raise("invalid_cause");
  const std::string started = textParam(p, "p_started_at");
  // An unreadable start is refused, since the count below depends on it.
  const auto startedMs = State::parseIsoMs(started);
  if (!startedMs) throw PgError(400, "22007", "invalid input syntax for type timestamp: \"" + started + "\"");
  // Waiting documents issued from the start of the outage on. The number is stored with the
  // incident and zatcaUpdateIncident leaves it alone, so it shows the state at opening even after
  // the documents are reported.
  int documents = 0;
  for (const Json& inv : s.rows("invoices"))
    if (text(inv, "tenant_id") == tenant) {
      const Json z = orNull(inv, "zatca");
      const std::string st = z.is_object() ? text(z, "status") : "";
      if ((st == "pending" || st == "signed") && msOf(orNull(inv, "issued_at")) >= *startedMs) ++documents;
    }
  const std::string description = textParam(p, "p_description");
  const std::string branch = textParam(p, "p_branch");
  Json& row = s.insert("zatca_incidents", Json{{"tenant_id", tenant},
                                               {"branch_id", branch.empty() ? Json() : Json(branch)},
                                               {"started_at", State::isoAt(*startedMs)},
                                               {"ended_at", nullptr},
                                               {"notified_at", nullptr},
                                               {"resolved_at", nullptr},
                                               {"cause", cause},
                                               {"description", description.empty() ? Json() : Json(description)},
                                               {"documents", documents},
                                               {"notice_ref", nullptr},
                                               {"resolved_ref", nullptr}});
  return Json{{"id", row["id"]}};
}

// Moves an incident through its two stages. They are independent of each other: "resolved" does
// not ask for an earlier "notified", and repeating a stage overwrites its time and reference.
Json zatcaUpdateIncident(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  Json* i = s.findById("zatca_incidents", textParam(p, "p_incident"));
  // As with units, an incident of another store looks the same to the caller as one that does not
  // exist.
  if (!i || !s.member(text(*i, "tenant_id"), ctx.caller.userId)) throw PgError::raise("incident_not_found");
  ctx.requirePermission(text(*i, "tenant_id"), "zatca.manage");
  const std::string stage = textParam(p, "p_stage");
  const std::string ref = textParam(p, "p_ref");
  if (stage == "notified") {
    (*i)["notified_at"] = s.nowIso();
    (*i)["notice_ref"] = ref.empty() ? Json() : Json(ref);
  } else if (stage == "resolved") {
    // The outage may have ended before it is recorded, so the caller can name the end; without
    // one, the present time is used. "resolved_at" is the time of this call in both cases.
    const std::string ended = textParam(p, "p_ended_at");
    (*i)["ended_at"] = ended.empty() ? Json(s.nowIso()) : Json(ended);
    (*i)["resolved_at"] = s.nowIso();
    (*i)["resolved_ref"] = ref.empty() ? Json() : Json(ref);
  } else {
    // Raised before the row has been touched.
    throw PgError::raise("invalid_stage");
  }
  return nullptr;
}

// Collects what a notice about an outage needs: the seller, the active units and the range of
// waiting documents. It stores nothing; the incident is opened separately.
Json zatcaIncidentDraft(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "zatca.manage");
  const Json& t = requireTenant(s, tenant);
  const std::string branch = textParam(p, "p_branch");
  Json units = Json::array();
  for (const Json& u : s.rows("zatca_units")) {
    if (text(u, "tenant_id") != tenant || text(u, "status") != "active") continue;
    // Without a branch the units of the whole store are listed.
    if (!branch.empty() && text(u, "branch_id") != branch) continue;
    const Json* b = s.findById("branches", text(u, "branch_id"));
    units.push_back(Json{{"branch", b ? orNull(*b, "name") : Json()},
                         {"branch_code", b ? orNull(*b, "code") : Json()},
                         {"kind", u.value("kind", Json("cloud"))},
                         {"device_code", orNull(u, "device_code")},
                         {"common_name", orNull(u, "common_name")},
                         {"serial_number", orNull(u, "serial_number")}});
  }
  // Pointers to the stored rows save copying whole invoices with their XML. They hold because
  // nothing is added to the table while they are in use.
  std::vector<const Json*> waiting;
  for (const Json& inv : s.rows("invoices")) {
    if (text(inv, "tenant_id") != tenant) continue;
    const Json z = orNull(inv, "zatca");
    const std::string st = z.is_object() ? text(z, "status") : "";
    if (st == "pending" || st == "signed") waiting.push_back(&inv);
  }
  // Oldest first, so that front and back give the first and last invoice of the outage. Documents
  // without a readable time sort to the front, and equal times keep the order of the table.
  std::stable_sort(waiting.begin(), waiting.end(),
                   [](const Json* a, const Json* b) { return msOf((*a)["issued_at"]) < msOf((*b)["issued_at"]); });
  return Json{{"seller", Json{{"name", orNull(t, "name")}, {"vat_number", orNull(t, "vat_number")}, {"cr_number", orNull(t, "cr_number")}}},
              {"units", units},
              {"documents", Json{{"count", waiting.size()},
                                 {"first_invoice", waiting.empty() ? Json() : orNull(*waiting.front(), "invoice_no")},
                                 {"last_invoice", waiting.empty() ? Json() : orNull(*waiting.back(), "invoice_no")}}}};
}

// Lists the store's incidents, open and ended alike.
Json zatcaIncidents(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "zatca.manage");
  std::vector<const Json*> rows;
  for (const Json& i : s.rows("zatca_incidents"))
    if (text(i, "tenant_id") == tenant) rows.push_back(&i);
  // The comparison is turned round, so the newest incident comes first; equal start times keep the
  // order of the table.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json* a, const Json* b) { return msOf((*a)["started_at"]) > msOf((*b)["started_at"]); });
  Json out = Json::array();
  for (const Json* i : rows) out.push_back(incidentRow(s, *i));
  return out;
}

Json zatcaAlerts(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "zatca.manage");
  // The worker catches up first, so documents that have just been reported no longer raise an
  // alert.
  runWorker(ctx.state);
  return alertsOf(ctx.state, tenant);
}

// ---- The XML archive ----------------------------------------------------------------------------

Json zatcaArchive(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "zatca.manage");
  const std::string from = textParam(p, "p_from"), to = textParam(p, "p_to");
  const std::string branch = textParam(p, "p_branch");
  const std::string afterText = textParam(p, "p_after"), afterId = textParam(p, "p_after_id");
  // A missing or unreadable cursor starts from the beginning.
  const std::int64_t after = afterText.empty() ? LLONG_MIN : State::parseIsoMs(afterText).value_or(LLONG_MIN);
  std::int64_t limit = 200;
  // The caller's limit is brought into 1 to 1000: 0 becomes 1 and 5000 becomes 1000. Without a
  // numeric limit, 200 documents make a page.
  if (p.contains("p_limit") && p["p_limit"].is_number()) limit = std::clamp<std::int64_t>(p["p_limit"].get<std::int64_t>(), 1, 1000);
  std::vector<const Json*> rows;
  for (const Json& inv : s.rows("invoices")) {
    if (text(inv, "tenant_id") != tenant) continue;
    if (!branch.empty() && text(inv, "branch_id") != branch) continue;
    const Json z = orNull(inv, "zatca");
    // Sales that were not stamped have no document to archive.
    if (!z.is_object() || orNull(z, "status").is_null()) continue;
    const std::int64_t at = msOf(orNull(inv, "issued_at"));
    // Without a time a document has neither a day to filter by nor a place in the order.
    if (at == LLONG_MIN) continue;
    // The day is the one in Riyadh, three hours ahead of UTC: a sale at 22:30 UTC on the 31st
    // belongs to the 1st of the next month.
    const std::string day = riyadhDay(at);
    // Both ends are included. Comparing the texts is enough, as "YYYY-MM-DD" sorts by date.
    if ((!from.empty() && day < from) || (!to.empty() && day > to)) continue;
    rows.push_back(&inv);
  }
  // The id settles the order among documents issued at the same instant. Without it a page that
  // ends between two of them could repeat one or leave one out.
  const auto key = [](const Json* r) { return std::make_pair(msOf((*r)["issued_at"]), text(*r, "id")); };
  std::stable_sort(rows.begin(), rows.end(), [&](const Json* a, const Json* b) { return key(a) < key(b); });
  Json items = Json::array();
  Json next = nullptr;
  for (const Json* r : rows) {
    // Skips up to and including the last document of the page before.
    if (after != LLONG_MIN && key(r) <= std::make_pair(after, afterId)) continue;
    // Tested before a row is added, so "next" is set only if a further document exists. With a
    // limit of 200, exactly 200 documents leave it null, and the 201st sets it.
    if (std::int64_t(items.size()) == limit) {
      // The cursor is the last document handed out, in the same two parts the sort key has; the
      // caller sends them back as "p_after" and "p_after_id".
      const Json& last = items.back();
      next = Json{{"after", last["issued_at"]}, {"after_id", last["id"]}};
      break;
    }
    const Json& z = (*r)["zatca"];
    const Json* b = s.findById("branches", text(*r, "branch_id"));
    items.push_back(Json{{"id", (*r)["id"]},
                         {"kind", orNull(*r, "kind")},
                         {"invoice_type", r->value("invoice_type", Json("simplified"))},
                         {"invoice_no", orNull(*r, "invoice_no")},
                         {"branch_code", b ? orNull(*b, "code") : Json()},
                         {"issued_at", orNull(*r, "issued_at")},
                         {"icv", orNull(z, "icv")},
                         {"uuid", orNull(z, "uuid")},
                         {"invoice_hash", orNull(z, "invoice_hash")},
                         {"status", orNull(z, "status")},
                         {"cleared", text(z, "status") == "cleared"},
                         {"xml", orNull(z, "xml")}});
  }
  return Json{{"items", items}, {"next", next}};
}

}  // namespace

void registerOfflineProcedures(const std::function<void(const std::string&, Procedure)>& add,
                               const std::function<Procedure(const std::string&)>& registered) {
  // The offline form carries the till ("p_device") and its number; any other sale is the online
  // form, which belongs to the till's sales.
  Procedure online = registered("create_sale");
  // The earlier procedure is fetched before this one is added under the same name, and the lambda
  // keeps its own copy. Fetched afterwards, it could be this very lambda, which would then call
  // itself without end.
  add("create_sale", [online](ProcContext& ctx, const Json& p) -> Json {
    // A "p_device" that is present but null still means the online form.
    if (p.contains("p_device") && !p["p_device"].is_null()) return createOfflineSale(ctx, p);
    // An empty std::function means that no online form was registered; calling it would throw
    // std::bad_function_call, so the sale is refused with a named error instead.
    if (online) return online(ctx, p);
    throw PgError::raise("online_sale_unavailable");
  });
  // The names on the left are what clients call, so renaming one breaks them even though the code
  // here still builds.
  add("server_time", serverTime);
  add("pos_device_status", posDeviceStatus);
  add("register_pos_device", registerPosDevice);
  add("zatca_seller", zatcaSeller);
  add("zatca_device_unit", zatcaDeviceUnit);
  add("zatca_register_device", zatcaRegisterDevice);
  add("zatca_request_renewal", zatcaRequestRenewal);
  add("zatca_status", zatcaStatus);
  add("zatca_register_branch", zatcaRegisterBranch);
  add("zatca_open_incident", zatcaOpenIncident);
  add("zatca_update_incident", zatcaUpdateIncident);
  add("zatca_incident_draft", zatcaIncidentDraft);
  add("zatca_incidents", zatcaIncidents);
  add("zatca_alerts", zatcaAlerts);
  add("zatca_archive", zatcaArchive);
  add("zatca_turn_off", zatcaTurnOff);
}


}  // namespace dm::devbackend
