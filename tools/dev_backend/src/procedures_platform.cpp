// The platform operators' console: its seed timed from the backend's now (stores of every kind,
// the server's check-script snapshots, the operators' activity) and the audit rows that the
// database writes when an operator publishes or changes an announcement.
#include <cmath>
#include <regex>

#include <dm/devbackend/server.h>

#include "audit.h"
#include "rest.h"

namespace dm::devbackend {

namespace {

constexpr std::int64_t kMinuteMs = 60'000, kHourMs = 3'600'000, kDayMs = 86'400'000;
constexpr double kGiB = 1'073'741'824.0, kMiB = 1'048'576.0;

// The tables whose seed rows may carry "@now" times.
const char* const kTimedTables[] = {"tenants",         "members",      "branches",
                                    "roles",           "pos_devices",  "invoices",
                                    "zatca_incidents", "audit_events", "platform_announcements"};

// "@now", "@now-20d", "@now+2d-3h": the backend's now moved by whole seconds, minutes, hours or
// days; nothing for any other text.
std::optional<std::int64_t> relativeTime(const std::string& text, std::int64_t now) {
  if (text.rfind("@now", 0) != 0) return std::nullopt;
  static const std::regex step(R"(([+-])(\d+)([smhd]))");
  std::int64_t at = now;
  std::size_t done = 4;
  for (auto it = std::sregex_iterator(text.begin() + 4, text.end(), step); it != std::sregex_iterator(); ++it) {
    if (std::size_t(it->position()) + 4 != done) return std::nullopt;
    const std::int64_t n = std::stoll((*it)[2].str());
    const char unit = (*it)[3].str()[0];
    const std::int64_t ms = unit == 's' ? 1000 : unit == 'm' ? kMinuteMs : unit == 'h' ? kHourMs : kDayMs;
    at += ((*it)[1].str() == "-" ? -1 : 1) * n * ms;
    done += std::size_t(it->length());
  }
  if (done != text.size()) return std::nullopt;
  return at;
}

void resolveTimes(State& s) {
  const std::int64_t now = s.nowMs();
  for (const char* table : kTimedTables) {
    if (!s.hasTable(table)) continue;
    for (Json& row : s.table(table))
      for (auto it = row.begin(); it != row.end(); ++it)
        if (it->is_string())
          if (const auto at = relativeTime(it->get<std::string>(), now)) *it = State::isoAt(*at);
  }
}

// The check script's reports every six hours over five days, the latest three minutes old; the
// disk grows by about 180 MiB a day and every service of the console's list is up.
void seedSnapshots(State& s) {
  const std::int64_t now = s.nowMs();
  const std::int64_t latest = now - 3 * kMinuteMs;
  constexpr int kReports = 21;
  const double growthPerDay = 180 * kMiB;
  const double firstUsed = 13.2 * kGiB;
  Rows& rows = s.table("server_snapshots");
  for (int i = kReports - 1; i >= 0; --i) {
    const std::int64_t taken = latest - std::int64_t(i) * 6 * kHourMs;
    const double days = double(taken - (latest - std::int64_t(kReports - 1) * 6 * kHourMs)) / double(kDayMs);
    // The nightly backup at 00:00 UTC before the report.
    const std::int64_t backup = taken - (taken % kDayMs);
    const bool last = i == 0;
    rows.push_back(Json{{"id", State::newId()},
                        {"taken_at", State::isoAt(taken)},
                        {"volume_bytes", std::int64_t(50 * kGiB)},
                        {"disk_total", std::int64_t(48.4 * kGiB)},
                        {"disk_used", std::int64_t(std::llround(firstUsed + days * growthPerDay))},
                        {"backups_bytes", std::int64_t(std::llround(2.2 * kGiB + days * 12 * kMiB))},
                        {"backup_at", State::isoAt(backup)},
                        {"containers",
                         {{"supabase-db", "Up 5 days (healthy)"},
                          {"supabase-auth", "Up 5 days (healthy)"},
                          {"supabase-rest", "Up 5 days"},
                          {"supabase-storage", "Up 5 days (healthy)"},
                          {"dunmora-zatca-worker", last ? "Up 3 hours (healthy)" : "Up 2 days (healthy)"},
                          {"dunmora-wa-gateway", "Up 3 hours (healthy)"},
                          {"supabase-caddy", "Up 5 days"}}}});
  }
}

// The operators' own trail: more than a page of entries, newest a few hours old; most concern one
// of the console's seeded stores, the announcement entries concern no store.
void seedOperatorActivity(State& s) {
  struct Store {
    const char* id;
  };
  const Store stores[] = {{"d0000003-0000-4000-8000-000000000001"},
                          {"d0000004-0000-4000-8000-000000000001"},
                          {"d0000005-0000-4000-8000-000000000001"},
                          {"d0000006-0000-4000-8000-000000000001"},
                          {"d0000008-0000-4000-8000-000000000001"}};
  const char* const titles[] = {"صيانة مجدولة للخوادم", "تحديث الفوترة الإلكترونية", "ميزة قادمة", "تنبيه الأسعار"};
  const std::int64_t now = s.nowMs();
  std::int64_t id = nextAuditId(s) + 1000;
  constexpr int kEntries = 112;
  for (int i = 0; i < kEntries; ++i) {
    const std::int64_t at = now - 2 * kHourMs - std::int64_t(i) * 17 * kHourMs - (i * 7 % 50) * kMinuteMs;
    Json row = {{"id", id++},
                {"created_at", State::isoAt(at)},
                {"actor_id", "a0000001-0000-4000-8000-000000000008"},
                {"actor_name", "operator@platform.dunmora.test"}};
    if (i % 3 == 0) {
      static const char* const actions[] = {"platform.announcement_added", "platform.announcement_changed",
                                            "platform.announcement_ended"};
      row["tenant_id"] = nullptr;
      row["action"] = actions[(i / 3) % 3];
      row["entity"] = "announcement";
      row["entity_id"] = nullptr;
      row["details"] = {{"name", titles[(i / 3) % 4]}};
    } else {
      // An operator suspending a store, or letting it trade again.
      const Store& store = stores[i % 5];
      const bool suspend = (i / 2) % 2 == 0;
      row["tenant_id"] = store.id;
      row["action"] = "store.settings_changed";
      row["entity"] = "tenant";
      row["entity_id"] = store.id;
      row["details"] = {
          {"changes",
           {{"status", {{"from", suspend ? "active" : "suspended"}, {"to", suspend ? "suspended" : "active"}}}}}};
    }
    s.table("audit_events").push_back(std::move(row));
  }
}

}  // namespace

void seedPlatform(State& state) {
  resolveTimes(state);
  seedSnapshots(state);
  seedOperatorActivity(state);
}

void registerPlatformTriggers() {
  // An operator's REST write to the announcements leaves its entry in the admin log, as ending one
  // through "admin_end_announcement" does.
  setRowTrigger("platform_announcements", [](State& s, const Caller& caller, const Json* before, const Json& after) {
    const Json title = after.contains("title") ? after["title"] : Json(nullptr);
    audit(s, caller, "", before ? "platform.announcement_changed" : "platform.announcement_added", "announcement",
          after.value("id", Json(nullptr)), Json{{"name", title}});
  });
}

}  // namespace dm::devbackend
