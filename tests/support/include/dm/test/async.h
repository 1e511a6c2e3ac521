#pragma once

// Runs coroutines to completion from a plain test body, under a deadline of real time.

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace dm::test {

struct DeadlineExceeded : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Spins the event loop until `done()` holds or the deadline passes; false on deadline.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > deadline.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Runs `task` to its end and gives its value; its exception is rethrown here. Throws
// DeadlineExceeded when it has not finished within `deadline` of real time. The outcome lives
// on the heap, shared with the waiting coroutine: a task that ends after the deadline has
// passed (and this frame is gone) still writes into live memory.
template <typename T>
T run(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
  };
  auto outcome = std::make_shared<Outcome>();
  auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<Outcome> o) -> QCoro::Task<> {
    try {
      o->value.emplace(co_await std::move(t));
    } catch (...) {
      o->error = std::current_exception();
    }
    o->finished = true;
  };
  auto w = wrapper(std::move(task), outcome);
  if (!waitUntil([&] { return outcome->finished; }, deadline))
    throw DeadlineExceeded("coroutine did not finish within " + std::to_string(deadline.count()) + " ms");
  if (outcome->error) std::rethrow_exception(outcome->error);
  return std::move(*outcome->value);
}

inline void run(QCoro::Task<void> task, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  struct Outcome {
    std::exception_ptr error;
    bool finished = false;
  };
  auto outcome = std::make_shared<Outcome>();
  auto wrapper = [](QCoro::Task<void> t, std::shared_ptr<Outcome> o) -> QCoro::Task<> {
    try {
      co_await std::move(t);
    } catch (...) {
      o->error = std::current_exception();
    }
    o->finished = true;
  };
  auto w = wrapper(std::move(task), outcome);
  if (!waitUntil([&] { return outcome->finished; }, deadline))
    throw DeadlineExceeded("coroutine did not finish within " + std::to_string(deadline.count()) + " ms");
  if (outcome->error) std::rethrow_exception(outcome->error);
}

}  // namespace dm::test
