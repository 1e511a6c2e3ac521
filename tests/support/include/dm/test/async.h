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
// DeadlineExceeded when it has not finished within `deadline` of real time.
template <typename T>
T run(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  std::optional<T> value;
  std::exception_ptr error;
  bool finished = false;
  auto wrapper = [](QCoro::Task<T> t, std::optional<T>& v, std::exception_ptr& e, bool& f) -> QCoro::Task<> {
    try {
      v.emplace(co_await std::move(t));
    } catch (...) {
      e = std::current_exception();
    }
    f = true;
  };
  auto w = wrapper(std::move(task), value, error, finished);
  if (!waitUntil([&] { return finished; }, deadline))
    throw DeadlineExceeded("coroutine did not finish within " + std::to_string(deadline.count()) + " ms");
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

inline void run(QCoro::Task<void> task, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  std::exception_ptr error;
  bool finished = false;
  auto wrapper = [](QCoro::Task<void> t, std::exception_ptr& e, bool& f) -> QCoro::Task<> {
    try {
      co_await std::move(t);
    } catch (...) {
      e = std::current_exception();
    }
    f = true;
  };
  auto w = wrapper(std::move(task), error, finished);
  if (!waitUntil([&] { return finished; }, deadline))
    throw DeadlineExceeded("coroutine did not finish within " + std::to_string(deadline.count()) + " ms");
  if (error) std::rethrow_exception(error);
}

}  // namespace dm::test
