#pragma once

// What the inventory procedures share: who may act where, the store's branches and products as
// the documents name them, document numbers, Riyadh days and the money rounding of the screens.

#include <optional>
#include <string>

#include <dm/devbackend/state.h>

namespace dm::devbackend::inv {

// Row access that never throws: missing or non-text values read as empty text or null.
std::string text(const Json& row, const char* key);
Json orNull(const Json& row, const char* key);
// A number given as a JSON number or numeric text; none for anything else.
std::optional<double> number(const Json& v);
double num(const Json& v);  // number() or 0
std::string trimmed(const std::string& s);
// A parameter's trimmed text, or null when it is missing, not text or blank.
Json blankAsNull(const Json& params, const char* name);

// Two decimals, halves away from zero, on the decimal the double stands for (15 significant
// digits), as the screens round: 0.285 -> 0.29, 1.005 -> 1.01.
double round2(double value);

// The calendar day in Riyadh (UTC+3, no daylight saving) of the backend's clock: "2026-03-07".
std::string riyadhToday(const State& s);
// A day given as "YYYY-MM-DD" (a real date), or none.
std::optional<std::string> validDay(const std::string& text);

// The caller's membership with `permission` in the store, or 42501.
Json& requireAct(ProcContext& ctx, const std::string& tenant, const std::string& permission);
// A member tied to one branch acts in that branch only (42501 elsewhere).
void requireWorksIn(const Json& member, const std::string& branch);
// The member's fixed branch, or empty.
std::string fixedBranch(const Json& member);
// An active branch of the store, or "invalid_branch".
const Json& activeBranch(State& s, const std::string& tenant, const std::string& branch);
// The branch's names under prefix + "_name" and prefix + "_name_en" ("branch", "from", "to").
void putBranchNames(State& s, Json& row, const std::string& prefix, const std::string& branch);
// A stock item of the store (not a service), or `failure`.
const Json& stockItem(State& s, const std::string& tenant, const Json& productId, const char* failure);
// The next number of a store's documents: prefix + the count so far + 1, six digits ("PUR-000004").
std::string nextNumber(State& s, const std::string& table, const std::string& tenant, const std::string& prefix);
// The display name the documents record for the caller.
std::string actorName(State& s, const std::string& tenant, const Caller& caller);

// "p_lines" as a list of objects; "invalid_lines" when it is not one or is empty.
std::vector<Json> requireLines(const Json& params);

}  // namespace dm::devbackend::inv
