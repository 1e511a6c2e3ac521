#include "dm/backend/http.h"

#include "dm/backend/errors.h"
#include "dm/clock.h"
#include "dm/long_json.h"
#include "log.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace dm::backend {
namespace {

// The longest wait a Qt timer can hold (its interval is an int of milliseconds).
constexpr std::chrono::milliseconds kLongestTimer{std::numeric_limits<int>::max()};

struct DeleteLater {
  void operator()(QNetworkReply* r) const {
    if (r) r->deleteLater();
  }
};

std::string where(const QUrl& url) {
  return "address = " + url.host().toStdString() + ", port = " + std::to_string(url.port(url.scheme() == "https" ? 443 : 80));
}

// Texts follow the forms the rest of the system recognises as a lost network. No query string
// or header goes into them: those may carry filter values or keys.
std::string transportText(QNetworkReply::NetworkError code, const QString& qtText, const QUrl& url) {
  const std::string detail = qtText.toStdString();
  switch (code) {
    case QNetworkReply::ConnectionRefusedError:
      return "SocketException: Connection refused (" + where(url) + ")";
    case QNetworkReply::RemoteHostClosedError:
      if (qtText.contains("reset", Qt::CaseInsensitive)) return "SocketException: Connection reset by peer (" + where(url) + ")";
      return "ClientException: Connection closed before full response was received (" + where(url) + ")";
    case QNetworkReply::HostNotFoundError:
      return "SocketException: Failed host lookup: '" + url.host().toStdString() + "'";
    case QNetworkReply::TimeoutError:
      return "SocketException: Connection timed out (" + where(url) + ")";
    case QNetworkReply::OperationCanceledError:
      return "ClientException: Request cancelled (" + where(url) + ")";
    case QNetworkReply::SslHandshakeFailedError:
      // A failed TLS handshake is not a lost network: the peer answered but could not be trusted.
      return "HandshakeException: " + detail;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
      return "SocketException: Network is unreachable (" + where(url) + ")";
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
      return "ClientException: " + detail;
    default:
      break;
  }
  if (qtText.contains("unreachable", Qt::CaseInsensitive))
    return "SocketException: Network is unreachable (" + where(url) + ")";
  if (qtText.contains("reset", Qt::CaseInsensitive))
    return "SocketException: Connection reset by peer (" + where(url) + ")";
  if (code >= QNetworkReply::ProxyConnectionRefusedError && code <= QNetworkReply::UnknownProxyError)
    return "SocketException: proxy failure: " + detail;
  return "ClientException: " + detail;
}

// Watches one reply while it runs: takes its body as it arrives and checks the size cap and the
// time limit on every chunk as well as by a timer, since on a busy event loop a flood of data can
// hold the timer back for many seconds. A passed limit aborts the reply; the abort is queued, so
// that the coroutine waiting for the reply resumes from the event loop, never from inside the
// timer or the signal that is still running.
class ReplyWatch {
public:
  enum class Stop { None, Time, Size };

  ReplyWatch(QNetworkReply* reply, std::chrono::milliseconds limit, qint64 cap)
      : reply_(reply), clock_(defaultClock()), deadline_(clock_.elapsedMs() + limit.count()), cap_(cap) {
    onHeaders_ = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { checkLength(); });
    onData_ = QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { take(); });
    timer_ = clock_.start(limit, [this] { stopWith(Stop::Time); });
  }
  ~ReplyWatch() {
    QObject::disconnect(onHeaders_);
    QObject::disconnect(onData_);
  }
  ReplyWatch(const ReplyWatch&) = delete;
  ReplyWatch& operator=(const ReplyWatch&) = delete;

  // Once the reply has finished: the rest of the body, and the limits checked a last time.
  Stop finish() {
    timer_.reset();
    if (stop_ == Stop::None && clock_.elapsedMs() > deadline_) stop_ = Stop::Time;
    if (stop_ == Stop::None && reply_) {
      body_ += reply_->readAll();
      if (body_.size() > cap_) stop_ = Stop::Size;
    }
    return stop_;
  }
  QByteArray takeBody() { return std::exchange(body_, QByteArray()); }

private:
  void stopWith(Stop why) {
    if (stop_ != Stop::None) return;
    stop_ = why;
    body_ = QByteArray();
    if (reply_) QMetaObject::invokeMethod(reply_.data(), &QNetworkReply::abort, Qt::QueuedConnection);
  }
  void checkLength() {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > cap_) stopWith(Stop::Size);
  }
  void take() {
    if (stop_ == Stop::None && clock_.elapsedMs() >= deadline_) stopWith(Stop::Time);
    if (stop_ != Stop::None) {
      reply_->skip(reply_->bytesAvailable());  // the answer is dropped anyway
      return;
    }
    body_ += reply_->readAll();
    if (body_.size() > cap_) stopWith(Stop::Size);
  }

  QPointer<QNetworkReply> reply_;
  Clock& clock_;
  std::int64_t deadline_;
  qint64 cap_;
  Stop stop_ = Stop::None;
  QByteArray body_;
  std::unique_ptr<TimerHandle> timer_;
  QMetaObject::Connection onHeaders_, onData_;
};

// Errors below the HTTP layer: no usable answer came back.
bool isTransportFailure(QNetworkReply::NetworkError code) {
  if (code == QNetworkReply::NoError) return false;
  if (code < QNetworkReply::ContentAccessDenied) return true;  // connection and proxy errors
  return code == QNetworkReply::ProtocolUnknownError || code == QNetworkReply::ProtocolFailure;
}

}  // namespace

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
  for (auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
      h.second = value;
      return;
    }
  headers.append({name, value});
}

QByteArray HttpRequest::header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

Json successJson(const HttpResponse& response) {
  if (response.body.trimmed().isEmpty()) return nullptr;
  Json body = parseLongJsonOrDiscarded(response.body);
  if (body.is_discarded())
    throw BadAnswerError("ClientException: FormatException: the answer (status " + std::to_string(response.status) +
                         ") is not JSON");
  return body;
}

QCoro::Task<HttpResponse> Transport::send(HttpRequest request) {
  QNetworkRequest r(request.url);
  for (const auto& [name, value] : request.headers) r.setRawHeader(name, value);
  // Loopback and LAN servers speak plain HTTP/1.1; TLS hosts may still negotiate HTTP/2.
  r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // A redirect would carry the keys, the bearer and the body (a password) to wherever it points.
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  qCDebug(lcBackend).noquote() << request.method << request.url.path();

  // Qt's timers hold at most INT_MAX milliseconds; a longer limit would wrap.
  const auto limit = std::clamp(request.timeout.value_or(limits_.defaultTimeout), std::chrono::milliseconds(1),
                                kLongestTimer);
  std::unique_ptr<QNetworkReply, DeleteLater> reply(nam_->sendCustomRequest(r, request.method, request.body));
  const QPointer<QNetworkReply> alive(reply.get());
  ReplyWatch watch(reply.get(), limit, limits_.maxAnswerBytes);
  co_await reply.get();
  if (!alive) {
    // The network manager went away with the reply (the client is shutting down).
    (void)reply.release();
    throw NetworkError("ClientException: Connection closed: the client was shut down");
  }
  const ReplyWatch::Stop stop = watch.finish();
  if (stop == ReplyWatch::Stop::Time) {
    qCDebug(lcBackend).noquote() << "time limit reached:" << request.url.path();
    throw TimeoutError(limit);
  }
  if (stop == ReplyWatch::Stop::Size) {
    qCDebug(lcBackend).noquote() << "answer over the size cap:" << request.url.path();
    throw AnswerTooLargeError(limits_.maxAnswerBytes, where(request.url));
  }
  const auto code = reply->error();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || isTransportFailure(code)) {
    const std::string text = transportText(code, reply->errorString(), request.url);
    qCDebug(lcBackend).noquote() << "transport failure:" << request.url.path() << QString::fromStdString(text);
    throw NetworkError(text);
  }
  HttpResponse out;
  out.status = status.toInt();
  if (out.status >= 300 && out.status < 400) {
    qCDebug(lcBackend).noquote() << "redirect refused:" << request.url.path();
    throw BadAnswerError("ClientException: Redirect refused: the server answered " + std::to_string(out.status) +
                         " and pointed elsewhere (" + where(request.url) + ")");
  }
  out.body = watch.takeBody();
  received_ += out.body.size();
  out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  out.contentRange = reply->rawHeader("Content-Range");
  co_return out;
}

}  // namespace dm::backend
