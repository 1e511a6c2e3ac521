#include "dm/deep_links.h"

#include "dm/clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLockFile>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#if defined(Q_OS_WIN)
#  include <windows.h>
#  include <sddl.h>
#  include <vector>
#endif
#if defined(Q_OS_UNIX)
#  include <unistd.h>
#endif

namespace dm {

namespace {

// The arguments of a start as one line: each percent-encoded (so no blank or line break is
// left in it), separated by blanks. Empty arguments carry nothing and are left out.
QByteArray encodeArgs(const QStringList& args) {
  QByteArrayList parts;
  for (const QString& arg : args)
    if (!arg.isEmpty()) parts << arg.toUtf8().toPercentEncoding();
  return parts.join(' ') + '\n';
}

// The arguments of a line without its newline; none when it is not one we would send.
std::optional<QStringList> decodeArgs(const QByteArray& line) {
  QStringList args;
  for (const QByteArray& part : line.split(' ')) {
    if (part.isEmpty()) continue;
    const QByteArray bytes = QByteArray::fromPercentEncoding(part);
    const QString arg = QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 do not survive the round trip.
    if (arg.toUtf8() != bytes) return std::nullopt;
    args << arg;
  }
  if (args.size() > LocalDeepLinks::kMaxHandedArgs) return std::nullopt;
  return args;
}

// A signal is matched by its signature: the application and the plug-in each carry their own
// copy of this class, so their method objects never compare equal.
bool isSignal(const QMetaMethod& method, const QMetaMethod& signal) {
  return method.methodSignature() == signal.methodSignature();
}

#if defined(Q_OS_WIN)
// The user a process runs as, as a SID text; empty when it cannot be read.
QString userOfProcess(DWORD pid) {
  QString sidText;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return sidText;
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size ? size : 1);
    wchar_t* text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      sidText = QString::fromWCharArray(text);
      LocalFree(text);
    }
    CloseHandle(token);
  }
  CloseHandle(process);
  return sidText;
}

// Whether the process at the other end of the pipe runs as this user. A pipe name proves
// nothing on Windows (any account may create it first), so the owner is asked: a link (a
// password reset among them) goes to no one else, and no one else's line is taken.
bool otherEndIsThisUser(const QLocalSocket& socket, bool otherIsServer) {
  const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
  ULONG pid = 0;
  const BOOL known = otherIsServer ? GetNamedPipeServerProcessId(pipe, &pid) : GetNamedPipeClientProcessId(pipe, &pid);
  if (!known) return false;
  const QString mine = userOfProcess(GetCurrentProcessId());
  return !mine.isEmpty() && userOfProcess(pid) == mine;
}
#endif

}  // namespace

bool isAppLink(const QString& text) {
  const qsizetype prefix = qsizetype(sizeof(kAppLinkScheme));  // the scheme and its colon
  if (text.size() <= prefix || text.size() > kMaxAppLinkLength) return false;
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      return false;
  }
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String(kAppLinkScheme) &&
         text.startsWith(QLatin1String(kAppLinkScheme) + QLatin1Char(':'), Qt::CaseInsensitive);
}

std::optional<QString> appLinkFromArgs(const QStringList& args) {
  for (const QString& arg : args) {
    if (isAppLink(arg)) return arg;
  }
  return std::nullopt;
}

QString LocalDeepLinks::defaultServerName() {
  // Per user: on Unix in the user's own runtime folder when there is one (mode 0700), else a
  // name in the shared temporary folder that carries the user id; on Windows a pipe name
  // that carries the user's name.
#if defined(Q_OS_UNIX)
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(QStringLiteral("dunmora-links"));
  return QStringLiteral("dunmora-links-%1").arg(::getuid());
#else
  QString user = qEnvironmentVariable("USERNAME");
  const QByteArray digest = QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return QStringLiteral("dunmora-links-") + QString::fromLatin1(digest);
#endif
}

LocalDeepLinks::LocalDeepLinks(QStringList startArgs, QString serverName, QObject* parent)
    : DeepLinks(parent),
      initialLink_(appLinkFromArgs(startArgs)),
      serverName_(serverName.isEmpty() ? defaultServerName() : std::move(serverName)) {}

LocalDeepLinks::~LocalDeepLinks() {
  // Peers' timers go before the sockets they would touch.
  peers_.clear();
}

bool LocalDeepLinks::forwardToRunningInstance(const QStringList& args) {
  const QByteArray line = encodeArgs(args);
  if (line.size() > kMaxLineBytes) return false;

  QLocalSocket socket;
  socket.connectToServer(serverName_);
  const int wait = int(kForwardTimeout.count());
  if (!socket.waitForConnected(wait)) return false;
#if defined(Q_OS_WIN)
  if (!otherEndIsThisUser(socket, true)) return false;
#endif
  socket.write(line);
  if (!socket.waitForBytesWritten(wait)) return false;
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (!socket.bytesAvailable() && !socket.waitForReadyRead(wait)) break;
    answer += socket.read(8);
    if (answer.size() > 8) break;
  }
  socket.disconnectFromServer();
  return answer.startsWith("1\n");
}

bool LocalDeepLinks::listening() const { return server_ && server_->isListening(); }

bool LocalDeepLinks::listen() {
  if (listening()) return true;
  if (!server_) {
    server_ = new QLocalServer(this);
    // Only this user may connect: a link from another account is never taken.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &LocalDeepLinks::onNewConnection);
  }
  // A live instance keeps the name. Asked first, because on Unix a listen with access options
  // would replace a socket that is still in use.
  {
    QLocalSocket probe;
    probe.connectToServer(serverName_);
    if (probe.waitForConnected(200)) {
      probe.disconnectFromServer();
      return false;
    }
  }
  // Nobody answers: whatever is left under the name belongs to an instance that ended without
  // cleaning up.
  QLocalServer::removeServer(serverName_);
  return server_->listen(serverName_);
}

void LocalDeepLinks::onNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
#if defined(Q_OS_WIN)
    if (!otherEndIsThisUser(*socket, false)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
#endif
    socket->setReadBufferSize(kMaxLineBytes + 1);
    auto peer = std::make_unique<Peer>();
    peer->socket = socket;
    // A peer that connects and never finishes its line does not stay connected.
    QPointer<QLocalSocket> guard(socket);
    // Aborting emits disconnected at once, which drops this timer: leave its callback first.
    peer->deadline = defaultClock().start(kPeerTimeout, [guard] {
      if (guard) QMetaObject::invokeMethod(guard.data(), &QLocalSocket::abort, Qt::QueuedConnection);
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      std::erase_if(peers_, [socket](const auto& p) { return !p->socket || p->socket == socket; });
      socket->deleteLater();
    });
    peers_.push_back(std::move(peer));
    if (socket->bytesAvailable()) readFrom(socket);
  }
}

void LocalDeepLinks::readFrom(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    // No newline within the cap: not a start of ours.
    if (socket->bytesAvailable() > kMaxLineBytes) {
      socket->write("0\n");
      socket->disconnectFromServer();
    }
    return;
  }
  QByteArray line = socket->readLine(kMaxLineBytes + 1);
  // A line over the cap is refused whole, never taken cut short: the read buffer's limit does
  // not hold back a named pipe on Windows, so the full line may be there.
  if (!line.endsWith('\n')) {
    socket->write("0\n");
    socket->disconnectFromServer();
    return;
  }
  line.chop(1);
  const std::optional<QStringList> args = decodeArgs(line);
  socket->write(args ? "1\n" : "0\n");
  socket->flush();
  socket->disconnectFromServer();
  if (!args) return;
  emit activated(*args);
  if (const auto link = appLinkFromArgs(*args)) deliver(*link);
}

void LocalDeepLinks::deliver(const QString& link) {
  // The application connects when it gets to it; a link that comes first is not lost.
  if (isSignalConnected(QMetaMethod::fromSignal(&DeepLinks::linkReceived))) {
    emit linkReceived(link);
    return;
  }
  pending_.append(link);
  while (pending_.size() > kMaxPendingLinks) pending_.removeFirst();
}

void LocalDeepLinks::connectNotify(const QMetaMethod& signal) {
  if (!isSignal(signal, QMetaMethod::fromSignal(&DeepLinks::linkReceived)) || pending_.isEmpty()) return;
  // After the connecting call has returned, so the new listener is complete.
  QMetaObject::invokeMethod(
      this,
      [this] {
        const QStringList links = std::exchange(pending_, {});
        for (const QString& link : links) emit linkReceived(link);
      },
      Qt::QueuedConnection);
}

// ---- SingleInstance ---------------------------------------------------------------------------

SingleInstance::SingleInstance(QString serverName)
    : serverName_(serverName.isEmpty() ? LocalDeepLinks::defaultServerName() : std::move(serverName)) {
  // Beside the socket: in the user's own runtime folder when the name is a path there.
  lockPath_ = QDir::isAbsolutePath(serverName_) ? serverName_ + QStringLiteral(".lock")
                                                : QDir::temp().filePath(serverName_ + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim(const QStringList& args, std::chrono::milliseconds patience) {
  if (lock_ && lock_->isLocked()) return Role::First;
  lock_ = std::make_unique<QLockFile>(lockPath_);
  // A lock is stale only when its process is gone, however long the program has run.
  lock_->setStaleLockTime(0);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  LocalDeepLinks links({}, serverName_);
  for (;;) {
    if (lock_->tryLock(0)) return Role::First;
    if (lock_->error() != QLockFile::LockFailedError) {
      // The lock cannot be made at all (a folder we may not write): a till that does not start
      // is worse than the rare second instance.
      qWarning("dunmora: cannot take the lock %s; not checking for another instance", qPrintable(lockPath_));
      return Role::First;
    }
    if (links.forwardToRunningInstance(args)) return Role::HandedOver;
    if (std::chrono::steady_clock::now() >= deadline) return Role::NoAnswer;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace dm
