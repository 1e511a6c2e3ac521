// The till clock: skew and rollback limits, measurements, refreshes and the last known time.

#include "offline/till_clock.h"

#include "dm/clock.h"
#include "dm/test/async.h"
#include "core/local_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimeZone>

using namespace dm;

namespace {

// Every time falls on one UTC day, so cases differ only in the time of day.
QDateTime at(int h, int m, int s, int ms = 0) { return QDateTime(QDate(2026, 1, 1), QTime(h, m, s, ms), QTimeZone::utc()); }

// TearDown closes the store before the members are destroyed, so the database file is no longer
// open when the temporary directory goes.
struct ClockTest : ::testing::Test {
  QTemporaryDir dir;
  ScopedFakeClock fake;
  void SetUp() override { test::run(LocalStore::init(dir.filePath("p.db"))); }
  void TearDown() override { LocalStore::close(); }
  // Writes a reading straight under the clock's key without a measurement, so a case can pair any
  // offset with any last known time.
  static void store(long long offset, const QDateTime& measured, const QDateTime& known) {
    test::run(LocalStore::putJson("till_clock", ClockReading{offset, measured, known}.toJson()));
  }
  TillClock::ServerTime backendAt(const QDateTime& t) {
    return [this, t]() -> QCoro::Task<QDateTime> {
      // A device clock at 10:00:00 therefore reads 10:00:02 when the answer arrives, and the
      // midpoint is 10:00:01.
      fake.clock.advance(std::chrono::seconds(2));  // the call takes two seconds
      co_return t;
    };
  }
};

}  // namespace

TEST_F(ClockTest, OfflineTimesOutsideTheLimitsAreRefused) {
  // Both limits are inclusive. An offset of exactly ten minutes passes and turns 12:00 into 11:50,
  // while one millisecond more is refused. A device 60 s behind the last known time passes, and 61
  // s is a rollback.
  const struct {
    long long offset;
    QDateTime lastKnown, device;
    const char* refused;  // nullptr: allowed
    QDateTime corrected;
  } cases[] = {
      {600001, at(9, 0, 0), at(12, 0, 0), "clock_skew", {}},
      {-600000, at(9, 0, 0), at(12, 0, 0), nullptr, at(11, 50, 0)},
      {0, at(12, 0, 0), at(11, 58, 59), "clock_rollback", {}},
      {0, at(12, 0, 0), at(11, 59, 0), nullptr, at(11, 59, 0)},
  };
  for (const auto& c : cases) {
    store(c.offset, c.lastKnown, c.lastKnown);
    if (c.refused) {
      try {
        TillClock::offlineTime(c.device);
        ADD_FAILURE() << "allowed " << c.offset;
      } catch (const ClockError& e) {
        EXPECT_EQ(e.code, c.refused);
      }
      continue;
    }
    const OfflineTime t = TillClock::offlineTime(c.device);
    EXPECT_EQ(t.corrected, c.corrected);
    EXPECT_EQ(t.record["offset_ms"], c.offset);
    // The record keeps the device's own time beside the offset: 12:00 with -600000, not the
    // corrected 11:50.
    EXPECT_EQ(t.record["device_time"], c.device.toUTC().toString(Qt::ISODateWithMs).toStdString());
  }
}

TEST_F(ClockTest, WithoutAReadingTheDeviceTimeIsTakenUnchecked) {
  test::run(LocalStore::putJson("till_clock", Json::parse(R"({"offset_ms": 5, "measured_at": "2026-01-01T09:00:00Z"})")));
  EXPECT_FALSE(TillClock::read());  // no "last_known": no reading
  const OfflineTime t = TillClock::offlineTime(at(3, 0, 0));
  // The stored offset of 5 ms is not applied, and being six hours before measured_at is no
  // rollback.
  EXPECT_EQ(t.corrected, at(3, 0, 0));
  EXPECT_EQ(t.record, Json::parse(R"({"device_time": "2026-01-01T03:00:00.000Z", "offset_ms": null, "measured_at": null})"));
}

TEST_F(ClockTest, AMeasurementTakesTheMidpointAndMovesTheLastKnownTimeOnlyForward) {
  fake.clock.setNow(at(10, 0, 0));
  const ClockReading r = test::run(TillClock::measure(backendAt(at(10, 0, 5))));
  // Server 10:00:05 less the midpoint 10:00:01 gives 4000 ms.
  EXPECT_EQ(r.offsetMs, 4000);
  EXPECT_EQ(r.lastKnown, at(10, 0, 5));
  test::run(TillClock::noteIssued(at(12, 5, 0)));
  EXPECT_EQ(TillClock::read()->lastKnown, at(12, 5, 0));
  test::run(TillClock::noteIssued(at(11, 0, 0)));  // earlier: no change
  EXPECT_EQ(TillClock::read()->lastKnown, at(12, 5, 0));
  test::run(TillClock::measure(backendAt(at(12, 3, 0))));
  EXPECT_EQ(TillClock::read()->lastKnown, at(12, 5, 0));
  // The measuring time follows the server back to 12:03, though the last known time stays at
  // 12:05.
  EXPECT_EQ(TillClock::read()->measuredAt, at(12, 3, 0));
}

TEST_F(ClockTest, ARefreshMeasuresOnlyAReadingAMinuteOldAndSwallowsFailures) {
  int calls = 0;
  const TillClock::ServerTime fetch = [&]() -> QCoro::Task<QDateTime> {
    ++calls;
    co_return fake.clock.now();
  };
  fake.clock.setNow(at(10, 0, 0));
  test::run(TillClock::refresh(fetch));  // no reading
  EXPECT_EQ(calls, 1);
  // At 59 s the reading still counts as fresh; at 60 s it is measured again.
  fake.clock.setNow(at(10, 0, 59));
  test::run(TillClock::refresh(fetch));
  EXPECT_EQ(calls, 1);
  fake.clock.setNow(at(10, 1, 0));
  test::run(TillClock::refresh(fetch));
  EXPECT_EQ(calls, 2);
  // The reading from 10:01 now lies in the future, so its age is negative and a check for a
  // minute's age alone would skip it.
  fake.clock.setNow(at(9, 0, 0));  // set back: measured again too
  test::run(TillClock::refresh(fetch));
  EXPECT_EQ(calls, 3);
  fake.clock.setNow(at(11, 0, 0));
  const TillClock::ServerTime failing = []() -> QCoro::Task<QDateTime> {
    throw std::runtime_error("SocketException: Connection refused");
    // Never reached, but it makes the lambda a coroutine, so the exception travels in the task
    // instead of leaving the call itself.
    co_return QDateTime();
  };
  EXPECT_NO_THROW(test::run(TillClock::refresh(failing)));
  // The last good reading, taken at 9:00, survives the failed call.
  EXPECT_EQ(TillClock::read()->measuredAt, at(9, 0, 0));
}
