/*
 * Appends entries to the "audit_events" rows, giving each an id, an actor name and a microsecond
 * timestamp. audit() turns the backend's clock into microseconds, compares it with the latest
 * stored instant and moves past that if needed, so the rows themselves carry the order and no
 * separate counter is kept. isoMicros() and isoAtMicros() convert between the stored text and the
 * numbers this comparison works on.
 */
#include "audit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace dm::devbackend {

namespace {

std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

// The latest instant of the log, or none for an empty log.
std::optional<std::int64_t> lastInstant(State& s) {
  std::optional<std::int64_t> last;
  for (const Json& e : s.rows("audit_events"))
    if (const auto us = isoMicros(text(e, "created_at")); us && (!last || *us > *last)) last = us;
  return last;
}

}  // namespace

// Takes the highest integer id in the log plus one; an empty log gives 1.
std::int64_t nextAuditId(State& s) {
  std::int64_t top = 0;
  for (const Json& e : s.rows("audit_events"))
    if (e.contains("id") && e["id"].is_number_integer()) top = std::max(top, e["id"].get<std::int64_t>());
  return top + 1;
}

std::optional<std::int64_t> isoMicros(const std::string& text) {
  // The fraction is read here; the rest (date, time, offset) by the millisecond reader.
  std::string rest = text;
  std::int64_t fraction = 0;
  // The search starts behind the ten characters of the date.
  const auto dot = text.find('.', 10);
  if (dot != std::string::npos) {
    std::size_t end = dot + 1;
    // Each digit counts by its place: ".5" adds 5 * 100000 = 500000. From the seventh digit on the
    // scale is 0, so further digits are skipped.
    std::int64_t scale = 100000;
    for (; end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])); ++end, scale /= 10)
      if (scale > 0) fraction += (text[end] - '0') * scale;
    // A dot with no digit behind it is not an instant.
    if (end == dot + 1) return std::nullopt;
    rest = text.substr(0, dot) + text.substr(end);
  }
  const auto ms = State::parseIsoMs(rest);
  if (!ms) return std::nullopt;
  return *ms * 1000 + fraction;
}

std::string isoAtMicros(std::int64_t micros) {
  // Rounds down for negative values too, so the fraction stays within 0..999999: -1 gives second
  // -1 and fraction 999999.
  const std::int64_t seconds = micros >= 0 ? micros / 1000000 : -((999999 - micros) / 1000000);
  const std::string base = State::isoAt(seconds * 1000);  // "...T09:00:00.000000+00:00"
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, "%06d", int(micros - seconds * 1000000));
  const auto dot = base.find('.');
  return base.substr(0, dot + 1) + fraction + base.substr(dot + 7);
}

void audit(State& s, const Caller& caller, const std::string& tenantId, const std::string& action,
           const std::string& entity, const Json& entityId, Json details) {
  std::string actor = "system";
  if (caller.signedIn()) {
    const Json* m = tenantId.empty() ? nullptr : s.member(tenantId, caller.userId);
    if (m && !text(*m, "display_name").empty())
      actor = text(*m, "display_name");
    else if (const User* u = s.user(caller.userId))
      actor = u->userMetadata.value("display_name", u->email);
  }
  std::int64_t at = s.nowMs() * 1000;
  // With a clock that stands still or runs back, the entry lands one microsecond after the latest:
  // last 5000000 and now 5000000 give 5000001.
  if (const auto last = lastInstant(s); last && *last >= at) at = *last + 1;
  Json row = {{"id", nextAuditId(s)},
              {"tenant_id", tenantId.empty() ? Json(nullptr) : Json(tenantId)},
              {"created_at", isoAtMicros(at)},
              {"actor_id", caller.signedIn() ? Json(caller.userId) : Json(nullptr)},
              {"actor_name", actor},
              {"action", action},
              {"entity", entity.empty() ? Json(nullptr) : Json(entity)},
              {"entity_id", entityId},
              {"details", details.is_object() ? std::move(details) : Json::object()}};
  s.insert("audit_events", std::move(row));  // adds the one row, not a copy of the whole log
}

}  // namespace dm::devbackend
