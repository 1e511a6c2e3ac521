#include "offline/serial_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace dm {

void SerialQueue::release() {
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  // The turn passes straight to the next action; it starts on the event loop, not inside the
  // end of the one before.
  const std::coroutine_handle<> next = waiters_.front();
  waiters_.pop_front();
  QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

SerialQueue& offlineQueue() {
  static SerialQueue queue;
  return queue;
}

}  // namespace dm
