// Procedures of sessions, the store context and store creation.
#include <algorithm>
#include <regex>

#include <dm/devbackend/server.h>

namespace dm::devbackend {

namespace {

// Tells a signed-in user which stores they belong to, gives the full context of one store, and
// creates new stores. Its parts meet in the shared tables: createTenant writes the tenant, branch,
// roles, permissions and owner's membership that myTenants and myContext later join. The read
// procedures answer with an empty, false or null value when there is nothing to show, while
// createTenant throws. Handlers become callable through registerCoreProcedures.
Json orNull(const Json& row, const char* key) { return row.contains(key) ? row[key] : Json(nullptr); }

// An empty key means that no activity is chosen and gives null, the same as an unknown key.
// Callers that must tell the two apart test the key first.
const Json* activityRow(State& s, const std::string& key) {
  return key.empty() ? nullptr : s.find("business_activities", "key", key);
}

Json myTenants(ProcContext& ctx, const Json&) {
  Json out = Json::array();
  // A caller who is not signed in gets an empty list and not an error.
  if (!ctx.caller.signedIn()) return out;
  Rows mine;
  for (const Json& m : ctx.state.rows("members"))
    if (m.value("user_id", "") == ctx.caller.userId && m.value("is_active", true)) mine.push_back(m);
  std::vector<std::pair<std::string, Json>> rows;
  for (const Json& m : mine) {
    const Json* t = ctx.state.findById("tenants", m.value("tenant_id", ""));
    // A membership whose store no longer exists is left out, while a missing role only leaves the
    // role fields null and is_owner false.
    if (!t) continue;
    const Json* role = ctx.state.findById("roles", m.value("role_id", ""));
    // The creation time goes along as the sort key and is not part of the reply.
    rows.push_back({t->value("created_at", ""),
                    Json{{"tenant_id", (*t)["id"]},
                         {"name", orNull(*t, "name")},
                         {"name_en", orNull(*t, "name_en")},
                         {"logo_path", orNull(*t, "logo_path")},
                         {"role_key", role ? orNull(*role, "key") : Json(nullptr)},
                         {"role_name", role ? orNull(*role, "name") : Json(nullptr)},
                         {"is_owner", role ? role->value("is_owner", false) : false},
                         {"branch_id", orNull(m, "branch_id")}}});
  }
  // Oldest store first, compared as text. The stable sort keeps stores with equal times in the
  // order of the memberships.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& r : rows) out.push_back(std::move(r.second));
  return out;
}

Json platformAdminStatus(ProcContext& ctx, const Json&) {
  const User* u = ctx.caller.signedIn() ? ctx.state.user(ctx.caller.userId) : nullptr;
  // The two facts are separate: a listed administrator whose session is not at level aal2 gets
  // listed true and aal2 false.
  return Json{{"listed", u && u->platformAdmin}, {"aal2", ctx.caller.aal() == "aal2"}};
}

Json mustChangePassword(ProcContext& ctx, const Json&) {
  const User* u = ctx.caller.signedIn() ? ctx.state.user(ctx.caller.userId) : nullptr;
  // False for a caller who is not signed in or has no user record.
  return u && u->mustChangePassword;
}

Json myContext(ProcContext& ctx, const Json& params) {
  const std::string tenantId = textParam(params, "p_tenant");
  Json* member = ctx.state.member(tenantId, ctx.caller.userId);
  const Json* t = ctx.state.findById("tenants", tenantId);
  // A store that does not exist and one the caller does not belong to give the same null reply.
  if (!member || !t) return nullptr;
  const Json* role = ctx.state.findById("roles", member->value("role_id", ""));

  Json tenant = Json::object();
  // Only these columns reach the client, and one the store lacks is sent as null. Others, such as
  // owner_id, are left out on purpose of the list, so a new column has to be added here to be
  // seen.
  for (const char* k : {"id", "name", "name_en", "logo_path", "vat_registered", "vat_number", "cr_number", "zatca_env",
                        "address", "phone", "invoice_footer", "invoice_terms", "clock_24h", "brand_color",
                        "accent_color", "street", "building_no", "additional_no", "district", "city", "postal_code"})
    tenant[k] = orNull(*t, k);

  const std::string primary = t->value("primary_activity", Json(nullptr)).is_string() ? (*t)["primary_activity"].get<std::string>() : "";
  const Json* act = activityRow(ctx.state, primary);
  const Json profile = act ? act->value("profile", Json::object()) : Json::object();
  Json modules = profile.value("modules", Json::object());
  const Json own = t->value("modules", Json::object());
  // The activity's profile gives the defaults and the store's own settings win key by key. With a
  // profile of a and b both true and a store setting of b false, the result is a true and b false.
  for (auto it = own.begin(); it != own.end(); ++it) modules[it.key()] = it.value();

  Json reply = {
      {"tenant", tenant},
      {"member",
       {{"id", (*member)["id"]},
        {"display_name", orNull(*member, "display_name")},
        {"branch_id", orNull(*member, "branch_id")},
        {"role_id", orNull(*member, "role_id")},
        {"role_key", role ? orNull(*role, "key") : Json(nullptr)},
        {"role_name", role ? orNull(*role, "name") : Json(nullptr)},
        {"is_owner", role ? role->value("is_owner", false) : false}}},
      {"permissions", ctx.state.permissionsOf(*member)},
      {"activity",
       {{"primary", primary.empty() ? Json(nullptr) : Json(primary)},
        {"secondary", t->value("secondary_activities", Json::array())},
        {"csr_industry", orNull(profile, "csr_industry")},
        {"isic", orNull(*t, "isic")},
        {"isic_name", orNull(*t, "isic_name")},
        {"paper", orNull(profile, "paper")},
        {"dashboard", profile.value("dashboard", Json::array())},
        {"vat_suggest", profile.value("vat_suggest", Json::array())}}},
      {"modules", modules},
      {"payment_methods", t->value("payment_methods", Json::object())},
  };
  // Unlike the other fields, this one is left out and not sent as null when the store has no such
  // setting.
  if (t->contains("customer_display")) reply["customer_display"] = (*t)["customer_display"];
  return reply;
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Answers in the form of a PostgreSQL check violation, with its code 23514 and wording, so that a
// client can recognise the broken constraint by name.
[[noreturn]] void checkViolation(const std::string& constraint) {
  throw PgError(400, "23514", "new row for relation \"tenants\" violates check constraint \"" + constraint + "\"");
}

// Checks everything first and only then writes the store, its first branch, the three roles with
// their permissions and the owner's membership. A refused request therefore leaves no rows behind.
Json createTenant(ProcContext& ctx, const Json& p) {
  const std::string& userId = ctx.requireUser();
  State& s = ctx.state;
  for (const Json& m : s.rows("members")) {
    const Json* role = s.findById("roles", m.value("role_id", ""));
    // A user can own one store only. Being a member of other stores in a role that is not owner
    // does not count.
    if (m.value("user_id", "") == userId && role && role->value("is_owner", false)) throw PgError::raise("tenant_already_exists");
  }
  const std::string name = trimmed(textParam(p, "p_name"));
  if (name.empty()) checkViolation("tenants_name_check");
  // The store name goes into the simplified invoice's QR code, whose fields hold at most 255 bytes.
  if (name.size() > 255) checkViolation("tenants_name_qr_bytes");
  // Registered unless the caller sends a plain false; a missing value or null counts as
  // registered.
  const bool vatRegistered = !p.contains("p_vat_registered") || p["p_vat_registered"] != false;
  const std::string vat = trimmed(textParam(p, "p_vat_number"));
  // Fifteen digits that begin and end with 3. A store that is not registered skips the check, and
  // its number is stored as null whatever was sent.
  if (vatRegistered && !std::regex_match(vat, std::regex("^3[0-9]{13}3$"))) checkViolation("tenants_vat_number_check");
  const std::string activity = textParam(p, "p_activity");
  if (!activity.empty() && !activityRow(s, activity)) throw PgError::raise("invalid_activity");
  Json secondary = Json::array();
  if (p.contains("p_secondary") && p["p_secondary"].is_array())
    for (const Json& k : p["p_secondary"]) {
      if (!k.is_string() || !activityRow(s, k.get<std::string>())) throw PgError::raise("invalid_activity");
      // The main activity is dropped from the secondary ones, so it is not listed twice.
      if (k != activity) secondary.push_back(k);
    }
  std::string isic = textParam(p, "p_isic"), isicName;
  if (!isic.empty()) {
    const Json* row = s.find("isic_activities", "code", isic);
    if (!row) throw PgError::raise("invalid_isic");
    // The name is copied into the store's row, so myContext can send it without a lookup.
    isicName = row->value("name_ar", "");
  }

  Json& tenant = s.insert("tenants", Json{{"name", name},
                                          {"name_en", nullptr},
                                          {"logo_path", nullptr},
                                          {"vat_registered", vatRegistered},
                                          {"vat_number", vatRegistered ? Json(vat) : Json(nullptr)},
                                          {"cr_number", nullptr},
                                          {"zatca_env", nullptr},
                                          {"address", trimmed(textParam(p, "p_address"))},
                                          {"phone", nullptr},
                                          {"invoice_footer", nullptr},
                                          {"invoice_terms", Json::array()},
                                          {"clock_24h", false},
                                          {"brand_color", nullptr},
                                          {"accent_color", nullptr},
                                          {"primary_activity", activity.empty() ? Json(nullptr) : Json(activity)},
                                          {"secondary_activities", secondary},
                                          {"isic", isic.empty() ? Json(nullptr) : Json(isic)},
                                          {"isic_name", isicName.empty() ? Json(nullptr) : Json(isicName)},
                                          {"modules", Json::object()},
                                          {"payment_methods", Json::object()},
                                          {"owner_id", userId}});
  // Taken as a copy, because the rows that follow all refer to the store by this id.
  const std::string tenantId = tenant["id"];
  std::string branchName = trimmed(textParam(p, "p_branch_name"));
  if (branchName.empty()) branchName = "الفرع الرئيسي";
  s.insert("branches", Json{{"tenant_id", tenantId}, {"name", branchName}, {"name_en", nullptr}, {"code", "B1"},
                            {"is_active", true}});
  std::string ownerRole;
  for (const auto& [key, name_] : {std::pair{"owner", "المالك"}, {"manager", "المدير"}, {"cashier", "الكاشير"}}) {
    const std::string roleId =
        s.insert("roles", Json{{"tenant_id", tenantId}, {"key", key}, {"name", name_}, {"is_owner", std::string(key) == "owner"}})["id"];
    // The owner's role id is kept for the membership at the end.
    if (std::string(key) == "owner") ownerRole = roleId;
    // Runs over a copy of the permissions, so the inserts inside the loop cannot disturb it. A
    // permission goes to each role named in its default_roles: one that lists owner and manager
    // gives two rows, and none for the cashier.
    for (const Json& perm : Rows(s.table("permissions")))
      for (const Json& r : perm.value("default_roles", Json::array()))
        if (r == key) s.insert("role_permissions", Json{{"role_id", roleId}, {"permission_key", perm["key"]}, {"limit_value", nullptr}});
  }
  // Comes after the roles because it needs the owner's role id. The null branch_id leaves the
  // owner untied to a single branch.
  s.insert("members", Json{{"tenant_id", tenantId},
                           {"user_id", userId},
                           {"display_name", trimmed(textParam(p, "p_owner_name"))},
                           {"role_id", ownerRole},
                           {"branch_id", nullptr},
                           {"is_active", true}});
  return tenantId;
}

}  // namespace

// Clients call the procedures by these names, which have to stay as they are.
void registerCoreProcedures(const std::function<void(const std::string&, Procedure)>& add) {
  add("my_tenants", myTenants);
  add("platform_admin_status", platformAdminStatus);
  add("must_change_password", mustChangePassword);
  add("my_context", myContext);
  add("create_tenant", createTenant);
}

}  // namespace dm::devbackend
