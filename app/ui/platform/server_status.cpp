/*
 * Works out what the server and usage cards say from one JSON reading and a time passed in, so the
 * same input gives the same figures. The server view takes the disk numbers first, derives ratio,
 * tone, free room and growth forecast from them, then adds the service, backup and worker pills.
 * Missing or mistyped fields do not stop it: numbers fall back to 0, and absent dates or statuses
 * choose their own text or colour.
 */
#include "ui/platform/server_status.h"

#include "data/json_read.h"
#include "ui/platform/platform_wording.h"

#include <algorithm>
#include <cmath>

namespace dm::detail {
namespace {

// A byte count or other number: JSON numbers only; anything else counts as 0.
double number(const Json& obj, const char* key) {
  const Json& v = field::at(obj, key);
  return v.is_number() ? v.get<double>() : 0.0;
}

std::optional<QDateTime> instant(const Json& obj, const char* key) { return field::date(field::at(obj, key)); }

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

// Age alone never turns this pill red: a backup exactly 26 hours old is still Good, anything older
// is a Warning, and Bad is kept for no backup date at all.
PillSpec backupPill(const L10n& l, const Json& server, const QDateTime& now) {
  const auto at = instant(server, "backup_at");
  if (!at) return {l.t(QStringLiteral("srv_backup_none")), Tone::Bad, Icon::Backup};
  const QString text = l.t(QStringLiteral("srv_backup"), {{QStringLiteral("t"), ago(l, *at, now)}});
  return {text, at->msecsTo(now) > kBackupLateMs ? Tone::Warning : Tone::Good, Icon::Backup};
}

// Graded the other way round from the backup: a worker never seen is just a Warning, while one
// seen more than 15 minutes ago is Bad. Its date lies at the top of the reading, not inside the
// server report.
PillSpec workerPill(const L10n& l, const Json& reading, const QDateTime& now) {
  const auto seen = instant(reading, "zatca_worker_seen_at");
  if (!seen) return {l.t(QStringLiteral("srv_zatca_never")), Tone::Warning, Icon::LongReceipt};
  const QString text = l.t(QStringLiteral("srv_zatca_seen"), {{QStringLiteral("t"), ago(l, *seen, now)}});
  return {text, seen->msecsTo(now) <= kWorkerFreshMs ? Tone::Good : Tone::Bad, Icon::LongReceipt};
}

QString growthText(const L10n& l, const Json& reading, const QDateTime& taken, const QDateTime& now, double volume,
                   double total, double used) {
  const Json& firstSnap = field::at(reading, "server_first");
  const auto first = instant(firstSnap, "taken_at");
  if (first) {
    // Measured up to the report's own time, not to now, because `used` dates from then. Whole
    // minutes over 1,440 give the days: 4,320 minutes is exactly 3 and passes, 4,319 does not.
    const double historyDays = double(first->msecsTo(taken) / 60'000) / 1440.0;
    if (historyDays >= kMinHistoryDays) {
      const double growth = (used - number(firstSnap, "disk_used")) / historyDays;
      // Shrinking or steady use ends here too, which keeps the divisor passed to until() above
      // zero.
      if (growth < kMinGrowth) return l.t(QStringLiteral("srv_rate_flat"));
      // The second forecast adds the allowance not yet taken by the volume to the disk's free
      // space. With a 50 GiB volume, a 50 GiB disk and 20 GiB used, that is 150 + 30 = 180 GiB; at
      // 1 GiB a day the disk lasts 30 days and the allowance 180, worded as 6 months.
      return l.t(QStringLiteral("srv_rate"),
                 {{QStringLiteral("r"), size(growth)},
                  {QStringLiteral("t"), until(l, total - used, growth)},
                  {QStringLiteral("p"), until(l, kFreeAllowance - volume + total - used, growth)}});
    }
  }
  return l.t(QStringLiteral("srv_rate_wait"), {{QStringLiteral("t"), ago(l, first.value_or(taken), now)}});
}

}  // namespace

// The number of decimals is picked before rounding, so 9.96 GiB reads "10.0GB" while 10 GiB reads
// "10GB".
QString size(double bytes) {
  const double g = bytes / kGiB;
  if (g >= 1) return QString::number(g, 'f', g < 10 ? 1 : 0) + QStringLiteral("GB");
  const double m = bytes / kMiB;
  return QString::number(m, 'f', m < 10 ? 1 : 0) + QStringLiteral("MB");
}

PillSpec servicePill(const QString& label, const std::optional<QString>& status) {
  const QString s = status.value_or(QString());
  if (!s.startsWith(QLatin1String("Up"))) return {label, Tone::Bad, Icon::Close};
  if (s.contains(QLatin1String("unhealthy"))) return {label, Tone::Bad, Icon::Error};
  if (s.contains(QLatin1String("starting"))) return {label, Tone::Warning, Icon::Refresh};
  return {label, Tone::Good, Icon::CheckCircle};
}

QString until(const L10n& l, double bytes, double growthPerDay) {
  const double raw = std::ceil(bytes / growthPerDay);
  // Clamped while still a double, since converting a value outside the range of int is undefined.
  // No room left, or less than none, gives 1 day.
  const int days = int(std::clamp(raw, 1.0, double(kMaxForecastDays)));
  if (days <= kPlainForecastDays) return span(l, std::int64_t(days) * 86'400'000);
  return l.t(QStringLiteral("srv_more_than"),
             {{QStringLiteral("t"), span(l, std::int64_t(kPlainForecastDays) * 86'400'000)}});
}

ServerView serverView(const Json& reading, const QDateTime& now, const L10n& l) {
  ServerView v;
  const Json& server = field::at(reading, "server");
  if (!server.is_object()) {
    v.waiting = true;
    return v;
  }
  // A report without a time counts as taken now, so it is never called stale.
  const QDateTime taken = instant(server, "taken_at").value_or(now);
  if (taken.msecsTo(now) > kStaleMs)
    v.stale = l.t(QStringLiteral("srv_stale"), {{QStringLiteral("t"), ago(l, taken, now)}});

  const double volume = number(server, "volume_bytes");
  const double total = number(server, "disk_total");
  const double used = number(server, "disk_used");
  // A total of 0 gives ratio 0 instead of a division by zero, and use above the total stops at 1.
  v.ratio = total > 0 ? std::clamp(used / total, 0.0, 1.0) : 0.0;
  // Compares the unrounded ratio: 0.849 is written "85%" but is still a Warning.
  v.tone = v.ratio >= 0.85 ? Tone::Bad : v.ratio >= 0.70 ? Tone::Warning : Tone::Good;
  v.disk = l.t(QStringLiteral("srv_disk"),
               {{QStringLiteral("a"), oneDecimal(used / kGiB)}, {QStringLiteral("b"), oneDecimal(total / kGiB)}});
  v.percent = QString::number(v.ratio * 100, 'f', v.ratio < 0.1 ? 1 : 0) + u'%';
  // Rounded down, while the volume beside it is rounded to nearest, so the two need not add up to
  // 200: 50.4 GiB shows 50 used and 149 left.
  const double freeRoom = std::clamp(std::floor((kFreeAllowance - volume) / kGiB), 0.0, 200.0);
  v.freeLine = l.t(QStringLiteral("srv_free_line"), {{QStringLiteral("v"), qlonglong(std::round(volume / kGiB))},
                                                     {QStringLiteral("f"), 200},
                                                     {QStringLiteral("r"), qlonglong(freeRoom)}});
  v.growth = growthText(l, reading, taken, now, volume, total, used);

  const Json& containers = field::at(server, "containers");
  // Walks the fixed list, not the report, so a service the report leaves out still gets its pill,
  // a red one.
  for (const Service& s : kServices) {
    const Json& status = field::at(containers, s.container);
    v.pills.push_back(
        servicePill(l.t(QString::fromLatin1(s.key)),
                    status.is_string() ? std::optional<QString>(qstr(status.get<std::string>())) : std::nullopt));
  }
  v.pills.push_back(backupPill(l, server, now));
  v.pills.push_back(workerPill(l, reading, now));
  return v;
}

std::vector<UsageBox> usageBoxes(const Json& reading) {
  // Strings are returned without their JSON quotes; other values appear as their JSON text.
  const auto plain = [&](const char* key) -> QString {
    const Json& v = field::at(reading, key);
    if (v.is_null()) return QStringLiteral("0");
    if (v.is_string()) return qstr(v.get<std::string>());
    return qstr(v.dump());
  };
  std::vector<UsageBox> out{{QStringLiteral("usage_db_l"), size(number(reading, "database_bytes"))},
                            {QStringLiteral("usage_stores_l"), plain("stores")},
                            {QStringLiteral("usage_invoices_l"), plain("invoices")},
                            {QStringLiteral("usage_logos_l"), size(number(reading, "logo_bytes"))},
                            {QStringLiteral("usage_images_l"), size(number(reading, "image_bytes"))}};
  const Json& server = field::at(reading, "server");
  if (server.is_object()) out.push_back({QStringLiteral("srv_backups_size"), size(number(server, "backups_bytes"))});
  return out;
}

}  // namespace dm::detail
