#pragma once

#include <cstdint>
#include <string>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

// The activity log's one writer, as the database's triggers and procedures write it: the next
// id, the backend's now, and the caller as actor (their name as a member of the store, else
// their display name or e-mail; "system" for no one). An empty `tenantId` is an entry of the
// platform itself.
void audit(State& s, const Caller& caller, const std::string& tenantId, const std::string& action,
           const std::string& entity, const Json& entityId, Json details);
std::int64_t nextAuditId(State& s);

}  // namespace dm::devbackend
