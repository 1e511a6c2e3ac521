#pragma once

// The one queue in which the till's local sale state changes: the outbox's load, every offline
// sale, every commit and recorded refusal of a send pass, the rewrite of a retried sale and the
// till's own number written at start. Actions run one at a time, in the order they were queued;
// an action that fails fails only its own caller and the queue goes on.
//
//   const Till till = co_await offlineQueue().run<Till>([&]() -> QCoro::Task<Till> { ... });

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <functional>
#include <type_traits>

namespace dm {

class SerialQueue {
public:
  // Runs `action` once every action queued before it has ended; gives its result or its error.
  template <class T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> action);

  // Whether an action runs now (tests).
  bool busy() const { return locked_; }

private:
  struct Turn {
    SerialQueue& queue;
    bool await_ready() noexcept {
      if (queue.locked_) return false;
      queue.locked_ = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> h) { queue.waiters_.push_back(h); }
    void await_resume() const noexcept {}
  };
  struct Release {
    SerialQueue* queue;
    ~Release() { queue->release(); }
  };
  // Hands the turn to the next waiter (resumed on the event loop), or frees the queue.
  void release();

  bool locked_ = false;
  std::deque<std::coroutine_handle<>> waiters_;
};

template <class T>
QCoro::Task<T> SerialQueue::run(std::function<QCoro::Task<T>()> action) {
  Turn turn{*this};
  co_await turn;
  Release release{this};
  QCoro::Task<T> task = action();
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    T value = co_await std::move(task);
    co_return value;
  }
}

// The process's one queue of the till's local sale state.
SerialQueue& offlineQueue();

}  // namespace dm
