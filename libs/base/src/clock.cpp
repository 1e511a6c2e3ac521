/*
 * Provides a real clock driven by Qt timers and a fake one whose time moves only when told.
 * defaultClock() returns the installed clock, or the system one when none is set; the global
 * pointer does not own it, so an installed clock must be reset before it is destroyed. A fake
 * clock shares its State with its timer handles, which hold it weakly: a handle that outlives the
 * clock simply reads as inactive.
 */
#include "dm/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace dm {
namespace {

class QtTimerHandle final : public TimerHandle {
public:
  QtTimerHandle(std::chrono::milliseconds delay, std::function<void()> fn, bool repeat) : fn_(std::move(fn)) {
    timer_.setSingleShot(!repeat);
    timer_.setTimerType(Qt::PreciseTimer);
    // The connection ends with timer_, a member of this handle, so the captured pointer is not
    // used after the handle is gone.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // Copy first: the callback may destroy this handle.
      auto fn = fn_;
      fn();
    });
    timer_.start(delay);
  }
  void cancel() override { timer_.stop(); }
  bool active() const override { return timer_.isActive(); }

private:
  QTimer timer_;
  std::function<void()> fn_;
};

class SystemClock final : public Clock {
public:
  SystemClock() { elapsed_.start(); }
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
  std::int64_t elapsedMs() const override { return elapsed_.elapsed(); }
  std::unique_ptr<TimerHandle> start(std::chrono::milliseconds delay, std::function<void()> fn,
                                     bool repeat) override {
    return std::make_unique<QtTimerHandle>(delay, std::move(fn), repeat);
  }

private:
  QElapsedTimer elapsed_;
};

Clock* g_default = nullptr;

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

Clock& defaultClock() { return g_default ? *g_default : systemClock(); }
void setDefaultClock(Clock* clock) { g_default = clock; }

// ---- FakeClock ------------------------------------------------------------------------

struct FakeClock::State {
  struct Entry {
    std::uint64_t id;
    // Counted on the scale of ms, not in wall time, so setNow() does not shift it.
    std::int64_t due;
    std::int64_t period;  // 0 = one shot
    std::function<void()> fn;
  };
  QDateTime wall;
  std::int64_t ms = 0;
  std::uint64_t nextId = 1;
  std::vector<Entry> entries;

  void remove(std::uint64_t id) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; }),
                  entries.end());
  }
  bool has(std::uint64_t id) const {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
  }
};

namespace {
class FakeTimerHandle final : public TimerHandle {
public:
  FakeTimerHandle(std::weak_ptr<FakeClock::State> s, std::uint64_t id) : state_(std::move(s)), id_(id) {}
  ~FakeTimerHandle() override { cancel(); }
  void cancel() override {
    if (auto s = state_.lock()) s->remove(id_);
  }
  bool active() const override {
    auto s = state_.lock();
    return s && s->has(id_);
  }

private:
  std::weak_ptr<FakeClock::State> state_;
  std::uint64_t id_;
};
}  // namespace

FakeClock::FakeClock(QDateTime start) : state_(std::make_shared<State>()) { state_->wall = start; }
FakeClock::~FakeClock() = default;

QDateTime FakeClock::now() const { return state_->wall; }
std::int64_t FakeClock::elapsedMs() const { return state_->ms; }

std::unique_ptr<TimerHandle> FakeClock::start(std::chrono::milliseconds delay, std::function<void()> fn,
                                              bool repeat) {
  const auto id = state_->nextId++;
  const auto d = std::max<std::int64_t>(0, delay.count());
  // A negative delay counts as zero. A repeating timer gets a period of at least 1 ms, since with
  // 0 it would stay due and advance() would never end.
  state_->entries.push_back({id, state_->ms + d, repeat ? std::max<std::int64_t>(1, d) : 0, std::move(fn)});
  return std::make_unique<FakeTimerHandle>(state_, id);
}

// Steps from one due time to the next, so each callback sees the clock at its own moment. A 1000
// ms repeating timer started at 0 fires at 1000 and 2000 under an advance of 2500, and is next due
// at 3000. A timer started by a callback also fires in this call if it falls due by the target.
void FakeClock::advance(std::chrono::milliseconds by) {
  const std::int64_t target = state_->ms + by.count();
  for (;;) {
    // The earliest due timer (ties in creation order).
    const State::Entry* next = nullptr;
    for (const auto& e : state_->entries)
      if (e.due <= target && (!next || e.due < next->due || (e.due == next->due && e.id < next->id))) next = &e;
    if (!next) break;
    // The values are copied out because removing the entry, or a callback that starts or cancels
    // timers, changes the vector that next points into.
    const auto id = next->id;
    const auto due = next->due;
    auto fn = next->fn;
    state_->wall = state_->wall.addMSecs(due - state_->ms);
    state_->ms = due;
    // This comes before the callback, so that inside it a one-shot timer already reads as inactive
    // and a repeating one can be cancelled for good.
    if (next->period > 0) {
      for (auto& e : state_->entries)
        if (e.id == id) e.due += e.period;
    } else {
      state_->remove(id);
    }
    fn();
  }
  state_->wall = state_->wall.addMSecs(target - state_->ms);
  state_->ms = target;
}

void FakeClock::setNow(const QDateTime& t) { state_->wall = t; }
int FakeClock::pendingTimers() const { return int(state_->entries.size()); }

}  // namespace dm
