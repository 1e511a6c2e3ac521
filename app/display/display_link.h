#pragma once

// The private channel between the till and the customer display: TCP on 127.0.0.1, one JSON
// object per UTF-8 line. The till listens and starts the display process with a run-time token;
// the display connects, greets with the token and then receives frames, pictures and the order
// to close. Nothing flows back but the greeting.
//
//   till:     std::unique_ptr<DisplayHost> host = createDisplayHost();
//             host->onHello = [&] { sendEverything(); };
//             if (co_await host->open()) host->send(frameMessage);
//   display:  IoClient client(link);  // from displayClientFromArgs
//             connect(&client, &DisplayClient::message, ...);  client.hello();

#include "display/display_link_args.h"
#include "display/line_reader.h"
#include "dm/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace dm {

class TimerHandle;

// Limits of the link. The till closes a connection whose first line is not the greeting or is
// longer than 1 KB (a greeting is under a hundred bytes), that has not greeted in time, or that
// arrives while 8 others are still silent; a greeted display's lines may reach 64 KB. It drops a
// display that stops reading. The display gives up on a line longer than any picture.
inline constexpr qsizetype kHelloLineCap = 1024;
inline constexpr qsizetype kHostLineCap = 64 * 1024;
inline constexpr int kHelloSeconds = 5;
inline constexpr int kMaxStrangers = 8;
inline constexpr qint64 kMaxUnsent = 32LL * 1024 * 1024;
inline constexpr qsizetype kDisplayLineCap = 32LL * 1024 * 1024;

// 32 lower-case hexadecimal digits, each drawn from the system's secure random source.
QString makeDisplayToken();
// The three arguments the display process is started with, in their order.
QStringList displayArguments(quint16 port, const QString& token);

// The till's side of the link.
class DisplayHost : public QObject {
  Q_OBJECT
public:
  bool connected() const { return connected_; }
  // Starts the display process, or finds a display connected; false when the till cannot
  // listen or the process cannot be started.
  virtual QCoro::Task<bool> open() = 0;
  // Writes one message to the connected display; nothing while none is connected.
  virtual void send(const Json& message) = 0;
  // Runs `then` once every message sent so far has left for the display: at once when nothing
  // waits to be written, or when the display goes away first.
  virtual void afterSent(std::function<void()> then) { then(); }
  // Tells the display to close, forgets it and lets the message reach it.
  virtual QCoro::Task<void> close() = 0;
  // Run for every greeting of the connected display.
  std::function<void()> onHello;

signals:
  void connectedChanged(bool connected);

protected:
  void setConnected(bool on);

private:
  bool connected_ = false;
};

// Starts the display process with its arguments; true once the process has started.
using DisplayLauncher = std::function<bool(const QStringList& arguments)>;
// Starts this program again (its resolved path), its output discarded.
bool launchThisProgram(const QStringList& arguments);

// The host on a loopback socket.
class IoHost : public DisplayHost {
  Q_OBJECT
public:
  explicit IoHost(DisplayLauncher launcher = launchThisProgram);
  ~IoHost() override;

  QCoro::Task<bool> open() override;
  void send(const Json& message) override;
  void afterSent(std::function<void()> then) override;
  QCoro::Task<void> close() override;

  // For tests: the listening port (0 before the first open), the token and the connections
  // that have not greeted yet.
  quint16 port() const;
  const QString& token() const { return token_; }
  int strangers() const;

private:
  struct Connection;
  bool listen();
  void accept();
  void read(Connection* c);
  // Handles one line; false when the connection was destroyed.
  bool line(Connection* c, QByteArrayView bytes);
  void destroy(Connection* c);
  void forget(Connection* c);
  void drop(QTcpSocket* socket);
  Connection* find(QTcpSocket* socket) const;
  // The display connection changes (none for `socket` null): what waited on the old one is let go.
  void setClient(QTcpSocket* socket);
  void releaseWaiting();

  DisplayLauncher launcher_;
  QTcpServer* server_ = nullptr;
  QString token_;
  QPointer<QTcpSocket> client_;
  qint64 queued_ = 0, written_ = 0;  // bytes handed to and written by the client's socket
  std::vector<std::pair<qint64, std::function<void()>>> waiting_;  // until `written_` reaches the mark
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::unique_ptr<Connection>> graveyard_;
};

std::unique_ptr<DisplayHost> createDisplayHost();

// The display's side of the link: it greets once and hands on every JSON object it receives.
class DisplayClient : public QObject {
  Q_OBJECT
public:
  virtual void hello() = 0;
  // Ends the display process with exit code 0.
  virtual void quit() = 0;

signals:
  void message(const dm::Json& object);
};

class IoClient : public DisplayClient {
  Q_OBJECT
public:
  // `exit` ends the process; tests give their own.
  explicit IoClient(DisplayLinkArgs link, std::function<void()> exit = {});
  ~IoClient() override;

  void hello() override;
  void quit() override;

  const DisplayLinkArgs& link() const { return link_; }

private:
  DisplayLinkArgs link_;
  std::function<void()> exit_;
  QTcpSocket* socket_ = nullptr;
  LineReader reader_{kDisplayLineCap};
  std::unique_ptr<TimerHandle> connectTimer_;
  bool ended_ = false;
};

}  // namespace dm
