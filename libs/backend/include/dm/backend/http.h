#pragma once

// The one place where requests meet the network: sends a request, applies the caller's time
// limit on the injectable clock and turns transport failures into NetworkError texts that carry
// the network markers.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace dm::backend {

// A time limit for one call; none waits for ever.
using Timeout = std::optional<std::chrono::milliseconds>;

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  Timeout timeout;

  void setHeader(const QByteArray& name, const QByteArray& value);
  QByteArray header(const QByteArray& name) const;
};

struct HttpResponse {
  int status = 0;
  QByteArray body;
  QByteArray contentType;

  bool ok() const { return status >= 200 && status < 300; }
};

class Transport {
public:
  explicit Transport(QNetworkAccessManager* nam) : nam_(nam) {}

  // Any HTTP answer, whatever its status, is returned; only a missing answer throws
  // (NetworkError, or TimeoutError when the limit ran out first).
  QCoro::Task<HttpResponse> send(HttpRequest request);

private:
  QNetworkAccessManager* nam_;
};

}  // namespace dm::backend
