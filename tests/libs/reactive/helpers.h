#pragma once

#include <QCoreApplication>
#include <chrono>
#include <coroutine>
#include <memory>

#include "dm/clock.h"
#include "dm/reactive/reactive.h"

namespace dm::reactive::test {

// Suspends for `ms` on the default clock, so a FakeClock decides when a build finishes.
inline QCoro::Task<> sleepFor(std::chrono::milliseconds ms) {
  struct Awaiter {
    std::chrono::milliseconds ms;
    std::unique_ptr<dm::TimerHandle> timer;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      timer = dm::defaultClock().start(ms, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
  };
  Awaiter awaiter{ms, nullptr};
  co_await std::move(awaiter);
}

// Lets posted work (deferred releases and widget rebuilds) run.
inline void pump() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace dm::reactive::test
