#include "dm/backend/http.h"

#include "dm/backend/errors.h"
#include "dm/clock.h"
#include "log.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace dm::backend {
namespace {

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

QCoro::Task<HttpResponse> Transport::send(HttpRequest request) {
  QNetworkRequest r(request.url);
  for (const auto& [name, value] : request.headers) r.setRawHeader(name, value);
  // Loopback and LAN servers speak plain HTTP/1.1; TLS hosts may still negotiate HTTP/2.
  r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  qCDebug(lcBackend).noquote() << request.method << request.url.path();

  std::unique_ptr<QNetworkReply, DeleteLater> reply(nam_->sendCustomRequest(r, request.method, request.body));
  bool timedOut = false;
  std::unique_ptr<TimerHandle> limit;
  if (request.timeout) {
    // The reply may go away with its network manager before the limit: guard it.
    const QPointer<QNetworkReply> guarded(reply.get());
    limit = defaultClock().start(*request.timeout, [&timedOut, guarded] {
      if (!guarded) return;
      timedOut = true;
      guarded->abort();
    });
  }
  const QPointer<QNetworkReply> alive(reply.get());
  co_await reply.get();
  limit.reset();
  if (!alive) {
    // The network manager went away with the reply (the client is shutting down).
    (void)reply.release();
    throw NetworkError("ClientException: Connection closed: the client was shut down");
  }

  if (timedOut) {
    qCDebug(lcBackend).noquote() << "time limit reached:" << request.url.path();
    throw TimeoutError(*request.timeout);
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
  out.body = reply->readAll();
  out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  co_return out;
}

}  // namespace dm::backend
