// Edge functions: small server-side actions that need the auth service's powers.
#include <regex>

#include <dm/devbackend/server.h>

#include "audit.h"
#include "auth.h"

namespace dm::devbackend {

namespace {

// A function's failure: any non-2xx status with its JSON body.
struct FunctionFailure : PgError {
  FunctionFailure(int status, const std::string& error, const std::string& message)
      : PgError(status, error, message) {}
};

std::string text(const Json& body, const char* key) {
  if (!body.contains(key) || !body[key].is_string()) return {};
  const std::string s = body[key].get<std::string>();
  const auto b = s.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool ownerMember(State& state, const Json* member) {
  const Json* role = member ? state.findById("roles", member->value("role_id", "")) : nullptr;
  return role && role->value("is_owner", false);
}

// Adds a member to a store with a new account and a temporary password, changed at the first
// sign-in. An e-mail that already has an account is refused: attaching that account would hand
// the new member a password that does not open it, and the account's owner a store they did not
// ask for.
Json createStaff(State& state, const Caller& caller, const Json& body) {
  const std::string tenantId = text(body, "tenant_id");
  if (!state.can(tenantId, caller.userId, "staff.manage"))
    throw FunctionFailure(403, "forbidden", "staff.manage is required to add staff");
  const bool callerIsOwner = ownerMember(state, state.member(tenantId, caller.userId));
  const std::string name = text(body, "display_name"), email = text(body, "email");
  const auto pw = body.find("password");
  const std::string password = pw != body.end() && pw->is_string() ? pw->get<std::string>() : "";
  if (name.empty()) throw FunctionFailure(400, "display_name_required", "display_name is required");
  if (!std::regex_match(email, std::regex(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)")))
    throw FunctionFailure(400, "invalid_email", "email is not a valid address");
  const Json* role = state.findById("roles", text(body, "role_id"));
  if (!role || role->value("tenant_id", "") != tenantId)
    throw FunctionFailure(400, "invalid_role", "role_id is not a role of this store");
  // Only an owner makes another owner.
  if (role->value("is_owner", false) && !callerIsOwner)
    throw FunctionFailure(403, "forbidden", "only an owner can give the owner role");
  const std::string branchId = text(body, "branch_id");
  const Json* branch = nullptr;
  if (!branchId.empty()) {
    branch = state.findById("branches", branchId);
    if (!branch || branch->value("tenant_id", "") != tenantId)
      throw FunctionFailure(400, "invalid_branch", "branch_id is not a branch of this store");
  }
  if (state.userByEmail(email)) throw FunctionFailure(422, "email_exists", "this email already has an account");
  if (weakPassword(password)) throw FunctionFailure(400, "weak_password", "Password should be at least 8 characters.");
  User* user = &createUser(state, email, password, true);
  user->mustChangePassword = true;
  user->userMetadata["display_name"] = name;
  const Json& member = state.insert("members", Json{{"tenant_id", tenantId},
                                                    {"user_id", user->id},
                                                    {"display_name", name},
                                                    {"role_id", (*role)["id"]},
                                                    {"branch_id", branchId.empty() ? Json(nullptr) : Json(branchId)},
                                                    {"is_active", true}});
  const Json memberId = member["id"];
  Json details = {{"name", name}, {"role", role->value("name", "")}};
  if (branch) details["branch"] = branch->value("name", "");
  audit(state, caller, tenantId, "member.added", "member", memberId, details);
  return Json{{"user_id", user->id}, {"member_id", memberId}};
}

}  // namespace

Json callFunction(State& state, const Caller& caller, const std::string& name, const Json& body) {
  if (!body.is_object()) throw FunctionFailure(400, "invalid_json", "the body must be a JSON object");
  if (name == "create-staff") return createStaff(state, caller, body);
  throw FunctionFailure(404, "NOT_FOUND", "Requested function was not found");
}

}  // namespace dm::devbackend
