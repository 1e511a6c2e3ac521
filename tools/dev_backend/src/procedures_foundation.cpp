// Procedures of the store's back office (staff, roles, activity, setup), the review queue, the
// audit trail, documents' e-invoicing state and the platform operators' console.
#include <algorithm>
#include <climits>
#include <set>

#include <dm/devbackend/server.h>

#include "audit.h"
#include "documents.h"

namespace dm::devbackend {

namespace {

// A missing key, or a row that is not an object, gives null, so answers can carry every field
// whether or not the stored row has it. The contains check must come first, because indexing a
// const object by an absent key is undefined.
Json orNull(const Json& row, const char* key) { return row.is_object() && row.contains(key) ? row[key] : Json(nullptr); }

// An absent key and a value that is not text both give an empty string, so callers cannot tell the
// two apart. Ids read this way can go straight into a lookup or a comparison without a type check.
std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

// Cuts from the first to the last character that is not blank: for " ab " these are positions 1
// and 2, so two characters are taken from position 1. Text made only of blanks gives an empty
// string, which the callers treat as not given.
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Counts the bytes that do not continue a UTF-8 character, those whose top two bits are not 10.
// "é" is the bytes C3 A9; A9 is a continuation byte, so the result is 1 where size() would give 2.
std::size_t codePoints(const std::string& s) {
  return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The instant of a stored text, or the smallest value for none (sorts last when newest come first).
std::int64_t msOf(const Json& v) {
  // Text that cannot be parsed is treated like a missing value, so one bad instant in a row does
  // not fail the whole answer.
  if (!v.is_string()) return LLONG_MIN;
  return State::parseIsoMs(v.get<std::string>()).value_or(LLONG_MIN);
}

// Ownership lies on the role, not on the member, so the role has to be looked up. A member whose
// role is not found is no owner.
bool isOwnerMember(State& s, const Json& member) {
  const Json* role = s.findById("roles", text(member, "role_id"));
  return role && role->value("is_owner", false);
}

// ---------------------------------------------------------------------------------------------
// Audit trail

// One page of entries, newest first, created strictly before "p_before" when given.
Json eventsPage(State& s, const Json& p, const std::function<bool(const Json&)>& keep, bool withTenantName) {
  // Instants compare to the microsecond, as the database's timestamps do.
  const auto micros = [](const Json& v) -> std::int64_t {
    // A value that is not text, or text that cannot be read as an instant, becomes the smallest
    // value: such an entry passes any "p_before" and sorts to the end.
    if (!v.is_string()) return LLONG_MIN;
    return isoMicros(v.get<std::string>()).value_or(LLONG_MIN);
  };
  // Without "p_before" the bound is the largest value, so the comparison below lets every readable
  // time through.
  std::int64_t before = LLONG_MAX;
  const std::string beforeText = textParam(p, "p_before");
  if (!beforeText.empty()) {
    // Text that is not a timestamp is refused, not ignored; ignoring it would answer the first
    // page again to a caller asking for an older one.
    const auto us = isoMicros(beforeText);
    if (!us) throw PgError(400, "22007", "invalid input syntax for type timestamp with time zone: \"" + beforeText + "\"");
    before = *us;
  }
  std::int64_t limit = 100;
  // A limit outside the range is pulled into it: 5000 becomes 1000 and -5 becomes 0, which gives
  // an empty page. A value that is not a number leaves the default of 100.
  if (p.contains("p_limit") && p["p_limit"].is_number()) limit = std::clamp<std::int64_t>(p["p_limit"].get<std::int64_t>(), 0, 1000);
  std::vector<const Json*> rows;
  // The rows are gathered as pointers into the table, which is not written while the page is
  // built.
  for (const Json& e : s.rows("audit_events"))
    if (keep(e) && micros(e.value("created_at", Json())) < before) rows.push_back(&e);
  // Sorting has to come before the limit is applied, or the page would hold the first entries in
  // table order and not the newest.
  std::stable_sort(rows.begin(), rows.end(), [&](const Json* a, const Json* b) {
    const auto ta = micros((*a)["created_at"]), tb = micros((*b)["created_at"]);
    // Entries of the same microsecond fall back to the id, higher first, so their order stays the
    // same from one request to the next.
    if (ta != tb) return ta > tb;
    return a->value("id", std::int64_t(0)) > b->value("id", std::int64_t(0));
  });
  Json out = Json::array();
  for (const Json* e : rows) {
    if (std::int64_t(out.size()) >= limit) break;
    Json r = {{"id", (*e)["id"]},
              {"created_at", (*e)["created_at"]},
              {"actor_name", orNull(*e, "actor_name")},
              {"action", (*e)["action"]},
              {"entity", orNull(*e, "entity")},
              {"entity_id", orNull(*e, "entity_id")},
              {"details", e->value("details", Json::object())}};
    // Only the operators' console asks for the store's name, because its page mixes stores. An
    // entry that belongs to no store, such as an ended announcement, gets a null name.
    if (withTenantName) {
      const Json* t = s.findById("tenants", text(*e, "tenant_id"));
      r["tenant_id"] = orNull(*e, "tenant_id");
      r["tenant_name"] = t ? orNull(*t, "name") : Json(nullptr);
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Actions that the application reports itself; everything else in the log is written by the
// server as the change happens, so a client cannot put words in anyone's mouth.
const std::set<std::string> kClientActions{"invoice.share_whatsapp", "invoice.share_pdf", "invoice.reprint"};

// Any member may report, but only an action from the list above, and only about an invoice of the
// same store. The checks all run before the entry is written, so a refused report leaves no trace
// in the log.
Json logActivity(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requireMember(tenant);
  const std::string action = textParam(p, "p_action");
  if (!kClientActions.count(action)) throw PgError::raise("invalid_action");
  const std::string entityId = textParam(p, "p_entity_id");
  // The invoice is optional. When one is given, an unknown id and another store's invoice raise
  // the same error, so the answer does not show whether the id exists elsewhere.
  if (!entityId.empty()) {
    const Json* inv = ctx.state.findById("invoices", entityId);
    if (!inv || text(*inv, "tenant_id") != tenant) throw PgError::raise("invalid_entity");
  }
  // Without an id the entry stores null, not an empty string, so the log does not seem to point at
  // a document. Missing details become an empty object.
  audit(ctx.state, ctx.caller, tenant, action, "invoice", entityId.empty() ? Json(nullptr) : Json(entityId),
        p.contains("p_details") ? p["p_details"] : Json::object());
  return nullptr;
}

// Membership alone is not enough: the caller's role must carry the owner flag, and no permission
// key can stand in for it. The filter keeps to the store that was just checked.
Json listAuditEvents(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  const Json& me = ctx.requireMember(tenant);
  if (!isOwnerMember(ctx.state, me)) throw PgError(403, "42501", "permission denied: the activity log is the owner's");
  return eventsPage(ctx.state, p, [&](const Json& e) { return text(e, "tenant_id") == tenant; }, false);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Documents

Json sellerOf(State& s, const Json& inv) {
  // Seller details stored on the invoice win over the store's present ones, so a document that
  // carries them does not change when the store later edits its name or address. The rest of the
  // method is the fallback for invoices without them.
  if (inv.contains("seller") && inv["seller"].is_object()) return inv["seller"];
  const Json* t = s.findById("tenants", text(inv, "tenant_id"));
  if (!t) return Json::object();
  // A store without the flag counts as registered. For an unregistered store the VAT number is
  // answered as null below even if one is still stored, so it does not appear on the document.
  const bool registered = t->value("vat_registered", true) != false;
  return Json{{"name", orNull(*t, "name")},
              {"name_en", orNull(*t, "name_en")},
              {"vat_registered", registered},
              {"vat_number", registered ? orNull(*t, "vat_number") : Json(nullptr)},
              {"cr_number", orNull(*t, "cr_number")},
              {"address", orNull(*t, "address")},
              {"phone", orNull(*t, "phone")},
              {"footer", orNull(*t, "invoice_footer")},
              {"terms", t->value("invoice_terms", Json::array())},
              {"logo_path", orNull(*t, "logo_path")}};
}

// A stored invoice as the sales document map that every document procedure answers.
Json invoiceDoc(State& s, const Json& inv) {
  // The id also ties the invoice to its lines, its payments and the notes issued against it, which
  // live in separate tables and are gathered here.
  const std::string id = text(inv, "id");
  const Json* branch = s.findById("branches", text(inv, "branch_id"));
  Json doc = Json::object();
  // Every listed key is set even when the invoice lacks it, so readers of the map find null and
  // not a missing field.
  for (const char* k : {"id", "kind", "invoice_no", "issued_at", "branch_id"}) doc[k] = orNull(inv, k);
  doc["branch_name"] = branch ? orNull(*branch, "name") : Json(nullptr);
  doc["branch_name_en"] = branch ? orNull(*branch, "name_en") : Json(nullptr);
  for (const char* k : {"customer_id", "customer_name", "customer_vat", "customer_phone", "cashier_name", "subtotal",
                        "vat_total", "total", "credit_amount", "return_state", "qr", "original_invoice_no",
                        "original_issued_at"})
    doc[k] = orNull(inv, k);
  doc["seller"] = sellerOf(s, inv);

  // Lines are put in the order of their "sort" value, with a missing one counting as 0. The sort
  // is stable, so lines with equal values keep their table order and the document prints the same
  // each time.
  std::vector<const Json*> lines = s.all("invoice_lines", "invoice_id", id);
  std::stable_sort(lines.begin(), lines.end(), [](const Json* a, const Json* b) { return a->value("sort", 0) < b->value("sort", 0); });
  doc["lines"] = Json::array();
  for (const Json* l : lines) {
    Json line = Json::object();
    for (const char* k : {"id", "product_id", "name", "name_en", "list_price", "unit_price", "quantity", "vat_rate",
                          "line_total", "returned_quantity", "line_vat", "vat_category", "vat_exemption_code",
                          "vat_exemption_reason", "is_service"})
      line[k] = orNull(*l, k);
    doc["lines"].push_back(std::move(line));
  }
  doc["payments"] = Json::array();
  for (const Json* pay : s.all("invoice_payments", "invoice_id", id))
    doc["payments"].push_back(Json{{"method", orNull(*pay, "method")}, {"amount", orNull(*pay, "amount")},
                                   {"received", orNull(*pay, "received")}, {"change", orNull(*pay, "change")},
                                   {"reference", orNull(*pay, "reference")}});
  // The defaults from here on cover invoices stored without these fields: simplified, not made
  // offline, not an export and with nothing to review.
  doc["invoice_type"] = inv.value("invoice_type", Json("simplified"));
  doc["buyer"] = orNull(inv, "buyer");
  // Fixed at false, because a document read from the server's state has by definition arrived
  // there.
  doc["pending_sync"] = false;
  doc["offline"] = inv.value("offline", false);
  doc["review"] = inv.value("review", Json::array());
  doc["review_done_at"] = orNull(inv, "review_done_at");
  doc["review_note"] = orNull(inv, "review_note");
  doc["zatca"] = orNull(inv, "zatca");
  doc["export"] = inv.value("export", false);
  doc["reason"] = orNull(inv, "reason");
  doc["reason_code"] = orNull(inv, "reason_code");
  // Other kinds of document may also name this invoice as their original, so the kind is checked
  // and only debit notes are listed.
  doc["debit_notes"] = Json::array();
  for (const Json* other : s.all("invoices", "original_invoice_id", id))
    if (text(*other, "kind") == "debit_note")
      doc["debit_notes"].push_back(Json{{"id", (*other)["id"]}, {"invoice_no", orNull(*other, "invoice_no")},
                                        {"issued_at", orNull(*other, "issued_at")}, {"total", orNull(*other, "total")}});
  return doc;
}

namespace {

// Closes an invoice's review once, with an optional note. The lookups and permission check come
// first, then the state of the review, then the note; nothing is written on the invoice until all
// have passed.
Json resolveInvoiceReview(ProcContext& ctx, const Json& p) {
  const std::string& userId = ctx.requireUser();
  State& s = ctx.state;
  Json* inv = s.findById("invoices", textParam(p, "p_invoice"));
  // Another store's document is answered as missing: its existence is not the caller's business.
  if (!inv || !s.member(text(*inv, "tenant_id"), userId)) throw PgError::raise("invoice_not_found");
  // The store is read from the invoice itself, not from the request, so the permission is checked
  // where the document really belongs.
  const std::string tenant = text(*inv, "tenant_id");
  ctx.requirePermission(tenant, "invoices.review");
  // There must be reasons for review, and the review must still be open. Without the second check
  // a repeated call would replace the time, the note and the member recorded by the first.
  if (!(*inv)["review"].is_array() || (*inv)["review"].empty()) throw PgError::raise("invoice_has_no_review");
  if (!orNull(*inv, "review_done_at").is_null()) throw PgError::raise("review_already_closed");
  // The note is trimmed before it is measured, so blanks around it do not count. The limit is in
  // characters, not bytes: 300 two-byte letters pass although they take 600 bytes.
  const std::string note = trimmed(textParam(p, "p_note"));
  if (codePoints(note) > 300) throw PgError(400, "22001", "value too long for type character varying(300)");
  (*inv)["review_done_at"] = s.nowIso();
  (*inv)["review_note"] = note.empty() ? Json(nullptr) : Json(note);
  (*inv)["review_done_by"] = userId;
  // The log gets the invoice number beside the id, so an entry can be read without opening the
  // document. The note is added only when there is one.
  Json details = {{"invoice_no", orNull(*inv, "invoice_no")}};
  if (!note.empty()) details["note"] = note;
  audit(s, ctx.caller, tenant, "invoice.review_resolved", "invoice", (*inv)["id"], details);
  // Built after the writes, so the caller gets the document with its review already closed.
  return invoiceDoc(s, *inv);
}

// Answers the e-invoicing state of one invoice, or null when the invoice is unknown or carries no
// such state. Reading is not passive here: the stamp is first moved on, which may change the
// stored invoice.
Json invoiceZatca(ProcContext& ctx, const Json& p) {
  ctx.requireUser();
  Json* inv = ctx.state.findById("invoices", textParam(p, "p_invoice"));
  if (!inv) return nullptr;
  ctx.requirePermission(text(*inv, "tenant_id"), "invoices.view");
  // This must run before the state is copied on the next line, or the answer would show the state
  // from before the step.
  advanceStamp(ctx.state, *inv);
  const Json z = orNull(*inv, "zatca");
  if (!z.is_object()) return nullptr;
  // A state that does not say whether it is standard takes the answer from the invoice's type. The
  // missing status counts as pending, and missing errors as an empty list.
  return Json{{"status", z.value("status", Json("pending"))},
              {"qr", orNull(z, "qr")},
              {"standard", z.value("standard", text(*inv, "invoice_type") == "standard")},
              {"icv", orNull(z, "icv")},
              {"environment", orNull(z, "environment")},
              {"errors", z.value("errors", Json::array())}};
}

// Counts the open reviews and finds the gaps in each device's invoice numbers. One pass over the
// store's invoices collects both; the second part then compares each device's numbers with the
// range it should have filled.
Json reviewSummary(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "invoices.review");
  State& s = ctx.state;
  int open = 0;
  std::map<std::string, std::set<std::int64_t>> seqs;  // device -> numbers that arrived
  for (const Json* row : s.all("invoices", "tenant_id", tenant)) {
    const Json& inv = *row;
    // A review is open under the same conditions that resolveInvoiceReview accepts: a list of
    // reasons that is not empty and no closing time. The two must change together, or the count
    // would include reviews that cannot be closed.
    const auto review = inv.find("review");
    if (review != inv.end() && review->is_array() && !review->empty() && orNull(inv, "review_done_at").is_null())
      ++open;
    // Invoices without a whole device number take no part in the search for gaps. A set is used so
    // that a number is held once and the highest is simply the last element.
    const auto seq = inv.find("device_seq");
    if (seq != inv.end() && seq->is_number_integer()) seqs[text(inv, "device_id")].insert(seq->get<std::int64_t>());
  }
  std::vector<const Json*> devices;
  for (const Json& d : s.rows("pos_devices"))
    if (text(d, "tenant_id") == tenant) devices.push_back(&d);
  // Gives the sort below its first key; a device whose branch is not found gets an empty code and
  // so comes first.
  const auto branchCode = [&](const Json* d) {
    const Json* b = s.findById("branches", text(*d, "branch_id"));
    return b ? text(*b, "code") : std::string();
  };
  std::stable_sort(devices.begin(), devices.end(), [&](const Json* a, const Json* b) {
    return std::pair(branchCode(a), text(*a, "code")) < std::pair(branchCode(b), text(*b, "code"));
  });
  Json out = Json::array();
  std::size_t missingTotal = 0;
  for (const Json* d : devices) {
    // Indexing creates an empty set for a device from which nothing has arrived; all its numbers
    // up to the stored last one then count as missing.
    const auto& got = seqs[text(*d, "id")];
    // The range ends at the higher of the number stored for the device and the highest that
    // arrived, since either may lag behind. With 5 stored and 1, 2, 4 and 7 arrived it ends at 7.
    std::int64_t last = d->value("last_number", std::int64_t(0));
    if (!got.empty()) last = std::max(last, *got.rbegin());
    // Numbering starts at 1. With 1, 2, 4 and 7 arrived and a last number of 7, the missing ones
    // are 3, 5 and 6. A last number of 0 skips the loop and leaves the list empty.
    Json missing = Json::array();
    for (std::int64_t n = 1; n <= last; ++n)
      if (!got.count(n)) missing.push_back(n);
    missingTotal += missing.size();
    const Json* b = s.findById("branches", text(*d, "branch_id"));
    out.push_back(Json{{"id", (*d)["id"]},
                       {"code", orNull(*d, "code")},
                       {"label", orNull(*d, "label")},
                       {"branch_id", orNull(*d, "branch_id")},
                       {"branch_name", b ? orNull(*b, "name") : Json(nullptr)},
                       {"branch_code", b ? orNull(*b, "code") : Json(nullptr)},
                       {"last_number", last},
                       {"last_seen_at", orNull(*d, "last_seen_at")},
                       {"missing", missing}});
  }
  // The total adds up the gaps of all the store's devices, so a caller can show one figure without
  // walking the list.
  return Json{{"open_reviews", open}, {"missing", missingTotal}, {"devices", out}};
}

// ---------------------------------------------------------------------------------------------
// Roles, staff and their permission matrices

Json permissionBase(const Json& perm) {
  // The part that the role matrix and the staff matrix share; each adds its own columns to this
  // row, so a field added here appears in both.
  return Json{{"permission_key", perm["key"]},           {"group_key", orNull(perm, "group_key")},
              {"name_ar", orNull(perm, "name_ar")},       {"name_en", orNull(perm, "name_en")},
              {"description_ar", orNull(perm, "description_ar")}, {"description_en", orNull(perm, "description_en")},
              {"limit_kind", orNull(perm, "limit_kind")}};
}

// Returns the permissions in display order as pointers into the table, so the result must not
// outlive a change to that table. Equal "sort" values keep the table order.
std::vector<const Json*> catalogue(State& s) {
  std::vector<const Json*> perms;
  for (const Json& perm : s.rows("permissions")) perms.push_back(&perm);
  std::stable_sort(perms.begin(), perms.end(), [](const Json* a, const Json* b) { return a->value("sort", 0) < b->value("sort", 0); });
  return perms;
}

// The role's own grants: permission key -> limit (null without one).
std::map<std::string, Json> roleGrants(State& s, const Json& role) {
  std::map<std::string, Json> grants;
  // The presence of the key is the grant; its value is only the limit. A grant without a limit is
  // stored as null, so callers must use find and not test the value.
  for (const Json& rp : s.rows("role_permissions"))
    if (text(rp, "role_id") == text(role, "id")) grants[text(rp, "permission_key")] = orNull(rp, "limit_value");
  return grants;
}

// Lists every permission in the catalogue, granted or not, so that a screen can draw the full
// table from one answer. The store comes from the role, and the right to manage staff is checked
// there.
Json rolePermissionMatrix(ProcContext& ctx, const Json& p) {
  ctx.requireUser();
  const Json* role = ctx.state.findById("roles", textParam(p, "p_role"));
  if (!role) throw PgError::raise("role_not_found");
  ctx.requirePermission(text(*role, "tenant_id"), "staff.manage");
  const bool owner = role->value("is_owner", false);
  const auto grants = roleGrants(ctx.state, *role);
  Json out = Json::array();
  for (const Json* perm : catalogue(ctx.state)) {
    Json row = permissionBase(*perm);
    const auto g = grants.find(text(*perm, "key"));
    // An owner's role holds every permission even without grant rows. Its limit then stays null,
    // unless a grant row sets one.
    row["granted"] = owner || g != grants.end();
    row["limit_value"] = g != grants.end() ? g->second : Json(nullptr);
    out.push_back(std::move(row));
  }
  return out;
}

Json staffMembers(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  // The permission check hands back the caller's own membership, which is used at once to learn
  // whether the caller is an owner; the "can_manage" flag below depends on it.
  const bool viewerIsOwner = isOwnerMember(ctx.state, ctx.requirePermission(tenant, "staff.manage"));
  State& s = ctx.state;
  std::vector<const Json*> rows;
  for (const Json& m : s.rows("members"))
    if (text(m, "tenant_id") == tenant) rows.push_back(&m);
  // The owners first, then everyone in the order they joined.
  std::stable_sort(rows.begin(), rows.end(), [&](const Json* a, const Json* b) {
    // When both are owners or neither is, the stored join times decide. They are compared as text,
    // which gives the order of time as long as they share one ISO format.
    const bool oa = isOwnerMember(s, *a), ob = isOwnerMember(s, *b);
    if (oa != ob) return oa;
    return text(*a, "created_at") < text(*b, "created_at");
  });
  Json out = Json::array();
  for (const Json* m : rows) {
    // The role, branch and user may each be missing; the fields taken from them are then null, and
    // a member without a role is not an owner.
    const Json* role = s.findById("roles", text(*m, "role_id"));
    const Json* branch = s.findById("branches", text(*m, "branch_id"));
    const User* u = s.user(text(*m, "user_id"));
    const bool owner = role && role->value("is_owner", false);
    const bool self = text(*m, "user_id") == ctx.caller.userId;
    int overrides = 0;
    // Each comparison adds 0 or 1, so this counts the member's own exceptions to the role.
    for (const Json& mp : s.rows("member_permissions")) overrides += text(mp, "member_id") == text(*m, "id");
    out.push_back(Json{{"member_id", (*m)["id"]},
                       {"user_id", orNull(*m, "user_id")},
                       {"display_name", orNull(*m, "display_name")},
                       {"email", u ? Json(u->email) : Json(nullptr)},
                       {"role_id", orNull(*m, "role_id")},
                       {"role_key", role ? orNull(*role, "key") : Json(nullptr)},
                       {"role_name", role ? orNull(*role, "name") : Json(nullptr)},
                       {"is_owner", owner},
                       {"branch_id", orNull(*m, "branch_id")},
                       {"branch_name", branch ? orNull(*branch, "name") : Json(nullptr)},
                       {"is_active", m->value("is_active", true)},
                       {"is_self", self},
                       // Nobody changes their own membership; only an owner changes another owner's.
                       {"can_manage", !self && (!owner || viewerIsOwner)},
                       {"overrides", overrides}});
  }
  return out;
}

// Shows for every permission three layers side by side: what the role gives, what the member's
// override says, and what results. The first two are read from their tables, the third is computed
// by the state.
Json staffPermissionMatrix(ProcContext& ctx, const Json& p) {
  ctx.requireUser();
  State& s = ctx.state;
  const Json* member = s.findById("members", textParam(p, "p_member"));
  if (!member) throw PgError::raise("member_not_found");
  ctx.requirePermission(text(*member, "tenant_id"), "staff.manage");
  const Json* role = s.findById("roles", text(*member, "role_id"));
  const bool owner = role && role->value("is_owner", false);
  // A member whose role is not found simply has no grants; overrides can still apply.
  const auto grants = role ? roleGrants(s, *role) : std::map<std::string, Json>();
  // Keyed by permission so that each catalogue row finds its override directly. The pointers refer
  // to rows of a table that is not written here.
  std::map<std::string, const Json*> overrides;
  for (const Json& mp : s.rows("member_permissions"))
    if (text(mp, "member_id") == text(*member, "id")) overrides[text(mp, "permission_key")] = &mp;
  // Taken from the state's own computation and not worked out again from the two layers, so there
  // is no second copy of the rules for combining them.
  const Json effective = s.permissionsOf(*member);
  Json out = Json::array();
  for (const Json* perm : catalogue(s)) {
    const std::string key = text(*perm, "key");
    Json row = permissionBase(*perm);
    const auto g = grants.find(key);
    const auto o = overrides.find(key);
    row["role_granted"] = owner || g != grants.end();
    row["role_limit"] = g != grants.end() ? g->second : Json(nullptr);
    row["override_effect"] = o != overrides.end() ? orNull(*o->second, "effect") : Json(nullptr);
    row["override_limit"] = o != overrides.end() ? orNull(*o->second, "limit_value") : Json(nullptr);
    row["effective"] = effective.contains(key);
    // A permission can be in effect without a limit; its value is then not a number, and the limit
    // is answered as null.
    row["effective_limit"] = effective.contains(key) && effective[key].is_number() ? effective[key] : Json(nullptr);
    out.push_back(std::move(row));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Business activity

const Json* activityRow(State& s, const std::string& key) {
  // An empty key is answered without a search, so a store that has not chosen an activity yet
  // gives null.
  return key.empty() ? nullptr : s.find("business_activities", "key", key);
}

// Accepts null and gives an empty profile, which lets the preview treat a store without an
// activity like one whose activity sets nothing.
Json profileOf(const Json* act) { return act ? act->value("profile", Json::object()) : Json::object(); }

// Keeps only real switches: from {"a": true, "b": null, "c": "yes"} only "a" remains. Anything
// that is not an object gives an empty result.
Json onlyBooleans(const Json& m) {
  Json out = Json::object();
  if (m.is_object())
    for (auto it = m.begin(); it != m.end(); ++it)
      if (it.value().is_boolean()) out[it.key()] = it.value();
  return out;
}

// The store's own choices are written last and so win over the activity. A profile of {"a": true,
// "b": false} with {"b": true} by hand gives both as true.
Json mergedModules(const Json& profile, const Json& byHand) {
  Json out = onlyBooleans(profile.value("modules", Json::object()));
  for (auto it = byHand.begin(); it != byHand.end(); ++it) out[it.key()] = it.value();
  return out;
}

// The checked request, shared by the preview and the real change so that both accept and refuse
// the same input. The pointers refer to rows in the state and are not owned; writing through the
// tenant pointer changes the store itself.
struct ActivityChange {
  Json* tenant = nullptr;
  const Json* activity = nullptr;
  std::string primary;
  Json secondary = Json::array();
  std::string isic, isicName;
};

// Checks the whole request and writes nothing, so applyActivityChange can start writing knowing
// that no check remains which could stop it halfway.
ActivityChange readActivityChange(ProcContext& ctx, const Json& p) {
  const std::string tenantId = textParam(p, "p_tenant");
  ctx.requirePermission(tenantId, "settings.manage");
  ActivityChange c;
  c.tenant = ctx.state.findById("tenants", tenantId);
  c.primary = textParam(p, "p_primary");
  c.activity = activityRow(ctx.state, c.primary);
  if (!c.activity) throw PgError::raise("invalid_activity");
  // The list is optional. Leaving it out gives an empty one, and applying the change then clears
  // the activities stored before.
  if (p.contains("p_secondary") && p["p_secondary"].is_array())
    for (const Json& k : p["p_secondary"]) {
      if (!k.is_string() || !activityRow(ctx.state, k.get<std::string>())) throw PgError::raise("invalid_activity");
      // The main activity and repeats are dropped silently, while an unknown key refuses the
      // request. With main "a", the list "b", "a", "b" becomes just "b".
      if (k != c.primary && std::find(c.secondary.begin(), c.secondary.end(), k) == c.secondary.end()) c.secondary.push_back(k);
    }
  c.isic = trimmed(textParam(p, "p_isic"));
  // The code is optional, but one that is given must exist. The name is taken from the matching
  // row and not from the request, so code and name cannot disagree.
  if (!c.isic.empty()) {
    const Json* row = ctx.state.find("isic_activities", "code", c.isic);
    if (!row) throw PgError::raise("invalid_isic");
    c.isicName = text(*row, "name_ar");
  }
  return c;
}

// Starter items of an activity that the store does not have yet (by name), and the categories
// they would need that it does not have either.
std::pair<std::vector<const Json*>, std::set<std::string>> missingStarter(State& s, const std::string& tenant,
                                                                          const std::string& starter) {
  // The store's names are collected first, so each starter item needs only two set lookups. The
  // names must match exactly, including case and blanks.
  std::set<std::string> products, categories;
  for (const Json& pr : s.rows("products"))
    if (text(pr, "tenant_id") == tenant) products.insert(text(pr, "name"));
  for (const Json& c : s.rows("product_categories"))
    if (text(c, "tenant_id") == tenant) categories.insert(text(c, "name"));
  std::vector<const Json*> items;
  std::set<std::string> newCategories;
  // Without this return, an empty starter would match the rows that have no starter text of their
  // own.
  if (starter.empty()) return {items, newCategories};
  for (const Json& it : s.rows("starter_items")) {
    // If the store has "Tea" under "Drinks" and the starter offers Tea and Coffee in Drinks and
    // Cake in Sweets, the items are Coffee and Cake and the only new category is Sweets.
    if (text(it, "starter") != starter || products.count(text(it, "name"))) continue;
    items.push_back(&it);
    if (!categories.count(text(it, "category_name"))) newCategories.insert(text(it, "category_name"));
  }
  return {items, newCategories};
}

// Shows what a change would do without doing it. It uses the same request check and the same
// search for missing items as applyActivityChange, so its counts match what seeding would add if
// the store does not change in between.
Json previewActivityChange(ProcContext& ctx, const Json& p) {
  const ActivityChange c = readActivityChange(ctx, p);
  State& s = ctx.state;
  const Json before = profileOf(activityRow(s, text(*c.tenant, "primary_activity")));
  const Json after = profileOf(c.activity);
  // The switches set by hand are merged into both sides, so the difference between before and
  // after shows only what the activity itself changes.
  const Json byHand = onlyBooleans(c.tenant->value("modules", Json::object()));
  const auto [items, categories] = missingStarter(s, text(*c.tenant, "id"), text(after, "starter"));
  return Json{{"primary", c.primary},
              {"modules_before", mergedModules(before, byHand)},
              {"modules_after", mergedModules(after, byHand)},
              {"kept_by_hand", byHand},
              {"csr_before", orNull(before, "csr_industry")},
              {"csr_after", orNull(after, "csr_industry")},
              {"starter_items", items.size()},
              {"starter_categories", categories.size()}};
}

// Writes the new activity to the store, adds the starter items if asked, and records the change.
// Applying the same activity again adds no item twice, because items already present by name are
// left out.
Json applyActivityChange(ProcContext& ctx, const Json& p) {
  ActivityChange c = readActivityChange(ctx, p);
  State& s = ctx.state;
  const std::string tenantId = text(*c.tenant, "id");
  // Copied before the fields are overwritten, since the log entry at the end needs the old
  // activity.
  const Json from = orNull(*c.tenant, "primary_activity");
  (*c.tenant)["primary_activity"] = c.primary;
  (*c.tenant)["secondary_activities"] = c.secondary;
  (*c.tenant)["isic"] = c.isic.empty() ? Json(nullptr) : Json(c.isic);
  (*c.tenant)["isic_name"] = c.isicName.empty() ? Json(nullptr) : Json(c.isicName);
  std::size_t added = 0, addedCategories = 0;
  // Seeding happens only when asked for; leaving the flag out changes the activity and touches no
  // products.
  if (p.value("p_seed", false) == true) {
    // Worked out before the first insert, so the list reflects the store as it was and is not
    // affected by the rows added below.
    const auto [items, categories] = missingStarter(s, tenantId, text(profileOf(c.activity), "starter"));
    // New categories go after the existing ones: if the highest position is 4, the first new one
    // gets 5 and the next 6.
    int sort = 0;
    for (const Json& cat : s.rows("product_categories"))
      if (text(cat, "tenant_id") == tenantId) sort = std::max(sort, cat.value("sort", 0));
    std::map<std::string, std::string> categoryIds;
    for (const Json& cat : s.rows("product_categories"))
      if (text(cat, "tenant_id") == tenantId) categoryIds[text(cat, "name")] = text(cat, "id");
    for (const Json* item : items) {
      const Json& it = *item;  // "starter_items" itself is not written below, so the pointers hold
      const std::string catName = text(it, "category_name");
      // The new id is remembered in the map, so a second item of the same category finds it and
      // the category is created only once.
      if (!categoryIds.count(catName)) {
        categoryIds[catName] = s.insert("product_categories", Json{{"tenant_id", tenantId},
                                                                   {"name", catName},
                                                                   {"name_en", orNull(it, "category_name_en")},
                                                                   {"icon", nullptr},
                                                                   {"sort", ++sort}})["id"];
        ++addedCategories;
      }
      // Starter items arrive switched off and unpriced: the store prices them before selling.
      s.insert("products", Json{{"tenant_id", tenantId},
                                {"category_id", categoryIds[catName]},
                                {"name", orNull(it, "name")},
                                {"name_en", orNull(it, "name_en")},
                                {"barcode", nullptr},
                                {"price", 0},
                                {"cost", 0},
                                {"vat_rate", it.value("vat_rate", 15)},
                                {"vat_category", it.value("vat_category", "S")},
                                {"vat_exemption_code", nullptr},
                                {"vat_exemption_note", nullptr},
                                {"is_service", false},
                                {"is_active", false},
                                {"color", nullptr},
                                {"image_path", nullptr},
                                {"model_id", nullptr},
                                {"options", Json::array()},
                                {"is_starter", true}});
      ++added;
    }
  }
  Json details = {{"from", from}, {"to", c.primary}};
  // The log mentions created items only when there were some; a change without seeding records
  // just the old and the new activity.
  if (added) details["created"] = added;
  audit(s, ctx.caller, tenantId, "store.activity_changed", "tenant", tenantId, details);
  return Json{{"starter_items", added}, {"starter_categories", addedCategories}};
}

// ---------------------------------------------------------------------------------------------
// Setup checklist

Json setupChecklist(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requireMember(tenant);
  State& s = ctx.state;
  const Json& t = *s.findById("tenants", tenant);
  const bool registered = t.value("vat_registered", true) != false;
  // Text made only of blanks counts as not filled in.
  const auto filled = [&](const Json& row, const char* k) { return !trimmed(text(row, k)).empty(); };

  bool branch = false;
  // One and the same active branch must have both address and phone; one branch with only an
  // address and another with only a phone do not complete the step.
  for (const Json& b : s.rows("branches"))
    branch |= text(b, "tenant_id") == tenant && b.value("is_active", true) && filled(b, "address") && filled(b, "phone");
  bool products = false, anyProduct = false, stock = false, taxReviewNeeded = false;
  int starterLeft = 0;
  for (const Json* row : s.all("products", "tenant_id", tenant)) {
    const Json& pr = *row;
    const bool active = pr.value("is_active", true);
    // Starter items waiting for a price are counted apart: they are not products of the store yet.
    if (pr.value("is_starter", false) == true && !active) {
      ++starterLeft;
      continue;
    }
    anyProduct = true;
    // One active product with a price above zero completes the step; an unpriced one counts only
    // as existing.
    if (active && pr.value("price", Json(0)).is_number() && pr["price"].get<double>() > 0) products = true;
    // A single active product, not a service, without a VAT category is enough to ask for the tax
    // review. Products that are switched off do not hold it up.
    if (active && !pr.value("is_service", false) && orNull(pr, "vat_category").is_null()) taxReviewNeeded = true;
    // One product in stock answers the question, so later products skip the search through the
    // stock rows.
    if (!stock)
      for (const Json* bs : s.all("branch_stock", "product_id", pr["id"]))
        stock |= bs->value("quantity", Json(0)).is_number() && (*bs)["quantity"].get<double>() > 0;
  }
  int members = 0;
  // Adds 1 for each active member; a member without the flag counts as active. The staff step
  // needs more than one, so a store with a single member has not done it.
  for (const Json* m : s.all("members", "tenant_id", tenant)) members += m->value("is_active", true);
  // Any document of the store will do, so the search can stop at the first.
  const bool sold = s.get("invoices", "tenant_id", tenant) != nullptr;

  // A store not registered for VAT has that step done without a number. The "needed" fields say
  // whether a step applies to the store, apart from whether it is done.
  return Json{{"store", filled(t, "name") && filled(t, "phone") && filled(t, "cr_number")},
              {"vat", !registered || filled(t, "vat_number")},
              // The address typed when the store was made counts, as does a national address.
              {"address", filled(t, "address") || (filled(t, "city") && filled(t, "postal_code"))},
              {"branch", branch},
              {"products", products},
              {"products_no_stock", anyProduct && !stock},
              {"starter_left", starterLeft},
              {"staff", members > 1},
              {"zatca", !orNull(t, "zatca_env").is_null()},
              {"zatca_needed", registered},
              {"tax_review", !taxReviewNeeded},
              {"tax_review_needed", registered && taxReviewNeeded},
              {"first_sale", sold}};
}

// ---------------------------------------------------------------------------------------------
// Platform operators' console

Json adminTenants(ProcContext& ctx, const Json&) {
  ctx.requireOperator();
  State& s = ctx.state;
  const std::int64_t now = s.nowMs();
  std::vector<const Json*> tenants;
  for (const Json& t : s.rows("tenants")) tenants.push_back(&t);
  std::stable_sort(tenants.begin(), tenants.end(),
                   [](const Json* a, const Json* b) { return msOf((*a)["created_at"]) > msOf((*b)["created_at"]); });
  // The latest of some instants, kept as the text it was stored as.
  const auto later = [](Json& best, const Json& candidate) {
    // An unreadable candidate has the smallest value and so cannot replace anything, while the
    // null that each field starts with loses to the first readable instant.
    if (candidate.is_string() && msOf(candidate) > msOf(best)) best = candidate;
  };
  Json out = Json::array();
  for (const Json* t : tenants) {
    const std::string id = text(*t, "id");
    const User* owner = s.user(text(*t, "owner_id"));
    int members = 0, branches = 0, invoices = 0, units = 0, unitsFailed = 0, queue = 0, overdue = 0, problems = 0, incidents = 0;
    // These stay null when no row supplies a value, which tells "never" apart from a real time.
    Json lastInvoice = nullptr, lastSeen = nullptr, certExpires = nullptr;
    for (const Json& m : s.rows("members")) {
      if (text(m, "tenant_id") != id) continue;
      ++members;
      // The sign-in belongs to the user and not to the membership, so someone who is a member of
      // two stores counts as seen in both.
      if (const User* u = s.user(text(m, "user_id")); u && !u->lastSignInAt.empty()) later(lastSeen, u->lastSignInAt);
    }
    for (const Json& b : s.rows("branches")) branches += text(b, "tenant_id") == id;
    for (const Json& d : s.rows("pos_devices")) {
      if (text(d, "tenant_id") != id) continue;
      // Devices and sign-ins feed the same field, so a store counts as seen when either a person
      // or a till was last active.
      later(lastSeen, orNull(d, "last_seen_at"));
      units += text(d, "zatca_status") == "registered";
      unitsFailed += text(d, "zatca_status") == "failed";
      const Json exp = orNull(d, "cert_expires_at");
      // Here the earliest time is kept, not the latest: the certificate that runs out first is the
      // one that needs attention.
      if (exp.is_string() && (certExpires.is_null() || msOf(exp) < msOf(certExpires))) certExpires = exp;
    }
    for (const Json& inv : s.rows("invoices")) {
      if (text(inv, "tenant_id") != id) continue;
      ++invoices;
      later(lastInvoice, orNull(inv, "issued_at"));
      const std::string status = inv.value("zatca", Json::object()).is_object() ? text(inv["zatca"], "status") : "";
      // An invoice without a readable time yields the smallest value. Both age tests below exclude
      // it first, because subtracting that value from the present time would overflow.
      const std::int64_t issued = msOf(orNull(inv, "issued_at"));
      if (status == "pending" || status == "signed") {
        ++queue;
        // Simplified documents must reach the authority within a day of their issue.
        if (issued != LLONG_MIN && now - issued > 24LL * 3600 * 1000) ++overdue;
      }
      // Only the last 30 days count, so an old refusal drops out of the figure by itself.
      if ((status == "rejected" || status == "failed") && issued != LLONG_MIN && now - issued < 30LL * 86400 * 1000) ++problems;
    }
    // An incident counts until it has a time of resolution.
    for (const Json& i : s.rows("zatca_incidents")) incidents += text(i, "tenant_id") == id && orNull(i, "resolved_at").is_null();
    out.push_back(Json{{"id", id},
                       {"name", orNull(*t, "name")},
                       {"name_en", orNull(*t, "name_en")},
                       {"status", t->value("status", Json("active"))},
                       {"created_at", orNull(*t, "created_at")},
                       {"owner_email", owner ? Json(owner->email) : Json(nullptr)},
                       {"members_count", members},
                       {"branches_count", branches},
                       {"invoices_count", invoices},
                       {"last_invoice_at", lastInvoice},
                       {"last_seen_at", lastSeen},
                       {"zatca_units", units},
                       {"zatca_units_failed", unitsFailed},
                       {"zatca_queue", queue},
                       {"zatca_overdue", overdue},
                       {"zatca_problems", problems},
                       {"zatca_cert_expires", certExpires},
                       {"zatca_incidents", incidents}});
  }
  return out;
}

// The filter lets every entry through, across stores and including those of the platform itself,
// so the operator check above it is the only limit on who reads them.
Json adminActivity(ProcContext& ctx, const Json& p) {
  ctx.requireOperator();
  return eventsPage(ctx.state, p, [](const Json&) { return true; }, true);
}

Json adminEndAnnouncement(ProcContext& ctx, const Json& p) {
  ctx.requireOperator();
  State& s = ctx.state;
  Json* a = s.findById("platform_announcements", textParam(p, "p_id"));
  if (!a) throw PgError::raise("announcement_not_found");
  // Ending keeps an end that has already passed; otherwise the announcement ends now.
  const Json ends = orNull(*a, "ends_at");
  // An end time in the past stays as it is, so ending twice does not move it. No end or a future
  // one is replaced by the present time.
  if (ends.is_null() || msOf(ends) > s.nowMs()) (*a)["ends_at"] = s.nowIso();
  // The empty store id marks the entry as the platform's own, so it belongs to no store's activity
  // log. It is written even when the end time was left alone.
  audit(s, ctx.caller, "", "platform.announcement_ended", "announcement", (*a)["id"], Json{{"name", orNull(*a, "title")}});
  return nullptr;
}

Json adminPlatformUsage(ProcContext& ctx, const Json&) {
  ctx.requireOperator();
  State& s = ctx.state;
  std::size_t databaseBytes = 0;
  // There is no real database to measure, so the length of each table written out as JSON stands
  // in for its size.
  for (const auto& [name, rows] : s.tables) databaseBytes += Json(rows).dump().size();
  const auto bucketBytes = [&](const std::string& bucket) {
    std::size_t n = 0;
    // A bucket that does not exist yet counts as 0 bytes; find is used so that asking does not
    // create it.
    if (auto it = s.buckets.find(bucket); it != s.buckets.end())
      for (const auto& [path, o] : it->second) n += o.bytes.size();
    return n;
  };
  // One pass finds the oldest and the newest snapshot. With a single snapshot both pointers refer
  // to it, and with none both stay null and the answer carries null for each.
  const Json* first = nullptr;
  const Json* last = nullptr;
  for (const Json& snap : s.rows("server_snapshots")) {
    if (!first || msOf(snap["taken_at"]) < msOf((*first)["taken_at"])) first = &snap;
    if (!last || msOf(snap["taken_at"]) > msOf((*last)["taken_at"])) last = &snap;
  }
  Json server = nullptr;
  if (last) {
    // This is a copy, so removing the id changes only the answer and not the stored snapshot.
    server = *last;
    server.erase("id");
  }
  // The worker's time is not measured: it is set to 45 seconds before now, within the minute, so
  // the console shows a worker that is running.
  return Json{{"database_bytes", databaseBytes},
              {"stores", s.table("tenants").size()},
              {"invoices", s.table("invoices").size()},
              {"logo_bytes", bucketBytes("store-logos")},
              {"image_bytes", bucketBytes("product-images")},
              // The e-invoicing worker reports in every minute.
              {"zatca_worker_seen_at", State::isoAt(s.nowMs() - 45'000)},
              {"server", server},
              {"server_first", first ? Json{{"taken_at", (*first)["taken_at"]}, {"disk_used", orNull(*first, "disk_used")}}
                                     : Json(nullptr)}};
}

}  // namespace

// Forwards to invoiceDoc, so a document reached through either name has the same shape.
Json documentOf(State& s, const Json& inv) { return invoiceDoc(s, inv); }

// The names are what ties a request to its procedure, so renaming a function here is harmless
// while changing a string breaks its callers. Each procedure checks the caller's rights itself;
// nothing is checked at registration.
void registerFoundationProcedures(const std::function<void(const std::string&, Procedure)>& add) {
  add("log_activity", logActivity);
  add("list_audit_events", listAuditEvents);
  add("review_summary", reviewSummary);
  add("resolve_invoice_review", resolveInvoiceReview);
  add("invoice_zatca", invoiceZatca);
  add("role_permission_matrix", rolePermissionMatrix);
  add("staff_members", staffMembers);
  add("staff_permission_matrix", staffPermissionMatrix);
  add("preview_activity_change", previewActivityChange);
  add("apply_activity_change", applyActivityChange);
  add("setup_checklist", setupChecklist);
  add("admin_tenants", adminTenants);
  add("admin_activity", adminActivity);
  add("admin_end_announcement", adminEndAnnouncement);
  add("admin_platform_usage", adminPlatformUsage);
}

}  // namespace dm::devbackend
