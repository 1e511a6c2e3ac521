#pragma once

// What the benchmarks share: running a coroutine to its end on the calling thread, the event loop
// turning meanwhile (the work it awaits answers through the loop). A failure comes back as the
// coroutine's own exception.

#include "dm/backend/query.h"
#include "dm/json.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// A list answer cut into the pages the backend client hands over (its own page size).
inline std::vector<QByteArray> pagesOf(const std::string& listText) {
  const Json all = parseJson(listText);
  const size_t rows = size_t(backend::Paging{}.rows);
  std::vector<QByteArray> out;
  for (size_t from = 0; from < all.size(); from += rows) {
    Json page = Json::array();
    for (size_t i = from; i < std::min(all.size(), from + rows); ++i) page.push_back(all[i]);
    out.push_back(QByteArray::fromStdString(page.dump()));
  }
  return out;
}

}  // namespace dm::bench
