/*
 * Works out how far the device's clock is from the backend's and turns device times into corrected
 * times for offline sales. One stored reading joins the methods: measure writes it, offlineTime
 * checks a sale against it and noteIssued raises its last known time. offlineTime stores nothing,
 * so a sale's own time counts against a later clock change once noteIssued has been called with
 * it.
 */
#include "offline/till_clock.h"

#include "data/json_read.h"
#include "dm/clock.h"
#include "core/local_store.h"

#include <cstdlib>

namespace dm {

namespace {

const QString kKey = QStringLiteral("till_clock");

QString utcText(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

std::optional<QDateTime> instant(const Json& j, const char* key) {
  const Json& v = field::at(j, key);
  if (!v.is_string()) return std::nullopt;
  const QString text = qstr(v.get<std::string>());
  QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
  if (!t.isValid()) return std::nullopt;
  return t.toUTC();
}

}  // namespace

Json ClockReading::toJson() const {
  return Json{{"offset_ms", offsetMs}, {"measured_at", str(utcText(measuredAt))}, {"last_known", str(utcText(lastKnown))}};
}

std::optional<ClockReading> ClockReading::fromJson(const Json& j) {
  const Json& offset = field::at(j, "offset_ms");
  if (!offset.is_number()) return std::nullopt;
  const auto measured = instant(j, "measured_at");
  const auto known = instant(j, "last_known");
  if (!measured || !known) return std::nullopt;
  ClockReading r;
  r.offsetMs = offset.is_number_integer() ? offset.get<long long>() : (long long)offset.get<double>();
  r.measuredAt = *measured;
  r.lastKnown = *known;
  return r;
}

std::optional<ClockReading> TillClock::read() {
  const std::optional<Json> stored = LocalStore::getJson(kKey);
  if (!stored) return std::nullopt;
  return ClockReading::fromJson(*stored);
}

QCoro::Task<ClockReading> TillClock::measure(ServerTime fetch) {
  const QDateTime t0 = defaultClock().now().toUTC();
  const QDateTime answered = co_await fetch();
  const QDateTime backend = answered.toUTC();
  const QDateTime t1 = defaultClock().now().toUTC();
  // The midpoint in whole microseconds; the offset in whole milliseconds, cut toward zero.
  const qint64 t0us = t0.toMSecsSinceEpoch() * 1000;
  // The backend's answer is taken to belong to the middle of the round trip. With t0 at 1000 ms,
  // t1 at 1201 ms and an answer of 5000 ms, the midpoint is 1100.5 ms and the offset 3899 ms.
  const qint64 midUs = t0us + (t1.toMSecsSinceEpoch() * 1000 - t0us) / 2;
  const qint64 offsetUs = backend.toMSecsSinceEpoch() * 1000 - midUs;
  ClockReading r;
  r.offsetMs = offsetUs / 1000;
  r.measuredAt = backend;
  const std::optional<ClockReading> previous = read();
  // Read after the fetch, so a sale noted during the wait counts; a backend time behind it does
  // not pull the last known time back.
  r.lastKnown = !previous || backend > previous->lastKnown ? backend : previous->lastKnown;
  const Json stored = r.toJson();
  co_await LocalStore::putJson(kKey, stored);
  co_return r;
}

QCoro::Task<void> TillClock::refresh(ServerTime fetch) {
  const std::optional<ClockReading> r = read();
  if (r) {
    const qint64 corrected = defaultClock().now().toMSecsSinceEpoch() + r->offsetMs;
    if (std::llabs(corrected - r->measuredAt.toMSecsSinceEpoch()) < kRefreshAfterMs) co_return;
  }
  try {
    co_await measure(fetch);
  } catch (...) {
    // A clock that cannot be measured now is measured at the next pass.
  }
}

OfflineTime TillClock::offlineTime(const QDateTime& deviceNow) {
  const QDateTime device = deviceNow.toUTC();
  const std::optional<ClockReading> r = read();
  // With no reading there is nothing to compare with: the device's time is used as it stands, and
  // the nulls in the record show that.
  if (!r) return {Json{{"device_time", str(utcText(device))}, {"offset_ms", nullptr}, {"measured_at", nullptr}}, device};
  if (std::llabs(r->offsetMs) > kMaxSkewMs) throw ClockError(QStringLiteral("clock_skew"));
  const QDateTime corrected = device.addMSecs(r->offsetMs);
  // With a last known time of 12:00:00, a corrected 11:59:00 still passes and 11:58:59 is refused.
  if (corrected < r->lastKnown.addMSecs(-kRollbackSlackMs)) throw ClockError(QStringLiteral("clock_rollback"));
  return {Json{{"device_time", str(utcText(device))}, {"offset_ms", r->offsetMs}, {"measured_at", str(utcText(r->measuredAt))}},
          corrected};
}

QCoro::Task<void> TillClock::noteIssued(QDateTime time) {
  std::optional<ClockReading> r = read();
  // Without a reading no record is created, since a sale's time alone gives no offset.
  if (!r || time.toUTC() <= r->lastKnown) co_return;
  r->lastKnown = time.toUTC();
  const Json stored = r->toJson();
  co_await LocalStore::putJson(kKey, stored);
}

}  // namespace dm
