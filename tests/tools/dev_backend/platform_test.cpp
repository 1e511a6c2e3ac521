// The operator console's side of the development backend: a seed with a store for every counter
// tile, server reports that make a healthy, fresh card with a forecast, more than a page of
// operator activity, and the admin log entries of announcement writes.
#include "fixture.h"

#include <dm/devbackend/state.h>

namespace dm::devbackend::test {
namespace {

// op() passes this factor id and the secret below to aal2Token together with the operator's email
// and password, so the operator's sign-in carries a second factor as well.
const std::string kOperatorFactor = "fa000001-0000-4000-8000-000000000001";
const std::string kOperatorSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// 24 * 60 * 60 * 1000. The 64-bit type matters for its multiples: 30 * kDayMs is 2,592,000,000,
// which no longer fits a 32-bit int.
constexpr std::int64_t kDayMs = 86'400'000;

class Platform : public DevBackend {
protected:
  // Signs in on the first call and hands back the same token afterwards. A test that resets the
  // server must clear op_ before it calls this again, or it would go on sending a token of a
  // forgotten session.
  std::string op() {
    if (op_.empty())
      op_ = aal2Token("operator@platform.dunmora.test", "Demo-Operator-2026", kOperatorFactor, kOperatorSecret);
    return op_;
  }
  // Ages are measured against the backend's own clock, read inside withState, and not against the
  // machine's. The two differ once a test calls advanceClock.
  std::int64_t now() {
    std::int64_t ms = 0;
    server().withState([&](State& s) { ms = s.nowMs(); });
    return ms;
  }
  // Null, a value that is not text and a time that does not parse all become 0, the epoch. Callers
  // lean on this: the later of two missing times is still 0, which they read as never.
  static std::int64_t at(const Json& v) {
    return v.is_string() ? State::parseIsoMs(v.get<std::string>()).value_or(0) : 0;
  }
  std::string op_;
};

// Sorts each store the console lists into the groups its tiles count, with ages taken from one
// reading of the clock. A store may fall into several groups. Most checks are lower bounds, so the
// seed can gain stores; youngSilent and incident are exact, and a further store of those kinds
// breaks the test.
TEST_F(Platform, SeededStoresFillEveryTile) {
  const Json tenants = rpc("admin_tenants", nullptr, op()).json();
  const std::int64_t n = now();
  int suspended = 0, cancelled = 0, newThisDay = 0, idle = 0, neverActive = 0, failedUnit = 0, certSoon = 0,
      incident = 0, youngSilent = 0;
  for (const Json& t : tenants) {
    const std::string status = t["status"];
    suspended += status == "suspended";
    cancelled += status == "cancelled";
    const std::int64_t created = at(t["created_at"]);
    const std::int64_t last = std::max(at(t["last_invoice_at"]), at(t["last_seen_at"]));
    newThisDay += created > n - kDayMs;
    const bool silent = last == 0 || n - last >= 14 * kDayMs;
    // Both the store's age and its silence must reach 14 days. A store created 13 days ago that
    // has sold nothing is silent but not idle, and falls into the 12 to 14 day window of
    // youngSilent below.
    if (status == "active" && n - created >= 14 * kDayMs && silent) ++idle;
    // A subset of idle: with last at 0 the store is silent too, so it adds to both counters.
    if (status == "active" && last == 0 && n - created >= 14 * kDayMs) ++neverActive;
    if (status == "active" && last == 0 && n - created < 14 * kDayMs && n - created > 12 * kDayMs) ++youngSilent;
    failedUnit += t["zatca_units_failed"].get<int>() > 0;
    incident += t["zatca_incidents"].get<int>() > 0;
    // The null check comes first because at() would turn a missing expiry into 0, which looks like
    // a certificate that ran out long ago. One that really has expired gives a negative difference
    // and is counted.
    if (t["zatca_cert_expires"].is_string()) certSoon += at(t["zatca_cert_expires"]) - n < 30 * kDayMs;
  }
  EXPECT_GE(suspended, 1);
  EXPECT_GE(cancelled, 1);
  EXPECT_GE(newThisDay, 1);
  EXPECT_GE(idle, 2);
  EXPECT_GE(neverActive, 1);
  EXPECT_EQ(youngSilent, 1);  // created 13 days ago: not idle yet
  EXPECT_GE(failedUnit, 1);
  EXPECT_GE(certSoon, 1);
  EXPECT_EQ(incident, 1);
  // A store without an owner account reads none.
  bool ownerless = false;
  for (const Json& t : tenants) ownerless |= t["owner_email"].is_null();
  EXPECT_TRUE(ownerless);
}

TEST_F(Platform, ServerReportsAreFreshHealthyAndLongEnoughForAForecast) {
  const Json usage = rpc("admin_platform_usage", nullptr, op()).json();
  const Json& server = usage["server"];
  const std::int64_t n = now();
  const std::int64_t taken = at(server["taken_at"]), first = at(usage["server_first"]["taken_at"]);
  EXPECT_LT(n - taken, 15 * 60'000);  // not stale
  EXPECT_GT(n - taken, 0);
  EXPECT_GE(taken - first, 3 * kDayMs);
  // Whole minutes first, then days of 1,440 minutes: reports three days apart give 259,200,000 /
  // 60,000 = 4,320 minutes, or 3.0 days. The check above on the three-day span also rules out a
  // division by zero in a passing run.
  const double days = double((taken - first) / 60'000) / 1440.0;
  const double growth = (server["disk_used"].get<double>() - usage["server_first"]["disk_used"].get<double>()) / days;
  EXPECT_GE(growth, 1'048'576.0);
  EXPECT_LT(n - at(server["backup_at"]), 26 * 3'600'000);
  for (const char* name : {"supabase-db", "supabase-auth", "supabase-rest", "supabase-storage", "dunmora-zatca-worker",
                           "dunmora-wa-gateway", "supabase-caddy"}) {
    ASSERT_TRUE(server["containers"][name].is_string()) << name;
    // rfind with position 0 can match only at the very start, so this tests for the prefix "Up ".
    EXPECT_EQ(server["containers"][name].get<std::string>().rfind("Up ", 0), 0u) << name;
  }
  // Moving the backend's clock ages them; a reset times them from the new now.
  server_->advanceClock(600);
  const Json later = rpc("admin_platform_usage", nullptr, op()).json();
  // The report keeps the time it was stamped with; its age grows because now moves on, not because
  // the report is taken again on reading.
  EXPECT_EQ(later["server"]["taken_at"], server["taken_at"]);
  server_->reset();
  op_.clear();  // a reset forgets the sessions
  const Json again = rpc("admin_platform_usage", nullptr, op()).json();
  EXPECT_GT(at(again["server"]["taken_at"]), taken);
}

TEST_F(Platform, OperatorActivityFillsMoreThanAPageWithEntriesOfNoStore) {
  const Json first = rpc("admin_activity", {{"p_before", nullptr}, {"p_limit", 100}}, op()).json();
  // An assertion that stops the test, since first.back() is the cursor for the next page and needs
  // a row to read.
  ASSERT_EQ(first.size(), 100u);
  int platformOnly = 0;
  for (const Json& e : first) platformOnly += e["tenant_name"].is_null();
  EXPECT_GT(platformOnly, 10);
  EXPECT_LT(platformOnly, 100);
  // The created_at of the last row shown becomes p_before. The next page must start strictly
  // earlier, so that row is not shown twice.
  const Json next = rpc("admin_activity", {{"p_before", first.back()["created_at"]}, {"p_limit", 100}}, op()).json();
  ASSERT_FALSE(next.empty());
  EXPECT_LT(at(next[0]["created_at"]), at(first.back()["created_at"]));
  // None of the console's entries lands in a store owner's own log.
  const Json demo =
      rpc("list_audit_events", {{"p_tenant", kTenant}, {"p_before", nullptr}, {"p_limit", 100}}, ownerToken()).json();
  for (const Json& e : demo) EXPECT_NE(e["action"].get<std::string>().rfind("platform.", 0), 0u);
}

TEST_F(Platform, AnnouncementWritesLeaveTheirEntryInTheAdminLog) {
  const std::string path = "/rest/v1/platform_announcements";
  const Json draft = {{"title", "صيانة الليلة"}, {"body", nullptr}, {"level", "warn"}, {"ends_at", nullptr}};
  // The two headers ask for the written row back, as a single object and not an array of one;
  // made.json()["id"] depends on both.
  const Reply made = call("POST", path, draft, op(),
                          {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string id = made.json()["id"];
  ASSERT_EQ(call("PATCH", path + "?id=eq." + id, {{"title", "صيانة الليلة القادمة"}}, op()).status, 204);
  // A refused write leaves nothing behind.
  EXPECT_EQ(call("POST", path, draft, ownerToken()).status, 403);

  // Newest first: the change, then the addition. Had the refused write been logged, it would stand
  // at log[0] and push both down. The older entry still holds the first title, so details keep the
  // name as it was at that write.
  const Json log = rpc("admin_activity", {{"p_before", nullptr}, {"p_limit", 3}}, op()).json();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["action"], "platform.announcement_changed");
  EXPECT_EQ(log[0]["details"]["name"], "صيانة الليلة القادمة");
  EXPECT_TRUE(log[0]["tenant_name"].is_null());
  EXPECT_EQ(log[1]["action"], "platform.announcement_added");
  EXPECT_EQ(log[1]["details"]["name"], "صيانة الليلة");
  EXPECT_EQ(log[1]["actor_name"], "operator@platform.dunmora.test");
}

}  // namespace
}  // namespace dm::devbackend::test
