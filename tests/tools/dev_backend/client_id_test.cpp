// Writes that carry "p_client_id" are safe to repeat, and the controls that lose or hold an answer
// after the call ran show it: a lost answer followed by a retry makes one write, not two.
#include "fixture.h"

#include <algorithm>
#include <map>

namespace {

using namespace dm::devbackend::test;
using dm::devbackend::PgError;
using dm::devbackend::ProcContext;
using dm::devbackend::textParam;

const std::string kStore2 = "d0000002-0000-4000-8000-000000000001";
const std::string kBranch1 = "b0000001-0000-4000-8000-000000000001";
const std::string kId1 = "3f2b8c1e-5a47-4d0b-9c2e-7a1d6e4f8b01";
const std::string kId2 = "3f2b8c1e-5a47-4d0b-9c2e-7a1d6e4f8b02";

// A write of the kind every area adds: one row per call in the store ("p_tenant", or the store of
// "p_branch"; none for a write of no store), answering the row and how many the store holds now.
// "p_note": "refuse" fails the way a stock shortage does.
Json recordWrite(ProcContext& ctx, const Json& p) {
  std::string tenant = textParam(p, "p_tenant");
  if (const Json* branch = ctx.state.findById("branches", textParam(p, "p_branch")))
    tenant = branch->value("tenant_id", "");
  if (tenant.empty())
    ctx.requireUser();
  else
    ctx.requireMember(tenant);
  if (textParam(p, "p_note") == "refuse") throw PgError::raise("insufficient_stock");
  const Json store = tenant.empty() ? Json() : Json(tenant);
  const Json& row = ctx.state.insert("test_writes", {{"tenant_id", store}, {"by", ctx.caller.userId}});
  return {{"id", row["id"]}, {"in_store", ctx.state.where("test_writes", "tenant_id", store).size()}};
}

class ClientIds : public DevBackend {
protected:
  void SetUp() override {
    DevBackend::SetUp();
    server().registerProcedure("record_write", recordWrite);
    server().registerProcedure("record_other", recordWrite);
  }

  // Rows written, by store ("none" for writes of no store).
  std::map<std::string, int> writes() {
    std::map<std::string, int> out;
    for (const Json& row : server().rows("test_writes"))
      ++out[row["tenant_id"].is_string() ? row["tenant_id"].get<std::string>() : "none"];
    return out;
  }
};

TEST_F(ClientIds, ARepeatedWriteAnswersItsFirstReplyAndChangesNothing) {
  struct Step {
    std::string who, procedure;
    Json params;
    int status;
    int sameAs = -1;         // the answer is the kept answer of that step
    std::string error = "";  // text the refusal's message holds
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::map<std::string, int> writes;
  };
  const Json inStore1 = {{"p_tenant", kTenant}, {"p_client_id", kId1}};
  const Json inStore2 = {{"p_tenant", kStore2}, {"p_client_id", kId1}};
  const Json noStore = {{"p_tenant", nullptr}, {"p_client_id", kId1}};
  const Json refused = {{"p_tenant", kTenant}, {"p_client_id", kId1}, {"p_note", "refuse"}};
  const Json viaBranch = {{"p_branch", kBranch1}, {"p_client_id", kId1}};
  const Json noId = {{"p_tenant", kTenant}, {"p_client_id", nullptr}};
  const Case cases[] = {
      {"a repeat answers the first reply",
       {{"owner", "record_write", inStore1, 200}, {"owner", "record_write", inStore1, 200, 0}},
       {{kTenant, 1}}},
      {"another member of the store repeating it hears the same",
       {{"owner", "record_write", inStore1, 200}, {"cashier", "record_write", inStore1, 200, 0}},
       {{kTenant, 1}}},
      {"the same id sent to another procedure is refused",
       {{"owner", "record_write", inStore1, 200}, {"owner", "record_other", inStore1, 400, -1, "duplicate_request"}},
       {{kTenant, 1}}},
      {"ids are kept per store",
       {{"multi", "record_write", inStore1, 200},
        {"multi", "record_write", inStore2, 200},
        {"multi", "record_write", inStore2, 200, 1},
        {"multi", "record_other", inStore2, 400, -1, "duplicate_request"}},
       {{kTenant, 1}, {kStore2, 1}}},
      {"a store named through its branch is the same store",
       {{"owner", "record_write", inStore1, 200}, {"owner", "record_write", viaBranch, 200, 0}},
       {{kTenant, 1}}},
      {"a refused write keeps nothing, so its retry runs",
       {{"owner", "record_write", refused, 400, -1, "insufficient_stock"},
        {"owner", "record_write", inStore1, 200},
        {"owner", "record_write", inStore1, 200, 1}},
       {{kTenant, 1}}},
      {"writes without a client id always run",
       {{"owner", "record_write", noId, 200}, {"owner", "record_write", noId, 200}},
       {{kTenant, 2}}},
      {"a stranger hears no kept answer: the procedure refuses them",
       {{"owner", "record_write", inStore1, 200}, {"stranger", "record_write", inStore1, 403, -1, "not a member"}},
       {{kTenant, 1}}},
      {"writes of no store are kept per caller",
       {{"owner", "record_write", noStore, 200},
        {"cashier", "record_write", noStore, 200},
        {"owner", "record_write", noStore, 200, 0}},
       {{"none", 2}}},
  };
  const std::map<std::string, std::pair<std::string, std::string>> accounts{
      {"owner", {kOwnerEmail, kOwnerPassword}},
      {"cashier", {"cashier@demo.dunmora.test", "Demo-Cashier-2026"}},
      {"multi", {"multi@demo.dunmora.test", "Demo-Multi-2026"}},
      {"stranger", {"nostore@demo.dunmora.test", "Demo-Nostore-2026"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().reset();
    std::map<std::string, std::string> tokens;
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (!tokens.count(s.who)) tokens[s.who] = token(accounts.at(s.who).first, accounts.at(s.who).second);
      const Reply r = rpc(s.procedure, s.params, tokens[s.who]);
      bodies.push_back(r.body);
      EXPECT_EQ(r.status, s.status) << "step " << i << ": " << r.body;
      if (!s.error.empty()) {
        EXPECT_NE(r.json().value("message", "").find(s.error), std::string::npos) << r.body;
      }
      if (s.sameAs >= 0) {
        EXPECT_EQ(r.body, bodies[std::size_t(s.sameAs)]) << "step " << i;
      } else if (s.status == 200) {
        // A fresh run: an answer no earlier step had.
        EXPECT_EQ(std::count(bodies.begin(), bodies.end(), r.body), 1) << "step " << i;
      }
    }
    EXPECT_EQ(writes(), c.writes);
  }
}

TEST_F(ClientIds, ALostReplyFollowedByARetryMakesOneWrite) {
  const std::string t = ownerToken();
  const Json write = {{"p_tenant", kTenant}, {"p_client_id", kId1}};
  // The call runs, then the connection closes without its answer: the client sees a network error.
  server().dropReplyAfterRunning("record_write");
  EXPECT_EQ(rpc("record_write", write, t).status, 0);
  EXPECT_EQ(writes(), (std::map<std::string, int>{{kTenant, 1}}));
  // The retry gets the kept answer and writes nothing.
  const Reply retry = rpc("record_write", write, t);
  ASSERT_EQ(retry.status, 200) << retry.body;
  EXPECT_EQ(retry.json()["in_store"], 1);
  EXPECT_EQ(writes(), (std::map<std::string, int>{{kTenant, 1}}));
  const Json log = server().requestLog();
  ASSERT_EQ(log.size(), 3u);  // sign-in, the lost call, the retry
  EXPECT_EQ(log[1]["status"], "dropped");
  EXPECT_EQ(log[1]["ran_status"], 200);
  EXPECT_EQ(log[2]["status"], 200);
  EXPECT_EQ(log[2]["replayed"], true);

  // Dropped before running, the call never happened: the retry is the first write.
  server().dropBeforeRunning("record_write");
  const Json other = {{"p_tenant", kTenant}, {"p_client_id", kId2}};
  EXPECT_EQ(rpc("record_write", other, t).status, 0);
  EXPECT_EQ(writes(), (std::map<std::string, int>{{kTenant, 1}}));
  EXPECT_EQ(rpc("record_write", other, t).json()["in_store"], 2);
  EXPECT_FALSE(server().requestLog().back().contains("replayed"));
}

TEST_F(ClientIds, AReplyHeldPastTheClientsTimeLimitStillWroteOnce) {
  const std::string t = ownerToken();
  const Json write = {{"p_tenant", kTenant}, {"p_client_id", kId1}};
  server().delayReply("record_write", 1500);
  httplib::Client impatient("127.0.0.1", server().port());
  impatient.set_read_timeout(std::chrono::milliseconds(300));
  const auto lost =
      impatient.Post("/rest/v1/rpc/record_write", {{"apikey", server().publicKey()}, {"Authorization", "Bearer " + t}},
                     write.dump(), "application/json");
  EXPECT_FALSE(lost);  // the client gave up waiting
  EXPECT_EQ(writes(), (std::map<std::string, int>{{kTenant, 1}}));
  // The retry does not wait for the held answer: it hears the kept one at once.
  const auto start = std::chrono::steady_clock::now();
  const Reply retry = rpc("record_write", write, t);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(retry.status, 200);
  EXPECT_EQ(retry.json()["in_store"], 1);
  EXPECT_EQ(writes(), (std::map<std::string, int>{{kTenant, 1}}));
}

TEST_F(ClientIds, ControlsOverHttpActPerTargetForTheNextCalls) {
  const std::string t = ownerToken();
  // A REST table's writes: applied, answer lost, twice; the third answers.
  ASSERT_EQ(call("POST", "/__dev/script", {{"procedure", "rest:branches"}, {"drop_after", true}, {"times", 2}}).status,
            200);
  const auto branch2Name = [&] {
    for (const Json& b : server().rows("branches"))
      if (b["id"] == kBranch2) return b["name"];
    return Json();
  };
  for (const std::string name : {"فرع ١", "فرع ٢"}) {
    EXPECT_EQ(call("PATCH", "/rest/v1/branches?id=eq." + kBranch2, {{"name", name}}, t).status, 0);
    EXPECT_EQ(branch2Name(), name);
  }
  EXPECT_EQ(call("PATCH", "/rest/v1/branches?id=eq." + kBranch2, {{"name", "فرع ٣"}}, t).status, 204);
  // Other targets are untouched by a control.
  ASSERT_EQ(call("POST", "/__dev/script", {{"procedure", "record_other"}, {"drop_after", true}}).status, 200);
  EXPECT_EQ(rpc("record_write", {{"p_tenant", kTenant}, {"p_client_id", nullptr}}, t).status, 200);
  // A held answer arrives late but whole.
  ASSERT_EQ(call("POST", "/__dev/script", {{"procedure", "my_tenants"}, {"delay_reply_ms", 300}}).status, 200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rpc("my_tenants", nullptr, t).json().size(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // Controls that cannot work together, or have no effect, are refused.
  for (const Json& bad :
       {Json{{"procedure", "x"}, {"drop", true}, {"drop_after", true}},
        Json{{"procedure", "x"}, {"drop", true}, {"delay_reply_ms", 10}},
        Json{{"procedure", "x"}, {"delay_reply_ms", -5}}, Json{{"procedure", "x"}, {"drop_after", false}},
        Json{{"procedure", "x"}, {"drop_after", "yes"}}}) {
    const Reply r = call("POST", "/__dev/script", bad);
    EXPECT_EQ(r.status, 400) << bad.dump();
    EXPECT_TRUE(r.json().contains("message")) << r.body;
  }
}

}  // namespace
