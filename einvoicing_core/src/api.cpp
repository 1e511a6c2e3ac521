#include "api.h"

#include <dm/clock.h>
#include "dm/build_settings.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QUrl>

namespace dm::einv {
namespace {

// Text form of a JSON value: a string as it is, anything else as its JSON text.
QString textOf(const Json& v) { return v.is_string() ? qstr(v.get<std::string>()) : qstr(v.dump()); }

// A JSON member that is present and not null.
const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

// The first `n` characters, without splitting a surrogate pair.
QString leftChars(const QString& s, qsizetype n) {
  if (s.size() <= n) return s;
  if (n > 0 && s.at(n - 1).isHighSurrogate()) --n;
  return s.left(n);
}

// Replaces every "secret" member's value, at any depth: a credential may also arrive nested.
void removeSecrets(Json& j) {
  if (j.is_object()) {
    for (auto& [key, value] : j.items()) {
      if (key == "secret")
        value = "[removed]";
      else
        removeSecrets(value);
    }
  } else if (j.is_array()) {
    for (auto& v : j) removeSecrets(v);
  }
}

QString secondsText(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return QString::number(ms.count() / 1000) + QStringLiteral(" s");
  return QString::number(ms.count()) + QStringLiteral(" ms");
}

// The error text of a request that ended without a usable answer. Lost connections carry the
// markers by which the system recognises a lost network; TLS failures deliberately do not.
QString transportErrorText(QNetworkReply::NetworkError error, const QString& detail, const QString& url) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      return QStringLiteral("SocketException: Connection refused (%1)").arg(url);
    case QNetworkReply::RemoteHostClosedError:
      return QStringLiteral("SocketException: Connection closed before the answer was complete (%1)").arg(url);
    case QNetworkReply::HostNotFoundError:
      return QStringLiteral("SocketException: Failed host lookup: %1").arg(QUrl(url).host());
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return QStringLiteral("SocketException: Network is unreachable (%1)").arg(url);
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral("HandshakeException: the gateway's certificate was refused: %1").arg(detail);
    case QNetworkReply::TimeoutError:
      return QStringLiteral("TimeoutException: %1 (%2)").arg(detail, url);
    case QNetworkReply::OperationCanceledError:
      return QStringLiteral("ClientException: the request was cancelled (%1)").arg(url);
    default:
      return QStringLiteral("SocketException: %1 (%2)").arg(detail, url);
  }
}

// The gateway did not answer at all: the text names the authority before the marker.
FatooraTransportError unreachable(const QString& text) {
  return FatooraTransportError(str(QString::fromLatin1(kAuthorityUnreachable) + QStringLiteral(": ") + text));
}

// Errors below 200 are connection, TLS and proxy failures; above are answers with a status.
bool isTransportError(QNetworkReply::NetworkError error) {
  return error != QNetworkReply::NoError && int(error) < 200;
}

}  // namespace

QString defaultGatewayUrl() { return QString::fromUtf8(dm::build::kAuthorityGatewayUrl); }

QString baseUrl(ZatcaEnv env, const QString& gatewayUrl) {
  QString base = gatewayUrl;
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base + env.path();
}

// ---- Csid -----------------------------------------------------------------------------------

Csid Csid::fromJson(const Json& json) {
  auto required = [&](const char* key) {
    const Json* v = member(json, key);
    if (!v || v->is_object() || v->is_array()) throw std::invalid_argument(std::string("missing ") + key);
    return textOf(*v);
  };
  Csid c;
  c.binarySecurityToken = required("binarySecurityToken");
  c.secret = required("secret");
  if (const Json* id = member(json, "requestID")) c.requestId = textOf(*id);
  return c;
}

QString Csid::authorization() const {
  const QByteArray pair = (binarySecurityToken + QLatin1Char(':') + secret).toUtf8();
  return QStringLiteral("Basic ") + QString::fromLatin1(pair.toBase64());
}

// ---- FatooraResponse ------------------------------------------------------------------------

std::optional<Json> FatooraResponse::json() const {
  Json j = dm::parseJsonOrDiscarded(body.toUtf8());
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

std::vector<Json> FatooraResponse::messages() const {
  std::vector<Json> out;
  const auto j = json();
  if (!j) return out;
  const Json* results = member(*j, "validationResults");
  const Json* list = results ? member(*results, "errorMessages") : nullptr;
  if (!list || !list->is_array()) return out;
  for (const auto& m : *list)
    if (m.is_object()) out.push_back(m);
  return out;
}

QString maskSecrets(const QString& body) {
  // The value may hold escaped quotes, and a body cut short may end inside it: mask to the end.
  static const QRegularExpression re(QStringLiteral(R"re("secret"\s*:\s*"(?:[^"\\]|\\[\s\S])*(?:"|\\?\z))re"));
  QString out = body;
  out.replace(re, QStringLiteral("\"secret\":\"[removed]\""));
  return out;
}

Json FatooraResponse::loggable() const {
  if (auto j = json()) {
    removeSecrets(*j);
    return *j;
  }
  // Mask before cutting, so that a secret running past the cut cannot leave a piece behind.
  Json out = Json::object();
  out["body"] = str(leftChars(maskSecrets(body), 500));
  return out;
}

QString FatooraResponse::toString() const {
  return QStringLiteral("HTTP ") + QString::number(status) + QLatin1Char(' ') + maskSecrets(body);
}

FatooraResponse FatooraResponse::redacted() const {
  FatooraResponse r = *this;
  if (auto j = json()) {
    removeSecrets(*j);
    r.body = qstr(j->dump());
  } else {
    r.body = maskSecrets(body);
  }
  return r;
}

QString explainResponse(const FatooraResponse& response) {
  const auto j = response.json();
  const auto msgs = response.messages();

  std::optional<QString> message;
  if (const Json* v = j ? member(*j, "errorMessage") : nullptr) {
    message = textOf(*v);
  } else if (const Json* v2 = j ? member(*j, "message") : nullptr) {
    message = textOf(*v2);
  } else if (!msgs.empty()) {
    QStringList parts;
    for (const auto& m : msgs) {
      const Json* t = member(m, "message");
      parts << (t ? textOf(*t) : QString());
    }
    message = parts.join(QStringLiteral("; "));
  }

  QString code;
  if (const Json* v = j ? member(*j, "errorCategory") : nullptr)
    code = textOf(*v);
  else if (const Json* v2 = j ? member(*j, "code") : nullptr)
    code = textOf(*v2);
  else if (!msgs.empty())
    if (const Json* c = member(msgs.front(), "code")) code = textOf(*c);

  const QString quoted = message ? maskSecrets(*message) : leftChars(maskSecrets(response.body), 300);
  const QString line = QStringLiteral("HTTP ") + QString::number(response.status) + QLatin1Char(' ') + code +
                       QLatin1Char(' ') + quoted;
  return line.trimmed();
}

// ---- FatooraClient --------------------------------------------------------------------------

FatooraClient::FatooraClient(ZatcaEnv env) : FatooraClient(env, Options{}) {}

FatooraClient::FatooraClient(ZatcaEnv env, Options options)
    : env_(env), options_(std::move(options)), nam_(std::make_unique<QNetworkAccessManager>()) {}

FatooraClient::~FatooraClient() { close(); }

QString FatooraClient::baseUrl() const { return dm::einv::baseUrl(env_, options_.gatewayUrl); }

void FatooraClient::close() {
  if (!nam_) return;
  // Aborting ends any request still waiting, so that no caller waits on a reply that vanishes.
  for (auto* reply : nam_->findChildren<QNetworkReply*>()) reply->abort();
  nam_.reset();
}

FatooraHeaders FatooraClient::headers(const Csid* auth, const QString* otp) {
  FatooraHeaders h{
      {"Accept", "application/json"},
      {"Accept-Language", "en"},
      {"Accept-Version", "V2"},
      {"Content-Type", "application/json"},
  };
  if (otp) h.emplace_back("OTP", otp->toUtf8());
  if (auth) h.emplace_back("Authorization", auth->authorization().toUtf8());
  return h;
}

QCoro::Task<FatooraResponse> FatooraClient::complianceCsid(QString csrPem, QString otp) {
  Json body = Json::object();
  body["csr"] = csrPem.toUtf8().toBase64().toStdString();
  co_return co_await send(QStringLiteral("/compliance"), headers(nullptr, &otp), std::move(body));
}

QCoro::Task<FatooraResponse> FatooraClient::complianceCheck(Csid compliance, QString invoiceHash, QString uuid,
                                                            QString base64Xml) {
  Json body = Json::object();
  body["invoiceHash"] = str(invoiceHash);
  body["uuid"] = str(uuid);
  body["invoice"] = str(base64Xml);
  co_return co_await send(QStringLiteral("/compliance/invoices"), headers(&compliance), std::move(body));
}

QCoro::Task<FatooraResponse> FatooraClient::productionCsid(Csid compliance) {
  Json body = Json::object();
  body["compliance_request_id"] = compliance.requestId ? Json(str(*compliance.requestId)) : Json(nullptr);
  co_return co_await send(QStringLiteral("/production/csids"), headers(&compliance), std::move(body));
}

QCoro::Task<FatooraResponse> FatooraClient::send(QString path, FatooraHeaders headers, Json body) {
  if (!nam_) throw std::logic_error("the authority client is closed");
  Clock& clock = dm::defaultClock();
  const std::int64_t started = clock.elapsedMs();
  const QString url = baseUrl() + path;

  QNetworkRequest request{QUrl(url)};
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // A 3xx is an answer like any other: never follow it elsewhere with the credential.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!options_.extraCaCertificates.isEmpty()) tls.addCaCertificates(options_.extraCaCertificates);
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);

  QPointer<QNetworkReply> reply = nam_->post(request, QByteArray::fromStdString(body.dump()));
  // Qt holds no more than this between two reads, so the cap below bounds the memory.
  reply->setReadBufferSize(64 * 1024);

  // Two waits: for the answer to begin, then for its whole body. Each has a timer, and each is
  // also checked whenever the answer makes progress: a large answer can keep the event loop so
  // busy that the timer's turn comes long after its time.
  enum class Limit { none, begin, body, size } hit = Limit::none;
  bool begun = false;
  std::int64_t begunAt = 0;
  const std::int64_t limitMs = options_.timeout.count();
  const qint64 cap = options_.maxAnswerBytes;
  QByteArray received;
  // The abort is queued so that the waiting coroutine resumes from the event loop, not from
  // inside the timer or signal that is being handled.
  auto abortLater = [&](Limit which) {
    if (hit != Limit::none) return;
    hit = which;
    if (reply) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
  };
  // The wait whose time has run out, by the clock rather than by its timer.
  const auto overdue = [&] {
    const std::int64_t now = clock.elapsedMs();
    if (!begun) return now - started >= limitMs ? Limit::begin : Limit::none;
    return now - begunAt >= limitMs ? Limit::body : Limit::none;
  };
  std::unique_ptr<TimerHandle> limit = clock.start(options_.timeout, [&] { abortLater(Limit::begin); });
  auto onBegin = [&] {
    if (begun || hit != Limit::none) return;
    if (const Limit late = overdue(); late != Limit::none) return abortLater(late);
    begun = true;
    begunAt = clock.elapsedMs();
    limit = clock.start(options_.timeout, [&] { abortLater(Limit::body); });
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > cap) abortLater(Limit::size);
  };
  auto onData = [&] {
    onBegin();
    const QByteArray chunk = reply->readAll();
    if (hit != Limit::none) return;  // an answer being ended is not kept
    if (const Limit late = overdue(); late != Limit::none) return abortLater(late);
    received.append(chunk);
    if (received.size() > cap) {
      received.clear();
      abortLater(Limit::size);
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, onBegin);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, onData);

  QNetworkReply* pending = reply.get();
  co_await pending;
  limit.reset();
  if (!reply) throw FatooraTransportError("ClientException: the authority client was closed");
  reply->disconnect();
  reply->deleteLater();
  if (hit == Limit::none) {
    received.append(reply->readAll());
    hit = received.size() > cap ? Limit::size : overdue();
  }

  if (hit == Limit::begin)
    throw unreachable(QStringLiteral("TimeoutException: no answer within %1 (%2)").arg(secondsText(options_.timeout), url));
  if (hit == Limit::body)
    throw unreachable(
        QStringLiteral("TimeoutException: the answer was not complete within %1 (%2)").arg(secondsText(options_.timeout), url));
  if (hit == Limit::size)
    throw FatooraTransportError(str(
        QStringLiteral("ResponseTooLarge: the answer is larger than %1 bytes (%2)").arg(QString::number(cap), url)));

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (isTransportError(reply->error()) || !status.isValid()) {
    const QString text = transportErrorText(reply->error(), reply->errorString(), url);
    // A request cancelled here was not refused by anyone.
    if (reply->error() == QNetworkReply::OperationCanceledError) throw FatooraTransportError(str(text));
    throw unreachable(text);
  }

  FatooraResponse response;
  response.status = status.toInt();
  response.body = QString::fromUtf8(received);
  response.duration = std::chrono::milliseconds(clock.elapsedMs() - started);
  co_return response;
}

}  // namespace dm::einv
