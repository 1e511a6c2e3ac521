#pragma once

// The figures of the server status and platform usage cards, worked out from one reading of
// "admin_platform_usage" and the current time, without a window: staleness, the disk bar and
// its colour, the free allowance, the growth forecast, the service, backup and e-invoicing
// worker pills, and the usage boxes. Byte units are of 1,024 (GiB, MiB) though written "GB"
// and "MB".

#include "core/l10n.h"
#include "dm/json.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/common.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace dm::detail {

inline constexpr double kGiB = 1'073'741'824.0;
inline constexpr double kMiB = 1'048'576.0;
inline constexpr double kFreeAllowance = 200 * kGiB;  // the cloud's free disk room
inline constexpr std::int64_t kStaleMs = 15 * 60'000;
inline constexpr std::int64_t kBackupLateMs = 26 * 3'600'000;
inline constexpr std::int64_t kWorkerFreshMs = 15 * 60'000;
inline constexpr double kMinHistoryDays = 3;
inline constexpr double kMinGrowth = kMiB;  // bytes a day
inline constexpr int kMaxForecastDays = 36'500;
inline constexpr int kPlainForecastDays = 18'250;  // beyond it: "more than 50 years"

// "1.5GB", "12GB", "0.0MB", "512MB": one decimal below 10 of the unit, none from 10 on.
QString size(double bytes);

struct PillSpec {
  QString text;
  Tone tone;
  Icon glyph;
  bool operator==(const PillSpec&) const = default;
};

// A service by its container's status text: "Up" and "unhealthy" red, "Up" and "starting"
// amber, any other "Up" green, anything else (no status included) red.
PillSpec servicePill(const QString& label, const std::optional<QString>& status);

// How long `bytes` last at `growthPerDay`: whole days rounded up, 1 to 36,500; past 18,250 days
// "srv_more_than" 50 years.
QString until(const L10n& l, double bytes, double growthPerDay);

// The services shown, in order: container name and label key.
struct Service {
  const char* container;
  const char* key;
};
inline constexpr Service kServices[] = {
    {"supabase-db", "svc_db"},           {"supabase-auth", "svc_auth"},         {"supabase-rest", "svc_rest"},
    {"supabase-storage", "svc_storage"}, {"dunmora-zatca-worker", "svc_zatca"}, {"dunmora-wa-gateway", "svc_wa"},
    {"supabase-caddy", "svc_caddy"}};

struct ServerView {
  bool waiting = false;  // no server report yet: only the waiting notice
  std::optional<QString> stale;
  double ratio = 0;
  Tone tone = Tone::Good;
  QString disk;     // "srv_disk"
  QString percent;  // "7.5%", "42%"
  QString freeLine;
  QString growth;
  std::vector<PillSpec> pills;  // the services, then the backup, then the e-invoicing worker
};
ServerView serverView(const Json& reading, const QDateTime& now, const L10n& l);

struct UsageBox {
  QString labelKey;
  QString value;
};
// The usage card's boxes; the backups box only with a server report.
std::vector<UsageBox> usageBoxes(const Json& reading);

}  // namespace dm::detail
