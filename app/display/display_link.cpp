#include "display/display_link.h"

#include "dm/clock.h"

#include <QCoreApplication>
#include <QCoro/QCoroAbstractSocket>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <utility>

namespace dm {

QString makeDisplayToken() {
  static constexpr char kDigits[] = "0123456789abcdef";
  QString token;
  token.reserve(32);
  // QRandomGenerator::system() is the operating system's secure source.
  for (int i = 0; i < 32; ++i) token += QLatin1Char(kDigits[QRandomGenerator::system()->bounded(16)]);
  return token;
}

QStringList displayArguments(quint16 port, const QString& token) {
  return {QStringLiteral("--customer-display"), QStringLiteral("--port=") + QString::number(port),
          QStringLiteral("--token=") + token};
}

void DisplayHost::setConnected(bool on) {
  if (connected_ == on) return;
  connected_ = on;
  emit connectedChanged(on);
}

bool launchThisProgram(const QStringList& arguments) {
  QProcess process;
  process.setProgram(QCoreApplication::applicationFilePath());
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  return process.startDetached();
}

// ---- IoHost ---------------------------------------------------------------------------------

struct IoHost::Connection {
  QTcpSocket* socket = nullptr;
  LineReader reader{kHelloLineCap};
  bool authenticated = false;
  std::unique_ptr<TimerHandle> helloTimer;
};

IoHost::IoHost(DisplayLauncher launcher) : launcher_(std::move(launcher)) {}

IoHost::~IoHost() {
  // The sockets are children of the host and go with it, telling it nothing on their way out.
  for (QTcpSocket* socket : findChildren<QTcpSocket*>()) socket->disconnect(this);
  connections_.clear();
  graveyard_.clear();
}

quint16 IoHost::port() const { return server_ ? server_->serverPort() : 0; }

int IoHost::strangers() const {
  return int(std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return !c->authenticated; }));
}

IoHost::Connection* IoHost::find(QTcpSocket* socket) const {
  for (const auto& c : connections_)
    if (c->socket == socket) return c.get();
  return nullptr;
}

bool IoHost::listen() {
  auto* server = new QTcpServer(this);
  // Only this machine: the link carries the sale as the customer sees it.
  if (!server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
    delete server;
    return false;
  }
  server_ = server;
  token_ = makeDisplayToken();
  connect(server_, &QTcpServer::newConnection, this, &IoHost::accept);
  return true;
}

QCoro::Task<bool> IoHost::open() {
  if (client_) co_return true;
  if (!server_ && !listen()) co_return false;
  try {
    co_return launcher_&& launcher_(displayArguments(server_->serverPort(), token_));
  } catch (const std::exception&) {
    co_return false;
  }
}

void IoHost::accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    if (strangers() >= kMaxStrangers) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Until it has greeted, a connection is read no further than its greeting could reach: what
    // it sends beyond that stays with the system, not in the till's memory.
    socket->setReadBufferSize(2 * kHelloLineCap);
    auto c = std::make_unique<Connection>();
    c->socket = socket;
    c->helloTimer = defaultClock().start(std::chrono::seconds(kHelloSeconds), [this, socket] {
      Connection* late = find(socket);
      if (late && !late->authenticated) destroy(late);
    });
    connections_.push_back(std::move(c));
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
      if (Connection* c = find(socket)) read(c);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
    // Bytes may have come with the connection itself.
    if (socket->bytesAvailable() > 0) read(find(socket));
  }
}

void IoHost::read(Connection* c) {
  QTcpSocket* socket = c->socket;
  const QByteArray bytes = socket->readAll();
  const auto status = c->reader.feed(bytes, [&](QByteArrayView l) { return line(c, l); });
  if (status == LineReader::Status::Ok || status == LineReader::Status::Stopped) return;
  // A line longer than any greeting, or bytes that are not text.
  if (Connection* still = find(socket)) destroy(still);
}

bool IoHost::line(Connection* c, QByteArrayView bytes) {
  const Json object = parseJsonOrDiscarded(std::string_view(bytes.data(), size_t(bytes.size())));
  if (!c->authenticated) {
    // The first line is the greeting or the end: a stranger may not keep the till reading.
    if (!object.is_object() || !helloMatches(object, token_)) {
      destroy(c);
      return false;
    }
    c->authenticated = true;
    c->helloTimer.reset();
    c->reader.setMaxLine(kHostLineCap);
    c->socket->setReadBufferSize(0);
    // A newer display replaces an older one, whose process then ends.
    if (client_ && client_ != c->socket) {
      QTcpSocket* old = client_;
      releaseWaiting();
      client_ = nullptr;
      if (Connection* oc = find(old)) destroy(oc);
    }
    setClient(c->socket);
  }
  if (!object.is_object()) return true;  // from the display: not a JSON object, ignored
  if (isHello(object) && onHello) {
    QPointer<QTcpSocket> guard(c->socket);
    onHello();
    if (!guard || !find(guard)) return false;
  }
  return true;
}

void IoHost::forget(Connection* c) {
  const auto it = std::find_if(connections_.begin(), connections_.end(), [&](const auto& p) { return p.get() == c; });
  if (it == connections_.end()) return;
  // Freed on the next turn of the event loop: the connection may be the one whose line is being
  // read right now.
  if (graveyard_.empty())
    QMetaObject::invokeMethod(
        this, [this] { graveyard_.clear(); }, Qt::QueuedConnection);
  graveyard_.push_back(std::move(*it));
  connections_.erase(it);
  graveyard_.back()->helloTimer.reset();
}

void IoHost::destroy(Connection* c) {
  QTcpSocket* socket = c->socket;
  forget(c);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  if (socket == client_) setClient(nullptr);
}

void IoHost::drop(QTcpSocket* socket) {
  if (Connection* c = find(socket)) {
    destroy(c);
  } else if (socket == client_) {
    setClient(nullptr);
  }
}

void IoHost::setClient(QTcpSocket* socket) {
  if (socket == client_) {
    setConnected(socket != nullptr);
    return;
  }
  releaseWaiting();
  client_ = socket;
  queued_ = written_ = 0;
  if (socket)
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 bytes) {
      if (socket != client_) return;
      written_ += bytes;
      // Taken out first: a callback may send, or wait, again.
      std::vector<std::function<void()>> due;
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->first <= written_) {
          due.push_back(std::move(it->second));
          it = waiting_.erase(it);
        } else {
          ++it;
        }
      }
      for (auto& then : due) then();
    });
  setConnected(socket != nullptr);
}

void IoHost::releaseWaiting() {
  auto due = std::exchange(waiting_, {});
  for (auto& [mark, then] : due) then();
}

void IoHost::afterSent(std::function<void()> then) {
  if (!client_ || written_ >= queued_) {
    then();
    return;
  }
  waiting_.emplace_back(queued_, std::move(then));
}

void IoHost::send(const Json& message) {
  if (!client_) return;
  QTcpSocket* socket = client_;
  const QByteArray line = lineOf(message);
  const qint64 taken = socket->write(line);
  if (taken > 0) queued_ += taken;
  // A display that stopped reading must not make the till hold every frame since.
  if (taken != line.size() || socket->bytesToWrite() > kMaxUnsent) drop(socket);
}

QCoro::Task<void> IoHost::close() {
  QPointer<QTcpSocket> old = client_;
  if (old) old->write(lineOf(Json{{"type", "close"}}));
  setClient(nullptr);
  if (!old) co_return;
  if (Connection* c = find(old)) forget(c);
  old->disconnect(this);
  // Let the close reach the display; a display that does not read it ends with the socket anyway.
  while (old && old->state() == QAbstractSocket::ConnectedState && old->bytesToWrite() > 0) {
    const auto written = co_await qCoro(old.data()).waitForBytesWritten(std::chrono::seconds(2));
    if (!written) break;
  }
  if (old) {
    old->disconnectFromHost();
    old->deleteLater();
  }
}

std::unique_ptr<DisplayHost> createDisplayHost() { return std::make_unique<IoHost>(); }

// ---- IoClient -------------------------------------------------------------------------------

IoClient::IoClient(DisplayLinkArgs link, std::function<void()> exit) : link_(std::move(link)), exit_(std::move(exit)) {
  if (!exit_)
    exit_ = [] {
      // From the event loop, so that an end found before the loop runs still ends it.
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
}

IoClient::~IoClient() = default;

void IoClient::hello() {
  if (socket_ || ended_) return;
  socket_ = new QTcpSocket(this);
  connect(socket_, &QTcpSocket::connected, this, [this] {
    connectTimer_.reset();
    socket_->write(lineOf(Json{{"type", "hello"}, {"token", str(link_.token)}}));
  });
  connect(socket_, &QTcpSocket::readyRead, this, [this] {
    const QByteArray bytes = socket_->readAll();
    const auto status = reader_.feed(bytes, [this](QByteArrayView line) {
      const Json object = parseJsonOrDiscarded(std::string_view(line.data(), size_t(line.size())));
      if (object.is_object()) emit message(object);
      return !ended_;
    });
    if (status == LineReader::Status::TooLong || status == LineReader::Status::NotUtf8) quit();
  });
  connect(socket_, &QTcpSocket::disconnected, this, &IoClient::quit);
  connect(socket_, &QTcpSocket::errorOccurred, this, &IoClient::quit);
  // A port that never answers must not keep a blank display on the screen.
  connectTimer_ = defaultClock().start(std::chrono::seconds(10), [this] {
    if (socket_ && socket_->state() != QAbstractSocket::ConnectedState) quit();
  });
  if (link_.port <= 0 || link_.port > 65535) {
    quit();
    return;
  }
  socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(link_.port));
}

void IoClient::quit() {
  if (ended_) return;
  ended_ = true;
  connectTimer_.reset();
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  exit_();
}

}  // namespace dm
