// Procedures of the customer display's settings.
#include <dm/devbackend/server.h>

namespace dm::devbackend {

namespace {

// "set_customer_display": the store's display settings, as one object, kept on the store and
// returned by "my_context". Only a member who manages the store's settings may change them.
Json setCustomerDisplay(ProcContext& ctx, const Json& p) {
  const std::string tenantId = textParam(p, "p_tenant");
  ctx.requirePermission(tenantId, "settings.manage");
  const auto settings = p.find("p_settings");
  if (settings == p.end() || !settings->is_object()) throw PgError(400, "22023", "p_settings must be an object");
  Json* tenant = ctx.state.findById("tenants", tenantId);
  if (!tenant) throw PgError(403, "42501", "permission denied");
  (*tenant)["customer_display"] = *settings;
  return nullptr;
}

}  // namespace

void registerDisplayProcedures(const std::function<void(const std::string&, Procedure)>& add) {
  add("set_customer_display", setCustomerDisplay);
}

}  // namespace dm::devbackend
