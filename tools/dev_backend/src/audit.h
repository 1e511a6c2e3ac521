#pragma once

// The activity log's one writer ("audit_events") and the instants it keeps, as the database's
// triggers and procedures write it. Every write the server makes on behalf of a member adds its
// entry in the same transaction, so a refused write leaves no entry behind.

#include <cstdint>
#include <optional>
#include <string>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

// Adds one entry: the next id, the backend's now and the caller as actor (their name as a member
// of the store, else their display name or e-mail; "system" for no one). An empty `tenantId` is
// an entry of the platform itself. Entries get instants that strictly increase to the
// microsecond, so that a reader paging by "created_at" never loses two entries written within
// the same millisecond.
void audit(State& s, const Caller& caller, const std::string& tenantId, const std::string& action,
           const std::string& entity, const Json& entityId, Json details);
std::int64_t nextAuditId(State& s);

// Microseconds since the epoch of an ISO 8601 instant (fractions up to 6 digits); none for text
// that is not one.
std::optional<std::int64_t> isoMicros(const std::string& text);
// "2026-01-01T09:00:00.123456+00:00".
std::string isoAtMicros(std::int64_t micros);

}  // namespace dm::devbackend
