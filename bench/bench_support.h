#pragma once

// What the benchmarks share: running a coroutine to its end on the calling thread, the event loop
// turning meanwhile (the work it awaits answers through the loop). A failure comes back as the
// coroutine's own exception.

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace dm::bench {

namespace detail {
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error, bool& done) {
  try {
    result.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
}
inline QCoro::Task<void> settle(QCoro::Task<void> task, std::exception_ptr& error, bool& done) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
}
}  // namespace detail

template <typename T>
T finish(QCoro::Task<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  auto settling = detail::settle(std::move(task), result, error, done);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline void finish(QCoro::Task<void> task) {
  std::exception_ptr error;
  bool done = false;
  auto settling = detail::settle(std::move(task), error, done);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (error) std::rethrow_exception(error);
}

}  // namespace dm::bench
