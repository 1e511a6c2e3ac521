// The settings and staff tables' own rules of the development backend, over HTTP: who may edit
// whom, grants within one's own limits, the last owner, the store's row and branches, the logo
// bucket, the module and payment switches, "create-staff", and the log every write leaves.
#include "fixture.h"

#include <set>

namespace {

using namespace dm::devbackend::test;

// The membership ids decide which rule a case meets: a member acting on their own row, on an owner
// or on someone else.
const std::string kOwnerMember = "f0000001-0000-4000-8000-000000000001";
const std::string kCoOwnerMember = "f0000001-0000-4000-8000-000000000004";  // multi@, an owner too
const std::string kManagerMember = "f0000001-0000-4000-8000-000000000002";
const std::string kCashierMember = "f0000001-0000-4000-8000-000000000003";
const std::string kSupervisorMember = "f0000012-0000-4000-8000-000000000001";
const std::string kOwnerRole = "e0000001-0000-4000-8000-000000000001";
const std::string kB1 = "b0000001-0000-4000-8000-000000000001";
const std::string kSupervisorEmail = "supervisor@demo.dunmora.test", kSupervisorPassword = "Demo-Supervisor-2026";

// Sends table writes as the given user and reads the log straight from the server's state, so a
// test sees entries whether or not that user could list them.
class Settings : public DevBackend {
 protected:
  std::string supervisor() { return token(kSupervisorEmail, kSupervisorPassword); }
  // The Prefer header asks for the changed rows in the answer. An update that matches no row the
  // user may write then answers an empty array with no error, which the store row test relies on.
  Reply patch(const std::string& table, const std::string& filter, const Json& body, const std::string& t) {
    return call("PATCH", "/rest/v1/" + table + "?" + filter, body, t, {{"Prefer", "return=representation"}});
  }
  // The conflict columns name the key that decides between inserting and updating: a row with the
  // same key is overwritten, not refused as a duplicate. The answer carries no row, so callers
  // check the status.
  Reply upsert(const std::string& table, const std::string& conflict, const Json& row, const std::string& t) {
    return call("POST", "/rest/v1/" + table + "?on_conflict=" + conflict, row, t,
                {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
  }
  // Picks the entry with the highest id and does not depend on the order of the rows. With an
  // empty log it returns null.
  Json lastAudit() {
    const Json rows = server().rows("audit_events");
    Json last;
    for (const Json& e : rows)
      if (last.is_null() || e["id"].get<long long>() > last["id"].get<long long>()) last = e;
    return last;
  }
  std::size_t audits() { return server().rows("audit_events").size(); }
};

TEST_F(Settings, WhoMayChangeWhomThroughTheGateway) {
  const std::string owner = ownerToken(), sup = supervisor();
  // One request and the status it must get. The path holds the table and its filter, and a null
  // body serves the DELETE.
  struct Case {
    const char* what;
    std::string token, method, path;
    Json body;
    int status;  // 42501 refusals come as 403
  };
  // The cases run in order on one server, so an accepted one changes what later ones meet, while a
  // refused one must change nothing. The supervisor holds "pos.edit_price" up to 15: a grant of 20
  // fails, null fails because it means no limit, and exactly 15 passes. They lack
  // "reports.dashboard", so they cannot grant it, yet they may deny it to the manager, since a
  // denial hands out no right.
  const Case cases[] = {
      // Nobody edits their own membership or exceptions.
      {"own membership", sup, "PATCH", "members?id=eq." + kSupervisorMember, {{"is_active", false}}, 403},
      {"owner's own membership", owner, "PATCH", "members?id=eq." + kOwnerMember, {{"branch_id", kB1}}, 403},
      {"own exception",
       sup,
       "POST",
       "member_permissions",
       {{"member_id", kSupervisorMember}, {"permission_key", "reports.dashboard"}, {"effect", "grant"}},
       403},
      // A non-owner leaves owners alone and gives nobody the owner role.
      {"an owner member", sup, "PATCH", "members?id=eq." + kCoOwnerMember, {{"is_active", false}}, 403},
      {"the owner role", sup, "PATCH", "members?id=eq." + kCashierMember, {{"role_id", kOwnerRole}}, 403},
      // Exceptions of an owner: for nobody.
      {"owner's exception",
       owner,
       "POST",
       "member_permissions",
       {{"member_id", kCoOwnerMember}, {"permission_key", "pos.sell"}, {"effect", "deny"}},
       403},
      // A non-owner's own role and the owner role stay as they are.
      {"own role's grant",
       sup,
       "POST",
       "role_permissions",
       {{"role_id", kSupervisorRole}, {"permission_key", "pos.sell"}, {"limit_value", nullptr}},
       403},
      {"owner role's grant",
       owner,
       "POST",
       "role_permissions",
       {{"role_id", kOwnerRole}, {"permission_key", "pos.edit_price"}, {"limit_value", 5}},
       403},
      // Built-in roles keep their names and stay.
      {"rename built-in", owner, "PATCH", "roles?id=eq." + kCashierRole, {{"name", "x"}}, 403},
      {"delete built-in", owner, "DELETE", "roles?id=eq." + kManagerRole, nullptr, 403},
      // Only the three member columns.
      {"display name", owner, "PATCH", "members?id=eq." + kCashierMember, {{"display_name", "x"}}, 403},
      // Grants the caller lacks, or above their limit ("no limit" is above any).
      {"grant not held",
       sup,
       "POST",
       "role_permissions",
       {{"role_id", kCashierRole}, {"permission_key", "reports.dashboard"}, {"limit_value", nullptr}},
       403},
      {"20 % over 15",
       sup,
       "POST",
       "role_permissions",
       {{"role_id", kCashierRole}, {"permission_key", "pos.edit_price"}, {"limit_value", 20}},
       403},
      {"no limit over 15",
       sup,
       "POST",
       "member_permissions",
       {{"member_id", kCashierMember},
        {"permission_key", "pos.edit_price"},
        {"effect", "grant"},
        {"limit_value", nullptr}},
       403},
      // What the supervisor may do.
      {"15 % to a cashier",
       sup,
       "POST",
       "member_permissions",
       {{"member_id", kCashierMember}, {"permission_key", "pos.edit_price"}, {"effect", "grant"}, {"limit_value", 15}},
       201},
      {"deny anything",
       sup,
       "POST",
       "member_permissions",
       {{"member_id", kManagerMember}, {"permission_key", "reports.dashboard"}, {"effect", "deny"}},
       201},
      {"move a cashier", sup, "PATCH", "members?id=eq." + kCashierMember, {{"branch_id", nullptr}}, 200},
      // An owner manages another owner.
      {"owner on co-owner", owner, "PATCH", "members?id=eq." + kCoOwnerMember, {{"branch_id", kB1}}, 200},
  };
  for (const Case& c : cases) {
    // The label goes into the failure text, because many cases differ only in who asks.
    const Reply r = call(c.method, "/rest/v1/" + c.path, c.body, c.token, {{"Prefer", "return=representation"}});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    const Json answer = r.json();
    // The status alone could come from another refusal, so the code is checked too. The object
    // test guards value(), which throws on other JSON types.
    if (c.status == 403 && answer.is_object()) {
      EXPECT_EQ(answer.value("code", ""), "42501") << c.what;
    }
  }
  // The row the supervisor may not set stays as it was.
  for (const Json& mp : server().rows("member_permissions")) {
    if (mp["member_id"] == kCashierMember && mp["permission_key"] == "pos.edit_price") {
      // The 15 comes from the accepted "15 % to a cashier" case; the refused attempt without a
      // limit must not have left a null here.
      EXPECT_EQ(mp["limit_value"], 15);
    }
  }
  // Lowering a grant the supervisor does hold goes through.
  EXPECT_EQ(upsert("member_permissions", "member_id,permission_key",
                   {{"member_id", kCashierMember},
                    {"permission_key", "pos.edit_price"},
                    {"effect", "grant"},
                    {"limit_value", 5}},
                   sup)
                .status,
            201);
}

TEST_F(Settings, AStoreKeepsAnActiveOwner) {
  const std::string owner = ownerToken();
  // With a co-owner beside them, an owner's own membership is simply not theirs to change.
  EXPECT_EQ(patch("members", "id=eq." + kOwnerMember, {{"is_active", false}}, owner).json().value("code", ""), "42501");
  // The co-owner suspended: no change may leave the store without an active owner.
  EXPECT_EQ(patch("members", "id=eq." + kCoOwnerMember, {{"is_active", false}}, owner).status, 200);
  // Suspending the owner and giving them another role both leave no active owner. Both are sent by
  // the owner on their own row, which was refused with 42501 while the co-owner was active; now
  // the answer is 400 with "last_owner", so the order of these steps matters.
  for (const Json& change : {Json{{"is_active", false}}, Json{{"role_id", kManagerRole}}}) {
    const Reply r = patch("members", "id=eq." + kOwnerMember, change, owner);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json().value("message", ""), "last_owner");
  }
  // Deleting the membership is the third way to lose the last owner and meets the same rule.
  const Reply gone = call("DELETE", "/rest/v1/members?id=eq." + kOwnerMember, nullptr, owner);
  EXPECT_EQ(gone.json().value("message", ""), "last_owner");
  // The refused writes left no trace in the log.
  EXPECT_EQ(lastAudit()["action"], "member.changed");
  // The newest entry is still the co-owner's suspension. It names the member and holds just the
  // field that changed, with its old and new value.
  EXPECT_EQ(lastAudit()["details"],
            Json::parse(R"({"name":"فيصل الحربي","changes":{"is_active":{"from":true,"to":false}}})"));
}

TEST_F(Settings, TheStoreRowTakesItsOwnSettingsOnlyAndChecksThem) {
  const std::string owner = ownerToken(), sup = supervisor();
  const std::string row = "id=eq." + kTenant;
  struct Case {
    Json body;
    int status;
    std::string code;  // the constraint or code the refusal names
  };
  // The length in a QR record is a single byte, which can state at most 255, so a name of 256
  // bytes is one too long.
  const std::string longName(256, 'x');
  // The first row leaves the store VAT registered, and the number checks after it depend on that:
  // null is refused while registered, but the last row passes because it ends the registration in
  // the same write. That row must stay last among the accepted ones, since the log check below
  // expects its change.
  const Case cases[] = {
      {{{"phone", "0501234567"}, {"vat_registered", true}}, 200, ""},
      {{{"status", "suspended"}}, 403, "42501"},
      {{{"modules", {{"quotes", true}}}}, 403, "42501"},
      {{{"vat_number", "310123456700004"}}, 400, "tenants_vat_number_check"},
      {{{"vat_number", nullptr}}, 400, "tenants_vat_number_check"},  // still registered
      {{{"name", longName}}, 400, "tenants_name_qr_bytes"},
      {{{"name", "  "}}, 400, "tenants_name_check"},
      {{{"brand_color", "teal"}}, 400, "tenants_brand_color_check"},
      {{{"invoice_terms", Json::array({std::string(301, 'a')})}}, 400, "tenants_invoice_terms_check"},
      {{{"logo_path", "someone-else/logo.png"}}, 400, "tenants_logo_path_check"},
      {{{"vat_registered", false}, {"vat_number", nullptr}}, 200, ""},
  };
  for (const Case& c : cases) {
    const Reply r = patch("tenants", row, c.body, owner);
    EXPECT_EQ(r.status, c.status) << c.body.dump() << " " << r.body;
    if (!c.code.empty()) {
      // The name of the broken constraint sits inside the message text, so the whole body is
      // searched instead of one field.
      EXPECT_NE(r.body.find(c.code), std::string::npos) << r.body;
    }
  }
  // Branch managers without "settings.manage" write nothing of it: the update finds no row.
  EXPECT_EQ(patch("tenants", row, {{"phone", "1"}}, sup).json(), Json::array());
  // Every accepted change is logged with what changed.
  const Json entry = lastAudit();
  EXPECT_EQ(entry["action"], "store.settings_changed");
  // Of all the cases, just the accepted ones may write entries, so the newest must be the end of
  // the VAT registration.
  EXPECT_EQ(entry["details"]["changes"]["vat_registered"], Json::parse(R"({"from":true,"to":false})"));
}

TEST_F(Settings, BranchCodesAreLockedOnceTheyNumberInvoices) {
  const std::string sup = supervisor();  // "branches.manage" without "settings.manage"
  // B1 already has invoices whose numbers contain its code, as in "INV-B1-". A new code would
  // break the link between the branch and its issued numbers, so the code is locked while other
  // fields, such as the phone below, stay editable.
  Reply r = patch("branches", "id=eq." + kB1, {{"code", "B9"}}, sup);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json().value("message", ""), "branch_code_locked");
  r = patch("branches", "id=eq." + kB1, {{"phone", "0111111111"}}, sup);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(lastAudit()["action"], "branch.changed");
  r = call("POST", "/rest/v1/branches",
           {{"tenant_id", kTenant}, {"name", "فرع ثالث"}, {"code", "B3X"}, {"is_active", true}}, sup);
  EXPECT_EQ(r.status, 201) << r.body;
  // For a new branch the entry gives its name and code, not a list of changes, as there is no
  // earlier value to compare with.
  EXPECT_EQ(lastAudit()["details"], Json::parse(R"({"branch":"فرع ثالث","code":"B3X"})"));
  // A second branch with the code, a code of the wrong shape, and a branch without invoices.
  r = call("POST", "/rest/v1/branches", {{"tenant_id", kTenant}, {"name", "x"}, {"code", "B3X"}}, sup);
  // The code is free of format errors, so the refusal can come only from the unique key on store
  // and code.
  EXPECT_NE(r.body.find("branches_tenant_id_code_key"), std::string::npos) << r.body;
  r = call("POST", "/rest/v1/branches", {{"tenant_id", kTenant}, {"name", "x"}, {"code", "b-4"}}, sup);
  EXPECT_NE(r.body.find("branches_code_check"), std::string::npos) << r.body;
  // The two refused inserts added no row, so the last one is still the branch made above. It has
  // no invoices, hence its code may change.
  const std::string b3 = server().rows("branches").back()["id"];
  EXPECT_EQ(patch("branches", "id=eq." + b3, {{"code", "B4"}}, sup).status, 200);
  // The right that lets the supervisor add and edit branches does not extend to removing one, not
  // even one without invoices.
  EXPECT_EQ(call("DELETE", "/rest/v1/branches?id=eq." + b3, nullptr, sup).status, 403);
}

TEST_F(Settings, LogosArePngOrJpegUpToTheLimitInTheStoresFolderOnly) {
  const std::string owner = ownerToken(), manager = token("manager@demo.dunmora.test", "Demo-Manager-2026");
  httplib::Client cli("127.0.0.1", server().port());
  // The body is raw bytes with its own content type, not JSON, so it goes through a separate
  // client. If no answer arrives the status is 0 and the body empty, and the checks fail without a
  // crash.
  const auto upload = [&](const std::string& t, const std::string& path, const std::string& bytes,
                          const std::string& type) {
    const httplib::Headers h{{"apikey", server().publicKey()}, {"Authorization", "Bearer " + t}};
    auto r = cli.Post("/storage/v1/object/store-logos/" + path, h, bytes, type);
    return std::make_pair(r ? r->status : 0, r ? r->body : std::string());
  };
  // The length of 8 covers the PNG signature exactly; the text after it stands in for image data.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "data";
  EXPECT_EQ(upload(owner, kTenant + "/logo-1.png", png, "image/png").first, 200);
  // The limit is 512 x 1024 = 524288 bytes and is itself allowed. One byte more is refused below.
  EXPECT_EQ(upload(owner, kTenant + "/logo-2.jpg", std::string(524288, 'j'), "image/jpeg").first, 200);
  const auto big = upload(owner, kTenant + "/logo-3.jpg", std::string(524289, 'j'), "image/jpeg");
  EXPECT_NE(big.second.find("exceeded the maximum allowed size"), std::string::npos) << big.second;
  EXPECT_NE(upload(owner, kTenant + "/logo-4.gif", "GIF89a", "image/gif").second.find("invalid_mime_type"),
            std::string::npos);
  // Not without "settings.manage", and not outside a store's own folder.
  EXPECT_EQ(dm::Json::parse(upload(manager, kTenant + "/logo-5.png", png, "image/png").second)["statusCode"], "403");
  // The refusal is read from "statusCode" in the body, where it is a string and not a number. The
  // owner has the right to manage settings, so only the folder can be the reason; the next path
  // has no folder at all.
  EXPECT_EQ(dm::Json::parse(upload(owner, "nobody/logo-6.png", png, "image/png").second)["statusCode"], "403");
  EXPECT_EQ(dm::Json::parse(upload(owner, "logo-7.png", png, "image/png").second)["statusCode"], "403");
  // A member without the right removes nothing; the owner removes it.
  Reply r = call("DELETE", "/storage/v1/object/store-logos", {{"prefixes", {kTenant + "/logo-1.png"}}}, manager);
  // A removal without the right is no error: it answers an empty list of removed files.
  EXPECT_EQ(r.json(), Json::array());
  r = call("DELETE", "/storage/v1/object/store-logos", {{"prefixes", {kTenant + "/logo-1.png"}}}, owner);
  // One removed file also proves that the manager's attempt had left it in place.
  EXPECT_EQ(r.json().size(), 1u);
  // The seeded logo is there for everyone to load.
  const std::string seeded = server().rows("tenants")[0].value("logo_path", "");
  // Sent without key or token, as a browser loading an image would do it.
  auto plain = cli.Get("/storage/v1/object/public/store-logos/" + seeded);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  // Skips the first signature byte, 0x89, and compares the three letters after it.
  EXPECT_EQ(plain->body.substr(1, 3), "PNG");
}

TEST_F(Settings, ModuleAndPaymentSwitchesAreSetByHand) {
  const std::string owner = ownerToken();
  Reply r = rpc("set_tenant_module", {{"p_tenant", kTenant}, {"p_module", "quotes"}, {"p_on", true}}, owner);
  EXPECT_EQ(r.status, 200) << r.body;
  // Read back through another call, which shows that the switch was stored and not merely echoed.
  EXPECT_EQ(rpc("my_context", {{"p_tenant", kTenant}}, owner).json()["modules"]["quotes"], true);
  // A module set by hand is kept when the activity changes.
  const Json preview =
      rpc("preview_activity_change",
          {{"p_tenant", kTenant}, {"p_primary", "fashion"}, {"p_secondary", Json::array()}, {"p_isic", nullptr}}, owner)
          .json();
  // The flag tells a choice made by hand from one that came with the activity, and the preview
  // must list it as kept.
  EXPECT_EQ(preview["kept_by_hand"]["quotes"], true);
  EXPECT_EQ(rpc("set_tenant_module", {{"p_tenant", kTenant}, {"p_module", "rockets"}, {"p_on", true}}, owner)
                .json()["message"],
            "invalid_module");
  r = rpc("set_payment_method", {{"p_tenant", kTenant}, {"p_method", "credit"}, {"p_on", false}}, owner);
  EXPECT_EQ(r.status, 200);
  // The answer is not checked here; what counts is the state read next.
  rpc("set_payment_method", {{"p_tenant", kTenant}, {"p_method", "cash"}, {"p_on", false}}, owner);
  const Json methods = rpc("my_context", {{"p_tenant", kTenant}}, owner).json()["payment_methods"];
  EXPECT_EQ(methods["credit"], false);
  // Cash may be missing from the object, and a missing entry counts as on, hence the default of
  // true.
  EXPECT_NE(methods.value("cash", true), false);  // cash stays on
  // Read after the attempt on cash, so the newest entry being credit's shows that the attempt
  // logged nothing. The old value is null because credit had no stored setting before.
  EXPECT_EQ(lastAudit()["details"], Json::parse(R"({"changes":{"credit":{"from":null,"to":false}}})"));
  EXPECT_EQ(
      rpc("set_payment_method", {{"p_tenant", kTenant}, {"p_method", "gold"}, {"p_on", true}}, owner).json()["message"],
      "invalid_payment_method");
  // "settings.manage" only.
  EXPECT_EQ(
      rpc("set_tenant_module", {{"p_tenant", kTenant}, {"p_module", "quotes"}, {"p_on", false}}, supervisor()).status,
      403);
}

TEST_F(Settings, CreateStaffRefusesKnownEmailsAndOnlyOwnersMakeOwners) {
  const std::string owner = ownerToken(), sup = supervisor();
  // The same body is sent by both users, so the role of the caller is the only difference between
  // the refusal and the success.
  const Json body = {{"tenant_id", kTenant},      {"display_name", "نورة"}, {"email", "noura@demo.dunmora.test"},
                     {"password", "Temp-Pass-9"}, {"role_id", kOwnerRole},  {"branch_id", nullptr}};
  Reply r = call("POST", "/functions/v1/create-staff", body, sup);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.json()["error"], "forbidden");
  // Counted after the refusal, so the difference of one belongs to the accepted call alone:
  // creating the account and the membership together leaves a single entry.
  const std::size_t before = audits();
  r = call("POST", "/functions/v1/create-staff", body, owner);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(audits(), before + 1);
  EXPECT_EQ(lastAudit()["action"], "member.added");
  // Any e-mail that has an account: another store's member, or one of no store at all.
  Json again = body;
  // With an ordinary role the owner rule plays no part, and the e-mail is the only thing left to
  // refuse.
  again["role_id"] = kCashierRole;
  // The second address is in capitals on purpose of the check: letter case must not let a known
  // e-mail through as new.
  for (const char* email : {"cashier@demo.dunmora.test", "NOSTORE@demo.dunmora.test"}) {
    again["email"] = email;
    r = call("POST", "/functions/v1/create-staff", again, owner);
    EXPECT_EQ(r.status, 422) << email;
    EXPECT_EQ(r.json()["error"], "email_exists");
  }
}

TEST_F(Settings, EveryWriteIsLoggedWithInstantsThatKeepTheirOrder) {
  const std::string owner = ownerToken();
  const std::size_t before = audits();
  // Each round sets another phone number, so every update is a real change with an entry of its
  // own.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(patch("tenants", "id=eq." + kTenant, {{"phone", "050000000" + std::to_string(i)}}, owner).status, 200);
  // The grant is added and then deleted, and the log must hold both, though the table ends as it
  // began.
  ASSERT_EQ(upsert("role_permissions", "role_id,permission_key",
                   {{"role_id", kCashierRole}, {"permission_key", "pos.edit_price"}, {"limit_value", 5}}, owner)
                .status,
            201);
  ASSERT_EQ(call("DELETE", "/rest/v1/role_permissions?role_id=eq." + kCashierRole + "&permission_key=eq.pos.edit_price",
                 nullptr, owner)
                .status,
            204);
  ASSERT_EQ(call("POST", "/rest/v1/roles", {{"tenant_id", kTenant}, {"name", "مؤقت"}}, owner).status, 201);
  // Three updates, one grant added, one removed and one new role make six.
  EXPECT_EQ(audits(), before + 6);
  // Newest first, each strictly before the one above it, to the microsecond.
  const Json page =
      rpc("list_audit_events", {{"p_tenant", kTenant}, {"p_before", nullptr}, {"p_limit", 6}}, owner).json();
  // The entries are read by index below, so a short page has to end the test here.
  ASSERT_EQ(page.size(), 6u);
  std::vector<std::string> actions;
  for (std::size_t i = 0; i < page.size(); ++i) {
    actions.push_back(page[i]["action"]);
    if (i > 0) {
      // The instants are compared as text, which matches their order in time as long as all are
      // written in the same format and length. Equal instants fail too, even for writes that
      // follow each other at once.
      EXPECT_LT(page[i]["created_at"].get<std::string>(), page[i - 1]["created_at"].get<std::string>());
    }
  }
  // The reverse of the order in which the writes were made.
  EXPECT_EQ(actions,
            (std::vector<std::string>{"role.created", "role.permission_removed", "role.permission_added",
                                      "store.settings_changed", "store.settings_changed", "store.settings_changed"}));
  // The next page starts strictly before an instant given to the microsecond.
  const Json next =
      rpc("list_audit_events", {{"p_tenant", kTenant}, {"p_before", page[1]["created_at"]}, {"p_limit", 2}}, owner)
          .json();
  ASSERT_EQ(next.size(), 2u);
  // Page 2 starts after entry 1, whose instant was passed in. If the bound were inclusive, entry 1
  // would come back; if it were cut to a coarser unit, an entry written in the same unit could be
  // skipped.
  EXPECT_EQ(next[0]["id"], page[2]["id"]);
}

}  // namespace
