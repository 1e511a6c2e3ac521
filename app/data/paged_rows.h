#pragma once

// Lists that can grow (a store's products, customers, suppliers...) come from the backend in
// pages of a few thousand rows. Their records are read from the pages' texts on the thread pool,
// page by page in parallel, and handed to the UI thread as one shared, immutable list: a copy of
// 100,000 records is never made there, and neither are the texts, rows or an old list freed
// there (shareOffThread).
//
//   const auto customers = co_await readPages<Customer>(std::move(pages), &Customer::fromJson);
//   for (const Customer& c : *customers) ...

#include "data/json_read.h"
#include "dm/json.h"
#include "dm/long_json.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace dm {

namespace detail {
void giveBackFreedMemory();
}  // namespace detail

// Deleting a value that holds a whole list costs as much as building it: a value shared this way
// is deleted on the thread pool when its last holder lets go of it on the UI thread.
template <typename T>
std::shared_ptr<const T> shareOffThread(T&& value) {
  return std::shared_ptr<const T>(new T(std::move(value)), [](const T* p) {
    const QCoreApplication* app = QCoreApplication::instance();
    QThreadPool* pool = QThreadPool::globalInstance();
    if (app && pool && QThread::currentThread() == app->thread()) {
      pool->start([p] {
        delete p;
        detail::giveBackFreedMemory();
      });
    } else {
      delete p;
    }
  });
}

namespace detail {

// Hands memory freed by a whole list back to the system: the allocator keeps what a pool thread
// freed for that thread, and a till that sells all day would otherwise grow with every list it
// replaces.
void giveBackFreedMemory();

// The rows of one page: a JSON array of objects (a stored list may be one long page).
Json pageRows(const QByteArray& text);

}  // namespace detail

// Reads every page's rows with `read` (a row that does not read fails the whole list with its
// error, as a list read in one answer would) and hands the records to `finish`, all on the
// thread pool; the texts are let go of there as they are read. The answer is what `finish` makes.
template <typename T, typename Read, typename Finish>
auto readPagesInto(std::vector<QByteArray> pages, Read read, Finish finish)
    -> QCoro::Task<std::invoke_result_t<Finish&, std::vector<T>&&>> {
  using R = std::invoke_result_t<Finish&, std::vector<T>&&>;
  auto given = std::make_shared<std::vector<QByteArray>>(std::move(pages));
  auto out = std::make_shared<std::optional<R>>();
  auto failed = std::make_shared<std::exception_ptr>();
  QFuture<void> reading = QtConcurrent::run([given, out, failed, read, finish]() mutable {
    try {
      std::vector<std::vector<T>> parts(given->size());
      std::vector<size_t> order(given->size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::mutex mu;
      std::exception_ptr first;
      QtConcurrent::blockingMap(order, [&](size_t i) {
        try {
          Json rows = detail::pageRows((*given)[i]);
          (*given)[i] = QByteArray();
          std::vector<T>& part = parts[i];
          part.reserve(rows.size());
          for (Json& row : rows) {
            if (!row.is_object()) throw TypeError("a page of rows holds something other than objects");
            part.push_back(read(row));
            row = nullptr;
          }
        } catch (...) {
          const std::lock_guard lock(mu);
          if (!first) first = std::current_exception();
        }
      });
      if (first) std::rethrow_exception(first);
      size_t n = 0;
      for (const auto& part : parts) n += part.size();
      std::vector<T> all;
      all.reserve(n);
      for (auto& part : parts) {
        for (T& record : part) all.push_back(std::move(record));
        std::vector<T>().swap(part);
      }
      out->emplace(finish(std::move(all)));
    } catch (...) {
      *failed = std::current_exception();
    }
  });
  co_await reading;
  if (*failed) std::rethrow_exception(*failed);
  co_return std::move(**out);
}

// The records as one shared list.
template <typename T, typename Read>
QCoro::Task<std::shared_ptr<const std::vector<T>>> readPages(std::vector<QByteArray> pages, Read read) {
  const auto finish = [](std::vector<T>&& all) { return shareOffThread(std::move(all)); };
  co_return co_await readPagesInto<T>(std::move(pages), read, finish);
}

// Work on the thread pool whose answer comes back to the awaiting thread without a copy.
template <typename F>
auto onPool(F work) -> QCoro::Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto out = std::make_shared<std::optional<R>>();
  auto failed = std::make_shared<std::exception_ptr>();
  QFuture<void> running = QtConcurrent::run([out, failed, work]() mutable {
    try {
      out->emplace(work());
    } catch (...) {
      *failed = std::current_exception();
    }
  });
  co_await running;
  if (*failed) std::rethrow_exception(*failed);
  co_return std::move(**out);
}

}  // namespace dm
