/*
 * Runs two TLS servers on loopback. In the first, httplib worker threads record each POST and
 * fetch the script under `mutex_`, then build the reply with the lock released; a stalled reply
 * waits on `cv_` until `releaseStalls()` sets `released_`. That flag is not cleared again, so
 * stalls scripted after the release pass straight through. The raw tap runs on the Qt event loop
 * of the thread that made it, so it shares its request list without a lock, and a test must keep
 * that loop turning for bytes to arrive.
 */
#include "api_standin.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

namespace dm::einv::test {

QList<QSslCertificate> TestTls::ca() const { return QSslCertificate::fromPath(certFile, QSsl::Pem); }

// Both statics are set up on the first call. The folder is declared first, so it exists before
// openssl writes into it and is removed at exit after `tls` is gone. If the lambda throws, `tls`
// stays uninitialised and the next call tries again.
const TestTls& testTls() {
  static QTemporaryDir dir;
  static const TestTls tls = [] {
    if (!dir.isValid()) throw std::runtime_error("no temporary folder");
    TestTls t{dir.filePath("cert.pem"), dir.filePath("key.pem")};
    QProcess p;
    // `-nodes` leaves the key unencrypted, so both servers can load it without a passphrase. The
    // subjectAltName carries the IP address because clients match the host of the URL against it.
    p.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", t.keyFile, "-out", t.certFile, "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    p.closeWriteChannel();
    // waitForFinished() also returns false when openssl could not be started, so a missing tool
    // ends here too.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
      throw std::runtime_error("openssl req failed: " + p.readAllStandardError().toStdString());
    return t;
  }();
  return tls;
}

// Scans instead of using find(): the map compares names by exact bytes, while HTTP header names
// ignore case. The first match wins, and a header sent with an empty value looks the same as an
// absent one; `has()` tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (QString::fromStdString(k).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return v;
  return {};
}

bool RecordedRequest::has(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (QString::fromStdString(k).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return true;
  return false;
}

TestTls folderTls(const QString& folder) {
  QDir().mkpath(folder);
  TestTls t{QDir(folder).filePath("tls-cert.pem"), QDir(folder).filePath("tls-key.pem")};
  // Certificate and key must belong together, so if either file is missing a new pair is made.
  if (QFile::exists(t.certFile) && QFile::exists(t.keyFile)) return t;
  QProcess p;
  p.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                      t.keyFile, "-out", t.certFile, "-days", "3650", "-subj", "/CN=127.0.0.1", "-addext",
                      "subjectAltName=IP:127.0.0.1,DNS:localhost"});
  p.closeWriteChannel();
  if (!p.waitForFinished(30000) || p.exitCode() != 0)
    throw std::runtime_error("openssl req failed: " + p.readAllStandardError().toStdString());
  return t;
}

AuthorityStandIn::AuthorityStandIn() : AuthorityStandIn(testTls(), 0) {}

AuthorityStandIn::AuthorityStandIn(const TestTls& tls, int port) {
  server_ = std::make_unique<httplib::SSLServer>(tls.certFile.toUtf8().constData(), tls.keyFile.toUtf8().constData());
  if (!server_->is_valid()) throw std::runtime_error("stand-in TLS set-up failed");
  server_->set_keep_alive_timeout(1);
  // The pattern matches any path, but the handler is registered for POST alone; requests with
  // other methods are not recorded.
  server_->Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r{req.method, req.path, {req.headers.begin(), req.headers.end()}, req.body};
    int index = 0;
    std::function<ScriptedReply(const RecordedRequest&, int)> script;
    {
      // Storing the request and taking its index under one lock gives each request its own
      // position, starting at 0, even when workers run in parallel. The script is copied out and
      // called after the unlock, so it may itself call `requests()` or `requestCount()`, which
      // take the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
      index = int(requests_.size()) - 1;
      script = script_;
    }
    const ScriptedReply reply = script ? script(r, index) : ScriptedReply{};
    if (reply.stall == ScriptedReply::Stall::beforeHeaders) {
      std::unique_lock lock(mutex_);
      stalling_ = true;
      // Waiting gives the mutex up, so tests can still poll `stalling()` meanwhile. The predicate
      // lets the wait return at once if the release came first.
      cv_.wait(lock, [this] { return released_; });
      res.status = 500;
      return;
    }
    res.status = reply.status;
    if (!reply.location.empty()) res.set_header("Location", reply.location);
    if (reply.chunked) {
      // httplib calls the provider repeatedly with the count of body bytes sent so far. A body of
      // 100,000 bytes goes out as 65,536 and then 34,464; the third call finds nothing left and
      // ends the stream. This branch returns before the two mid-body stalls are looked at, so a
      // chunked reply does not stall there.
      res.set_chunked_content_provider(reply.contentType, [body = reply.body](size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) {
          sink.write(body.data() + offset, std::min<size_t>(64 * 1024, body.size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
      return;
    }
    if (reply.stall == ScriptedReply::Stall::pauseMidBody) {
      res.set_content_provider(reply.body.size(), reply.contentType,
                               [this, body = reply.body](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call sends half and holds the worker; returning true
                                 // makes httplib call again with the offset moved on. For the
                                 // default "{}" that is one byte before the release and one after
                                 // it.
                                 if (offset == 0) {
                                   sink.write(body.data(), body.size() / 2);
                                   std::unique_lock lock(mutex_);
                                   stalling_ = true;
                                   cv_.wait(lock, [this] { return released_; });
                                   return true;
                                 }
                                 sink.write(body.data() + offset, body.size() - offset);
                                 return true;
                               });
      return;
    }
    if (reply.stall == ScriptedReply::Stall::midBody) {
      const std::string body = reply.body;
      res.set_content_provider(body.size(), reply.contentType,
                               [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body.data(), body.size() / 2);
                                 std::unique_lock lock(mutex_);
                                 stalling_ = true;
                                 cv_.wait(lock, [this] { return released_; });
                                 return false;  // drops the connection with the body unfinished
                               });
      return;
    }
    res.set_content(reply.body, reply.contentType.c_str());
  });
  // bind_to_port() gives a bool, so it is turned into the port or -1 to let one check cover both
  // ways of binding.
  port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ <= 0) throw std::runtime_error("stand-in could not bind");
  // listen_after_bind() blocks until the server stops, hence the separate thread. Binding
  // beforehand means the port is known by now, and the loop below keeps the constructor from
  // returning until the server is running.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

AuthorityStandIn::~AuthorityStandIn() {
  // Stalls must be released before the join: a worker still waiting on `cv_` would keep the
  // listening thread from finishing, and the join would hang.
  releaseStalls();
  server_->stop();
  thread_.join();
}

QString AuthorityStandIn::gatewayUrl() const {
  return QStringLiteral("https://127.0.0.1:%1/e-invoicing/").arg(port_);
}

void AuthorityStandIn::onRequest(std::function<ScriptedReply(const RecordedRequest&, int)> script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<RecordedRequest> AuthorityStandIn::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can walk it while workers append more
  // requests.
  return requests_;
}

int AuthorityStandIn::requestCount() const {
  std::lock_guard lock(mutex_);
  return int(requests_.size());
}

bool AuthorityStandIn::stalling() const {
  std::lock_guard lock(mutex_);
  return stalling_;
}

void AuthorityStandIn::releaseStalls() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a worker between testing the predicate and going to sleep cannot
    // miss the notification.
    released_ = true;
  }
  cv_.notify_all();
}

// ---- RawTlsTap ------------------------------------------------------------------------------

RawTlsTap::RawTlsTap() {
  const auto& tls = testTls();
  QFile keyFile(tls.keyFile);
  if (!keyFile.open(QIODevice::ReadOnly)) throw std::runtime_error("no test key");
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  conf.setLocalCertificate(tls.ca().value(0));
  // The key type has to match the prime256v1 key that `testTls()` generates.
  conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
  conf.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(conf);
  QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      // One buffer per connection, kept alive by the lambda that captures it, because a request
      // may be spread over several readyRead signals.
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(s, &QIODevice::readyRead, s, [this, s, buffer] {
        buffer->append(s->readAll());
        // Loops because one read may hold several requests; it leaves once the headers or body of
        // the next one are incomplete, keeping those bytes for the next signal.
        for (;;) {
          const qsizetype end = buffer->indexOf("\r\n\r\n");
          if (end < 0) return;
          qsizetype length = 0;
          for (const QByteArray& line : buffer->left(end).split('\n')) {
            const QByteArray l = line.trimmed();
            // 15 is the length of "content-length:". Without that header the length stays 0 and
            // the request ends at the blank line.
            if (l.toLower().startsWith("content-length:")) length = l.mid(15).trimmed().toLongLong();
          }
          // With the blank line found at 120 and a length of 30, the request is complete at 120 +
          // 4 + 30 = 154 bytes.
          if (buffer->size() < end + 4 + length) return;
          requests_.push_back(buffer->left(end + 4 + length));
          buffer->remove(0, end + 4 + length);
          s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
        }
      });
    }
  });
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("tap could not listen");
}

QString RawTlsTap::gatewayUrl() const {
  return QStringLiteral("https://127.0.0.1:%1/e-invoicing/").arg(server_.serverPort());
}

}  // namespace dm::einv::test
