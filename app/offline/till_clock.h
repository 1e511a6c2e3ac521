#pragma once

// What the till knows about the backend's time, so that an offline sale takes a corrected time
// and is refused when the device clock is far off or has gone back before a time already used.
// One reading per device, under the preferences key "till_clock".
//
//   const OfflineTime t = TillClock::offlineTime(defaultClock().now());  // throws ClockError
//   params["p_clock"] = t.record;

#include "dm/json.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace dm {

struct ClockReading {
  long long offsetMs = 0;  // the backend's time minus the device's, at the last measurement
  QDateTime measuredAt;    // the backend's time then (UTC)
  QDateTime lastKnown;     // the latest trusted time: a measured backend time or an offline sale's

  // {"offset_ms", "measured_at", "last_known"}, instants in UTC with "Z".
  Json toJson() const;
  // None for a missing key, a wrong type or an unparsable instant.
  static std::optional<ClockReading> fromJson(const Json& j);
};

// The refusal of an offline time; its text is the code: "clock_skew" or "clock_rollback".
class ClockError : public std::runtime_error {
public:
  explicit ClockError(const QString& code) : std::runtime_error(code.toStdString()), code(code) {}
  QString code;
};

struct OfflineTime {
  Json record;          // "p_clock": {"device_time", "offset_ms", "measured_at"}
  QDateTime corrected;  // the device time plus the offset (UTC)
};

class TillClock {
public:
  using ServerTime = std::function<QCoro::Task<QDateTime>()>;
  static constexpr long long kMaxSkewMs = 600000;     // 10 minutes
  static constexpr long long kRollbackSlackMs = 60000;
  static constexpr long long kRefreshAfterMs = 60000;

  static std::optional<ClockReading> read();
  // Measures against the backend (the midpoint of the call), stores and gives the reading;
  // throws what `fetch` throws, storing nothing.
  static QCoro::Task<ClockReading> measure(ServerTime fetch);
  // Measures when there is no reading or the corrected device time is 60 s or more from the
  // last measurement, in either direction; never throws.
  static QCoro::Task<void> refresh(ServerTime fetch);
  // The time of an offline sale made at `deviceNow`; throws ClockError.
  static OfflineTime offlineTime(const QDateTime& deviceNow);
  // Moves the last known time forward to an offline sale's time.
  static QCoro::Task<void> noteIssued(QDateTime time);
};

}  // namespace dm
