// The functions QCoro keeps in its core library, for the Windows build (see CMakeLists.txt):
// awaiting a timer and reading from or writing to an I/O device. Each await resumes its
// coroutine from the event loop once the awaited thing happened, or at once when it already has.

#include "qcoroiodevice.h"
#include "qcorosignal.h"
#include "qcorotimer.h"

#include <QIODevice>

namespace QCoro::detail {

// --- timers ---------------------------------------------------------------------------------

QCoroTimer::WaitForTimeoutOperation::WaitForTimeoutOperation(QTimer *timer) : mTimer(timer) {}
// Both constructors only store the address, so a null timer is accepted here and handled when the
// operation is awaited.
QCoroTimer::WaitForTimeoutOperation::WaitForTimeoutOperation(QTimer &timer) : mTimer(&timer) {}

// A missing or stopped timer would never emit timeout, so the coroutine goes on without suspending
// instead of waiting for ever.
bool QCoroTimer::WaitForTimeoutOperation::await_ready() const noexcept {
    return !mTimer || !mTimer->isActive();
}

void QCoroTimer::WaitForTimeoutOperation::await_suspend(std::coroutine_handle<> awaitingCoroutine) {
    if (mTimer && mTimer->isActive()) {
        mConn = QObject::connect(mTimer, &QTimer::timeout, [this, awaitingCoroutine]() mutable {
            // The disconnect has to come before the resume. A repeating timer would otherwise fire
            // again into a coroutine that has moved on, and once resumed the coroutine may destroy
            // this operation, mConn included.
            QObject::disconnect(mConn);
            awaitingCoroutine.resume();
        });
    } else {
        // No timeout will come from a timer that is gone or stopped, so the coroutine is resumed
        // here.
        awaitingCoroutine.resume();
    }
}

void QCoroTimer::WaitForTimeoutOperation::await_resume() const {}

QCoroTimer::QCoroTimer(QTimer *timer) : mTimer(timer) {}

Task<void> QCoroTimer::waitForTimeout() const {
    if (mTimer && mTimer->isActive()) {
        co_await WaitForTimeoutOperation(mTimer.data());
    }
}

// --- I/O devices ----------------------------------------------------------------------------

QCoroIODevice::OperationBase::OperationBase(QIODevice *device) : mDevice(device) {}

// Whichever signal comes first ends the wait. All connections are dropped at once, because a
// second signal, such as aboutToClose after readyRead, would resume the same handle twice.
// ReadOperation leaves mFinishedConn unset, and disconnecting an empty connection does nothing.
// The queued lambda holds only the handle, not this operation.
void QCoroIODevice::OperationBase::finish(std::coroutine_handle<> awaitingCoroutine) {
    QObject::disconnect(mConn);
    QObject::disconnect(mCloseConn);
    QObject::disconnect(mFinishedConn);
    // Resumed from the event loop, never from inside the device's own signal.
    QTimer::singleShot(0, [awaitingCoroutine]() mutable { awaitingCoroutine.resume(); });
}

QCoroIODevice::ReadOperation::ReadOperation(QIODevice *device,
                                            std::function<QByteArray(QIODevice *)> &&resultCb)
    : OperationBase(device), mResultCb(std::move(resultCb)) {}

// Waiting makes sense only for an open, readable device with an empty buffer. In the other cases
// readyRead may never come, or the data is already there.
bool QCoroIODevice::ReadOperation::await_ready() const noexcept {
    return !mDevice || !mDevice->isOpen() || !mDevice->isReadable() || mDevice->bytesAvailable() > 0;
}

// mDevice is not null here, since await_ready has then already answered true. Closing is watched
// as well as readyRead, so that a device closed before any data came still ends the wait.
void QCoroIODevice::ReadOperation::await_suspend(std::coroutine_handle<> awaitingCoroutine) noexcept {
    mConn = QObject::connect(mDevice, &QIODevice::readyRead,
                             [this, awaitingCoroutine]() { finish(awaitingCoroutine); });
    mCloseConn = QObject::connect(mDevice, &QIODevice::aboutToClose,
                                  [this, awaitingCoroutine]() { finish(awaitingCoroutine); });
}

// The read happens at resumption, not at the signal, so it takes whatever has arrived by then. A
// device destroyed in between gives an empty array.
QByteArray QCoroIODevice::ReadOperation::await_resume() {
    return mDevice ? mResultCb(mDevice) : QByteArray{};
}

QCoroIODevice::ReadAllOperation::ReadAllOperation(QIODevice *device)
    : ReadOperation(device, [](QIODevice *d) { return d->readAll(); }) {}
QCoroIODevice::ReadAllOperation::ReadAllOperation(QIODevice &device) : ReadAllOperation(&device) {}

QCoroIODevice::QCoroIODevice(QIODevice *device) : mDevice(device) {}

// Returns what is buffered, or after one readyRead what that brought; it does not read on to the
// end of the stream. A timeout and a lost device both give an empty array.
Task<QByteArray> QCoroIODevice::readAll(std::chrono::milliseconds timeout) {
    const auto device = mDevice;
    if (!device) co_return QByteArray{};
    if (device->bytesAvailable() == 0) {
        const auto ready = co_await waitForReadyReadImpl(timeout);
        // The device can be destroyed while the coroutine is suspended, so the guarded pointer is
        // tested again before use.
        if (!ready.value_or(false) || !device) co_return QByteArray{};
    }
    co_return device->readAll();
}

Task<QByteArray> QCoroIODevice::read(qint64 maxSize, std::chrono::milliseconds timeout) {
    const auto device = mDevice;
    if (!device) co_return QByteArray{};
    if (device->bytesAvailable() == 0) {
        const auto ready = co_await waitForReadyReadImpl(timeout);
        if (!ready.value_or(false) || !device) co_return QByteArray{};
    }
    co_return device->read(maxSize);
}

Task<QByteArray> QCoroIODevice::readLine(qint64 maxSize, std::chrono::milliseconds timeout) {
    const auto device = mDevice;
    if (!device) co_return QByteArray{};
    // Waits until a whole line or maxSize bytes are buffered. With maxSize 10 and 4 bytes without
    // a newline it waits again; at 12 bytes it stops. A maxSize of 0 sets no cap. Each round gets
    // the full timeout, so the total wait can be longer, and a failed wait leaves the loop with
    // the partial line still readable.
    while (!device->canReadLine() && (maxSize <= 0 || device->bytesAvailable() < maxSize)) {
        const auto ready = co_await waitForReadyReadImpl(timeout);
        if (!ready.value_or(false) || !device) break;
    }
    if (!device) co_return QByteArray{};
    co_return device->readLine(maxSize);
}

// The result is the count the device accepted, and -1 from a failed write is returned without
// waiting. The buffer is read only before the first suspension.
Task<qint64> QCoroIODevice::write(const QByteArray &buffer) {
    const auto device = mDevice;
    if (!device) co_return 0;
    const qint64 written = device->write(buffer);
    if (written > 0 && device->bytesToWrite() > 0) {
        const auto done = co_await waitForBytesWrittenImpl(std::chrono::milliseconds{-1});
        Q_UNUSED(done);
    }
    co_return written;
}

Task<bool> QCoroIODevice::waitForReadyRead(std::chrono::milliseconds timeout) {
    const auto device = mDevice;
    if (!device) co_return false;
    if (device->bytesAvailable() > 0) co_return true;
    const auto ready = co_await waitForReadyReadImpl(timeout);
    co_return ready.value_or(false);
}

Task<bool> QCoroIODevice::waitForReadyRead(int timeout_msecs) {
    return waitForReadyRead(std::chrono::milliseconds{timeout_msecs});
}

// An empty result means no device, nothing pending or a timeout; the caller cannot tell these
// apart.
Task<std::optional<qint64>> QCoroIODevice::waitForBytesWritten(std::chrono::milliseconds timeout) {
    const auto device = mDevice;
    if (!device || device->bytesToWrite() == 0) co_return std::nullopt;
    co_return co_await waitForBytesWrittenImpl(timeout);
}

Task<std::optional<qint64>> QCoroIODevice::waitForBytesWritten(int timeout_msecs) {
    return waitForBytesWritten(std::chrono::milliseconds{timeout_msecs});
}

// Gives true or nothing, never false; the callers turn nothing into false with value_or.
Task<std::optional<bool>> QCoroIODevice::waitForReadyReadImpl(std::chrono::milliseconds timeout) {
    const auto device = mDevice;
    if (!device) co_return std::nullopt;
    const auto emitted = co_await qCoro(device.data(), &QIODevice::readyRead, timeout);
    co_return emitted.has_value() ? std::optional<bool>{true} : std::nullopt;
}

Task<std::optional<qint64>> QCoroIODevice::waitForBytesWrittenImpl(std::chrono::milliseconds timeout) {
    const auto device = mDevice;
    if (!device) co_return std::nullopt;
    const auto written = co_await qCoro(device.data(), &QIODevice::bytesWritten, timeout);
    co_return written;
}

}  // namespace QCoro::detail
