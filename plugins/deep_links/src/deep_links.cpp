#include "dm/deep_links.h"

#include "dm/clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <utility>

#if defined(Q_OS_UNIX)
#  include <unistd.h>
#endif

namespace dm {

namespace {

// One line: the link and its newline.
constexpr qint64 kMaxLineBytes = qint64(kMaxAppLinkLength) * 4 + 1;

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
  const auto link = appLinkFromArgs(args);
  if (!link) return false;

  QLocalSocket socket;
  socket.connectToServer(serverName_);
  const int wait = int(kForwardTimeout.count());
  if (!socket.waitForConnected(wait)) return false;
  socket.write(link->toUtf8() + '\n');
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
    // No newline within the cap: not a link of ours.
    if (socket->bytesAvailable() > kMaxLineBytes) {
      socket->write("0\n");
      socket->disconnectFromServer();
    }
    return;
  }
  QByteArray line = socket->readLine(kMaxLineBytes + 1);
  if (line.endsWith('\n')) line.chop(1);
  const QString text = QString::fromUtf8(line);
  // A line that is not valid UTF-8 does not survive the round trip and is refused.
  const bool ok = text.toUtf8() == line && isAppLink(text);
  socket->write(ok ? "1\n" : "0\n");
  socket->flush();
  socket->disconnectFromServer();
  if (ok) deliver(text);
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
  if (signal != QMetaMethod::fromSignal(&DeepLinks::linkReceived) || pending_.isEmpty()) return;
  // After the connecting call has returned, so the new listener is complete.
  QMetaObject::invokeMethod(
      this,
      [this] {
        const QStringList links = std::exchange(pending_, {});
        for (const QString& link : links) emit linkReceived(link);
      },
      Qt::QueuedConnection);
}

}  // namespace dm
