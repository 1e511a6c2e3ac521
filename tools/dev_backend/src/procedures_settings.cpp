// The store's settings and staff: the module and payment-method switches, and the rules of the
// tables the settings and staff screens write through the gateway. The screens already keep a
// member to what the store lets them do; these rules hold the same line for any other client, so
// that nobody raises their own rights, edits the owner without being one, or grants more than
// they hold. Every accepted write adds its entry to the store's activity log.
#include <algorithm>
#include <regex>
#include <set>

#include <dm/devbackend/server.h>

#include "audit.h"

namespace dm::devbackend {

namespace {

using Op = RowChange::Op;

// A missing key, a null and a value of another type all come back as the empty string, so callers
// can compare and test the result without checking first. They cannot tell absent from empty this
// way; where that matters, orNull is used.
std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

// Reads an absent column as null, so a row that lacks a column and one that stores null in it
// compare as equal and log no change. The result is a copy, not a view into the row.
Json orNull(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) ? row[key] : Json(nullptr);
}

// Strips spaces, tabs and line breaks at both ends: for " a b " the first kept index is 1 and the
// last is 3, giving "a b". Text of nothing but whitespace becomes empty, which is how the name
// checks refuse blank names.
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Counts characters, not bytes, in UTF-8 text by skipping continuation bytes, whose top two bits
// are 10. A letter stored as 0xC3 0xA9 counts once, because only 0xC3 passes the test.
std::size_t codePoints(const std::string& s) {
  return std::size_t(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Answers as PostgreSQL does for insufficient privilege, SQLSTATE 42501. It always throws, so the
// rules below use it as their exit and need no return after it.
[[noreturn]] void forbidden(const std::string& why) { throw PgError(403, "42501", "permission denied: " + why); }

// Mimics PostgreSQL's check_violation, SQLSTATE 23514, with the constraint's name in the message.
// Like forbidden, it ends the rule by throwing.
[[noreturn]] void checkViolation(const std::string& table, const std::string& constraint) {
  throw PgError(400, "23514",
                "new row for relation \"" + table + "\" violates check constraint \"" + constraint + "\"");
}

// Accepts null, so the result of a lookup can be passed straight in: no role means no owner, and
// so does a role row without is_owner.
bool ownerRole(const Json* role) { return role && role->value("is_owner", false) == true; }

// Ownership is read through the member's current role on each call; nothing on the member row
// itself marks an owner.
bool ownerMember(State& s, const Json& member) { return ownerRole(s.findById("roles", text(member, "role_id"))); }

// Who writes, in the store the row belongs to.
struct Writer {
  // Points at a member row owned elsewhere; a Writer is built and used within one rule call and is
  // not meant to be kept.
  Json* member = nullptr;
  // Keyed by permission. A number as value is the writer's own limit; any other value means they
  // hold the permission without one.
  Json permissions = Json::object();
  bool owner = false;
};

// The tenant must come from the row being written, so that rights held in one store never count in
// another.
Writer writerIn(ProcContext& ctx, const std::string& tenant) {
  Writer w;
  w.member = &ctx.requireMember(tenant);
  w.permissions = ctx.state.permissionsOf(*w.member);
  w.owner = ownerMember(ctx.state, *w.member);
  return w;
}

// A limit is none (no limit) or a percentage.
void checkLimit(const std::string& table, const Json& limit) {
  if (limit.is_null()) return;
  if (!limit.is_number() || limit.get<double>() < 0 || limit.get<double>() > 100)
    checkViolation(table, table + "_limit_value_check");
}

// A member who is not an owner gives only what they hold, and no more than their own limit:
// with a limit of their own, "no limit" is more than they have.
void checkGrant(const Writer& w, const std::string& key, const Json& limit) {
  // With an own limit of 15, granting 10 or 15 passes, while 20 or a null limit is refused. With
  // no limit of their own, the writer may grant any limit or none. The limit should have passed
  // checkLimit first, so that here it is either null or a number in range.
  if (w.owner) return;
  if (!w.permissions.contains(key)) forbidden("you do not hold " + key);
  const Json& mine = w.permissions[key];
  if (mine.is_number() && (!limit.is_number() || limit.get<double>() > mine.get<double>()))
    forbidden("above your own limit of " + key);
}

// The columns a request may not write; refused by name.
void onlyColumns(const RowChange& c, const std::set<std::string>& allowed) {
  // Looks at the names of the columns sent, not their values: sending a column outside the list is
  // refused even when its value would not change. Without a column set there is nothing to check.
  if (!c.columns) return;
  for (auto it = c.columns->begin(); it != c.columns->end(); ++it)
    if (!allowed.count(it.key())) forbidden("column " + it.key() + " cannot be written here");
}

// What changed between two rows, over the given columns: {"col": {"from", "to"}}.
Json changesOf(const Json& before, const Json& after, const std::vector<std::string>& columns) {
  // Only columns that differ are kept, so an empty object means nothing changed, and the callers
  // then skip the log entry. A phone going from null to "123" gives {"phone": {"from": null, "to":
  // "123"}}.
  Json out = Json::object();
  for (const std::string& c : columns) {
    const Json a = orNull(before, c.c_str()), b = orNull(after, c.c_str());
    if (a != b) out[c] = Json{{"from", a}, {"to", b}};
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The store's row

const std::vector<std::string> kStoreColumns{
    "name",           "name_en",       "vat_registered", "vat_number",   "cr_number",     "address",  "phone",
    "invoice_footer", "invoice_terms", "street",         "building_no",  "additional_no", "district", "city",
    "postal_code",    "logo_path",     "brand_color",    "accent_color", "clock_24h"};

// Runs every check on the row first and writes the log last, so a refused update leaves no entry.
// A new store column has to join kStoreColumns to be writable and logged, and any format it needs
// has to be checked here.
void tenantsRule(ProcContext& ctx, const std::string& table, RowChange& c) {
  if (c.op != Op::Update) forbidden("stores are opened and closed by the platform");
  onlyColumns(c, std::set<std::string>(kStoreColumns.begin(), kStoreColumns.end()));
  // The row is judged as a whole, not only the columns sent: an update of just the phone still
  // needs a valid name and both flags in this row.
  const Json& t = *c.after;
  const std::string id = text(*c.before, "id");

  // orNull returns a temporary; binding it to a const reference keeps it alive to the end of the
  // function. The size limit below counts bytes, so 128 letters of two bytes each, 256 in all, are
  // already too long.
  const Json& name = orNull(t, "name");
  if (!name.is_string() || trimmed(name.get<std::string>()).empty()) checkViolation(table, "tenants_name_check");
  // The name goes into the simplified invoice's QR code, whose fields hold at most 255 bytes.
  if (name.get<std::string>().size() > 255) checkViolation(table, "tenants_name_qr_bytes");
  // Static, so the patterns are compiled once and not on every write. A VAT number is 15 digits
  // that begin and end with 3; a CR number is 10 digits; a colour is # and six hex digits.
  static const std::regex vatRe("^3[0-9]{13}3$"), crRe("^[0-9]{10}$"), colourRe("^#[0-9A-Fa-f]{6}$");
  const Json& vat = orNull(t, "vat_number");
  if (!vat.is_null() && !(vat.is_string() && std::regex_match(vat.get<std::string>(), vatRe)))
    checkViolation(table, "tenants_vat_number_check");
  // The format check above lets null through; this one allows it only for a store that is not
  // registered. A row without the flag counts as registered here.
  if (t.value("vat_registered", true) != false && vat.is_null()) checkViolation(table, "tenants_vat_number_check");
  const Json& cr = orNull(t, "cr_number");
  if (!cr.is_null() && !(cr.is_string() && std::regex_match(cr.get<std::string>(), crRe)))
    checkViolation(table, "tenants_cr_number_check");
  for (const char* k : {"brand_color", "accent_color"}) {
    const Json& v = orNull(t, k);
    if (!v.is_null() && !(v.is_string() && std::regex_match(v.get<std::string>(), colourRe)))
      checkViolation(table, std::string("tenants_") + k + "_check");
  }
  // A null or absent flag is refused too, since orNull turns both into null, which is not a
  // boolean.
  if (!orNull(t, "clock_24h").is_boolean() || !orNull(t, "vat_registered").is_boolean())
    checkViolation(table, "tenants_flags_check");
  const Json& terms = orNull(t, "invoice_terms");
  // Null or a list of at most 20 terms is accepted; a string or an object is not. Each term must
  // be text of at most 300 characters, and the type is tested before the text is read, since
  // reading a non-string would throw another error.
  bool termsOk = terms.is_null() || (terms.is_array() && terms.size() <= 20);
  if (terms.is_array())
    for (const Json& term : terms) termsOk &= term.is_string() && codePoints(term.get<std::string>()) <= 300;
  if (!termsOk) checkViolation(table, "tenants_invoice_terms_check");
  // A logo lives in the store's own folder of "store-logos".
  const Json& logo = orNull(t, "logo_path");
  if (!logo.is_null() && !(logo.is_string() && logo.get<std::string>().rfind(id + "/", 0) == 0))
    checkViolation(table, "tenants_logo_path_check");

  Json changes = changesOf(*c.before, t, kStoreColumns);
  if (changes.contains("invoice_terms")) {
    // The terms themselves are long; the log keeps how many there were.
    const auto count = [](const Json& v) { return v.is_array() ? Json(v.size()) : Json(0); };
    // Replaces the texts with their counts after the comparison, so rewording three terms is still
    // logged, as from 3 to 3.
    changes["invoice_terms"] = Json{{"from", count(orNull(*c.before, "invoice_terms"))}, {"to", count(terms)}};
  }
  // Saving the form with nothing altered adds no entry.
  if (!changes.empty())
    audit(ctx.state, ctx.caller, id, "store.settings_changed", "tenant", id, Json{{"changes", changes}});
}

// ---------------------------------------------------------------------------------------------
// Branches

void branchesRule(ProcContext& ctx, const std::string& table, RowChange& c) {
  // Checks run before any logging. An insert gets its id and its entry and leaves early; an update
  // goes on to the code lock and the list of changes.
  State& s = ctx.state;
  if (c.op == Op::Delete) forbidden("a branch is closed, never deleted: its invoices name it");
  onlyColumns(c, {"tenant_id", "name", "name_en", "code", "address", "phone", "is_active", "cr_number", "street",
                  "building_no", "additional_no", "district", "city", "postal_code"});
  const Json& b = *c.after;
  // tenant_id is among the writable columns because an insert needs it, so moving an existing
  // branch has to be refused separately.
  if (c.op == Op::Update && orNull(*c.before, "tenant_id") != orNull(b, "tenant_id"))
    forbidden("a branch stays in its store");
  static const std::regex codeRe("^[A-Z0-9]{2,8}$"), crRe("^[0-9]{10}$");
  // text reads a missing name or code as empty, so both are required. A code is 2 to 8 capitals or
  // digits: "RY01" passes, "A" and "ry01" do not.
  if (trimmed(text(b, "name")).empty()) checkViolation(table, "branches_name_check");
  if (!std::regex_match(text(b, "code"), codeRe)) checkViolation(table, "branches_code_check");
  const Json& cr = orNull(b, "cr_number");
  if (!cr.is_null() && !(cr.is_string() && std::regex_match(cr.get<std::string>(), crRe)))
    checkViolation(table, "branches_cr_number_check");
  const std::string tenant = text(b, "tenant_id");
  if (c.op == Op::Insert) {
    // The id is set before the log entry is written, because the entry names it. b refers to the
    // same row, so it sees the new id as well.
    if (!b.contains("id")) (*c.after)["id"] = State::newId();
    audit(s, ctx.caller, tenant, "branch.added", "branch", (*c.after)["id"],
          Json{{"branch", text(b, "name")}, {"code", text(b, "code")}});
    return;
  }
  // The code is part of every invoice number the branch has issued.
  if (text(*c.before, "code") != text(b, "code"))
    for (const Json& inv : s.rows("invoices"))
      if (text(inv, "branch_id") == text(b, "id")) throw PgError::raise("branch_code_locked");
  // The writable columns without tenant_id, which cannot differ at this point. A column added to
  // one list belongs in the other, or its changes go unlogged.
  const Json changes = changesOf(*c.before, b,
                                 {"name", "name_en", "code", "address", "phone", "is_active", "cr_number", "street",
                                  "building_no", "additional_no", "district", "city", "postal_code"});
  if (!changes.empty())
    audit(s, ctx.caller, tenant, "branch.changed", "branch", b["id"],
          Json{{"branch", text(b, "name")}, {"changes", changes}});
}

// ---------------------------------------------------------------------------------------------
// Roles and their grants

void rolesRule(ProcContext& ctx, const std::string& table, RowChange& c) {
  State& s = ctx.state;
  // Updates and deletes are judged by the stored row, inserts by the new one, so a client cannot
  // choose the store it is judged in by sending another tenant_id with an update.
  const Json& row = c.before ? *c.before : *c.after;
  const std::string tenant = text(row, "tenant_id");
  const Writer w = writerIn(ctx, tenant);
  if (c.op == Op::Insert) {
    // key and is_owner are left out on purpose of the rule: a client that sends either is refused,
    // so it can create neither a built-in role nor an owner role.
    onlyColumns(c, {"id", "tenant_id", "name"});
    if (trimmed(text(*c.after, "name")).empty()) checkViolation(table, "roles_name_check");
    if (!c.after->contains("id")) (*c.after)["id"] = State::newId();
    audit(s, ctx.caller, tenant, "role.created", "role", (*c.after)["id"], Json{{"role", text(*c.after, "name")}});
    return;
  }
  // Comes first and binds owners too. It also covers an owner's own role, which is why the
  // own-role check further down can exempt owners.
  if (ownerRole(c.before)) forbidden("the owner role cannot change");
  // A non-null key marks a built-in role. Both branches throw, so only roles the store made itself
  // get past this point.
  if (!orNull(*c.before, "key").is_null()) {
    if (c.op == Op::Delete) forbidden("built-in roles stay");
    forbidden("built-in roles keep their names");
  }
  if (!w.owner && text(*c.before, "id") == text(*w.member, "role_id")) forbidden("your own role");
  if (c.op == Op::Delete) {
    audit(s, ctx.caller, tenant, "role.deleted", "role", (*c.before)["id"], Json{{"role", text(*c.before, "name")}});
    return;
  }
  // Narrower than the list for inserts: id and tenant_id are missing, so a role keeps its identity
  // and cannot move to another store.
  onlyColumns(c, {"name"});
  if (trimmed(text(*c.after, "name")).empty()) checkViolation(table, "roles_name_check");
  // A name sent again unchanged is accepted without an entry.
  if (text(*c.before, "name") != text(*c.after, "name"))
    audit(s, ctx.caller, tenant, "role.renamed", "role", (*c.before)["id"],
          Json{{"from", text(*c.before, "name")}, {"to", text(*c.after, "name")}});
}

// The role decides everything: which store the writer is looked up in, whether it is the owner's,
// and whether it is the writer's own. The limit and what the writer holds are checked only when
// something is given.
void rolePermissionsRule(ProcContext& ctx, const std::string& table, RowChange& c) {
  State& s = ctx.state;
  const Json& row = c.before ? *c.before : *c.after;
  const Json* role = s.findById("roles", text(row, "role_id"));
  if (!role) return;  // the missing role is the reference check's to report
  // A copy, so the details and log entries below do not depend on a pointer into the state while
  // other calls work on it.
  const Json roleRow = *role;
  const std::string tenant = text(roleRow, "tenant_id");
  const Writer w = writerIn(ctx, tenant);
  if (ownerRole(&roleRow)) forbidden("the owner role holds every permission");
  // Otherwise a member could raise their own rights by adding grants to the role they have.
  if (!w.owner && text(roleRow, "id") == text(*w.member, "role_id")) forbidden("your own role");
  const std::string key = text(row, "permission_key");
  Json details = {{"role", text(roleRow, "name")}, {"permission", key}};
  // Leaves before checkGrant: taking a permission off a role does not require holding it.
  if (c.op == Op::Delete) {
    audit(s, ctx.caller, tenant, "role.permission_removed", "role", roleRow["id"], details);
    return;
  }
  onlyColumns(c, {"role_id", "permission_key", "limit_value"});
  // The checks above looked at the role of the stored row. If an update could change role_id, a
  // grant could be moved onto the owner role or the writer's own role without those checks seeing
  // it.
  if (c.before && (orNull(*c.before, "role_id") != orNull(*c.after, "role_id") ||
                   orNull(*c.before, "permission_key") != orNull(*c.after, "permission_key")))
    forbidden("a grant stays with its role and permission");
  // The order matters: checkLimit leaves only null or a number from 0 to 100, which checkGrant
  // then compares with the writer's own. This runs on updates as well, so raising an existing
  // limit is held to the same bound.
  const Json limit = orNull(*c.after, "limit_value");
  checkLimit(table, limit);
  checkGrant(w, key, limit);
  if (c.op == Op::Insert) {
    // An entry without "limit" stands for a grant without one. For a change, below, both sides are
    // written even when null, so lifting a limit of 10 reads as from 10 to null.
    if (!limit.is_null()) details["limit"] = limit;
    audit(s, ctx.caller, tenant, "role.permission_added", "role", roleRow["id"], details);
  } else if (orNull(*c.before, "limit_value") != limit) {
    details["from"] = orNull(*c.before, "limit_value");
    details["to"] = limit;
    audit(s, ctx.caller, tenant, "role.permission_changed", "role", roleRow["id"], details);
  }
}

// ---------------------------------------------------------------------------------------------
// Members and their exceptions

// Whether the store keeps an active owner once `changed` replaces its stored row (or, with
// `changed` null, once the row of `id` is gone).
bool keepsAnOwner(State& s, const std::string& tenant, const std::string& id, const Json* changed) {
  // Plays the write through before it happens: the stored rows are walked, and the one being
  // written is swapped for its new version or skipped. With one active owner, switching them off
  // leaves no match and gives false; with two, the other still matches and gives true.
  for (const Json& m : s.rows("members")) {
    if (text(m, "tenant_id") != tenant) continue;
    const Json* row = &m;
    if (text(m, "id") == id) {
      // Null stands for a delete, so the row is left out of the count.
      if (!changed) continue;
      row = changed;
    }
    // A row without is_active counts as active. Ownership is taken from the role in the new
    // version, so giving the last owner another role is caught as well as switching them off.
    if (row->value("is_active", true) == true && ownerMember(s, *row)) return true;
  }
  return false;
}

// Gives an empty name when the id is not text or its row is no longer there, so the log entry can
// still be written.
std::string nameOf(State& s, const char* table, const Json& id) {
  const Json* row = id.is_string() ? s.findById(table, id.get<std::string>()) : nullptr;
  return row ? text(*row, "name") : std::string();
}

// Leaves the table's name unused, hence the literal "members" further down. The questions come in
// order: does an owner remain, is it the writer's own row, is it an owner's row, and only then
// whether the new values are valid.
void membersRule(ProcContext& ctx, const std::string&, RowChange& c) {
  State& s = ctx.state;
  if (c.op == Op::Insert) forbidden("staff join through create-staff");
  const Json& before = *c.before;
  const std::string tenant = text(before, "tenant_id");
  const Writer w = writerIn(ctx, tenant);
  if (c.op == Op::Update) onlyColumns(c, {"role_id", "branch_id", "is_active"});
  // A store always keeps an active owner; said first, as it holds whoever asks.
  if (!keepsAnOwner(s, tenant, text(before, "id"), c.after)) throw PgError::raise("last_owner");
  // Holds for owners too: one who wants to step down needs another owner to do it. A sole active
  // owner who tries gets last_owner instead, from the check before.
  if (text(before, "user_id") == ctx.caller.userId) forbidden("your own membership");
  if (ownerMember(s, before) && !w.owner) forbidden("only an owner changes an owner");
  const Json memberId = before["id"];
  if (c.op == Op::Delete) {
    audit(s, ctx.caller, tenant, "member.removed", "member", memberId, Json{{"name", text(before, "display_name")}});
    return;
  }
  const Json& after = *c.after;
  // A role is looked up only when it changes. It must belong to this store, so a role id from
  // another store is refused, and an owner role can be given only by an owner.
  if (orNull(before, "role_id") != orNull(after, "role_id")) {
    const Json* role = s.findById("roles", text(after, "role_id"));
    if (!role || text(*role, "tenant_id") != tenant) throw PgError::raise("invalid_role");
    if (ownerRole(role) && !w.owner) forbidden("only an owner gives the owner role");
  }
  // Null is allowed and means no branch is set. Any other value must name a branch of this store,
  // and this is checked even when the column did not change.
  if (!orNull(after, "branch_id").is_null()) {
    const Json* branch = s.findById("branches", text(after, "branch_id"));
    if (!branch || text(*branch, "tenant_id") != tenant) throw PgError::raise("invalid_branch");
  }
  if (!orNull(after, "is_active").is_boolean()) checkViolation("members", "members_is_active_check");
  // Compared by id first and turned into names afterwards, so a move between two roles that share
  // a name is still logged.
  Json changes = changesOf(before, after, {"role_id", "branch_id", "is_active"});
  // The log names roles and branches, not their identifiers.
  for (const auto& [column, table] : {std::pair{"role_id", "roles"}, std::pair{"branch_id", "branches"}})
    if (changes.contains(column))
      for (const char* side : {"from", "to"}) {
        // The id is copied out before its place is overwritten with the name. A null side stays
        // null, which keeps "no branch" apart from a branch whose name was not found, logged as
        // empty.
        const Json id = changes[column][side];
        if (!id.is_null()) changes[column][side] = nameOf(s, table, id);
      }
  if (!changes.empty())
    audit(s, ctx.caller, tenant, "member.changed", "member", memberId,
          Json{{"name", text(before, "display_name")}, {"changes", changes}});
}

// Built like the rule for role grants, with a member in place of the role and an effect that
// either grants or denies. Only a grant is measured against what the writer holds.
void memberPermissionsRule(ProcContext& ctx, const std::string& table, RowChange& c) {
  State& s = ctx.state;
  const Json& row = c.before ? *c.before : *c.after;
  const Json* found = s.findById("members", text(row, "member_id"));
  if (!found) return;  // the missing member is the reference check's to report
  const Json member = *found;
  const std::string tenant = text(member, "tenant_id");
  const Writer w = writerIn(ctx, tenant);
  // Applies to owners as well, and comes before the owner check, so they get this message for
  // their own row.
  if (text(member, "user_id") == ctx.caller.userId) forbidden("your own exceptions");
  if (ownerMember(s, member)) forbidden("the owner holds every permission");
  const std::string key = text(row, "permission_key");
  Json details = {{"name", text(member, "display_name")}, {"permission", key}};
  if (c.op == Op::Delete) {
    audit(s, ctx.caller, tenant, "member.override_removed", "member", member["id"], details);
    return;
  }
  onlyColumns(c, {"member_id", "permission_key", "effect", "limit_value"});
  // The member was looked up from the stored row. Letting an update change member_id would put the
  // exception on someone these checks never saw, the writer included.
  if (c.before && (orNull(*c.before, "member_id") != orNull(*c.after, "member_id") ||
                   orNull(*c.before, "permission_key") != orNull(*c.after, "permission_key")))
    forbidden("an exception stays with its member and permission");
  const std::string effect = text(*c.after, "effect");
  const Json limit = orNull(*c.after, "limit_value");
  if (effect != "grant" && effect != "deny") checkViolation(table, "member_permissions_effect_check");
  // A denial takes the whole permission away, so a limit has no meaning on it and is refused.
  if (effect == "deny" && !limit.is_null()) checkViolation(table, "member_permissions_limit_value_check");
  checkLimit(table, limit);
  // Withholding is always open to whoever manages the member; giving only what one holds.
  if (effect == "grant") checkGrant(w, key, limit);
  // An update that repeats the stored effect and limit is accepted without an entry, but only
  // after passing the checks above. An insert has no earlier row and is always logged.
  if (c.before && orNull(*c.before, "effect") == orNull(*c.after, "effect") &&
      orNull(*c.before, "limit_value") == limit)
    return;
  details["effect"] = effect;
  if (!limit.is_null()) details["limit"] = limit;
  audit(s, ctx.caller, tenant, "member.override_set", "member", member["id"], details);
}

// ---------------------------------------------------------------------------------------------
// Switches

const std::vector<std::string> kPaymentMethods{"cash",  "mada",   "credit_card", "applepay", "stcpay",
                                               "tabby", "tamara", "transfer",    "split",    "credit"};

// The optional modules: the four every store is offered, and any a business activity sets.
std::set<std::string> knownModules(State& s) {
  // Built again on each call, so a module added to a business activity is known at once. Being
  // named in a profile is enough, whether that activity turns it on or off; profiles of another
  // shape are passed over.
  std::set<std::string> out{"variants", "quotes", "reminders", "recurring"};
  for (const Json& a : s.rows("business_activities")) {
    const Json profile = a.value("profile", Json::object());
    const Json modules = profile.is_object() ? profile.value("modules", Json::object()) : Json::object();
    if (modules.is_object())
      for (auto it = modules.begin(); it != modules.end(); ++it) out.insert(it.key());
  }
  return out;
}

// Takes only a real JSON boolean: the text "true", the number 1, null and a missing parameter are
// refused with PostgreSQL's SQLSTATE 22P02.
bool flagParam(const Json& p, const char* name) {
  if (!p.contains(name) || !p[name].is_boolean())
    throw PgError(400, "22P02", std::string("invalid input syntax for type boolean: ") + name);
  return p[name].get<bool>();
}

// Sets one key of a store's switch map ("modules", "payment_methods"); logs it when it changed.
void setSwitch(ProcContext& ctx, const std::string& tenantId, const char* map, const std::string& key, bool on) {
  // Changes the stored row in place, so callers must have checked the permission, the key and the
  // flag beforehand.
  Json* t = ctx.state.findById("tenants", tenantId);
  if (!t) throw PgError::raise("tenant_not_found");
  // Indexing adds the map as null when the store has none, and the next line turns it into an
  // empty object ready for the key.
  Json& switches = (*t)[map];
  if (!switches.is_object()) switches = Json::object();
  // Taken before the overwrite. A key never set before reads as null, which differs from both true
  // and false, so the first switch is logged even when it sets off.
  const Json before = switches.contains(key) ? switches[key] : Json(nullptr);
  switches[key] = on;
  if (before != Json(on))
    audit(ctx.state, ctx.caller, tenantId, "store.settings_changed", "tenant", tenantId,
          Json{{"changes", {{key, {{"from", before}, {"to", on}}}}}});
}

// A module switched by hand stays as set when the store's business activity changes later.
Json setTenantModule(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  // Asked before the module's name is looked at, so a caller without the permission gets the same
  // refusal for known and unknown names.
  ctx.requirePermission(tenant, "settings.manage");
  const std::string module = textParam(p, "p_module");
  if (!knownModules(ctx.state).count(module)) throw PgError::raise("invalid_module");
  // flagParam runs before setSwitch is entered, so a bad p_on throws while the store is still
  // unchanged.
  setSwitch(ctx, tenant, "modules", module, flagParam(p, "p_on"));
  return nullptr;
}

Json setPaymentMethod(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "settings.manage");
  const std::string method = textParam(p, "p_method");
  if (std::find(kPaymentMethods.begin(), kPaymentMethods.end(), method) == kPaymentMethods.end())
    throw PgError::raise("invalid_payment_method");
  // Read before cash is set apart, so a bad flag is refused for cash too. A valid call for cash
  // succeeds without changing or logging anything.
  const bool on = flagParam(p, "p_on");
  // Cash is always taken: there is nothing to switch.
  if (method != "cash") setSwitch(ctx, tenant, "payment_methods", method, on);
  return nullptr;
}

}  // namespace

// The one way into this code from outside, as all the rest sits in an unnamed namespace.
// Procedures are registered under the name they are called by, rules under the table they guard; a
// rule left out here would never be run.
void registerSettingsProcedures(const std::function<void(const std::string&, Procedure)>& add,
                                const std::function<void(const std::string&, RowRule)>& addRule) {
  add("set_tenant_module", setTenantModule);
  add("set_payment_method", setPaymentMethod);
  addRule("tenants", tenantsRule);
  addRule("branches", branchesRule);
  addRule("roles", rolesRule);
  addRule("role_permissions", rolePermissionsRule);
  addRule("members", membersRule);
  addRule("member_permissions", memberPermissionsRule);
}

}  // namespace dm::devbackend
