// The back office's procedures and the seeded accounts of the development backend, over HTTP.
#include "fixture.h"

#include <set>

namespace {

using namespace dm::devbackend::test;

// The store that kMulti belongs to besides kTenant; the demo owner has no access to it, which
// makes it the foreign store in refusal checks.
const std::string kStore2 = "d0000002-0000-4000-8000-000000000001";
const std::string kInvPriceFlag = "1a000001-0000-4000-8000-000000000002";  // review open: "price"
const std::string kInvClosed = "1a000001-0000-4000-8000-000000000004";     // review already closed
const std::string kInvStandard = "1a000001-0000-4000-8000-000000000005";   // cleared standard invoice
const std::string kInvPending = "1a000001-0000-4000-8000-000000000006";    // not yet reported
// The id of the membership, not of the user: the staff matrix and personal exceptions are keyed by
// it.
const std::string kCashier2Member = "f0000001-0000-4000-8000-000000000005";
// The factor and its shared secret must belong to kOperator, because the verification runs inside
// that account's session.
const std::string kOperatorFactor = "fa000001-0000-4000-8000-000000000001";
const std::string kOperatorSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

struct Account {
  std::string email, password;
};
const Account kManager{"manager@demo.dunmora.test", "Demo-Manager-2026"};
const Account kCashier{"cashier@demo.dunmora.test", "Demo-Cashier-2026"};
const Account kMulti{"multi@demo.dunmora.test", "Demo-Multi-2026"};
const Account kCashier2{"cashier2@demo.dunmora.test", "Demo-Cashier2-2026"};
const Account kAdmin{"admin@platform.dunmora.test", "Demo-Admin-2026"};
const Account kOperator{"operator@platform.dunmora.test", "Demo-Operator-2026"};
const Account kNewStaff{"newstaff@demo.dunmora.test", "Demo-Newstaff-2026"};
// Belongs to no store, so it plays the outsider in the refusal checks, until a test lets it create
// a store of its own.
const Account kNoStore{"nostore@demo.dunmora.test", "Demo-Nostore-2026"};

// Adds sign-in by account and checks for refusals. Refusals are told apart in two ways: by code
// through expectRefused, and by the named reason in message().
class Foundation : public DevBackend {
protected:
  // Each call signs in anew, so tests that make several calls as one person keep the token in a
  // variable.
  std::string as(const Account& a) { return token(a.email, a.password); }
  std::string operatorToken() { return aal2Token(kOperator.email, kOperator.password, kOperatorFactor, kOperatorSecret); }
  // A refusal in the gateway's shape with the given code.
  void expectRefused(const std::string& name, const Json& params, const std::string& token, const std::string& code) {
    // Any status from 400 up will do, but the code must match exactly; a reply without a code
    // reads as empty and fails. 42501 is PostgreSQL's code for insufficient privilege.
    const Reply r = rpc(name, params, token);
    EXPECT_GE(r.status, 400) << name << " " << r.body;
    EXPECT_EQ(r.json().value("code", ""), code) << name << " " << r.body;
  }
  // Reads the reason only and does not check the status; a reply without a message gives an empty
  // string, which matches no expected reason.
  std::string message(const Reply& r) { return r.json().value("message", ""); }
};

// Walks the seeded accounts through the three questions asked of a session: which stores, whether
// it is a platform operator, and whether the password must change. Then it looks closer at the
// accounts with something special.
TEST_F(Foundation, SeededAccountsLandWhereTheirSessionsSay) {
  // The stores are compared as an ordered list, so kMulti must get kTenant before kStore2. An
  // empty list means the account belongs to no store.
  struct Case {
    Account account;
    std::vector<std::string> tenants;
    bool listed;
    bool mustChange;
  };
  const Case cases[] = {
      {{kOwnerEmail, kOwnerPassword}, {kTenant}, false, false},
      {kMulti, {kTenant, kStore2}, false, false},
      {kCashier2, {kTenant}, false, false},
      {kAdmin, {}, true, false},
      {kOperator, {}, true, false},
      {kNewStaff, {kTenant}, false, true},
      {kNoStore, {}, false, false},
  };
  for (const Case& c : cases) {
    const std::string t = as(c.account);
    std::vector<std::string> ids;
    for (const Json& row : rpc("my_tenants", nullptr, t).json()) ids.push_back(row["tenant_id"]);
    EXPECT_EQ(ids, c.tenants) << c.account.email;
    // The second factor reads false even for the listed operators, since as() stops after the
    // password.
    EXPECT_EQ(rpc("platform_admin_status", nullptr, t).json(), (Json{{"listed", c.listed}, {"aal2", false}})) << c.account.email;
    EXPECT_EQ(rpc("must_change_password", nullptr, t).json(), Json(c.mustChange)) << c.account.email;
  }

  // The second store carries its own branch and brand colours.
  const std::string multi = as(kMulti);
  const Json ctx2 = rpc("my_context", {{"p_tenant", kStore2}}, multi).json();
  EXPECT_EQ(ctx2["tenant"]["brand_color"], "#1E40AF");
  EXPECT_EQ(ctx2["tenant"]["accent_color"], "#F59E0B");
  EXPECT_EQ(ctx2["member"]["is_owner"], true);
  // Only the code column is selected, so the whole answer can be compared without knowing the
  // branch's generated or seeded ids.
  const Json branches = call("GET", "/rest/v1/branches?select=code&tenant_id=eq." + kStore2, nullptr, multi).json();
  EXPECT_EQ(branches, Json::parse(R"([{"code":"B1"}])"));

  // The limited cashier: one branch, a personal discount limit, no reports.
  const Json cctx = rpc("my_context", {{"p_tenant", kTenant}}, as(kCashier2)).json();
  EXPECT_EQ(cctx["member"]["branch_id"], kBranch2);
  // The cashier role does not grant this permission, so the 10 can only come from the member's
  // personal exception.
  EXPECT_EQ(cctx["permissions"]["pos.edit_price"], 10);
  EXPECT_FALSE(cctx["permissions"].contains("reports.dashboard"));

  // The operator passes the second factor with the seeded secret; the other operator has no factor.
  EXPECT_EQ(rpc("platform_admin_status", nullptr, operatorToken()).json(), Json::parse(R"({"listed":true,"aal2":true})"));
  // An account without a factor answers with an empty array, not with null or a missing key.
  EXPECT_EQ(call("GET", "/auth/v1/user", nullptr, as(kAdmin)).json()["factors"], Json::array());

  // The temporary password holds until it is changed.
  const std::string fresh = as(kNewStaff);
  // The change is asserted because the next check means nothing without it. The session opened
  // with the temporary password stays usable and sees the flag drop at once.
  ASSERT_EQ(call("PUT", "/auth/v1/user", {{"password", "Hind-Own-Pass-1"}}, fresh).status, 200);
  EXPECT_EQ(rpc("must_change_password", nullptr, fresh).json(), Json(false));
}

// Follows one flagged invoice from the summary through its closing to the activity log. The order
// matters: the count falls from 2 to 1 and a second closing is refused only because the first
// succeeded.
TEST_F(Foundation, ReviewQueueCountsAndClosesReviews) {
  const std::string manager = as(kManager);
  Json summary = rpc("review_summary", {{"p_tenant", kTenant}}, manager).json();
  EXPECT_EQ(summary["open_reviews"], 2);
  EXPECT_EQ(summary["missing"], 1);
  // Asserted, not expected, because the lines below index both devices.
  ASSERT_EQ(summary["devices"].size(), 2u);
  const Json& t1 = summary["devices"][0];
  EXPECT_EQ(t1["code"], "T1");
  EXPECT_EQ(t1["branch_code"], "B1");
  // T1 has reached number 5 and lacks 4, which is its one gap. The second device has none, so the
  // summary's total of missing numbers is 1.
  EXPECT_EQ(t1["last_number"], 5);
  EXPECT_EQ(t1["missing"], Json::parse("[4]"));
  EXPECT_TRUE(t1["last_seen_at"].is_string() && t1["branch_name"].is_string() && t1["id"].is_string());
  EXPECT_EQ(summary["devices"][1]["missing"], Json::array());

  // The note is sent with a space at each end and must come back trimmed. The answer is the full
  // invoice document, not just a confirmation.
  const Reply r = rpc("resolve_invoice_review", {{"p_invoice", kInvPriceFlag}, {"p_note", " سعر عرض معتمد "}}, manager);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json doc = r.json();
  for (const char* k : {"id", "kind", "invoice_no", "issued_at", "branch_id", "branch_name", "review_done_at"})
    EXPECT_TRUE(doc[k].is_string()) << k;
  // Closing keeps the reason for the review on the invoice; review_done_at is what marks it as
  // closed.
  EXPECT_EQ(doc["review"], Json::parse(R"(["price"])"));
  EXPECT_EQ(doc["review_note"], "سعر عرض معتمد");
  EXPECT_EQ(doc["seller"]["vat_number"], "310123456700003");
  ASSERT_EQ(doc["lines"].size(), 2u);
  // The line sold at 28.0 against a list price of 35.0, which is 20 percent below, on an invoice
  // flagged for its price.
  EXPECT_EQ(doc["lines"][0]["list_price"], 35.0);
  EXPECT_EQ(doc["lines"][0]["unit_price"], 28.0);
  EXPECT_EQ(doc["payments"], Json::parse(R"([{"method":"mada","amount":60.0,"received":null,"change":null,"reference":null}])"));
  EXPECT_EQ(doc["zatca"]["status"], "reported");
  EXPECT_EQ(rpc("review_summary", {{"p_tenant", kTenant}}, manager).json()["open_reviews"], 1);
  // The closing is in the owner's activity log, newest first.
  const Json log = rpc("list_audit_events", {{"p_tenant", kTenant}, {"p_before", nullptr}, {"p_limit", 100}}, ownerToken()).json();
  // The closing was the last thing logged, so it sits at index 0. The entry carries the invoice's
  // printed number in its details.
  EXPECT_EQ(log[0]["action"], "invoice.review_resolved");
  EXPECT_EQ(log[0]["actor_name"], "سارة القحطاني");
  EXPECT_EQ(log[0]["details"]["invoice_no"], "INV-B1-T1-000002");

  // A review closes once; without the permission, or outside the store, nothing closes.
  EXPECT_EQ(message(rpc("resolve_invoice_review", {{"p_invoice", kInvPriceFlag}, {"p_note", nullptr}}, manager)), "review_already_closed");
  // This one was closed in the seed, the one before by this test; both get the same answer.
  EXPECT_EQ(message(rpc("resolve_invoice_review", {{"p_invoice", kInvClosed}, {"p_note", nullptr}}, manager)), "review_already_closed");
  EXPECT_EQ(message(rpc("resolve_invoice_review", {{"p_invoice", kInvStandard}, {"p_note", nullptr}}, manager)), "invoice_has_no_review");
  const std::string cashier = as(kCashier);
  // The invoice is already closed, yet the cashier is told of the missing permission: the right to
  // close is checked before the state of the review.
  expectRefused("resolve_invoice_review", {{"p_invoice", kInvClosed}, {"p_note", nullptr}}, cashier, "42501");
  expectRefused("review_summary", {{"p_tenant", kTenant}}, cashier, "42501");
  // An outsider gets the answer for an unknown invoice, so the reply does not reveal that the
  // invoice exists.
  EXPECT_EQ(message(rpc("resolve_invoice_review", {{"p_invoice", kInvClosed}, {"p_note", nullptr}}, as(kNoStore))), "invoice_not_found");
  // A note longer than the column is refused whole.
  server().withState([](auto& s) { (*s.findById("invoices", "1a000001-0000-4000-8000-000000000003"))["review_done_at"] = nullptr; });
  // 301 characters are too many; 22001 is PostgreSQL's code for a string longer than its column
  // allows.
  expectRefused("resolve_invoice_review", {{"p_invoice", "1a000001-0000-4000-8000-000000000003"}, {"p_note", std::string(301, 'x')}},
                manager, "22001");
}

// Compares a reported, a cleared and a pending invoice. Only the cleared one is a standard
// invoice, and the pending one has no QR text yet.
TEST_F(Foundation, InvoiceZatcaAnswersTheDocumentsState) {
  const std::string cashier = as(kCashier);
  struct Case {
    std::string invoice, status;
    bool standard, hasQr;
  };
  for (const Case& c : {Case{"1a000001-0000-4000-8000-000000000001", "reported", false, true},
                        Case{kInvStandard, "cleared", true, true}, Case{kInvPending, "pending", false, false}}) {
    const Json z = rpc("invoice_zatca", {{"p_invoice", c.invoice}}, cashier).json();
    EXPECT_EQ(z["status"], c.status) << c.invoice;
    EXPECT_EQ(z["standard"], c.standard) << c.invoice;
    // The QR content itself is not compared, only whether there is one as text.
    EXPECT_EQ(z["qr"].is_string(), c.hasQr) << c.invoice;
    // The list of errors is present in each state, so a reader can loop over it without a null
    // check.
    EXPECT_TRUE(z["errors"].is_array());
  }
  // An unknown invoice answers null and is no error, unlike an existing invoice of a store the
  // caller does not belong to, which is refused.
  EXPECT_EQ(rpc("invoice_zatca", {{"p_invoice", "1a000001-0000-4000-8000-00000000ffff"}}, cashier).json(), Json());
  expectRefused("invoice_zatca", {{"p_invoice", kInvStandard}}, as(kNoStore), "42501");
}

// The cashier writes one entry first, so the owner's newest entry is known; the paging checks then
// run over that entry and the seeded ones.
TEST_F(Foundation, AuditTrailTakesTheTillsEntriesAndPagesNewestFirst) {
  const std::string cashier = as(kCashier);
  const Reply logged = rpc("log_activity", {{"p_tenant", kTenant}, {"p_action", "invoice.reprint"},
                                            {"p_entity_id", kInvPending}, {"p_details", {{"invoice_no", "INV-B2-T2-000002"}}}},
                           cashier);
  ASSERT_EQ(logged.status, 200) << logged.body;
  // The procedure returns nothing, so a till learns only from the status that its entry was taken.
  EXPECT_EQ(logged.json(), Json());

  const std::string owner = ownerToken();
  const Json first = rpc("list_audit_events", {{"p_tenant", kTenant}, {"p_before", nullptr}, {"p_limit", 3}}, owner).json();
  // The limit of 3 is met exactly, which shows that the page is cut and that at least three
  // entries exist.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0]["action"], "invoice.reprint");
  EXPECT_EQ(first[0]["actor_name"], "عبدالله الشهري");
  EXPECT_EQ(first[0]["entity_id"], kInvPending);
  EXPECT_EQ(first[0]["details"], Json::parse(R"({"invoice_no":"INV-B2-T2-000002"})"));
  EXPECT_TRUE(first[0]["id"].is_number_integer());
  // Newest first, to the microsecond.
  EXPECT_GT(first[1]["created_at"].get<std::string>(), first[2]["created_at"].get<std::string>());
  // The next page starts strictly before the instant given, here in another zone.
  const Json next = rpc("list_audit_events", {{"p_tenant", kTenant}, {"p_before", "2025-02-04T11:00:00+03:00"}, {"p_limit", 100}}, owner).json();
  // 11:00 at +03:00 is 08:00 UTC. Comparing the raw text instead of the instant would set the
  // boundary three hours late and could let in newer entries.
  ASSERT_EQ(next.size(), 5u);
  EXPECT_EQ(next[0]["action"], "product.added");
  EXPECT_EQ(next[4]["action"], "store.created");
  // The set drops duplicates, so five remaining values mean five different instants. Paging by
  // time needs this: entries sharing an instant could be split by a page boundary, and the rest
  // would be skipped.
  std::set<std::string> seen;
  for (const Json& e : next) seen.insert(e["created_at"].get<std::string>());
  EXPECT_EQ(seen.size(), 5u);

  // The till reports only its own kinds of entries; the log is the owner's and nobody edits it.
  EXPECT_EQ(message(rpc("log_activity", {{"p_tenant", kTenant}, {"p_action", "role.deleted"}, {"p_entity_id", nullptr}, {"p_details", nullptr}}, cashier)),
            "invalid_action");
  // The action is one the till may report, so what is refused here is the entity, an invoice id
  // that does not exist.
  EXPECT_EQ(message(rpc("log_activity", {{"p_tenant", kTenant}, {"p_action", "invoice.reprint"},
                                         {"p_entity_id", "1a000001-0000-4000-8000-00000000ffff"}, {"p_details", nullptr}}, cashier)),
            "invalid_entity");
  expectRefused("log_activity", {{"p_tenant", kTenant}, {"p_action", "invoice.reprint"}, {"p_entity_id", nullptr}, {"p_details", nullptr}},
                as(kNoStore), "42501");
  // The permission to close reviews does not open the log: the manager, who can do the former, is
  // refused here.
  expectRefused("list_audit_events", {{"p_tenant", kTenant}, {"p_before", nullptr}, {"p_limit", 100}}, as(kManager), "42501");
  // 22007 is PostgreSQL's code for an invalid date or time; the text is refused rather than read
  // as no boundary.
  expectRefused("list_audit_events", {{"p_tenant", kTenant}, {"p_before", "yesterday"}, {"p_limit", 100}}, owner, "22007");
  // These go to the tables directly, past the procedures. Even the owner can neither delete log
  // entries nor empty the review list of an invoice to avoid closing it.
  EXPECT_EQ(call("DELETE", "/rest/v1/audit_events?tenant_id=eq." + kTenant, nullptr, owner).status, 403);
  EXPECT_EQ(call("PATCH", "/rest/v1/invoices?id=eq." + kInvPriceFlag, {{"review", Json::array()}}, owner).status, 403);
}

// Reads the staff list, then the matrix of a role and that of a member, using the limited cashier
// to show how a personal exception combines with the role.
TEST_F(Foundation, StaffAndRoleMatricesShowGrantsLimitsAndOverrides) {
  const std::string owner = ownerToken();
  const Json staff = rpc("staff_members", {{"p_tenant", kTenant}}, owner).json();
  // Each area may seed staff of its own: the demo store's members as the seed holds them.
  std::size_t members = 0;
  // The comparison adds 1 for each member of the demo store and 0 for the others.
  for (const Json& m : server().rows("members")) members += m["tenant_id"] == kTenant;
  ASSERT_EQ(staff.size(), members);
  // The first row is the owner who is asking; it is marked as not manageable, while the cashier's
  // row further down is.
  EXPECT_EQ(staff[0]["is_owner"], true);
  EXPECT_EQ(staff[0]["is_self"], true);
  EXPECT_EQ(staff[0]["can_manage"], false);
  EXPECT_EQ(staff[0]["email"], kOwnerEmail);
  // Found by id, since the cashier's place in the list depends on the seed. The pointer refers
  // into staff, and the assertion after the loop guards the reads through it.
  const Json* limited = nullptr;
  for (const Json& m : staff)
    if (m["member_id"] == kCashier2Member) limited = &m;
  ASSERT_NE(limited, nullptr);
  EXPECT_EQ((*limited)["overrides"], 1);
  EXPECT_EQ((*limited)["role_key"], "cashier");
  EXPECT_EQ((*limited)["branch_name"], "فرع العليا");
  EXPECT_EQ((*limited)["can_manage"], true);
  EXPECT_TRUE((*limited)["user_id"].is_string());

  // A matrix has one row for each permission in the catalogue, granted or not, so its size must
  // equal the catalogue's and not the number of grants.
  const std::size_t catalogue = server().rows("permissions").size();
  const Json role = rpc("role_permission_matrix", {{"p_role", kCashierRole}}, owner).json();
  ASSERT_EQ(role.size(), catalogue);
  EXPECT_EQ(role[0]["permission_key"], "pos.sell");
  EXPECT_EQ(role[0]["granted"], true);
  // The row order is part of what is tested: the manager's and the member's matrices below read
  // the same permission at index 1.
  EXPECT_EQ(role[1]["permission_key"], "pos.edit_price");
  EXPECT_EQ(role[1]["granted"], false);
  EXPECT_EQ(role[1]["limit_kind"], "percent");
  const Json manager = rpc("role_permission_matrix", {{"p_role", kManagerRole}}, owner).json();
  // The limit belongs to the role: 15 percent for managers, while the cashier role has no grant
  // for the same permission.
  EXPECT_EQ(manager[1]["limit_value"], 15);

  const Json member = rpc("staff_permission_matrix", {{"p_member", kCashier2Member}}, owner).json();
  ASSERT_EQ(member.size(), catalogue);
  // The role gives nothing, the exception grants with a limit of 10, so the effective result is
  // granted with 10. Role, exception and result are reported side by side so a screen can show
  // where a limit comes from.
  EXPECT_EQ(member[1], Json::parse(R"({"permission_key":"pos.edit_price","group_key":"sales","name_ar":"تعديل السعر والخصم",
      "name_en":"Change prices and discounts","description_ar":null,"description_en":null,"limit_kind":"percent",
      "role_granted":false,"role_limit":null,"override_effect":"grant","override_limit":10,"effective":true,"effective_limit":10})"));

  // Only members who manage staff see these; a role id of another store is refused the same way.
  const std::string cashier = as(kCashier);
  expectRefused("staff_members", {{"p_tenant", kTenant}}, cashier, "42501");
  expectRefused("role_permission_matrix", {{"p_role", kCashierRole}}, cashier, "42501");
  expectRefused("staff_permission_matrix", {{"p_member", kCashier2Member}}, as(kNoStore), "42501");
  expectRefused("role_permission_matrix", {{"p_role", "e0000002-0000-4000-8000-000000000003"}}, owner, "42501");
}

// Writes to the grant tables directly, first as a cashier and then as the owner with the same
// personal exception, so that only the caller differs between refusal and success.
TEST_F(Foundation, GrantsOfAStoreAreWrittenOnlyByThoseWhoManageStaff) {
  // A cashier cannot raise their own limits, neither through the role nor with a personal exception.
  const std::string cashier = as(kCashier);
  // This is an upsert: on a conflict of role and permission it would update the existing row, so
  // the refusal must cover that path as well as a plain insert.
  Reply r = call("POST", "/rest/v1/role_permissions?on_conflict=role_id,permission_key",
                 {{"role_id", kCashierRole}, {"permission_key", "pos.edit_price"}, {"limit_value", 100}}, cashier,
                 {{"Prefer", "resolution=merge-duplicates,return=minimal"}});
  EXPECT_EQ(r.status, 403) << r.body;
  r = call("POST", "/rest/v1/member_permissions",
           {{"member_id", "f0000001-0000-4000-8000-000000000003"}, {"permission_key", "reports.dashboard"}, {"effect", "grant"}}, cashier);
  EXPECT_EQ(r.status, 403) << r.body;
  // Someone outside the store does not even see its grants.
  EXPECT_EQ(call("GET", "/rest/v1/role_permissions?select=permission_key&role_id=eq." + kCashierRole, nullptr, as(kNoStore)).json(),
            Json::array());
  // The owner may.
  r = call("POST", "/rest/v1/member_permissions",
           {{"member_id", "f0000001-0000-4000-8000-000000000003"}, {"permission_key", "reports.dashboard"}, {"effect", "grant"}},
           ownerToken());
  // 201 means that the row was created.
  EXPECT_EQ(r.status, 201) << r.body;
  // The cashier's token is older than the grant, yet the new permission shows: permissions are
  // looked up on each call and are not fixed at sign-in.
  EXPECT_TRUE(rpc("my_context", {{"p_tenant", kTenant}}, cashier).json()["permissions"].contains("reports.dashboard"));
}

// Previews a change of the main activity, applies it, and previews again. The parameters are kept
// in one object that is altered step by step, so each later call inherits what was set before it.
TEST_F(Foundation, ActivityChangeIsPreviewedThenAppliedWithStarterItems) {
  const std::string owner = ownerToken();
  const Json base = {{"p_tenant", kTenant}, {"p_secondary", Json::array({"grocery", "fashion"})}, {"p_isic", "561011"}};
  Json p = base;
  p["p_primary"] = "food_service";
  const Json preview = rpc("preview_activity_change", p, owner).json();
  EXPECT_EQ(preview["primary"], "food_service");
  // What the store switched by hand (the seed's own modules) is kept.
  Json byHand;
  for (const Json& t : server().rows("tenants"))
    if (t["id"] == kTenant) byHand = t["modules"];
  // Makes sure that the seed has this module switched by hand; otherwise the checks on what is
  // kept could pass with nothing to keep.
  EXPECT_TRUE(byHand.contains("variants"));
  EXPECT_EQ(preview["kept_by_hand"], byHand);
  // The two sides of the preview: reminders goes from on to off with the new activity, while
  // variants, one of the modules set by hand, is on afterwards.
  EXPECT_EQ(preview["modules_before"]["reminders"], true);
  EXPECT_EQ(preview["modules_after"]["reminders"], false);
  EXPECT_EQ(preview["modules_after"]["variants"], true);
  EXPECT_EQ(preview["csr_before"], "Retail");
  EXPECT_EQ(preview["csr_after"], "Food");
  EXPECT_EQ(preview["starter_items"], 4);
  EXPECT_EQ(preview["starter_categories"], 2);

  // Asks for the starter items to be added along with the change. That 4 are still added shows
  // that the preview before it only counted them.
  p["p_seed"] = true;
  const Reply applied = rpc("apply_activity_change", p, owner);
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(applied.json()["starter_items"], 4);
  // Read back through the context, not from the reply, to show that the change was stored. The
  // secondary activities keep the order in which they were sent.
  const Json activity = rpc("my_context", {{"p_tenant", kTenant}}, owner).json()["activity"];
  EXPECT_EQ(activity["primary"], "food_service");
  EXPECT_EQ(activity["secondary"], Json::parse(R"(["grocery","fashion"])"));
  EXPECT_EQ(activity["isic_name"], "المطاعم");
  // The 4 items just added are now the ones left; the untouched demo store has 0.
  EXPECT_EQ(rpc("setup_checklist", {{"p_tenant", kTenant}}, owner).json()["starter_left"], 4);
  // Applied once, the starter items are there: a second preview has none left to add.
  EXPECT_EQ(rpc("preview_activity_change", p, owner).json()["starter_items"], 0);

  p["p_primary"] = "spaceships";
  EXPECT_EQ(message(rpc("preview_activity_change", p, owner)), "invalid_activity");
  // A valid activity is put back first, so that the unknown ISIC code is the only thing wrong.
  p["p_primary"] = "grocery";
  p["p_isic"] = "999999";
  EXPECT_EQ(message(rpc("apply_activity_change", p, owner)), "invalid_isic");
  // The bad code is cleared, so the refusal of the manager concerns the caller and not the code.
  p["p_isic"] = nullptr;
  expectRefused("apply_activity_change", p, as(kManager), "42501");
}

// Compares a working store, an almost empty one and one created during the test.
TEST_F(Foundation, SetupChecklistFollowsTheStore) {
  const Json demo = rpc("setup_checklist", {{"p_tenant", kTenant}}, ownerToken()).json();
  // The whole object is compared, so a key added to or dropped from the checklist fails here, not
  // only a changed value.
  EXPECT_EQ(demo, Json::parse(R"({"store":true,"vat":true,"address":true,"branch":true,"products":true,
      "products_no_stock":false,"starter_left":0,"staff":true,"zatca":false,"zatca_needed":true,"tax_review":true,
      "tax_review_needed":false,"first_sale":true})"));
  // kMulti owns the second store, so the checklist answers here, while the owner of the demo store
  // is refused for the same store below.
  const Json fresh = rpc("setup_checklist", {{"p_tenant", kStore2}}, as(kMulti)).json();
  EXPECT_EQ(fresh["products"], false);
  EXPECT_EQ(fresh["products_no_stock"], false);
  EXPECT_EQ(fresh["staff"], false);
  EXPECT_EQ(fresh["first_sale"], false);
  expectRefused("setup_checklist", {{"p_tenant", kStore2}}, ownerToken(), "42501");
  // The address typed at store creation is the store's address.
  const std::string newcomer = as(kNoStore);
  // The branch name, VAT number and secondary activities are passed as null and the store is still
  // created. The reply is the new store's id alone, which goes straight into the checklist call.
  const Reply made = rpc("create_tenant",
                         {{"p_name", "بقالة الحي"}, {"p_owner_name", "فهد"}, {"p_branch_name", nullptr},
                          {"p_vat_registered", false}, {"p_vat_number", nullptr}, {"p_address", "حي النسيم، الرياض"},
                          {"p_activity", "grocery"}, {"p_secondary", nullptr}},
                         newcomer);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(rpc("setup_checklist", {{"p_tenant", made.json()}}, newcomer).json()["address"], true);
}

// Runs the refusals first, then reads the console as an operator with the second factor and checks
// its figures against the server's own rows.
TEST_F(Foundation, OperatorConsoleNeedsAnOperatorWithTheSecondFactor) {
  struct Call {
    std::string name;
    Json params;
  };
  // The parameters are proper ones for each procedure, so the refusals below are due to the
  // caller.
  const Call calls[] = {{"admin_tenants", Json::object()},
                        {"admin_activity", {{"p_before", nullptr}, {"p_limit", 100}}},
                        {"admin_platform_usage", Json::object()},
                        {"admin_end_announcement", {{"p_id", "a5000001-0000-4000-8000-000000000002"}}}};
  // A listed operator before the second factor, a listed operator with no factor at all, and a
  // store owner who is not listed. Three sessions against four procedures give twelve refusals.
  const std::string aal1 = as(kOperator), admin = as(kAdmin), owner = ownerToken();
  for (const Call& c : calls)
    for (const std::string& t : {aal1, admin, owner}) expectRefused(c.name, c.params, t, "42501");

  const std::string op = operatorToken();
  const Json tenants = rpc("admin_tenants", nullptr, op).json();
  ASSERT_GE(tenants.size(), 2u);
  const Json* demo = nullptr;
  for (const Json& t : tenants)
    if (t["id"] == kTenant) demo = &t;
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ((*demo)["status"], "active");
  EXPECT_EQ((*demo)["owner_email"], kOwnerEmail);
  std::size_t members = 0;
  for (const Json& m : server().rows("members")) members += m["tenant_id"] == kTenant;
  EXPECT_EQ((*demo)["members_count"], members);
  EXPECT_EQ((*demo)["branches_count"], 2);
  // Other areas seed documents of their own: the counts follow the seed.
  std::size_t demoInvoices = 0;
  std::string lastAt;
  for (const Json& inv : server().rows("invoices"))
    if (inv["tenant_id"] == kTenant) {
      ++demoInvoices;
      // The timestamps are compared as text, which gives the right order only while they share one
      // format and zone. The empty start value sorts before any of them.
      lastAt = std::max(lastAt, inv["issued_at"].get<std::string>());
    }
  EXPECT_EQ((*demo)["invoices_count"], demoInvoices);
  EXPECT_EQ((*demo)["last_invoice_at"], lastAt);
  EXPECT_EQ((*demo)["zatca_units"], 2);
  EXPECT_EQ((*demo)["zatca_queue"], 1);
  EXPECT_EQ((*demo)["zatca_overdue"], 1);
  EXPECT_EQ((*demo)["zatca_cert_expires"], "2027-01-10T00:00:00.000000+00:00");
  // Newest store first.
  for (std::size_t i = 1; i < tenants.size(); ++i)
    EXPECT_GE(tenants[i - 1]["created_at"].get<std::string>(), tenants[i]["created_at"].get<std::string>());
  for (const Json& t : tenants) {
    if (t["id"] == kStore2) {
      EXPECT_EQ(t["zatca_units_failed"], 1);
    }
  }

  // The seeded stores' own history, before the console's recent entries and the demo store's log.
  const Json activity = rpc("admin_activity", {{"p_before", "2025-03-01T09:00:00.000001Z"}, {"p_limit", 2}}, op).json();
  // The boundary lies one microsecond after 09:00:00, so an entry stamped exactly on the hour
  // still falls before it.
  ASSERT_EQ(activity.size(), 2u);
  EXPECT_EQ(activity[0]["action"], "store.created");
  EXPECT_EQ(activity[0]["tenant_name"], "مكتبة الرواد");

  const Json usage = rpc("admin_platform_usage", nullptr, op).json();
  // These totals cover the whole platform, unlike the figures of the demo store above.
  EXPECT_EQ(usage["stores"], server().rows("tenants").size());
  EXPECT_EQ(usage["invoices"], server().rows("invoices").size());
  EXPECT_GT(usage["database_bytes"].get<double>(), 0);
  EXPECT_TRUE(usage["server"]["taken_at"].is_string());
  EXPECT_TRUE(usage["server"]["containers"].is_object());
  // The first snapshot must be older than the latest, so the two can be used to show a change over
  // time.
  EXPECT_LT(usage["server_first"]["taken_at"].get<std::string>(), usage["server"]["taken_at"].get<std::string>());
  EXPECT_TRUE(usage["zatca_worker_seen_at"].is_string());
  // Server snapshots are the operators' only.
  EXPECT_EQ(call("GET", "/rest/v1/server_snapshots?select=id", nullptr, owner).json(), Json::array());
}

// Sorts the seeded announcements into live, ended and scheduled, then checks who may add and end
// them.
TEST_F(Foundation, AnnouncementsAreLiveWarnedEndedOrScheduledAndOnlyOperatorsWriteThem) {
  const std::string owner = ownerToken();
  const std::string query = "/rest/v1/platform_announcements?select=id,level,starts_at,ends_at&order=starts_at.desc.nullslast&limit=100";
  const Json rows = call("GET", query, nullptr, owner).json();
  // Four rows: one scheduled, one live notice, one live warning and one ended, as the counts below
  // confirm.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["starts_at"], "2099-01-01T00:00:00+00:00");  // scheduled
  int liveInfo = 0, liveWarn = 0, ended = 0;
  for (const Json& a : rows) {
    // A text comparison with a fixed year, not with the clock: a 2025 start sorts before "2026"
    // and counts as started, one in 2099 does not.
    const bool started = a["starts_at"].get<std::string>() < "2026";
    // An announcement without an end is never over, so the null is checked before the text is
    // read.
    const bool over = a["ends_at"].is_string() && a["ends_at"].get<std::string>() < "2026";
    // The scheduled announcement matches neither branch and is left out of the three counts.
    if (started && over) ++ended;
    else if (started) ++(a["level"] == "warn" ? liveWarn : liveInfo);
  }
  EXPECT_EQ(liveInfo, 1);
  EXPECT_EQ(liveWarn, 1);
  EXPECT_EQ(ended, 1);

  // Leaves out the start, which the server fills in. The same draft is refused to the owner and
  // accepted from the operator.
  const Json draft = {{"title", "تجربة"}, {"body", nullptr}, {"level", "info"}, {"ends_at", nullptr}};
  EXPECT_EQ(call("POST", "/rest/v1/platform_announcements", draft, owner).status, 403);
  const std::string op = aal2Token(kOperator.email, kOperator.password, kOperatorFactor, kOperatorSecret);
  // The first header asks for the written row back, the second for a bare object instead of an
  // array with one element.
  const Reply made = call("POST", "/rest/v1/platform_announcements", draft, op,
                          {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
  ASSERT_EQ(made.status, 201) << made.body;
  EXPECT_TRUE(made.json()["starts_at"].is_string());  // starts when written

  const std::string warn = "a5000001-0000-4000-8000-000000000002";
  ASSERT_EQ(rpc("admin_end_announcement", {{"p_id", warn}}, op).status, 200);
  const Json ended2 = call("GET", "/rest/v1/platform_announcements?select=ends_at&id=eq." + warn, nullptr, owner).json();
  // Any end before 2099 passes, so the check does not depend on when the test runs.
  EXPECT_LT(ended2[0]["ends_at"].get<std::string>(), "2099");
  // An unknown id is reported as an error and not passed over as if something had been ended.
  EXPECT_EQ(message(rpc("admin_end_announcement", {{"p_id", "a5000001-0000-4000-8000-00000000ffff"}}, op)), "announcement_not_found");
}

// Uses an account without a store, because these tables must be readable before the first store
// exists.
TEST_F(Foundation, CatalogueTablesServeTheStoreCreationScreens) {
  const std::string t = as(kNoStore);
  // %25 is the escaped percent sign, so the filter matches codes that begin with 47. Twelve rows
  // mean that the limit was reached.
  const Json isic = call("GET", "/rest/v1/isic_activities?select=code,name_ar,group_key&code=like.47%25&order=code.desc&limit=12", nullptr, t).json();
  EXPECT_EQ(isic.size(), 12u);
  std::set<std::string> keys;
  for (const Json& a : call("GET", "/rest/v1/business_activities?select=key", nullptr, t).json()) keys.insert(a["key"]);
  // Each code must point to an existing business activity, or a code picked on screen would lead
  // to an unknown one.
  for (const Json& code : server().rows("isic_activities")) EXPECT_TRUE(keys.count(code["group_key"])) << code.dump();
  // A lower bound, so codes can be added to the seed without touching this test.
  EXPECT_GE(server().rows("isic_activities").size(), 40u);
  // The percent signs on both sides find the word anywhere in the name, and exactly one code may
  // match.
  const Json named = call("GET", "/rest/v1/isic_activities?select=code&name_ar=ilike.%25صيدليات%25", nullptr, t).json();
  EXPECT_EQ(named, Json::parse(R"([{"code":"477211"}])"));
}

}  // namespace
