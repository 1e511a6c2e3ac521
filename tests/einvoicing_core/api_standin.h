#pragma once

// A loopback HTTPS stand-in for the authority's gateway, for the client and onboarding tests.
// `AuthorityStandIn` is a cpp-httplib server on its own threads that records every request and
// answers from a script; `RawTlsTap` keeps the exact bytes of one request (header order, body
// bytes), which a parsing server cannot show. Both use a self-signed certificate made once per
// test run with the openssl tool; the client under test trusts it explicitly.

#include <QList>
#include <QSslCertificate>
#include <QSslServer>
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace dm::einv::test {

// The self-signed certificate of 127.0.0.1 and its key (PEM files in a temporary folder).
struct TestTls {
  QString certFile;
  QString keyFile;
  QList<QSslCertificate> ca() const;
};
const TestTls& testTls();
// A self-signed certificate of 127.0.0.1 kept in `folder` ("tls-cert.pem", "tls-key.pem"), made
// with the openssl tool when missing (the development stand-in keeps one across runs).
TestTls folderTls(const QString& folder);

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent; order is not kept here
  std::string body;
  std::string header(const std::string& name) const;  // empty when absent
  bool has(const std::string& name) const;
};

struct ScriptedReply {
  // beforeHeaders: waits for releaseStalls(), then answers 500. midBody: sends half the body and
  // drops the connection once released. pauseMidBody: sends half the body, and the rest once
  // released.
  enum class Stall { none, beforeHeaders, midBody, pauseMidBody };
  ScriptedReply() = default;
  ScriptedReply(int status, std::string contentType, std::string body, Stall stall = Stall::none,
                std::string location = {})
      : status(status), contentType(std::move(contentType)), body(std::move(body)), stall(stall),
        location(std::move(location)) {}
  int status = 200;
  std::string contentType = "application/json";
  std::string body = "{}";
  Stall stall = Stall::none;
  std::string location;  // a Location header when not empty
  bool chunked = false;  // sent in 64 KiB chunks without a Content-Length
};

class AuthorityStandIn {
 public:
  AuthorityStandIn();
  // Serves with the given certificate on the given port (0: any free port).
  AuthorityStandIn(const TestTls& tls, int port);
  ~AuthorityStandIn();

  // "https://127.0.0.1:<port>/e-invoicing/"
  QString gatewayUrl() const;
  // Decides each answer; by default 200 "{}".
  void onRequest(std::function<ScriptedReply(const RecordedRequest&, int index)> script);
  std::vector<RecordedRequest> requests() const;
  int requestCount() const;
  // True once a stalled answer is holding its request (headers sent for midBody).
  bool stalling() const;
  // Lets every stalled answer end (the connection is then dropped).
  void releaseStalls();

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  bool stalling_ = false;
  std::vector<RecordedRequest> requests_;
  std::function<ScriptedReply(const RecordedRequest&, int)> script_;
};

// Accepts TLS connections on the test's own event loop and keeps each request's raw bytes;
// answers 200 "{}".
class RawTlsTap {
 public:
  RawTlsTap();
  QString gatewayUrl() const;
  // Raw requests received so far, complete ones only.
  const std::vector<QByteArray>& requests() const { return requests_; }

 private:
  QSslServer server_;
  std::vector<QByteArray> requests_;
};

}  // namespace dm::einv::test
