#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <memory>

namespace dm {

// A running timer; destroying the handle cancels it.
class TimerHandle {
public:
  virtual ~TimerHandle() = default;
  virtual void cancel() = 0;
  virtual bool active() const = 0;
};

// Time and timers, injectable so that waits of seconds or minutes are tested by moving a
// fake clock instead of sleeping.
class Clock {
public:
  virtual ~Clock() = default;
  // Wall-clock time (UTC based QDateTime).
  virtual QDateTime now() const = 0;
  // Monotonic milliseconds, for measuring elapsed time.
  virtual std::int64_t elapsedMs() const = 0;
  // Calls `fn` once after `delay` (or every `delay` when `repeat`). The callback runs on the
  // thread that owns the clock's event loop.
  virtual std::unique_ptr<TimerHandle> start(std::chrono::milliseconds delay, std::function<void()> fn,
                                             bool repeat = false) = 0;

  std::unique_ptr<TimerHandle> every(std::chrono::milliseconds period, std::function<void()> fn) {
    return start(period, std::move(fn), true);
  }
};

// The real clock, driven by Qt's event loop.
Clock& systemClock();

// The clock code uses unless told otherwise; tests install a fake one.
Clock& defaultClock();
void setDefaultClock(Clock* clock);  // nullptr restores the system clock

// A clock that only moves when told: timers fire, in due order, inside advance().
class FakeClock : public Clock {
public:
  explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));
  ~FakeClock() override;

  QDateTime now() const override;
  std::int64_t elapsedMs() const override;
  std::unique_ptr<TimerHandle> start(std::chrono::milliseconds delay, std::function<void()> fn,
                                     bool repeat = false) override;

  void advance(std::chrono::milliseconds by);
  void setNow(const QDateTime& t);  // moves wall time only; timers are not fired
  int pendingTimers() const;

  struct State;  // opaque

private:
  std::shared_ptr<State> state_;
};

// Installs a fake clock as the default for the life of the object.
class ScopedFakeClock {
public:
  ScopedFakeClock() { setDefaultClock(&clock); }
  ~ScopedFakeClock() { setDefaultClock(nullptr); }
  FakeClock clock;
};

}  // namespace dm
