// The functions QCoro keeps in its network library, for the Windows build (see CMakeLists.txt):
// awaiting a socket's connection and a network reply's end.

#include "qcoroabstractsocket.h"
#include "qcoronetworkreply.h"
#include "qcorosignal.h"

#include <QHostAddress>

namespace QCoro::detail {

// --- sockets --------------------------------------------------------------------------------

QCoroAbstractSocket::QCoroAbstractSocket(QAbstractSocket *socket) : QCoroIODevice(socket) {}

Task<bool> QCoroAbstractSocket::waitForConnected(int timeout_msecs) {
    return waitForConnected(std::chrono::milliseconds{timeout_msecs});
}

// The cast down holds because the constructor accepts only a QAbstractSocket. A socket that is
// still unconnected gives false at once, so the connection attempt must have been started before
// this is called.
Task<bool> QCoroAbstractSocket::waitForConnected(std::chrono::milliseconds timeout) {
    const QPointer<QAbstractSocket> socket = static_cast<QAbstractSocket *>(mDevice.data());
    if (!socket) co_return false;
    if (socket->state() == QAbstractSocket::ConnectedState) co_return true;
    // An error ends the wait as well as the connection does; the state then tells which.
    while (socket && socket->state() != QAbstractSocket::ConnectedState &&
           socket->state() != QAbstractSocket::UnconnectedState) {
        // Each state change wakes the loop to look again, for example from host lookup to
        // connecting to connected. Every such wait starts with the full timeout, so the limit
        // applies to one step and not to the whole connection.
        const auto state = co_await qCoro(socket.data(), &QAbstractSocket::stateChanged, timeout);
        if (!state.has_value()) break;
    }
    // The loop also ends on a timeout or a destroyed socket, so the answer comes from the socket
    // itself and not from how the loop ended.
    co_return socket && socket->state() == QAbstractSocket::ConnectedState;
}

Task<bool> QCoroAbstractSocket::waitForDisconnected(int timeout_msecs) {
    return waitForDisconnected(std::chrono::milliseconds{timeout_msecs});
}

// True means that the disconnection was seen during this wait. A socket that is already
// unconnected gives false, the same as a timeout.
Task<bool> QCoroAbstractSocket::waitForDisconnected(std::chrono::milliseconds timeout) {
    const QPointer<QAbstractSocket> socket = static_cast<QAbstractSocket *>(mDevice.data());
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState) co_return false;
    const auto done = co_await qCoro(socket.data(), &QAbstractSocket::disconnected, timeout);
    co_return done.has_value();
}

Task<bool> QCoroAbstractSocket::connectToHost(const QString &hostName, quint16 port, QIODevice::OpenMode openMode,
                                              QAbstractSocket::NetworkLayerProtocol protocol,
                                              std::chrono::milliseconds timeout) {
    const QPointer<QAbstractSocket> socket = static_cast<QAbstractSocket *>(mDevice.data());
    if (!socket) co_return false;
    // This call takes the socket out of the unconnected state before waitForConnected looks at it;
    // in the other order the wait would end at once with false.
    socket->connectToHost(hostName, port, openMode, protocol);
    co_return co_await waitForConnected(timeout);
}

// An address already settles the network protocol, so this form takes no protocol argument.
Task<bool> QCoroAbstractSocket::connectToHost(const QHostAddress &address, quint16 port,
                                              QIODevice::OpenMode openMode, std::chrono::milliseconds timeout) {
    const QPointer<QAbstractSocket> socket = static_cast<QAbstractSocket *>(mDevice.data());
    if (!socket) co_return false;
    socket->connectToHost(address, port, openMode);
    co_return co_await waitForConnected(timeout);
}

// Takes the place of the plain device's wait for the read methods of QCoroIODevice. A socket that
// is not connected gives nothing at once, which those methods treat like a timeout: readAll then
// returns an empty array without waiting.
Task<std::optional<bool>> QCoroAbstractSocket::waitForReadyReadImpl(std::chrono::milliseconds timeout) {
    const QPointer<QAbstractSocket> socket = static_cast<QAbstractSocket *>(mDevice.data());
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) co_return std::nullopt;
    const auto ready = co_await qCoro(static_cast<QIODevice *>(socket.data()), &QIODevice::readyRead, timeout);
    co_return ready.has_value() ? std::optional<bool>{true} : std::nullopt;
}

// The same connected-only rule for writing. The optional is passed on as it is: the byte count of
// one bytesWritten signal, or nothing on a timeout.
Task<std::optional<qint64>> QCoroAbstractSocket::waitForBytesWrittenImpl(std::chrono::milliseconds timeout) {
    const QPointer<QAbstractSocket> socket = static_cast<QAbstractSocket *>(mDevice.data());
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) co_return std::nullopt;
    co_return co_await qCoro(static_cast<QIODevice *>(socket.data()), &QIODevice::bytesWritten, timeout);
}

// --- network replies ------------------------------------------------------------------------

QCoroNetworkReply::WaitForFinishedOperation::WaitForFinishedOperation(QPointer<QNetworkReply> reply)
    : mReply(reply) {}

// A finished reply does not emit finished again, so waiting for it would never end.
bool QCoroNetworkReply::WaitForFinishedOperation::await_ready() const noexcept {
    return !mReply || mReply->isFinished();
}

void QCoroNetworkReply::WaitForFinishedOperation::await_suspend(std::coroutine_handle<> awaitingCoroutine) {
    if (!mReply) {
        // The reply is gone and no signal can come from it, so the coroutine goes on here and
        // await_resume hands it a null pointer.
        awaitingCoroutine.resume();
        return;
    }
    // Single shot: the connection goes as soon as it fired.
    QObject::connect(mReply, &QNetworkReply::finished, mReply,
                     [awaitingCoroutine]() mutable { awaitingCoroutine.resume(); }, Qt::SingleShotConnection);
}

// The caller has to test the pointer, which is null when the reply was destroyed.
QNetworkReply *QCoroNetworkReply::WaitForFinishedOperation::await_resume() const noexcept {
    return mReply.data();
}

// True says only that the reply has ended. A failed request also emits finished, so success has to
// be read from the reply's error. False stands for a timeout or a missing reply.
Task<bool> QCoroNetworkReply::waitForFinished(std::chrono::milliseconds timeout) {
    const QPointer<QNetworkReply> reply = static_cast<QNetworkReply *>(mDevice.data());
    if (!reply) co_return false;
    if (reply->isFinished()) co_return true;
    const auto done = co_await qCoro(reply.data(), &QNetworkReply::finished, timeout);
    co_return done.has_value();
}

Task<std::optional<bool>> QCoroNetworkReply::waitForReadyReadImpl(std::chrono::milliseconds timeout) {
    const QPointer<QNetworkReply> reply = static_cast<QNetworkReply *>(mDevice.data());
    // No more data comes to a finished reply, so there is nothing to wait for. Data it still holds
    // is not lost: the read methods look at bytesAvailable before they call this.
    if (!reply || reply->isFinished()) co_return std::nullopt;
    const auto ready = co_await qCoro(static_cast<QIODevice *>(reply.data()), &QIODevice::readyRead, timeout);
    co_return ready.has_value() ? std::optional<bool>{true} : std::nullopt;
}

Task<std::optional<qint64>> QCoroNetworkReply::waitForBytesWrittenImpl(std::chrono::milliseconds) {
    // A reply is read only: nothing is ever written to it.
    co_return std::nullopt;
}

}  // namespace QCoro::detail
