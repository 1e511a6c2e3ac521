#pragma once

// What the benchmarks share: running a coroutine to its end on the calling thread, the event loop
// turning meanwhile (the work it awaits answers through the loop).

#include <QCoreApplication>
#include <QCoro/QCoroTask>

namespace dm::bench {

template <typename T>
T finish(QCoro::Task<T> task) {
  while (!task.isReady()) QCoreApplication::processEvents();
  return QCoro::waitFor(std::move(task));
}
inline void finish(QCoro::Task<void> task) {
  while (!task.isReady()) QCoreApplication::processEvents();
  QCoro::waitFor(std::move(task));
}

}  // namespace dm::bench
