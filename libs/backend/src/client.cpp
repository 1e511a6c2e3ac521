#include "dm/backend/client.h"

#include "log.h"
#include "dm/clock.h"

#include <QCoro/QCoroFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent>

#include <exception>
#include <utility>

namespace dm::backend {

Q_LOGGING_CATEGORY(lcBackend, "dm.backend", QtWarningMsg)

namespace {

QString textOf(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || j[key].is_null()) return {};
  const auto& v = j[key];
  return v.is_string() ? qstr(v.get<std::string>()) : qstr(v.dump());
}

Json parseLenient(const QByteArray& body) {
  if (body.trimmed().isEmpty()) return nullptr;
  try {
    return parseJson(body);
  } catch (const Json::exception&) {
    return Json(body.toStdString());
  }
}

}  // namespace

QString encodePath(const QString& path) {
  QStringList out;
  for (const auto& seg : path.split('/')) out << QString::fromLatin1(QUrl::toPercentEncoding(seg));
  return out.join('/');
}

Client::Client(ClientOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), nam_(new QNetworkAccessManager(this)) {
  base_ = options_.url;
  while (base_.endsWith('/')) base_.chop(1);
  if (!options_.sessionStorage) options_.sessionStorage = std::make_shared<MemorySessionStorage>();
  // Redirects are refused by every request as well; this keeps the manager itself from following.
  nam_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  transport_ = std::make_unique<Transport>(nam_, options_.limits);
  auth_ = std::make_unique<Auth>(*this, options_.sessionStorage, options_.storageKey, options_.autoRefresh,
                                 options_.refreshMargin);
}

Client::~Client() {
  // Requests still running end here, while the client is whole: an aborted reply finishes, so
  // the coroutine waiting on it resumes with an error and unwinds. Left to the network
  // manager's destructor, the replies would be deleted without finishing, and every coroutine
  // waiting on one (with all that its frames hold) would stay suspended for good. A request
  // started by that unwinding (a retry) is ended in the next round.
  for (int round = 0; round < 8; ++round) {
    QList<QPointer<QNetworkReply>> running;
    for (QNetworkReply* reply : nam_->findChildren<QNetworkReply*>())
      if (reply->isRunning()) running.append(reply);
    if (running.isEmpty()) break;
    for (const auto& reply : running)
      if (reply) reply->abort();
  }
  auth_.reset();
}

QCoro::Task<> Client::initialize(Timeout timeout) { return auth_->initialize(timeout); }

QUrl Client::url(const QString& path) const { return QUrl::fromEncoded((base_ + path).toUtf8(), QUrl::StrictMode); }

QCoro::Task<HttpResponse> Client::send(HttpRequest request) {
  // An expired token is refreshed first; that refresh counts against the caller's time limit.
  if (!request.timeout) request.timeout = options_.limits.defaultTimeout;
  const auto started = defaultClock().elapsedMs();
  const auto left = [&] {
    const auto spent = std::chrono::milliseconds(defaultClock().elapsedMs() - started);
    return std::max(std::chrono::milliseconds(1), *request.timeout - spent);
  };
  const QString bearer = co_await auth_->bearerForRequest(request.timeout);
  const bool asUser = !bearer.isEmpty() && bearer != options_.publicKey;
  HttpRequest again = request;  // the same request, should the user's token be turned down
  request.timeout = left();
  HttpResponse response = co_await sendWithBearer(std::move(request), bearer);
  if (response.status != 401 || !asUser) co_return response;
  // The service no longer takes the token this device holds. A refused request did nothing,
  // so it is sent once more with a fresh token; when there is none, or the fresh one is turned
  // down too, the sign-in has ended: the local session ends with it and the application goes
  // back to its sign-in page instead of failing every call.
  const Timeout renewing = left();
  const QString renewed = co_await auth_->tokenAfterRefusal(bearer, renewing);
  if (renewed.isEmpty()) co_return response;
  again.timeout = left();
  HttpResponse retried = co_await sendWithBearer(std::move(again), renewed);
  if (retried.status == 401 && auth_->currentSession()) {
    const Timeout quick = std::chrono::seconds(5);
    co_await auth_->signOut(quick);
  }
  co_return retried;
}

QCoro::Task<HttpResponse> Client::sendWithBearer(HttpRequest request, QString bearer) {
  request.setHeader("apikey", options_.publicKey.toUtf8());
  request.setHeader("Authorization", "Bearer " + (bearer.isEmpty() ? options_.publicKey : bearer).toUtf8());
  return transport_->send(std::move(request));
}

Json Client::gatewayAnswer(const HttpResponse& response) {
  if (response.ok()) return successJson(response);
  const Json body = parseLenient(response.body);
  if (body.is_object() && (body.contains("code") || body.contains("message")))
    throw GatewayError(textOf(body, "code"), textOf(body, "message"), textOf(body, "details"),
                       textOf(body, "hint"), response.status);
  // No gateway error object (a proxy's page, an empty body): keep the status as the code.
  throw GatewayError(QString::number(response.status),
                     body.is_string() ? qstr(body.get<std::string>()).left(300) : qstr(body.dump()).left(300),
                     QString(), QString(), response.status);
}

QCoro::Task<Json> Client::gatewayAnswerAsync(HttpResponse response) {
  // Below this an answer reads in a few milliseconds; a thread would cost more than it saves.
  constexpr qsizetype kOffThreadFrom = 256 * 1024;
  if (response.body.size() < kOffThreadFrom) co_return gatewayAnswer(response);
  // The answer is handed over through a slot both sides hold: awaiting a future's value copies it,
  // and a copy of a whole table (and freeing the original) would be made on the awaiting thread.
  // QtConcurrent would also turn exceptions that are not QExceptions into QUnhandledException.
  auto slot = std::make_shared<std::pair<Json, std::exception_ptr>>();
  QFuture<void> reading = QtConcurrent::run([slot, response = std::move(response)] {
    try {
      slot->first = gatewayAnswer(response);
    } catch (...) {
      slot->second = std::current_exception();
    }
  });
  co_await reading;
  if (slot->second) std::rethrow_exception(slot->second);
  co_return std::move(slot->first);
}

QCoro::Task<Json> Client::rpc(QString name, Json params, Timeout timeout) {
  if (params.is_null()) params = Json::object();
  HttpRequest req;
  req.method = "POST";
  req.url = restUrl("rpc/" + encodePath(name));
  req.setHeader("Content-Type", "application/json");
  req.setHeader("Accept", "application/json");
  req.body = bytes(params);
  req.timeout = timeout;
  HttpResponse res = co_await send(std::move(req));
  co_return co_await gatewayAnswerAsync(std::move(res));
}

QCoro::Task<Json> Client::invoke(QString function, Json body, Timeout timeout) {
  HttpRequest req;
  req.method = "POST";
  req.url = functionsUrl(encodePath(function));
  req.setHeader("Content-Type", "application/json");
  req.body = bytes(body);
  req.timeout = timeout;
  const HttpResponse res = co_await send(std::move(req));
  if (!res.ok()) throw FunctionError(res.status, parseLenient(res.body));
  co_return successJson(res);
}

// ---- storage ---------------------------------------------------------------------------

namespace {

[[noreturn]] void throwStorage(const HttpResponse& res) {
  const Json body = parseLenient(res.body);
  QString message = textOf(body, "message");
  if (message.isEmpty()) message = body.is_string() ? qstr(body.get<std::string>()).left(300) : QString();
  int status = res.status;
  // The service puts its own status (409 for a duplicate) in "statusCode" beside the HTTP one.
  if (const QString sc = textOf(body, "statusCode"); !sc.isEmpty() && sc.toInt() > 0) status = sc.toInt();
  throw StorageError(message, status, textOf(body, "error"));
}

}  // namespace

QCoro::Task<QString> StorageBucket::upload(QString path, QByteArray data, QString contentType,
                                           std::chrono::seconds cacheControl, Timeout timeout) const {
  HttpRequest req;
  req.method = "POST";
  req.url = client_->storageUrl("object/" + encodePath(bucket_) + "/" + encodePath(path));
  req.setHeader("Content-Type", contentType.toUtf8());
  req.setHeader("cache-control", "max-age=" + QByteArray::number(qint64(cacheControl.count())));
  req.setHeader("x-upsert", "false");
  req.body = std::move(data);
  req.timeout = timeout;
  const HttpResponse res = co_await client_->send(std::move(req));
  if (!res.ok()) throwStorage(res);
  const Json body = successJson(res);
  const QString key = textOf(body, "Key");
  co_return key.isEmpty() ? bucket_ + "/" + path : key;
}

QCoro::Task<QByteArray> StorageBucket::download(QString path, Timeout timeout) const {
  HttpRequest req;
  req.method = "GET";
  req.url = client_->storageUrl("object/authenticated/" + encodePath(bucket_) + "/" + encodePath(path));
  req.timeout = timeout;
  const HttpResponse res = co_await client_->send(std::move(req));
  if (!res.ok()) throwStorage(res);
  co_return res.body;
}

QCoro::Task<Json> StorageBucket::remove(QStringList paths, Timeout timeout) const {
  Json prefixes = Json::array();
  for (const auto& p : paths) prefixes.push_back(str(p));
  HttpRequest req;
  req.method = "DELETE";
  req.url = client_->storageUrl("object/" + encodePath(bucket_));
  req.setHeader("Content-Type", "application/json");
  req.body = bytes(Json{{"prefixes", prefixes}});
  req.timeout = timeout;
  const HttpResponse res = co_await client_->send(std::move(req));
  if (!res.ok()) throwStorage(res);
  co_return successJson(res);
}

QUrl StorageBucket::publicUrl(const QString& path) const {
  return client_->storageUrl("object/public/" + encodePath(bucket_) + "/" + encodePath(path));
}

QCoro::Task<QUrl> StorageBucket::createSignedUrl(QString path, std::chrono::seconds expiresIn,
                                                 Timeout timeout) const {
  HttpRequest req;
  req.method = "POST";
  req.url = client_->storageUrl("object/sign/" + encodePath(bucket_) + "/" + encodePath(path));
  req.setHeader("Content-Type", "application/json");
  req.body = bytes(Json{{"expiresIn", qint64(expiresIn.count())}});
  req.timeout = timeout;
  const HttpResponse res = co_await client_->send(std::move(req));
  if (!res.ok()) throwStorage(res);
  const QString signedPath = textOf(successJson(res), "signedURL");
  if (signedPath.isEmpty()) throw StorageError("No signed address in the answer", res.status, "invalid_answer");
  co_return QUrl::fromEncoded((client_->baseUrl() + "/storage/v1" +
                               (signedPath.startsWith('/') ? signedPath : "/" + signedPath))
                                  .toUtf8());
}

}  // namespace dm::backend
