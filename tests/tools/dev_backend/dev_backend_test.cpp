// The development backend over HTTP, as the application's backend client sees it.
#include "fixture.h"

namespace {

using namespace dm::devbackend::test;

// Each query runs as the store's owner and the whole answer is compared, so a row too many fails
// as surely as a missing one. Array order counts in that comparison, which is why the cases that
// expect two rows also carry an "order" term.
TEST_F(DevBackend, SelectFiltersOrdersAndEmbeds) {
  const std::string t = ownerToken();
  struct Case {
    std::string query;
    std::string expected;
  };
  // The "in" list quotes "a,b" so that its comma does not split the value; it matches no product,
  // and two rows remain. "*" and "%" both act as wildcards, the latter written "%25" because a
  // bare "%" starts an escape in an address. A filter named "branch_stock.branch_id" narrows the
  // embedded rows: the water product comes back with the one stock row of the second branch.
  const Case cases[] = {
      {"customers?select=name&name=eq.خالد الدوسري", R"([{"name":"خالد الدوسري"}])"},
      {"products?select=barcode&barcode=in.(6281034120015,\"a,b\",6281007032108)&order=barcode.asc",
       R"([{"barcode":"6281007032108"},{"barcode":"6281034120015"}])"},
      {"products?select=name_en&name_en=like.Fresh*&order=price.desc", R"([{"name_en":"Fresh milk 2 L"},{"name_en":"Fresh milk 1 L"}])"},
      {"products?select=name_en&name_en=ilike.%25SUKKARI%25&order=price.asc",
       R"([{"name_en":"Sukkari dates 1 kg"},{"name_en":"Sukkari dates 3 kg"}])"},
      {"product_models?select=name&name=like.حليب*", R"([{"name":"حليب طازج"}])"},
      // "_" stands for one letter, also an Arabic one of two bytes.
      {"product_models?select=name&name=like.حليب طاز_", R"([{"name":"حليب طازج"}])"},
      {"product_models?select=name&name=like.حليب طا_", "[]"},
      {"products?select=name_en&barcode=is.null", R"([{"name_en":"Home delivery"}])"},
      {"products?select=barcode&order=barcode.asc.nullsfirst&limit=1", R"([{"barcode":null}])"},
      {"products?select=barcode&order=barcode.desc.nullslast&limit=2", R"([{"barcode":"6287012300030"},{"barcode":"6287012300016"}])"},
      {"products?select=price&order=price.desc&limit=1", R"([{"price":95.0}])"},
      {"branch_stock?select=quantity&product_id=eq." + kWater + "&quantity=gt.200", R"([{"quantity":240}])"},
      {"products?select=id,branch_stock(quantity,branch_id)&id=eq." + kWater + "&branch_stock.branch_id=eq." + kBranch2,
       R"([{"id":")" + kWater + R"(","branch_stock":[{"quantity":120,"branch_id":")" + kBranch2 + R"("}]}])"},
      {"members?select=display_name, role:roles(key)&display_name=eq.عبدالله الشهري",
       R"([{"display_name":"عبدالله الشهري","role":{"key":"cashier"}}])"},
      {"products?select=name_en,category:product_categories(name_en)&barcode=eq.6281100550013",
       R"([{"name_en":"Samouli bread, 6 pieces","category":{"name_en":"Bakery"}}])"},
  };
  for (const Case& c : cases) {
    const Reply r = call("GET", "/rest/v1/" + c.query, nullptr, t);
    EXPECT_EQ(r.status, 200) << c.query << "\n" << r.body;
    // Comparing parsed JSON leaves out spacing and the order of keys, and a number matches by
    // value, so 95 and 95.0 would be equal.
    EXPECT_EQ(r.json(), Json::parse(c.expected)) << c.query;
  }
}

// A hidden row is handled differently by reads and writes: a read succeeds with an empty array, as
// if the row did not exist, while a write is refused with an error. The stranger here is a
// confirmed user who belongs to no store, which separates "not signed in" from "signed in but not
// a member".
TEST_F(DevBackend, StoreRowsAreHiddenFromStrangersAndAnonymousCallers) {
  EXPECT_EQ(call("GET", "/rest/v1/products?select=id").json(), Json::array());
  // The anonymous key reads nothing, not even the platform's catalogues.
  EXPECT_EQ(call("GET", "/rest/v1/permissions?select=key&key=eq.pos.sell").json(), Json::array());
  const Reply r = call("POST", "/auth/v1/signup", {{"email", "new@shop.test"}, {"password", "Strong-Pass-1"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The address is confirmed by setting the field in the server's state, because a password
  // sign-in is refused until it is set. This skips the mail and its link, which have a test of
  // their own.
  server().withState([](auto& s) {
    for (auto& [id, u] : s.users)
      if (u.email == "new@shop.test") u.emailConfirmedAt = s.nowIso();
  });
  const std::string stranger = signIn("new@shop.test", "Strong-Pass-1")["access_token"];
  EXPECT_EQ(call("GET", "/rest/v1/products?select=id", nullptr, stranger).json(), Json::array());
  // The catalogue of permissions has no store: anyone signed in reads it.
  EXPECT_EQ(call("GET", "/rest/v1/permissions?select=key&key=eq.pos.sell", nullptr, stranger).json().size(), 1u);
  const Reply write = call("POST", "/rest/v1/roles", {{"tenant_id", kTenant}, {"name", "x"}}, stranger);
  // 42501 is PostgreSQL's code for insufficient privilege. The role names a real store, so it is
  // the caller that gets it refused.
  EXPECT_EQ(write.status, 403);
  EXPECT_EQ(write.json()["code"], "42501");
}

TEST_F(DevBackend, SingleRowAnswersOneObjectOrPgrst116) {
  const std::string t = ownerToken();
  // This media type asks for one bare object instead of an array. Without it, the first query
  // below would answer an array holding one object.
  const httplib::Headers single{{"Accept", "application/vnd.pgrst.object+json"}};
  const Reply one = call("GET", "/rest/v1/branches?select=code&code=eq.B2", nullptr, t, single);
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.json(), Json::parse(R"({"code":"B2"})"));
  // The two ways to miss exactly one row: code B9 matches none, and the query without a filter
  // matches more than one. Both must give the same error, so a client cannot tell them apart by
  // status or code.
  for (const std::string q : {"branches?select=code&code=eq.B9", "branches?select=code"}) {
    const Reply r = call("GET", "/rest/v1/" + q, nullptr, t, single);
    EXPECT_EQ(r.status, 406) << q;
    const Json e = r.json();
    EXPECT_EQ(e["code"], "PGRST116");
    EXPECT_EQ(e["message"], "JSON object requested, multiple (or no) rows returned");
    EXPECT_TRUE(e["details"].is_string());
    // The key has to be present and null, not left out. It is looked up with contains first
    // because reading a missing key of a const Json through [] is undefined.
    EXPECT_TRUE(e.contains("hint") && e["hint"].is_null());
  }
}

// One new role is carried through the whole test: it is created, given a permission, changed and
// stripped of that permission again. The steps depend on each other, since the duplicate insert
// and the upsert need the pair that the minimal insert made.
TEST_F(DevBackend, InsertUpdateUpsertAndDeleteKeepConstraints) {
  const std::string t = ownerToken();
  // The first header asks for the written row back, the second for it as a single object. Together
  // they let the new id be read straight from the answer, without indexing into an array.
  const httplib::Headers returning{{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}};
  // Insert returning the new row's id.
  Reply r = call("POST", "/rest/v1/roles?select=id", {{"tenant_id", kTenant}, {"name", "مشرف"}}, t, returning);
  // A fatal check, because every later step builds its path or body from this role's id.
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string role = r.json()["id"];
  // Columns the insert left out take their defaults; an unknown column is refused.
  EXPECT_EQ(call("GET", "/rest/v1/roles?select=key,is_owner&id=eq." + role, nullptr, t).json(),
            Json::parse(R"([{"key":null,"is_owner":false}])"));
  r = call("POST", "/rest/v1/roles", {{"tenant_id", kTenant}, {"name", "x"}, {"colour", "red"}}, t);
  EXPECT_EQ(r.json()["code"], "PGRST204");
  // Minimal insert answers 201 without a body.
  r = call("POST", "/rest/v1/role_permissions", {{"role_id", role}, {"permission_key", "pos.sell"}}, t,
           {{"Prefer", "return=minimal"}});
  EXPECT_EQ(r.status, 201);
  EXPECT_TRUE(r.body.empty());
  // A plain second insert of the same pair breaks the unique key.
  r = call("POST", "/rest/v1/role_permissions", {{"role_id", role}, {"permission_key", "pos.sell"}}, t);
  EXPECT_EQ(r.status, 409);
  // 23505 is PostgreSQL's unique violation. The failed insert leaves the first row in place, and
  // the upsert below relies on that.
  EXPECT_EQ(r.json()["code"], "23505");
  // Upsert on the conflict columns merges instead.
  r = call("POST", "/rest/v1/role_permissions?on_conflict=role_id,permission_key",
           {{"role_id", role}, {"permission_key", "pos.sell"}, {"limit_value", 10}}, t,
           {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
  // An upsert answers 201 even when it changed an existing row and added none.
  EXPECT_EQ(r.status, 201) << r.body;
  Json rows = call("GET", "/rest/v1/role_permissions?select=permission_key,limit_value&role_id=eq." + role, nullptr, t).json();
  // One row with the limit 10 shows that the merge happened: a second insert would give two rows,
  // and an ignored conflict would leave the limit unset.
  EXPECT_EQ(rows, Json::parse(R"([{"permission_key":"pos.sell","limit_value":10}])"));
  // Update where id equals.
  r = call("PATCH", "/rest/v1/roles?id=eq." + role, {{"name", "مشرف أول"}}, t, {{"Prefer", "return=minimal"}});
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(call("GET", "/rest/v1/roles?select=name&id=eq." + role, nullptr, t).json()[0]["name"], "مشرف أول");
  // A reference to a missing row, and deleting a row still referenced.
  r = call("POST", "/rest/v1/role_permissions", {{"role_id", role}, {"permission_key", "no.such"}}, t);
  EXPECT_EQ(r.status, 409);
  // 23503 is the foreign key violation. It covers both directions: a row that points to nothing,
  // here, and the removal of a row others point to, below.
  EXPECT_EQ(r.json()["code"], "23503");
  r = call("DELETE", "/rest/v1/roles?id=eq." + kSupervisorRole, nullptr, t);
  EXPECT_EQ(r.json()["code"], "23503") << r.body;
  // Delete by two columns.
  r = call("DELETE", "/rest/v1/role_permissions?role_id=eq." + role + "&permission_key=eq.pos.sell", nullptr, t);
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(call("GET", "/rest/v1/role_permissions?select=role_id&role_id=eq." + role, nullptr, t).json(), Json::array());
}

// Rows of one request stand or fall together. The first row of the batch is valid by itself, so
// finding it afterwards would mean that the error on the second did not undo it.
TEST_F(DevBackend, AFailedWriteLeavesNoPartOfItBehind) {
  const std::string t = ownerToken();
  // Both rows are given the id "r-1", so the clash arises inside the batch and not with a row of
  // the seed.
  const Json batch = Json::array({{{"tenant_id", kTenant}, {"name", "أ"}, {"id", "r-1"}},
                                  {{"tenant_id", kTenant}, {"name", "ب"}, {"id", "r-1"}}});
  EXPECT_EQ(call("POST", "/rest/v1/roles", batch, t).json()["code"], "23505");
  EXPECT_EQ(call("GET", "/rest/v1/roles?select=id&id=eq.r-1", nullptr, t).json(), Json::array());
}

// The procedure changes the state in each way that needs its own undoing: a new table, an edit
// through a pointer, and two removals whose effects reach other tables. It then throws, and the
// tables must equal the copies taken before the call.
TEST_F(DevBackend, AFailedProcedureLeavesNoPartOfItBehind) {
  const std::string beverages = "c0000001-0000-4000-8000-000000000001";
  // The lambda captures by reference, so it may run only while this test's locals are alive. It is
  // called once, by the rpc below.
  server().registerProcedure("change_then_fail", [&](dm::devbackend::ProcContext& ctx, const Json&) -> Json {
    ctx.state.insert("test_writes", {{"n", 1}});                    // a table the call makes
    (*ctx.state.findById("branches", kBranch2))["name"] = "مغلق";  // a row changed in place
    // Removing the category also empties the reference in its products, so the undo has to reach
    // "products" as well as the table named here.
    ctx.state.remove("product_categories", [&](const Json& c) { return c["id"] == beverages; });  // sets null
    ctx.state.remove("products", [](const Json& p) { return p["id"] == kWater; });  // cascades to its stock
    throw dm::devbackend::PgError::raise("boom");
  });
  // "branch_stock" is in the list although the procedure never names it: its rows go when the
  // product is removed.
  const std::vector<std::string> tables{"products", "branch_stock", "branches", "product_categories"};
  std::vector<Json> before;
  for (const auto& t : tables) before.push_back(server().rows(t));
  const Reply r = rpc("change_then_fail", Json::object(), ownerToken());
  EXPECT_EQ(r.json()["message"], "boom") << r.body;
  // Whole tables are compared, in order, so a restored row that came back in another position
  // would fail too.
  for (std::size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(server().rows(tables[i]), before[i]) << tables[i];
  // The table itself must be gone, not just its row, which looking at rows alone might not show.
  // The state is asked directly for that reason.
  server().withState([](dm::devbackend::State& s) { EXPECT_FALSE(s.hasTable("test_writes")); });
}

// Each bad query fails at a different stage: the table is unknown, the operator "zz" is unknown,
// or the operator is fine but "abc" is not a number for the price column. The codes must differ,
// because a caller tells the failures apart by them.
TEST_F(DevBackend, GatewayRejectsBadQueriesAndKeys) {
  const std::string t = ownerToken();
  struct Case {
    std::string path;
    int status;
    std::string code;
  };
  for (const Case& c : {Case{"/rest/v1/no_such_table", 404, "42P01"}, Case{"/rest/v1/products?price=zz.1", 400, "PGRST100"},
                        Case{"/rest/v1/products?price=eq.abc", 400, "22P02"}}) {
    const Reply r = call("GET", c.path, nullptr, t);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.json()["code"], c.code) << r.body;
  }
  // A plain client is used so that the request carries a wrong key and nothing else.
  httplib::Client cli("127.0.0.1", server().port());
  auto r = cli.Get("/rest/v1/products", {{"apikey", "wrong"}});
  // The result is empty when the connection fails, and reading it through -> would then be
  // invalid, so the test stops here.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(Json::parse(r->body)["message"], "Invalid API key");
}

// Follows the calls an application makes after sign-in, for three kinds of caller: an owner, a
// cashier with fewer permissions, and an administrator who starts without a store and then creates
// one.
TEST_F(DevBackend, ProceduresAnswerSessionsAndStoreCreation) {
  const std::string owner = ownerToken();
  Json tenants = rpc("my_tenants", Json::object(), owner).json();
  ASSERT_EQ(tenants.size(), 1u);
  EXPECT_EQ(tenants[0]["tenant_id"], kTenant);
  EXPECT_EQ(tenants[0]["name"], "أسواق النخلة");
  const Json ctx = rpc("my_context", {{"p_tenant", kTenant}}, owner).json();
  EXPECT_EQ(ctx["member"]["role_key"], "owner");
  EXPECT_TRUE(ctx["permissions"].contains("staff.manage"));
  EXPECT_EQ(ctx["tenant"]["vat_number"], "310123456700003");
  // The answer is a bare JSON false, not an object wrapping it, and is compared as such.
  EXPECT_EQ(rpc("must_change_password", nullptr, owner).json(), Json(false));
  EXPECT_EQ(rpc("platform_admin_status", nullptr, owner).json(), Json::parse(R"({"listed":false,"aal2":false})"));
  // A cashier's limited grants; a stranger's store context is null.
  const std::string cashier = signIn("cashier@demo.dunmora.test", "Demo-Cashier-2026")["access_token"];
  const Json cctx = rpc("my_context", {{"p_tenant", kTenant}}, cashier).json();
  EXPECT_TRUE(cctx["permissions"].contains("pos.sell"));
  EXPECT_FALSE(cctx["permissions"].contains("staff.manage"));
  // Called without a token. The answer is JSON null with no error to read, so a caller has to
  // check for null before looking inside.
  EXPECT_EQ(rpc("my_context", {{"p_tenant", kTenant}}).json(), Json());

  // Store creation: the errors the app maps, then a store of a new user.
  const std::string admin = signIn("admin@platform.dunmora.test", "Demo-Admin-2026")["access_token"];
  // A valid set of parameters that each bad case changes in one place, so a refusal can be put
  // down to that one value. The spaces around the store's name are deliberate: the name read back
  // below has none.
  const Json good = {{"p_name", " بقالة الحي "}, {"p_owner_name", "فهد"}, {"p_branch_name", "الرئيسي"},
                     {"p_vat_registered", true}, {"p_vat_number", "300000000000003"}, {"p_address", "جدة"},
                     {"p_activity", "grocery"}, {"p_secondary", nullptr}};
  struct Bad {
    Json change;
    std::string code, text;
  };
  // The two codes stand for different sources: 23514 is a check constraint, whose name appears in
  // the message, and P0001 is an error raised by a procedure. The VAT number differs from the
  // valid one in its last digit alone, 4 for 3.
  for (const Bad& b : {Bad{{{"p_vat_number", "300000000000004"}}, "23514", "tenants_vat_number_check"},
                       Bad{{{"p_activity", "spaceships"}}, "P0001", "invalid_activity"}}) {
    Json p = good;
    // update overwrites the keys present in the change and keeps the rest of the copy, so "good"
    // stays unchanged for the next case and for the real creation.
    p.update(b.change);
    const Reply r = rpc("create_tenant", p, admin);
    EXPECT_EQ(r.status, 400);
    const Json e = r.json();
    EXPECT_EQ(e["code"], b.code);
    EXPECT_NE(e["message"].get<std::string>().find(b.text), std::string::npos) << r.body;
    EXPECT_TRUE(e.contains("details") && e.contains("hint"));
  }
  const Reply created = rpc("create_tenant", good, admin);
  ASSERT_EQ(created.status, 200) << created.body;
  // The procedure answers the new store's id as a bare JSON string, which converts directly.
  const std::string id = created.json();
  tenants = rpc("my_tenants", nullptr, admin).json();
  // Exactly one store: the two refused attempts above left none behind.
  ASSERT_EQ(tenants.size(), 1u);
  EXPECT_EQ(tenants[0]["tenant_id"], id);
  EXPECT_EQ(tenants[0]["name"], "بقالة الحي");
  EXPECT_EQ(rpc("my_context", {{"p_tenant", id}}, admin).json()["member"]["is_owner"], true);
  // The same caller sends the same values again, and no second store is made.
  EXPECT_EQ(rpc("create_tenant", good, admin).json()["message"], "tenant_already_exists");
  const Reply missing = rpc("no_such_procedure", Json::object(), admin);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["code"], "PGRST202");
}

// A script is bound to one target and used up by the calls it acts on. Each block therefore sets a
// script, spends it, and leaves the target normal for the next; "my_tenants" is scripted twice and
// relies on this.
TEST_F(DevBackend, ScriptsReplyFailDelayOrDropTheNextCalls) {
  const std::string t = ownerToken();
  // Reply twice, then the real answer again.
  server().script({{"procedure", "must_change_password"}, {"reply", true}, {"times", 2}});
  EXPECT_EQ(rpc("must_change_password", nullptr, t).json(), Json(true));
  EXPECT_EQ(rpc("must_change_password", nullptr, t).json(), Json(true));
  EXPECT_EQ(rpc("must_change_password", nullptr, t).json(), Json(false));
  // An error in the gateway's shape, scripted over HTTP.
  EXPECT_EQ(call("POST", "/__dev/script",
                 {{"procedure", "my_tenants"}, {"error", {{"status", 400}, {"code", "P0001"}, {"message", "boom"}}}})
                .status,
            200);
  Reply r = rpc("my_tenants", nullptr, t);
  EXPECT_EQ(r.status, 400);
  // The script gave no details or hint, yet both keys appear as null, as they do in a real gateway
  // error.
  EXPECT_EQ(r.json(), Json::parse(R"({"code":"P0001","message":"boom","details":null,"hint":null})"));
  // Auth paths fail in the auth service's shape.
  server().script({{"procedure", "auth:token"}, {"error", {{"status", 429}, {"code", "over_request_rate_limit"}, {"message", "slow down"}}}});
  // The credentials are correct, so the refusal can come only from the script.
  r = call("POST", "/auth/v1/token?grant_type=password", {{"email", kOwnerEmail}, {"password", kOwnerPassword}});
  EXPECT_EQ(r.status, 429);
  // Here "code" is the numeric status and the text code moves to "error_code", unlike the
  // gateway's shape above. A client has to read the two services' errors differently.
  EXPECT_EQ(r.json(), Json::parse(R"({"code":429,"error_code":"over_request_rate_limit","msg":"slow down"})"));
  // A delay holds the answer, then the procedure runs.
  server().script({{"procedure", "my_tenants"}, {"delay_ms", 300}});
  // The steady clock cannot be set back during the wait. Only a lower bound is checked, so a slow
  // machine does not fail the test.
  const auto start = std::chrono::steady_clock::now();
  r = rpc("my_tenants", nullptr, t);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(r.json().size(), 1u);
  // A dropped answer never arrives complete.
  server().script({{"procedure", "rest:products"}, {"drop", true}});
  // Status 0 is how the helper reports that no complete answer came. The same request then
  // succeeds, which shows that a script without "times" acts on one call.
  EXPECT_EQ(call("GET", "/rest/v1/products?select=id", nullptr, t).status, 0);
  EXPECT_EQ(call("GET", "/rest/v1/products?select=id", nullptr, t).status, 200);
  // A script without an action is refused.
  EXPECT_EQ(call("POST", "/__dev/script", {{"procedure", "x"}}).status, 400);
}

TEST_F(DevBackend, LogRecordsRequestsAndResetRestoresTheSeed) {
  const std::string t = ownerToken();
  rpc("my_context", {{"p_tenant", kTenant}}, t);
  call("PATCH", "/rest/v1/branches?code=eq.B2", {{"name", "مغلق"}}, t);
  const Json log = call("GET", "/__dev/log").json();
  // Three entries: the sign-in at 0, the context call at 1 and the update at 2. The request that
  // fetches the log is not among them.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1]["method"], "POST");
  EXPECT_EQ(log[1]["path"], "/rest/v1/rpc/my_context");
  EXPECT_EQ(log[1]["body"], Json::parse(R"({"p_tenant":")" + kTenant + R"("})"));
  // Header names are kept in lower case, so they must be looked up that way; the value is kept as
  // sent.
  EXPECT_EQ(log[1]["headers"]["authorization"], "Bearer " + t);
  EXPECT_EQ(log[2]["query"], "code=eq.B2");
  EXPECT_EQ(call("POST", "/__dev/reset").status, 200);
  EXPECT_EQ(server().requestLog(), Json::array());
  // The owner signs in again, so the check does not depend on whether the earlier token outlives
  // the reset. The name is the seed's once more, not the one the update wrote.
  EXPECT_EQ(call("GET", "/rest/v1/branches?select=name&code=eq.B2", nullptr, ownerToken()).json()[0]["name"], "فرع العليا");
}

// Walks one account from sign-up to a session: no token at first, sign-in refused, then the mailed
// token hash confirms the address and the same credentials work.
TEST_F(DevBackend, SignUpNeedsConfirmationBeforeSignIn) {
  const Json creds = {{"email", "sara@shop.test"}, {"password", "Sara-Pass-2026"}};
  Reply r = call("POST", "/auth/v1/signup", creds);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.json().contains("access_token"));
  // The one identity marks a newly made account. It is what sets this answer apart from the one
  // for an address already taken, checked further down.
  EXPECT_EQ(r.json()["identities"].size(), 1u);
  r = call("POST", "/auth/v1/token?grant_type=password", creds);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json(), Json::parse(R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})"));

  const Json mail = call("GET", "/__dev/mail").json();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0]["to"], "sara@shop.test");
  // Confirmation is done in the browser; the user then signs in in the program.
  EXPECT_EQ(mail[0]["link"], server().baseUrl() + "/auth/v1/verify?token_hash=" +
                                 mail[0]["token_hash"].get<std::string>() + "&type=signup");
  // The hash from the mail is posted directly, in place of opening the link. It works once, and
  // the last step sends it again.
  r = call("POST", "/auth/v1/verify", {{"type", "signup"}, {"token_hash", mail[0]["token_hash"]}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.json()["user"]["email_confirmed_at"].is_string());
  const Json session = signIn("sara@shop.test", "Sara-Pass-2026");
  EXPECT_EQ(session["token_type"], "bearer");
  EXPECT_EQ(session["user"]["email"], "sara@shop.test");
  // The same address again: an answer that looks like a user but has no identities.
  r = call("POST", "/auth/v1/signup", creds);
  // The status is the same 200 as for a new account, so a client that looks at the status alone
  // would take this for a success.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["identities"], Json::array());
  // A used link is refused.
  r = call("POST", "/auth/v1/verify", {{"type", "signup"}, {"token_hash", mail[0]["token_hash"]}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.json()["error_code"], "otp_expired");
}

TEST_F(DevBackend, AuthErrorsComeInTheServiceShape) {
  struct Case {
    std::string path;
    Json body;
    int status;
    std::string errorCode;
  };
  // The first two cases, a wrong password and an unknown address, expect the same answer, so a
  // failed sign-in does not reveal which addresses have accounts.
  const Case cases[] = {
      {"/auth/v1/token?grant_type=password", {{"email", kOwnerEmail}, {"password", "wrong-password"}}, 400, "invalid_credentials"},
      {"/auth/v1/token?grant_type=password", {{"email", "nobody@x.test"}, {"password", "whatever1"}}, 400, "invalid_credentials"},
      {"/auth/v1/signup", {{"email", "a@b.test"}, {"password", "short"}}, 422, "weak_password"},
      {"/auth/v1/token?grant_type=refresh_token", {{"refresh_token", "nope"}}, 400, "refresh_token_not_found"},
      {"/auth/v1/verify", {{"type", "recovery"}, {"token_hash", "nope"}}, 403, "otp_expired"},
  };
  for (const Case& c : cases) {
    const Reply r = call("POST", c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << r.body;
    // The status is repeated as a number in the body, and both must agree.
    EXPECT_EQ(r.json()["code"], c.status);
    EXPECT_EQ(r.json()["error_code"], c.errorCode) << r.body;
  }
  EXPECT_EQ(call("POST", cases[0].path, cases[0].body).json()["msg"], "Invalid login credentials");
}

// Uses two ways to expire a token: moving the server's clock on, and issuing tokens with no
// lifetime. Between them it checks that a refresh token still works after its access token has
// expired, and works once.
TEST_F(DevBackend, RefreshRotatesTokensAndExpiredTokensAreRefused) {
  const Json first = signIn(kOwnerEmail, kOwnerPassword);
  // The server keeps a clock that tests can move, so an hour and a second pass without waiting.
  server().advanceClock(3601);  // the access token has expired
  Reply r = rpc("my_tenants", nullptr, first["access_token"]);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.json()["code"], "PGRST303");
  // The auth service answers 403 for the same expired token that the gateway refuses with 401.
  EXPECT_EQ(call("GET", "/auth/v1/user", nullptr, first["access_token"]).status, 403);

  r = call("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", first["refresh_token"]}});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json second = r.json();
  EXPECT_NE(second["refresh_token"], first["refresh_token"]);
  EXPECT_EQ(rpc("my_tenants", nullptr, second["access_token"]).json().size(), 1u);
  // The old refresh token is used up.
  r = call("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", first["refresh_token"]}});
  EXPECT_EQ(r.status, 400);
  // A configurable lifetime: tokens that are born expired.
  server().setTokenLifetime(0);
  // Signing in still succeeds; it is the use of the new token that is refused.
  EXPECT_EQ(rpc("my_tenants", nullptr, ownerToken()).status, 401);
}

TEST_F(DevBackend, RecoveryThenPasswordChange) {
  EXPECT_EQ(call("POST", "/auth/v1/recover", {{"email", kOwnerEmail}}).status, 200);
  EXPECT_EQ(call("POST", "/auth/v1/recover", {{"email", "nobody@x.test"}}).status, 200);  // tells nothing
  const Json mail = server().mail();
  // Both requests answered 200 but only the known address got mail, so the outbox is the place
  // where the difference shows.
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0]["type"], "recovery");
  // The link opens the program at its reset page.
  EXPECT_EQ(mail[0]["link"],
            "dunmora://reset-password?token_hash=" + mail[0]["token_hash"].get<std::string>() + "&type=recovery");
  Reply r = call("POST", "/auth/v1/verify", {{"type", "recovery"}, {"token_hash", mail[0]["token_hash"]}});
  ASSERT_EQ(r.status, 200);
  // The recovery hash is exchanged for an ordinary access token, and with it the password can be
  // changed without giving the old one.
  const std::string t = r.json()["access_token"];
  r = call("PUT", "/auth/v1/user", {{"password", kOwnerPassword}}, t);
  // Setting the current password again is an error with its own code, so a client can explain it
  // apart from a weak one. Neither refusal uses up the session, which goes on to make the valid
  // change.
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.json()["error_code"], "same_password");
  r = call("PUT", "/auth/v1/user", {{"password", "1234567"}}, t);
  EXPECT_EQ(r.json()["error_code"], "weak_password");
  r = call("PUT", "/auth/v1/user", {{"password", "New-Owner-Pass"}}, t);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["email"], kOwnerEmail);
  signIn(kOwnerEmail, "New-Owner-Pass");
  // The old password must stop working, or the change would merely have added a second one.
  EXPECT_EQ(call("POST", "/auth/v1/token?grant_type=password", {{"email", kOwnerEmail}, {"password", kOwnerPassword}}).status, 400);
}

// Raises a session to the second factor: enrol, ask for a challenge, answer it with a code. The
// level belongs to the token and not the user, so the old token "t" and the new "aal2" behave
// differently to the end of the test.
TEST_F(DevBackend, TotpEnrolChallengeAndVerifyWithAnIndependentCode) {
  const std::string t = signIn("admin@platform.dunmora.test", "Demo-Admin-2026")["access_token"];
  EXPECT_EQ(rpc("platform_admin_status", nullptr, t).json(), Json::parse(R"({"listed":true,"aal2":false})"));
  Reply r = call("POST", "/auth/v1/factors", {{"factor_type", "totp"}, {"friendly_name", "Dunmora"}, {"issuer", "Dunmora"}}, t);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json factor = r.json();
  const std::string secret = factor["totp"]["secret"];
  EXPECT_EQ(factor["totp"]["uri"].get<std::string>().rfind("otpauth://totp/Dunmora:", 0), 0u);
  const std::string path = "/auth/v1/factors/" + factor["id"].get<std::string>();

  std::string challenge = call("POST", path + "/challenge", Json::object(), t).json()["id"];
  // An outside tool works out the code from the secret, so an error in the server's own
  // calculation cannot hide by appearing on both sides.
  const std::string code = oathtool(secret);
  ASSERT_EQ(code.size(), 6u) << "oathtool is needed";
  // Changes the first digit so that the code is wrong but still six digits: "412345" becomes
  // "512345", and a leading 9 turns into 0, as "912345" into "012345". The format is then valid
  // and just the value is refused.
  const std::string wrong = std::string(1, code[0] == '9' ? '0' : char(code[0] + 1)) + code.substr(1);
  r = call("POST", path + "/verify", {{"challenge_id", challenge}, {"code", wrong}}, t);
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.json()["error_code"], "mfa_verification_failed");
  // The same challenge is used again: a wrong code does not spend it.
  r = call("POST", path + "/verify", {{"challenge_id", challenge}, {"code", code}}, t);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string aal2 = r.json()["access_token"];
  EXPECT_EQ(rpc("platform_admin_status", nullptr, aal2).json(), Json::parse(R"({"listed":true,"aal2":true})"));
  // The factor counts as verified from the first correct code; enrolling alone does not get it
  // there.
  EXPECT_EQ(call("GET", "/auth/v1/user", nullptr, aal2).json()["factors"][0]["status"], "verified");
  // A refreshed session keeps the second factor.
  r = call("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", r.json()["refresh_token"]}});
  EXPECT_EQ(rpc("platform_admin_status", nullptr, r.json()["access_token"]).json()["aal2"], true);
  // Removing a verified factor needs the second factor.
  EXPECT_EQ(call("DELETE", path, nullptr, t).json()["error_code"], "insufficient_aal");
  EXPECT_EQ(call("DELETE", path, nullptr, aal2).status, 200);
}

TEST_F(DevBackend, StorageNeverOverwritesAndSignsAddresses) {
  const std::string t = ownerToken();
  const std::string object = kTenant + "/logo.png";
  // A plain client, because these requests send and receive raw bytes with their own content type
  // instead of JSON.
  httplib::Client cli("127.0.0.1", server().port());
  const httplib::Headers h{{"apikey", server().publicKey()}, {"Authorization", "Bearer " + t},
                           {"cache-control", "max-age=3600"}, {"x-upsert", "false"}};
  // The length is given so that exactly eight bytes are sent: the byte 0x89 and seven letters and
  // signs. The second upload has the same length and differs only in content, so the bytes read
  // back tell which one was kept.
  auto r = cli.Post("/storage/v1/object/store-logos/" + object, h, std::string("\x89PNG-one", 8), "image/png");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(Json::parse(r->body)["Key"], "store-logos/" + object);
  r = cli.Post("/storage/v1/object/store-logos/" + object, h, std::string("\x89PNG-two", 8), "image/png");
  // The HTTP status is 400 while the real reason, 409, is a string inside the body. A client that
  // looks only at the status would miss that this is a duplicate.
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(Json::parse(r->body), Json::parse(R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})"));

  r = cli.Get("/storage/v1/object/authenticated/store-logos/" + object, h);
  EXPECT_EQ(r->body, std::string("\x89PNG-one", 8));
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  // This client sends neither key nor token, so what it can read is readable by the address alone.
  httplib::Client bare("127.0.0.1", server().port());
  EXPECT_EQ(bare.Get("/storage/v1/object/public/store-logos/" + object)->body, std::string("\x89PNG-one", 8));

  r = cli.Post("/storage/v1/object/sign/store-logos/" + object, h, R"({"expiresIn":60})", "application/json");
  const std::string signed_ = Json::parse(r->body)["signedURL"];
  // The signed address is relative to the storage service, so its prefix has to be put in front.
  EXPECT_EQ(bare.Get("/storage/v1" + signed_)->status, 200);
  // The address was signed for 60 seconds; one second more makes it invalid.
  server().advanceClock(61);
  EXPECT_EQ(bare.Get("/storage/v1" + signed_)->status, 400);

  // Someone outside the store cannot write into its folder, and chat media has no public address.
  const std::string stranger = signIn("admin@platform.dunmora.test", "Demo-Admin-2026")["access_token"];
  r = cli.Post("/storage/v1/object/product-images/" + kTenant + "/x.jpg",
               {{"apikey", server().publicKey()}, {"Authorization", "Bearer " + stranger}}, "x", "image/jpeg");
  EXPECT_EQ(r->status, 400);
  // As with the duplicate, the refusal's real status is in the body, under a 400.
  EXPECT_EQ(Json::parse(r->body)["statusCode"], "403");
  ASSERT_EQ(cli.Post("/storage/v1/object/wa-media/" + kTenant + "/a.ogg", h, "voice", "audio/ogg")->status, 200);
  EXPECT_NE(bare.Get("/storage/v1/object/public/wa-media/" + kTenant + "/a.ogg")->status, 200);

  const Reply removed = call("DELETE", "/storage/v1/object/store-logos", {{"prefixes", {object, "missing.png"}}}, t);
  ASSERT_EQ(removed.status, 200);
  // Two names were sent but one of them does not exist. It is left out of the answer and does not
  // make the request fail.
  EXPECT_EQ(removed.json().size(), 1u);
  EXPECT_EQ(cli.Get("/storage/v1/object/authenticated/store-logos/" + object, h)->status, 404);
}

// Follows a new staff member from creation by the owner to a password of their own, then checks
// who may create staff and with what password.
TEST_F(DevBackend, CreateStaffMakesAMemberWhoMustChangeThePassword) {
  const std::string owner = ownerToken();
  // The name has spaces around it, which are gone when the member's context is read below.
  const Json body = {{"tenant_id", kTenant}, {"display_name", " ريم "}, {"email", "reem@demo.dunmora.test"},
                     {"password", "Temp-Pass-1"}, {"role_id", kCashierRole}, {"branch_id", kBranch2}};
  Reply r = call("POST", "/functions/v1/create-staff", body, owner);
  ASSERT_EQ(r.status, 200) << r.body;
  // An e-mail that already has an account is refused, never attached.
  r = call("POST", "/functions/v1/create-staff", body, owner);
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.json()["error"], "email_exists");

  const std::string reem = signIn("reem@demo.dunmora.test", "Temp-Pass-1")["access_token"];
  // The password was chosen by the owner, so the account starts with the duty to change it. The
  // member's own change of password, below, lifts it.
  EXPECT_EQ(rpc("must_change_password", nullptr, reem).json(), Json(true));
  const Json ctx = rpc("my_context", {{"p_tenant", kTenant}}, reem).json();
  EXPECT_EQ(ctx["member"]["display_name"], "ريم");
  EXPECT_EQ(ctx["member"]["branch_id"], kBranch2);
  EXPECT_EQ(call("PUT", "/auth/v1/user", {{"password", "Reem-Own-Pass"}}, reem).status, 200);
  EXPECT_EQ(rpc("must_change_password", nullptr, reem).json(), Json(false));

  // Only members who manage staff may add staff.
  const std::string cashier = signIn("cashier@demo.dunmora.test", "Demo-Cashier-2026")["access_token"];
  // A fresh address keeps the refusals below from being "email_exists", which the body's own
  // address would give by now.
  Json other = body;
  other["email"] = "x@demo.dunmora.test";
  EXPECT_EQ(call("POST", "/functions/v1/create-staff", other, cashier).status, 403);
  other["role_id"] = kManagerRole;
  other["password"] = "short";
  r = call("POST", "/functions/v1/create-staff", other, owner);
  // A weak password gives 400 here, against 422 from the auth service's sign-up, and the code is
  // under "error" instead of "error_code".
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["error"], "weak_password");
}

}  // namespace
