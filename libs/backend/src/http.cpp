#include "dm/backend/http.h"

#include "dm/backend/errors.h"
#include "dm/clock.h"
#include "log.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <memory>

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
  Json body = parseJsonOrDiscarded(response.body);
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
  const qint64 cap = limits_.maxAnswerBytes;
  Clock& clock = defaultClock();
  const std::int64_t deadline = clock.elapsedMs() + limit.count();

  std::unique_ptr<QNetworkReply, DeleteLater> reply(nam_->sendCustomRequest(r, request.method, request.body));
  const QPointer<QNetworkReply> alive(reply.get());
  enum class Stop { None, Time, Size } stop = Stop::None;
  // The abort is queued: the awaiting coroutine then resumes from the event loop, never from
  // inside the timer or the signal that is still running.
  auto stopWith = [&stop, alive](Stop why) {
    if (stop != Stop::None) return;
    stop = why;
    if (alive) QMetaObject::invokeMethod(alive.data(), &QNetworkReply::abort, Qt::QueuedConnection);
  };
  // The body is taken as it arrives, so that its size and the clock are checked on every chunk:
  // on a busy event loop a flood of data can hold the limit's timer back for many seconds.
  QByteArray body;
  const auto onHeaders = QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
    const QVariant length = alive->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > cap) stopWith(Stop::Size);
  });
  const auto onData = QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
    if (stop == Stop::None && clock.elapsedMs() >= deadline) stopWith(Stop::Time);
    if (stop != Stop::None) {
      alive->skip(alive->bytesAvailable());  // the answer is dropped anyway
      return;
    }
    body += alive->readAll();
    if (body.size() > cap) {
      stopWith(Stop::Size);
      body = QByteArray();
    }
  });
  std::unique_ptr<TimerHandle> timer = clock.start(limit, [&stopWith] { stopWith(Stop::Time); });

  co_await reply.get();
  timer.reset();
  if (!alive) {
    // The network manager went away with the reply (the client is shutting down).
    (void)reply.release();
    throw NetworkError("ClientException: Connection closed: the client was shut down");
  }
  QObject::disconnect(onHeaders);
  QObject::disconnect(onData);

  if (stop == Stop::None && clock.elapsedMs() > deadline) stop = Stop::Time;
  if (stop == Stop::Time) {
    qCDebug(lcBackend).noquote() << "time limit reached:" << request.url.path();
    throw TimeoutError(limit);
  }
  if (stop == Stop::Size) {
    qCDebug(lcBackend).noquote() << "answer over the size cap:" << request.url.path();
    throw AnswerTooLargeError(cap, where(request.url));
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
  body += reply->readAll();
  if (body.size() > cap) throw AnswerTooLargeError(cap, where(request.url));
  out.body = std::move(body);
  out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  co_return out;
}

}  // namespace dm::backend
