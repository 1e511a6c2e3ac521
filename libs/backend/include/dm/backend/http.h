#pragma once

// The one place where requests meet the network: sends a request, applies the caller's time
// limit on the injectable clock, caps the answer's size, refuses redirects and turns transport
// failures into NetworkError texts that carry the network markers.

#include "dm/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace dm::backend {

// A time limit for one call; none takes the client's default limit. No call waits for ever.
using Timeout = std::optional<std::chrono::milliseconds>;

struct TransportLimits {
  // For calls that name no limit of their own.
  std::chrono::milliseconds defaultTimeout{30000};
  // No answer of the backend comes near this; a larger one is cut off instead of filling memory.
  qint64 maxAnswerBytes = qint64(32) * 1024 * 1024;
};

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
  // The gateway's "Content-Range" of a rows answer ("0-999/100000", "*/0", "0-999/*").
  QByteArray contentRange;

  bool ok() const { return status >= 200 && status < 300; }
};

// The body of a success answer of a JSON service: empty gives null; anything that is not
// well-formed JSON (or nests deeper than dm::kMaxJsonDepth) throws BadAnswerError.
Json successJson(const HttpResponse& response);

class Transport {
public:
  explicit Transport(QNetworkAccessManager* nam, TransportLimits limits = {}) : nam_(nam), limits_(limits) {}

  // Any HTTP answer outside the 3xx range is returned, whatever its status. Throws NetworkError
  // when no answer came, TimeoutError when the limit ran out before the whole answer was in
  // (checked by a timer, on every chunk and at the end), BadAnswerError for a redirect, which is
  // never followed, and AnswerTooLargeError when the answer exceeds the size cap.
  QCoro::Task<HttpResponse> send(HttpRequest request);

  const TransportLimits& limits() const { return limits_; }
  // The bytes of every answer's body taken so far (what a screen's reads cost).
  qint64 receivedBytes() const { return received_; }

private:
  QNetworkAccessManager* nam_;
  TransportLimits limits_;
  qint64 received_ = 0;
};

}  // namespace dm::backend
