#pragma once

// The backend client: one base address from which the REST gateway ("/rest/v1"), the auth
// service ("/auth/v1"), object storage ("/storage/v1") and edge functions ("/functions/v1")
// derive. Every request carries the public key; signed in, the user's access token is the bearer.

#include "dm/backend/auth.h"
#include "dm/backend/errors.h"
#include "dm/backend/http.h"
#include "dm/backend/query.h"
#include "dm/backend/session_storage.h"
#include "dm/json.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace dm::backend {

struct ClientOptions {
  QString url;        // base address, e.g. "https://xyz.example.co" or "http://127.0.0.1:54321"
  QString publicKey;  // the anonymous role's key
  // Secrets (session, refresh token, PKCE verifier) go here; null gives a memory-only store.
  std::shared_ptr<SessionStorage> sessionStorage;
  QString storageKey = "dunmora-auth";
  bool autoRefresh = true;
  // The access token is refreshed this long before it expires.
  std::chrono::seconds refreshMargin{60};
  // The limit of calls that name none, and the largest answer taken.
  TransportLimits limits{};
};

class Client;

class StorageBucket {
public:
  StorageBucket(Client* client, QString bucket) : client_(client), bucket_(std::move(bucket)) {}

  // Never overwrites: an existing object fails with StorageError (status 409, "Duplicate").
  // Answers the object's key ("<bucket>/<path>").
  QCoro::Task<QString> upload(QString path, QByteArray bytes, QString contentType,
                              std::chrono::seconds cacheControl = std::chrono::seconds(3600),
                              Timeout timeout = {}) const;
  QCoro::Task<QByteArray> download(QString path, Timeout timeout = {}) const;
  // Answers the removed objects as the service lists them.
  QCoro::Task<Json> remove(QStringList paths, Timeout timeout = {}) const;
  // No request: the address of an object of a public bucket.
  QUrl publicUrl(const QString& path) const;
  QCoro::Task<QUrl> createSignedUrl(QString path, std::chrono::seconds expiresIn, Timeout timeout = {}) const;

private:
  Client* client_;
  QString bucket_;
};

class Client : public QObject {
  Q_OBJECT
public:
  explicit Client(ClientOptions options, QObject* parent = nullptr);
  ~Client() override;

  // Restores the stored session; run once before the first call.
  QCoro::Task<> initialize(Timeout timeout = {});

  Auth& auth() { return *auth_; }
  const Auth& auth() const { return *auth_; }

  // A server procedure: POST /rest/v1/rpc/<name> with all parameters (absent ones as null).
  // Answers any JSON value.
  QCoro::Task<Json> rpc(QString name, Json params = Json::object(), Timeout timeout = {});
  QueryBuilder from(const QString& table) { return QueryBuilder(this, table); }
  StorageBucket bucket(const QString& name) { return StorageBucket(this, name); }
  // An edge function: JSON POST; an answer outside 2xx fails with FunctionError, a 2xx that is
  // not JSON with BadAnswerError.
  QCoro::Task<Json> invoke(QString function, Json body = Json::object(), Timeout timeout = {});

  const QString& baseUrl() const { return base_; }
  const QString& publicKey() const { return options_.publicKey; }
  QUrl restUrl(const QString& path) const { return url("/rest/v1/" + path); }
  QUrl authUrl(const QString& path) const { return url("/auth/v1/" + path); }
  QUrl storageUrl(const QString& path) const { return url("/storage/v1/" + path); }
  QUrl functionsUrl(const QString& name) const { return url("/functions/v1/" + name); }

  // Adds the public key and the bearer, then sends. Transport failures throw NetworkError.
  QCoro::Task<HttpResponse> send(HttpRequest request);
  // The same with a bearer chosen by the caller (the public key when signed out).
  QCoro::Task<HttpResponse> sendWithBearer(HttpRequest request, QString bearer);
  // Gateway answers: 2xx gives the body as JSON (empty gives null, anything else that is not
  // JSON throws BadAnswerError); others throw GatewayError.
  static Json gatewayAnswer(const HttpResponse& response);
  // The same, with a large answer (a branch's whole product list) read on the thread pool so
  // that the thread awaiting it stays free; its errors come back as they are.
  static QCoro::Task<Json> gatewayAnswerAsync(HttpResponse response);

  QNetworkAccessManager* network() const { return nam_; }
  // The bytes of every answer's body this client has taken.
  qint64 receivedBytes() const { return transport_->receivedBytes(); }

private:
  QUrl url(const QString& path) const;

  ClientOptions options_;
  QString base_;
  QNetworkAccessManager* nam_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<Auth> auth_;
};

// Percent-encodes each segment of an object path, keeping the slashes.
QString encodePath(const QString& path);

}  // namespace dm::backend
