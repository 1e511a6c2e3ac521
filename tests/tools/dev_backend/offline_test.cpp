// Offline selling and e-invoicing units at the development backend: the offline form of
// "create_sale", tills and the server's time, the tills' own units and their renewal through the
// simulated worker, and the store's e-invoicing console.
#include "fixture.h"

#include <cstdio>
#include <fstream>
#include <memory>

namespace {

using namespace dm::devbackend::test;

const std::string kSim = "d0000051-0000-4000-8000-000000000001";
const std::string kSimS1 = "b0000051-0000-4000-8000-000000000001";
const std::string kSimS2 = "b0000051-0000-4000-8000-000000000002";
const std::string kSimDevice = "9d000051-0000-4000-8000-000000000001";
const std::string kSimDeviceUnit = "2c000051-0000-4000-8000-000000000002";
const std::string kBranch1 = "b0000001-0000-4000-8000-000000000001";
const std::string kDemoT1 = "9d000001-0000-4000-8000-000000000001";

// Returns what the command wrote to its standard output and ignores its exit status, so a failed
// command shows as an empty string. pclose runs when p goes out of scope; if popen fails, p is
// null, the loop is skipped and nothing is closed. Lines longer than the buffer arrive in pieces
// and are joined.
std::string shell(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

// A secp256k1 key and a certificate request for it, made with the openssl tool; `pubkey` is the
// key's public half in PEM, to compare with what the worker issues.
struct Request {
  std::string csr, pubkey;
};
// The key has to come first, since both the request and the public half are made from k.pem. dir
// goes into the commands without quotes and must therefore hold no spaces or shell characters,
// which a path from mkdtemp under /tmp meets.
Request newRequest(const std::string& dir) {
  shell("openssl ecparam -name secp256k1 -genkey -noout -out " + dir + "/k.pem 2>/dev/null");
  shell("openssl req -new -key " + dir + "/k.pem -subj /CN=EGS-B1-T1 -out " + dir + "/r.pem 2>/dev/null");
  return {shell("cat " + dir + "/r.pem"), shell("openssl ec -in " + dir + "/k.pem -pubout 2>/dev/null")};
}

std::string pubkeyOfCertificate(const std::string& base64Der, const std::string& dir) {
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before the shell reads it.
  std::ofstream(dir + "/c.b64") << base64Der;
  // The certificate comes as bare base64 of its DER form and is decoded first. openssl prints the
  // key as the same kind of PEM text that newRequest() puts in pubkey, so the two can be compared
  // as strings.
  return shell("base64 -d " + dir + "/c.b64 | openssl x509 -inform DER -pubkey -noout 2>/dev/null");
}

class Offline : public DevBackend {
protected:
  std::string owner() { return ownerToken(); }
  std::string simOwner() { return token("owner@sim.dunmora.test", "Demo-Sim-2026"); }

  // An offline sale of 2 water at 1.25, 2.50 in total, paid with 5, which gives 2.50 in change.
  // The keys of extra replace whole top-level values and are not merged: a new p_clock has to
  // bring its three fields, and a key that is not there yet, such as p_zatca, is added.
  Json sale(const std::string& clientId, std::int64_t number, Json extra = Json::object()) {
    Json p{{"p_tenant", kTenant},
           {"p_branch", kBranch1},
           {"p_lines", Json::array({{{"product_id", kWater}, {"quantity", 2}, {"unit_price", 1.25}, {"list_price", 1.25},
                                     {"name", "مياه"}, {"name_en", nullptr}, {"vat_rate", 15}, {"is_service", false},
                                     {"vat_category", "S"}, {"vat_exemption_code", nullptr}}})},
           {"p_payments", Json::array({{{"method", "cash"}, {"amount", 2.5}, {"received", 5}}})},
           {"p_customer", nullptr},
           {"p_client_id", clientId},
           {"p_type", "simplified"},
           {"p_device", kDemoT1},
           {"p_number", number},
           {"p_issued_at", "2026-01-01T09:00:00.000Z"},
           {"p_cash_session", nullptr},
           {"p_buyer", nullptr},
           {"p_clock", {{"device_time", "2026-01-01T09:00:00.000Z"}, {"offset_ms", 120}, {"measured_at", "2026-01-01T08:59:00.000Z"}}}};
    for (auto& [k, v] : extra.items()) p[k] = v;
    return p;
  }
  std::vector<Json> rowsWhere(const std::string& table, const std::string& key, const Json& value) {
    std::vector<Json> out;
    for (const Json& r : server().rows(table))
      if (r.value(key, Json()) == value) out.push_back(r);
    return out;
  }
  // Marks the simulated worker as not running, so that documents sent afterwards stay unreported.
  // Has to be called before the sale it is meant to hold back.
  void stopWorker() {
    server().withState([](dm::devbackend::State& s) {
      for (Json& r : s.table("zatca_worker")) r["running"] = false;
    });
  }
};

TEST_F(Offline, AnOfflineSaleIsTakenOnceUnderItsClientIdAndItsNumberOnlyOnce) {
  const std::string t = owner();
  server().withState([](dm::devbackend::State& s) { s.clockOffsetS = 0; });
  // The till's series stands at 5 when the test starts, so 9 leaves out 6 to 8: gaps are accepted.
  // The number is padded to six digits in the invoice number.
  const Reply first = rpc("create_sale", sale("c1000000-0000-4000-8000-000000000001", 9), t);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["invoice_no"], "INV-B1-T1-000009");
  EXPECT_DOUBLE_EQ(first.json()["total"].get<double>(), 2.5);
  EXPECT_DOUBLE_EQ(first.json()["payments"][0]["change"].get<double>(), 2.5);
  // Sent again (its answer was lost): the same invoice, nothing written twice.
  const Reply again = rpc("create_sale", sale("c1000000-0000-4000-8000-000000000001", 9), t);
  EXPECT_EQ(again.json()["id"], first.json()["id"]);
  EXPECT_EQ(rowsWhere("invoices", "client_id", "c1000000-0000-4000-8000-000000000001").size(), 1u);
  // The same number of the same till under another client id is refused.
  const Reply reused = rpc("create_sale", sale("c1000000-0000-4000-8000-000000000002", 9), t);
  EXPECT_EQ(reused.status, 400);
  EXPECT_NE(reused.body.find("offline_number_used"), std::string::npos) << reused.body;
  // The till's series moves up to the highest number taken; the stock goes down.
  EXPECT_EQ(rowsWhere("pos_devices", "id", kDemoT1)[0]["last_number"], 9);
  // A sale that came a day late, from a clock never measured, is flagged for review.
  const Reply late = rpc("create_sale",
                         sale("c1000000-0000-4000-8000-000000000003", 10,
                              {{"p_issued_at", "2020-01-01T09:00:00.000Z"},
                               {"p_clock", {{"device_time", "x"}, {"offset_ms", nullptr}, {"measured_at", nullptr}}}}),
                         t);
  ASSERT_EQ(late.status, 200) << late.body;
  EXPECT_EQ(late.json()["review"], Json::array({"late", "clock"}));
}

// The till's online attempt lands after the till gave up on it and sold offline: the sale keeps
// the number and time of the customer's receipt, once, and is flagged as printed twice.
TEST_F(Offline, AnOnlineAttemptThatLandedLateGivesWayToTheReceiptsNumber) {
  const std::string t = owner();
  const std::string id = "c1000000-0000-4000-8000-000000000011";
  ASSERT_EQ(rpc("open_cash_session", {{"p_tenant", kTenant}, {"p_branch", kBranch1}, {"p_amount", 100}}, t).status, 200);
  const auto stock = [&] {
    for (const Json& r : rowsWhere("branch_stock", "product_id", kWater))
      if (r["branch_id"] == kBranch1) return r["quantity"].get<double>();
    return -1.0;
  };
  // Taken before the online attempt, so both requests together must lower it by 2, not 4.
  const double stockBefore = stock();
  // The 0 is not used: p_number is removed with the other offline keys below, which leaves the
  // online form under the same client id.
  Json online = sale(id, 0);
  for (const char* offlineOnly : {"p_device", "p_number", "p_issued_at", "p_cash_session", "p_buyer", "p_clock"})
    online.erase(offlineOnly);
  const Reply landed = rpc("create_sale", online, t);
  ASSERT_EQ(landed.status, 200) << landed.body;
  const std::string branchNo = landed.json()["invoice_no"];
  // rfind from position 0 tests for a prefix. The digit right after the branch tells the branch's
  // own series from the till's, where T1 follows.
  EXPECT_EQ(branchNo.rfind("INV-B1-0", 0), 0u) << branchNo;

  // Same client id and goods as the online attempt, now with the till's number, the time of the
  // receipt and its cash session.
  const Json offline = sale(id, 21, {{"p_issued_at", "2026-01-01T08:14:00.000Z"}, {"p_cash_session", "cs-of-the-sale"}});
  const Reply synced = rpc("create_sale", offline, t);
  ASSERT_EQ(synced.status, 200) << synced.body;
  // A repeat of either form now answers the same document.
  for (const Json& params : {offline, online}) {
    const Json doc = rpc("create_sale", params, t).json();
    EXPECT_EQ(doc["invoice_no"], "INV-B1-T1-000021");
    EXPECT_EQ(doc["issued_at"], synced.json()["issued_at"]);
  }
  const std::vector<Json> rows = rowsWhere("invoices", "client_id", id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["invoice_no"], "INV-B1-T1-000021");
  // Compared as milliseconds, because the stored text may write the same instant in another form.
  EXPECT_EQ(*dm::devbackend::State::parseIsoMs(rows[0]["issued_at"]),
            *dm::devbackend::State::parseIsoMs("2026-01-01T08:14:00.000Z"));
  EXPECT_EQ(rows[0]["device_id"], kDemoT1);
  EXPECT_EQ(rows[0]["offline"], true);
  // The session named in the offline form, not the one opened at the start of the test.
  EXPECT_EQ(rows[0]["cash_session_id"], "cs-of-the-sale");
  EXPECT_NE(std::find(rows[0]["review"].begin(), rows[0]["review"].end(), Json("printed_twice")),
            rows[0]["review"].end());
  EXPECT_EQ(rowsWhere("pos_devices", "id", kDemoT1)[0]["last_number"], 21);
  // Sold once: the stock went down once, and its movement names the receipt's number.
  EXPECT_DOUBLE_EQ(stock(), stockBefore - 2);
  const std::vector<Json> moves = rowsWhere("stock_movements", "doc_id", rows[0]["id"]);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]["doc_no"], "INV-B1-T1-000021");
  // The log names both numbers for the office.
  const std::vector<Json> logged = rowsWhere("audit_events", "action", "invoice.printed_twice");
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back()["details"], Json({{"invoice_no", branchNo}, {"offline_no", "INV-B1-T1-000021"}}));
}

TEST_F(Offline, TillsRegisterAndReportTheirSeries) {
  const std::string t = owner();
  const Reply reg = rpc("register_pos_device", {{"p_tenant", kTenant}, {"p_branch", kBranch1}, {"p_label", "windows"}}, t);
  ASSERT_EQ(reg.status, 200) << reg.body;
  EXPECT_EQ(reg.json()["code"], "T3");  // T1 and T2 exist
  EXPECT_EQ(reg.json()["last_number"], 0);
  const Reply status = rpc("pos_device_status", {{"p_device", kDemoT1}}, t);
  EXPECT_EQ(status.json()["last_number"], 5);
  // Another store's till is unknown to this member.
  EXPECT_TRUE(rpc("pos_device_status", {{"p_device", kSimDevice}}, t).json().is_null());
  const Reply now = rpc("server_time", Json::object(), t);
  ASSERT_TRUE(now.json().is_string()) << now.body;
  const std::int64_t before = *dm::devbackend::State::parseIsoMs(now.json().get<std::string>());
  server().advanceClock(600);
  const std::string later = rpc("server_time", Json::object(), t).json().get<std::string>();
  EXPECT_EQ(later.back(), 'Z');
  // At least 600,000 ms, since some real time may pass between the two calls.
  EXPECT_GE(*dm::devbackend::State::parseIsoMs(later) - before, 600 * 1000);
}

TEST_F(Offline, ATillsUnitRenewsThroughTheWorkerWithTheRequestsKey) {
  const std::string t = simOwner();
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // string literal.
  char dirTemplate[] = "/tmp/dm-renew-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const Request req = newRequest(dir);
  const Json seller = rpc("zatca_seller", {{"p_tenant", kSim}, {"p_branch", kSimS1}}, t).json();
  EXPECT_EQ(seller["vat_number"], "399999999900003");
  EXPECT_EQ(seller["national_address"]["building_no"], "2322");

  const Json otp = "١٢٣٤٥٦";  // typed Arabic-Indic digits must be converted by the till
  // The refusal leaves nothing running, or the next request would get zatca_renewal_running.
  EXPECT_NE(rpc("zatca_request_renewal", {{"p_unit", kSimDeviceUnit}, {"p_otp", otp}, {"p_csr", req.csr}}, t).body.find("invalid_otp"),
            std::string::npos);
  const Reply asked = rpc("zatca_request_renewal", {{"p_unit", kSimDeviceUnit}, {"p_otp", "123456"}, {"p_csr", req.csr}}, t);
  ASSERT_EQ(asked.status, 200) << asked.body;
  EXPECT_NE(rpc("zatca_request_renewal", {{"p_unit", kSimDeviceUnit}, {"p_otp", "123456"}, {"p_csr", req.csr}}, t)
                .body.find("zatca_renewal_running"),
            std::string::npos);
  EXPECT_EQ(rpc("zatca_device_unit", {{"p_tenant", kSim}, {"p_device", kSimDevice}}, t).json()["renew_status"], "requested");
  // The renewal stays requested until the server's clock moves; these 5 seconds let the simulated
  // worker finish it.
  server().advanceClock(5);
  const Json done = rpc("zatca_device_unit", {{"p_tenant", kSim}, {"p_device", kSimDevice}}, t).json();
  EXPECT_EQ(done["renew_status"], "done");
  // The new certificate must carry the key from the request: the private half stays with the
  // requester, and what it signs could not be verified with a certificate for another key.
  EXPECT_EQ(pubkeyOfCertificate(done["certificate"], dir), req.pubkey);

  // A wrong code ends the renewal as failed, with the authority's reason.
  ASSERT_EQ(rpc("zatca_request_renewal", {{"p_unit", kSimDeviceUnit}, {"p_otp", "000000"}, {"p_csr", req.csr}}, t).status, 200);
  // The six digits passed the check at the request; the code is turned down later, when the worker
  // uses it.
  server().advanceClock(5);
  const Json failed = rpc("zatca_device_unit", {{"p_tenant", kSim}, {"p_device", kSimDevice}}, t).json();
  EXPECT_EQ(failed["renew_status"], "failed");
  EXPECT_TRUE(failed["renew_error"].is_string());
  // A failed renewal leaves the certificate from the earlier one in place.
  EXPECT_EQ(failed["certificate"], done["certificate"]);
  shell("rm -rf " + dir);
}

TEST_F(Offline, DocumentsSignedByAUnitHoldItsRenewalUntilReported) {
  const std::string t = simOwner();
  stopWorker();
  // p_zatca makes this a document already signed by the till's unit, with icv 4. Tenant, branch
  // and device have to be those of the sim store, as the unit is.
  Json p = sale("c2000000-0000-4000-8000-000000000001", 4,
                {{"p_tenant", kSim}, {"p_branch", kSimS1}, {"p_device", kSimDevice},
                 {"p_zatca", {{"unit_id", kSimDeviceUnit}, {"icv", 4}, {"uuid", "c2000000-0000-4000-8000-000000000001"},
                              {"previous_hash", "h3"}, {"invoice_hash", "h4"}, {"xml", "<Invoice/>"}, {"qr", "cXI="}}}});
  // kWater belongs to the demo store, so the line goes without a product; its name, price and VAT
  // rate are in the request anyway.
  p["p_lines"][0]["product_id"] = nullptr;
  ASSERT_EQ(rpc("create_sale", p, t).status, 200);
  const Json unit = rpc("zatca_device_unit", {{"p_tenant", kSim}, {"p_device", kSimDevice}}, t).json();
  EXPECT_EQ(unit["unreported"], 1);
  EXPECT_EQ(unit["last_icv"], 4);
  // The waiting document is checked before the request itself: "x" is no certificate request, yet
  // the answer names the sales.
  EXPECT_NE(rpc("zatca_request_renewal", {{"p_unit", kSimDeviceUnit}, {"p_otp", "123456"}, {"p_csr", "x"}}, t).body.find("zatca_renew_sales_waiting"),
            std::string::npos);
  // Registering the till again gives a new unit each time; the old one is no longer its unit.
  const Json data{{"certificate", "MIIB"}, {"cert_not_after", "2030-01-01T00:00:00Z"}, {"log", Json::array()}};
  const Json u1 = rpc("zatca_register_device", {{"p_tenant", kSim}, {"p_device", kSimDevice}, {"p_env", "simulation"}, {"p_data", data}}, t).json();
  const Json u2 = rpc("zatca_register_device", {{"p_tenant", kSim}, {"p_device", kSimDevice}, {"p_env", "simulation"}, {"p_data", data}}, t).json();
  EXPECT_NE(u1["unit_id"], u2["unit_id"]);
  EXPECT_EQ(rpc("zatca_device_unit", {{"p_tenant", kSim}, {"p_device", kSimDevice}}, t).json()["unit_id"], u2["unit_id"]);
}

TEST_F(Offline, TheConsoleOverviewCountsDocumentsAndRegistersABranch) {
  const std::string t = simOwner();
  const Json status = rpc("zatca_status", {{"p_tenant", kSim}}, t).json();
  EXPECT_EQ(status["environment"], "simulation");
  EXPECT_TRUE(status["worker_seen_at"].is_string());
  const Json& docs = status["documents"];
  EXPECT_EQ(docs["reported"], 2);
  EXPECT_EQ(docs["pending"], 1);
  EXPECT_EQ(docs["overdue"], 1);
  EXPECT_EQ(docs["rejected"], 1);
  EXPECT_EQ(docs["warnings"], 1);
  ASSERT_EQ(status["problems"].size(), 2u);
  ASSERT_EQ(status["branches"].size(), 2u);
  EXPECT_EQ(status["branches"][0]["units"].size(), 2u);
  EXPECT_TRUE(status["branches"][1]["units"].empty());
  EXPECT_TRUE(status["alerts"]["open_incident"].get<bool>());

  // Sent twice below: the repeat is refused at once, before the clock has moved and the first unit
  // is active, so a registration in progress already counts as a unit.
  const Json reg{{"p_tenant", kSim}, {"p_branch", kSimS2}, {"p_env", "simulation"}, {"p_otp", "123456"}};
  ASSERT_EQ(rpc("zatca_register_branch", reg, t).status, 200);
  EXPECT_NE(rpc("zatca_register_branch", reg, t).body.find("zatca_unit_exists"), std::string::npos);
  server().advanceClock(5);
  const Json units = rpc("zatca_status", {{"p_tenant", kSim}}, t).json()["branches"][1]["units"];
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]["status"], "active");
  EXPECT_TRUE(units[0]["cert_not_after"].is_string());

  // A test environment can be turned off; production stays on.
  ASSERT_EQ(rpc("zatca_turn_off", {{"p_tenant", kSim}}, t).status, 200);
  EXPECT_TRUE(rpc("zatca_status", {{"p_tenant", kSim}}, t).json()["environment"].is_null());
  // This branch had simulation units, yet they do not block its registration for production.
  ASSERT_EQ(rpc("zatca_register_branch", {{"p_tenant", kSim}, {"p_branch", kSimS1}, {"p_env", "production"}, {"p_otp", "123456"}}, t).status, 200);
  EXPECT_NE(rpc("zatca_turn_off", {{"p_tenant", kSim}}, t).body.find("zatca_production_stays_on"), std::string::npos);
  // Without "zatca.manage" (a cashier of the demo store) there is no overview.
  EXPECT_EQ(rpc("zatca_status", {{"p_tenant", kTenant}}, token("cashier@demo.dunmora.test", "Demo-Cashier-2026")).status, 403);
}

TEST_F(Offline, OutageIncidentsAreRecordedNotifiedAndClosed) {
  const std::string t = simOwner();
  // A null branch asks for the whole store. The draft gathers the seller, the units and the number
  // of documents for the report but records nothing: the list at the end grows by the opened
  // incident alone.
  const Json draft = rpc("zatca_incident_draft", {{"p_tenant", kSim}, {"p_branch", nullptr}}, t).json();
  EXPECT_EQ(draft["seller"]["vat_number"], "399999999900003");
  EXPECT_EQ(draft["units"].size(), 2u);
  EXPECT_EQ(draft["documents"]["count"], 1);
  const Reply opened = rpc("zatca_open_incident", {{"p_tenant", kSim}, {"p_branch", nullptr}, {"p_started_at", "2025-02-28T10:00:00Z"},
                                                   {"p_cause", "power"}, {"p_description", nullptr}}, t);
  ASSERT_EQ(opened.status, 200) << opened.body;
  const std::string id = opened.json()["id"];
  // "closed" is not accepted as a stage; the ones used here are "notified" and then "resolved".
  EXPECT_NE(rpc("zatca_update_incident", {{"p_incident", id}, {"p_stage", "closed"}, {"p_ref", nullptr}, {"p_ended_at", nullptr}}, t)
                .body.find("invalid_stage"),
            std::string::npos);
  ASSERT_EQ(rpc("zatca_update_incident", {{"p_incident", id}, {"p_stage", "notified"}, {"p_ref", "R-1"}, {"p_ended_at", nullptr}}, t).status, 200);
  // No end time is given, so the server fills it in: ended_at is a text in the list below.
  ASSERT_EQ(rpc("zatca_update_incident", {{"p_incident", id}, {"p_stage", "resolved"}, {"p_ref", nullptr}, {"p_ended_at", nullptr}}, t).status, 200);
  const Json list = rpc("zatca_incidents", {{"p_tenant", kSim}}, t).json();
  ASSERT_EQ(list.size(), 2u);
  // The order of the list is not relied on; the size check above keeps both indexes valid.
  const Json& mine = list[1]["id"] == id ? list[1] : list[0];
  EXPECT_EQ(mine["notice_ref"], "R-1");
  EXPECT_TRUE(mine["ended_at"].is_string());
  EXPECT_TRUE(mine["resolved_ref"].is_null());
  EXPECT_EQ(mine["documents"], 1);
}

TEST_F(Offline, TheArchiveIsReadPageByPage) {
  const std::string t = simOwner();
  // Four documents lie in the range, so a limit of 3 gives pages of 3 and 1.
  Json params{{"p_tenant", kSim}, {"p_from", "2025-01-01"}, {"p_to", "2025-12-31"}, {"p_branch", nullptr},
              {"p_after", nullptr}, {"p_after_id", nullptr}, {"p_limit", 3}};
  const Json first = rpc("zatca_archive", params, t).json();
  ASSERT_EQ(first["items"].size(), 3u);
  ASSERT_TRUE(first["next"].is_object());
  EXPECT_NE(first["items"][0]["xml"].get<std::string>().find("<Invoice"), std::string::npos);
  // The cursor has two parts, which go back together and unchanged along with the same range and
  // limit.
  params["p_after"] = first["next"]["after"];
  params["p_after_id"] = first["next"]["after_id"];
  const Json second = rpc("zatca_archive", params, t).json();
  ASSERT_EQ(second["items"].size(), 1u);
  EXPECT_TRUE(second["next"].is_null());
  EXPECT_EQ(second["items"][0]["status"], "rejected");
  // Without the reset the search would go on from the end of the first page.
  params["p_after"] = nullptr;
  params["p_after_id"] = nullptr;
  // The range now starts after it ends, which gives an empty list and not an error.
  params["p_from"] = "2026-01-01";
  EXPECT_TRUE(rpc("zatca_archive", params, t).json()["items"].empty());
}

}  // namespace
