#include "dm/backend/auth.h"

#include "dm/backend/client.h"
#include "dm/backend/errors.h"
#include "dm/backend/jwt.h"
#include "dm/backend/session_storage.h"
#include "dm/clock.h"
#include "log.h"

#include <QCoro/QCoroSignal>
#include <QUrlQuery>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace dm::backend {
namespace {

constexpr auto kRecoveryMark = "/recovery";

// Refreshes never come closer together than this, whatever the clock or the token say.
constexpr std::chrono::seconds kMinRefreshGap{5};
// A refresh due further off is reached by re-arming: Qt's timers hold at most 24.8 days.
constexpr std::chrono::hours kLongestRefreshWait{24};
// Session instants are kept between the epoch and the end of year 9999.
constexpr qint64 kLatestInstantS = 253402300799;

// Saturating sums and differences of seconds: a hostile "expires_at" must not overflow them.
qint64 plus(qint64 a, qint64 b) {
  qint64 r = 0;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
  return r;
}
qint64 minus(qint64 a, qint64 b) {
  qint64 r = 0;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
  return r;
}
qint64 boundedInstant(qint64 t) { return std::clamp<qint64>(t, 0, kLatestInstantS); }

QString textOf(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || j[key].is_null()) return {};
  const auto& v = j[key];
  return v.is_string() ? qstr(v.get<std::string>()) : qstr(v.dump());
}

// A JSON number or numeric text as a 64-bit integer, truncated toward zero; none when it is
// neither or lies outside the range (a double beyond it has no defined conversion).
std::optional<qint64> int64Of(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(u);
  }
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // -2^63 is exact in a double and 2^63 is the first value past the range; NaN fails both.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return qint64(d);
  }
  if (v.is_string()) {
    bool ok = false;
    const qint64 n = qstr(v.get<std::string>()).toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

qint64 intOf(const Json& j, const char* key, qint64 fallback = 0) {
  if (!j.is_object() || !j.contains(key)) return fallback;
  return int64Of(j[key]).value_or(fallback);
}

Json parseBody(const QByteArray& body) {
  if (body.trimmed().isEmpty()) return nullptr;
  try {
    return parseJson(body);
  } catch (const Json::exception&) {
    return Json(body.toStdString());
  }
}

AuthError authErrorFrom(const HttpResponse& res) {
  const Json body = parseBody(res.body);
  QString message;
  for (const char* k : {"msg", "message", "error_description"})
    if (message = textOf(body, k); !message.isEmpty()) break;
  QString code = textOf(body, "error_code");
  if (code.isEmpty() && body.is_object() && body.contains("error") && body["error"].is_string())
    code = textOf(body, "error");
  if (message.isEmpty()) message = body.is_string() ? qstr(body.get<std::string>()).left(300) : code;
  if (message.isEmpty()) message = "HTTP " + QString::number(res.status);
  return AuthError(message, res.status, code);
}

// A refresh the service itself turned down: the refresh token is gone for good.
bool isRejection(const AuthError& e) { return e.status() >= 400 && e.status() < 500; }

AuthError sessionMissing() { return AuthError("Auth session missing!", 0, "session_missing"); }

}  // namespace

QString toString(AuthEvent event) {
  switch (event) {
    case AuthEvent::InitialSession: return "initialSession";
    case AuthEvent::SignedIn: return "signedIn";
    case AuthEvent::SignedOut: return "signedOut";
    case AuthEvent::TokenRefreshed: return "tokenRefreshed";
    case AuthEvent::UserUpdated: return "userUpdated";
    case AuthEvent::PasswordRecovery: return "passwordRecovery";
    case AuthEvent::MfaChallengeVerified: return "mfaChallengeVerified";
  }
  return {};
}

// ---- records ----------------------------------------------------------------------------

Factor Factor::fromJson(const Json& j) {
  Factor f;
  f.id = textOf(j, "id");
  f.friendlyName = textOf(j, "friendly_name");
  f.factorType = textOf(j, "factor_type");
  if (f.factorType.isEmpty()) f.factorType = textOf(j, "type");
  f.status = textOf(j, "status");
  return f;
}

User User::fromJson(const Json& j) {
  if (!j.is_object() || !j.contains("id") || !j["id"].is_string())
    throw AuthError("The auth service answered without a user", 0, "invalid_user");
  User u;
  u.raw = j;
  u.id = textOf(j, "id");
  u.email = textOf(j, "email");
  if (const QString at = textOf(j, "email_confirmed_at"); !at.isEmpty()) {
    const QDateTime t = QDateTime::fromString(at, Qt::ISODateWithMs);
    if (t.isValid()) u.emailConfirmedAt = t;
  }
  if (j.contains("last_sign_in_at") && j["last_sign_in_at"].is_string()) u.lastSignInAt = textOf(j, "last_sign_in_at");
  if (j.contains("user_metadata") && j["user_metadata"].is_object()) u.userMetadata = j["user_metadata"];
  if (j.contains("identities") && j["identities"].is_array()) {
    std::vector<Identity> ids;
    for (const auto& i : j["identities"]) ids.push_back({textOf(i, "id"), textOf(i, "provider"), i});
    u.identities = std::move(ids);
  }
  if (j.contains("factors") && j["factors"].is_array())
    for (const auto& f : j["factors"]) u.factors.push_back(Factor::fromJson(f));
  return u;
}

namespace {

// Everything of a session but its expiry.
Session sessionFields(const Json& j) {
  if (!j.is_object() || !j.contains("access_token") || !j["access_token"].is_string())
    throw AuthError("The auth service answered without a session", 0, "invalid_session");
  Session s;
  s.accessToken = textOf(j, "access_token");
  if (const QString t = textOf(j, "token_type"); !t.isEmpty()) s.tokenType = t;
  s.refreshToken = textOf(j, "refresh_token");
  s.expiresIn = std::clamp<qint64>(intOf(j, "expires_in"), 0, kLatestInstantS);
  s.user = User::fromJson(j.contains("user") ? j["user"] : Json());
  return s;
}

qint64 tokenExpiry(const QString& accessToken) {
  try {
    return intOf(jwtClaims(accessToken), "exp");
  } catch (const AuthError&) {
    return 0;
  }
}

}  // namespace

Session Session::fromJson(const Json& j, const QDateTime& receivedAt) {
  Session s = sessionFields(j);
  const qint64 now = receivedAt.toSecsSinceEpoch();
  if (s.expiresIn > 0) {
    s.expiresAt = plus(now, s.expiresIn);
  } else {
    // The service's own instants are on its clock: the last resort, never the first.
    s.expiresAt = intOf(j, "expires_at");
    if (!s.expiresAt) s.expiresAt = tokenExpiry(s.accessToken);
    if (!s.expiresAt) s.expiresAt = now;
  }
  s.expiresAt = boundedInstant(s.expiresAt);
  return s;
}

Session Session::fromStored(const Json& j) {
  Session s = sessionFields(j);
  s.expiresAt = intOf(j, "expires_at");
  if (!s.expiresAt) s.expiresAt = tokenExpiry(s.accessToken);
  s.expiresAt = boundedInstant(s.expiresAt);
  return s;
}

Json Session::toJson() const {
  Json j = Json::object();
  j["access_token"] = str(accessToken);
  j["token_type"] = str(tokenType);
  j["expires_in"] = expiresIn;
  j["expires_at"] = expiresAt;
  j["refresh_token"] = str(refreshToken);
  j["user"] = user.raw;
  return j;
}

Json Session::claims() const { return jwtClaims(accessToken); }

QString Session::aal() const {
  try {
    const QString a = textOf(claims(), "aal");
    return a.isEmpty() ? QString("aal1") : a;
  } catch (const AuthError&) {
    return "aal1";
  }
}

// ---- auth -------------------------------------------------------------------------------

Auth::Auth(Client& client, std::shared_ptr<SessionStorage> storage, QString storageKey, bool autoRefresh,
           std::chrono::seconds refreshMargin)
    : client_(client),
      storage_(std::move(storage)),
      storageKey_(std::move(storageKey)),
      autoRefresh_(autoRefresh),
      refreshMargin_(refreshMargin) {}

Auth::~Auth() { *alive_ = false; }

std::optional<User> Auth::currentUser() const {
  if (!session_) return std::nullopt;
  return session_->user;
}

Subscription Auth::listen(std::function<void(const AuthState&)> listener) {
  const int id = nextListener_++;
  listeners_[id] = listener;
  if (state_) listener(*state_);
  std::weak_ptr<bool> alive = alive_;
  return Subscription([this, id, alive] {
    if (auto a = alive.lock(); a && *a) listeners_.erase(id);
  });
}

void Auth::emitState(AuthEvent event) {
  if (quiet_) return;
  state_ = AuthState{event, session_};
  qCDebug(lcBackend).noquote() << "auth event" << toString(event);
  const AuthState snapshot = *state_;
  std::vector<int> ids;
  for (const auto& [id, fn] : listeners_) ids.push_back(id);
  for (int id : ids) {
    auto it = listeners_.find(id);  // a listener may have unsubscribed another one
    if (it == listeners_.end()) continue;
    auto fn = it->second;
    fn(snapshot);
  }
}

const Session& Auth::requireSession() const {
  if (!session_) throw sessionMissing();
  return *session_;
}

QCoro::Task<Json> Auth::call(const char* method, QString path, Json body, Bearer bearer, Timeout timeout,
                             const char* query) {
  HttpRequest req;
  req.method = method;
  QByteArray url = client_.authUrl(path).toEncoded();
  if (*query) url += QByteArray("?") + query;
  req.url = QUrl::fromEncoded(url, QUrl::StrictMode);
  req.timeout = timeout;
  if (qstrcmp(method, "GET") != 0) {
    req.setHeader("Content-Type", "application/json");
    req.body = bytes(body.is_null() ? Json::object() : body);
  }
  HttpResponse res;
  try {
    switch (bearer) {
      case Bearer::PublicKey:
        res = co_await client_.sendWithBearer(std::move(req), QString());
        break;
      case Bearer::User:
        requireSession();
        res = co_await client_.send(std::move(req));
        break;
      case Bearer::UserNoRefresh:
        res = co_await client_.sendWithBearer(std::move(req), requireSession().accessToken);
        break;
    }
  } catch (const NetworkError& e) {
    throw AuthRetryableFetchError(e);
  }
  if (!res.ok()) throw authErrorFrom(res);
  Json answer;
  try {
    answer = successJson(res);
  } catch (const NetworkError& e) {
    throw AuthRetryableFetchError(e);  // not the service's answer: a portal's page, a cut-off body
  }
  co_return answer;
}

QCoro::Task<> Auth::saveSession(Session s) {
  session_ = std::move(s);
  retryDelayS_ = 0;
  scheduleRefresh();
  const QString text = qstr(session_->toJson().dump());
  co_await storage_->set(storageKey_, text);
}

QCoro::Task<> Auth::dropSession() {
  session_.reset();
  refreshTimer_.reset();
  co_await storage_->remove(storageKey_);
}

QCoro::Task<Session> Auth::sessionFromAnswer(Json answer, AuthEvent event) {
  Session s = Session::fromJson(answer, defaultClock().now());
  co_await saveSession(s);
  emitState(event);
  co_return s;
}

QCoro::Task<QString> Auth::newPkceChallenge(bool recovery) {
  const QString verifier = makeCodeVerifier();
  // Arguments of an awaited call are named first: GCC 12 mishandles temporaries made by a
  // conditional inside a co_await expression.
  const QString key = verifierKey();
  const QString stored = recovery ? QString(verifier + kRecoveryMark) : verifier;
  co_await storage_->set(key, stored);
  co_return codeChallengeS256(verifier);
}

QCoro::Task<> Auth::initialize(Timeout timeout) {
  std::optional<Session> restored;
  bool damaged = false;
  if (const auto stored = co_await storage_->get(storageKey_)) {
    try {
      restored = Session::fromStored(parseJson(stored->toUtf8()));
    } catch (const std::exception&) {
      damaged = true;
    }
  }
  // A damaged entry is worth nothing; drop it so that it does not fail every start.
  if (damaged) co_await storage_->remove(storageKey_);
  if (restored) {
    session_ = std::move(restored);
    const qint64 now = defaultClock().now().toSecsSinceEpoch();
    if (minus(session_->expiresAt, now) <= qint64(refreshMargin_.count())) {
      quiet_ = true;
      try {
        co_await refreshSingleFlight(timeout);
      } catch (const std::exception&) {
        // Lost network: the stored session stays and the timer tries again. Rejected: the
        // refresh already dropped it.
      }
      quiet_ = false;
    }
    if (session_ && !refreshTimer_) {
      if (minus(session_->expiresAt, defaultClock().now().toSecsSinceEpoch()) <= qint64(refreshMargin_.count()))
        scheduleRetry();
      else
        scheduleRefresh();
    }
  }
  emitState(AuthEvent::InitialSession);
}

QCoro::Task<Session> Auth::signInWithPassword(QString email, QString password, Timeout timeout) {
  Json body1 = Json{{"email", str(email)}, {"password", str(password)}};
  const Json answer = co_await call("POST", QStringLiteral("token"), std::move(body1),
                                    Bearer::PublicKey, timeout, "grant_type=password");
  co_return co_await sessionFromAnswer(answer, AuthEvent::SignedIn);
}

QCoro::Task<SignUpResult> Auth::signUp(QString email, QString password, Json data, Timeout timeout) {
  const QString challenge = co_await newPkceChallenge(false);
  Json body{{"email", str(email)},
            {"password", str(password)},
            {"data", data.is_null() ? Json::object() : data},
            {"code_challenge", str(challenge)},
            {"code_challenge_method", "s256"}};
  const Json answer = co_await call("POST", "signup", body, Bearer::PublicKey, timeout);
  SignUpResult result;
  if (answer.is_object() && answer.contains("access_token")) {
    result.session = co_await sessionFromAnswer(answer, AuthEvent::SignedIn);
    result.user = result.session->user;
    const QString key = verifierKey();
    co_await storage_->remove(key);  // signed in at once: no link will come back
  } else if (answer.is_object()) {
    result.user = User::fromJson(answer.contains("user") ? answer["user"] : answer);
  }
  co_return result;
}

QCoro::Task<> Auth::resendSignUp(QString email, Timeout timeout) {
  Json body2 = Json{{"type", "signup"}, {"email", str(email)}};
  co_await call("POST", "resend", std::move(body2), Bearer::PublicKey, timeout);
}

QCoro::Task<> Auth::resetPasswordForEmail(QString email, Timeout timeout) {
  const QString challenge = co_await newPkceChallenge(true);
  Json body3 = Json{{"email", str(email)}, {"code_challenge", str(challenge)}, {"code_challenge_method", "s256"}};
  co_await call("POST", "recover",
                std::move(body3),
                Bearer::PublicKey, timeout);
}

QCoro::Task<Session> Auth::verifyTokenHash(QString tokenHash, QString type, Timeout timeout) {
  Json body4 = Json{{"type", str(type)}, {"token_hash", str(tokenHash)}};
  const Json answer = co_await call("POST", "verify", std::move(body4),
                                    Bearer::PublicKey, timeout);
  const AuthEvent event = type == "recovery" ? AuthEvent::PasswordRecovery : AuthEvent::SignedIn;
  co_return co_await sessionFromAnswer(answer, event);
}

QCoro::Task<Session> Auth::exchangeCode(QString authCode, Timeout timeout) {
  const QString key = verifierKey();
  const auto stored = co_await storage_->get(key);
  if (!stored || stored->isEmpty())
    throw AuthError("PKCE code verifier not found in storage. The sign-in link must be opened on the device "
                    "that asked for it.",
                    0, "pkce_code_verifier_not_found");
  QString verifier = *stored;
  const bool recovery = verifier.endsWith(kRecoveryMark);
  if (recovery) verifier.chop(int(qstrlen(kRecoveryMark)));
  // Any failure keeps the verifier: a made-up link (a code the service refuses) must not spoil
  // the genuine one the user opens next, and a link that failed for lack of network may be
  // opened again. Only a session taken up ends it.
  Json body5 = Json{{"auth_code", str(authCode)}, {"code_verifier", str(verifier)}};
  const Json answer = co_await call("POST", QStringLiteral("token"), std::move(body5), Bearer::PublicKey, timeout,
                                    "grant_type=pkce");
  const AuthEvent event = recovery ? AuthEvent::PasswordRecovery : AuthEvent::SignedIn;
  Session session = co_await sessionFromAnswer(answer, event);
  co_await storage_->remove(key);
  co_return session;
}

QCoro::Task<std::optional<Session>> Auth::takeUpLink(QUrl link, Timeout timeout) {
  QUrlQuery params(link.query());
  const QUrlQuery fragment(link.fragment());
  for (const auto& [k, v] : fragment.queryItems(QUrl::FullyDecoded))
    if (!params.hasQueryItem(k)) params.addQueryItem(k, v);
  auto value = [&](const char* k) { return params.queryItemValue(k, QUrl::FullyDecoded); };

  if (params.hasQueryItem("error") || params.hasQueryItem("error_description")) {
    const QString code = value("error_code").isEmpty() ? value("error") : value("error_code");
    throw AuthError(value("error_description").isEmpty() ? value("error") : value("error_description"), 0, code);
  }
  // A link that hands over tokens directly could have been made by anyone who can send the
  // user a link; only a code that needs this device's verifier is accepted.
  if (params.hasQueryItem("access_token") || params.hasQueryItem("refresh_token"))
    throw AuthError("Links that carry tokens are not accepted", 0, "implicit_grant_refused");
  if (params.hasQueryItem("code")) {
    const QString code = value("code");
    co_return co_await exchangeCode(code, timeout);
  }
  co_return std::nullopt;
}

QCoro::Task<User> Auth::getUser(Timeout timeout) {
  const Json answer = co_await call("GET", "user", nullptr, Bearer::User, timeout);
  User user = User::fromJson(answer);
  if (session_ && session_->user.id == user.id) {
    Session s = *session_;
    s.user = user;
    co_await saveSession(std::move(s));
  }
  co_return user;
}

QCoro::Task<User> Auth::updatePassword(QString password, Timeout timeout) {
  Json body6 = Json{{"password", str(password)}};
  const Json answer = co_await call("PUT", "user", std::move(body6), Bearer::User, timeout);
  User user = User::fromJson(answer);
  if (session_) {
    Session s = *session_;
    s.user = user;
    co_await saveSession(std::move(s));
  }
  emitState(AuthEvent::UserUpdated);
  co_return user;
}

QCoro::Task<Session> Auth::refreshSession(Timeout timeout) { return refreshSingleFlight(timeout); }

QCoro::Task<Session> Auth::refreshSingleFlight(Timeout timeout) {
  if (flight_) {
    // A refresh token is good for one use: a second refresh at the same time would spend it
    // twice and lose the session, so later callers wait for the running one and share its end.
    const auto flight = flight_;
    co_await qCoro(this, &Auth::refreshFinished);
    if (flight->error) std::rethrow_exception(flight->error);
    // A copy on purpose: QCoro's co_return moves from a non-const lvalue, and others share it.
    co_return Session(*flight->session);
  }
  if (!session_) throw sessionMissing();
  const auto flight = std::make_shared<RefreshFlight>();
  flight_ = flight;
  lastRefreshMs_ = defaultClock().elapsedMs();
  const auto alive = alive_;
  const QString usedToken = session_->refreshToken;
  bool rejected = false;
  Json answer;
  try {
    Json body{{"refresh_token", str(usedToken)}};
    answer = co_await call("POST", QStringLiteral("token"), std::move(body), Bearer::PublicKey, timeout,
                           "grant_type=refresh_token");
  } catch (const AuthError& e) {
    flight->error = std::current_exception();
    rejected = isRejection(e);
  } catch (...) {
    flight->error = std::current_exception();
  }
  if (!*alive) std::rethrow_exception(flight->error ? flight->error : std::make_exception_ptr(sessionMissing()));
  if (!flight->error) {
    try {
      flight->session = co_await sessionFromAnswer(answer, AuthEvent::TokenRefreshed);
    } catch (...) {
      flight->error = std::current_exception();
    }
  } else if (rejected && session_ && session_->refreshToken == usedToken) {
    co_await dropSession();
    emitState(AuthEvent::SignedOut);
  }
  flight_.reset();
  Q_EMIT refreshFinished();
  if (flight->error) std::rethrow_exception(flight->error);
  co_return Session(*flight->session);
}

QCoro::Task<QString> Auth::bearerForRequest(Timeout timeout) {
  if (!session_) co_return client_.publicKey();
  // Only an expired token holds a request up; one about to expire is the timer's business.
  // A refresh that just ran is not repeated: a token that arrives already expired (a service
  // handing out lifetimes of seconds) would otherwise cost a refresh per request. One still
  // running is waited for: its token is the one the request needs.
  const qint64 now = defaultClock().now().toSecsSinceEpoch();
  if (minus(session_->expiresAt, now) <= 5 && (flight_ || !refreshTooSoon())) {
    try {
      co_await refreshSingleFlight(timeout);
    } catch (const std::exception&) {
      // Sent with the old token the request fails on its own terms (network or 401).
    }
  }
  co_return QString(session_ ? session_->accessToken : client_.publicKey());
}

QCoro::Task<QString> Auth::tokenAfterRefusal(QString token, Timeout timeout) {
  if (!session_) co_return QString();
  if (session_->accessToken != token) co_return session_->accessToken;  // renewed meanwhile
  try {
    co_await refreshSingleFlight(timeout);
  } catch (const std::exception&) {
    co_return QString();
  }
  co_return session_ ? session_->accessToken : QString();
}

bool Auth::refreshTooSoon() const {
  const auto gap = std::chrono::milliseconds(kMinRefreshGap).count();
  return lastRefreshMs_ && defaultClock().elapsedMs() - *lastRefreshMs_ < gap;
}

void Auth::scheduleRefresh() {
  refreshTimer_.reset();
  if (!autoRefresh_ || !session_) return;
  const qint64 now = defaultClock().now().toSecsSinceEpoch();
  const qint64 dueIn = minus(minus(session_->expiresAt, qint64(refreshMargin_.count())), now);
  if (dueIn > std::chrono::seconds(kLongestRefreshWait).count()) {
    // Look again in a day: the timer cannot hold the whole wait of a long-lived token.
    refreshTimer_ = defaultClock().start(kLongestRefreshWait, [this] { scheduleRefresh(); });
    return;
  }
  const auto delay = std::chrono::seconds(std::max<qint64>(dueIn, kMinRefreshGap.count()));
  refreshTimer_ = defaultClock().start(delay, [this] {
    auto task = autoRefresh();  // runs on by itself; it reports nothing to anyone
    Q_UNUSED(task);
  });
}

void Auth::scheduleRetry() {
  refreshTimer_.reset();
  if (!autoRefresh_ || !session_) return;
  retryDelayS_ = std::clamp(retryDelayS_ * 2, 5, 60);
  refreshTimer_ = defaultClock().start(std::chrono::seconds(retryDelayS_), [this] {
    auto task = autoRefresh();
    Q_UNUSED(task);
  });
}

QCoro::Task<> Auth::autoRefresh() {
  const auto alive = alive_;
  bool ok = false;
  try {
    co_await refreshSingleFlight(std::chrono::seconds(30));
    ok = true;
  } catch (const std::exception&) {
  }
  if (!*alive) co_return;
  // Not refreshed but still signed in (network lost, service busy): try again later.
  if (!ok && session_) scheduleRetry();
}

QCoro::Task<> Auth::signOut(Timeout timeout) {
  if (session_) {
    try {
      const Timeout limit = timeout ? timeout : Timeout(std::chrono::seconds(10));
      co_await call("POST", QStringLiteral("logout"), nullptr, Bearer::UserNoRefresh, limit);
    } catch (const std::exception&) {
      // The local session ends regardless; an unreachable service cannot keep a till unlocked.
    }
  }
  co_await dropSession();
  const QString key = verifierKey();
  co_await storage_->remove(key);
  emitState(AuthEvent::SignedOut);
}

// ---- TOTP -------------------------------------------------------------------------------

QCoro::Task<Factors> Auth::listFactors(Timeout timeout) {
  const User user = co_await getUser(timeout);
  Factors out;
  out.all = user.factors;
  for (const auto& f : user.factors)
    if (f.factorType == "totp" && f.verified()) out.totp.push_back(f);
  co_return out;
}

QCoro::Task<TotpEnrolment> Auth::enrollTotp(QString friendlyName, QString issuer, Timeout timeout) {
  Json body8 = Json{{"factor_type", "totp"}, {"friendly_name", str(friendlyName)}, {"issuer", str(issuer)}};
  const Json a = co_await call(
      "POST", "factors",
      std::move(body8), Bearer::User,
      timeout);
  TotpEnrolment e;
  e.id = textOf(a, "id");
  e.friendlyName = textOf(a, "friendly_name");
  const Json totp = a.is_object() && a.contains("totp") ? a["totp"] : Json::object();
  e.qrCode = textOf(totp, "qr_code");
  e.secret = textOf(totp, "secret");
  e.uri = textOf(totp, "uri");
  if (e.id.isEmpty() || e.secret.isEmpty())
    throw AuthError("The auth service answered the enrolment without a factor", 0, "invalid_factor");
  co_return e;
}

QCoro::Task<> Auth::unenroll(QString factorId, Timeout timeout) {
  const QString path = "factors/" + encodePath(factorId);
  co_await call("DELETE", path, nullptr, Bearer::User, timeout);
}

QCoro::Task<TotpChallenge> Auth::challenge(QString factorId, Timeout timeout) {
  const QString path = "factors/" + encodePath(factorId) + "/challenge";
  const Json a = co_await call("POST", path, nullptr, Bearer::User, timeout);
  TotpChallenge c{textOf(a, "id"), intOf(a, "expires_at")};
  if (c.id.isEmpty()) throw AuthError("The auth service answered the challenge without an id", 0, "invalid_challenge");
  co_return c;
}

QCoro::Task<Session> Auth::verify(QString factorId, QString challengeId, QString code, Timeout timeout) {
  Json body9 = Json{{"challenge_id", str(challengeId)}, {"code", str(code)}};
  const QString path = "factors/" + encodePath(factorId) + "/verify";
  const Json a = co_await call("POST", path,
                               std::move(body9), Bearer::User, timeout);
  co_return co_await sessionFromAnswer(a, AuthEvent::MfaChallengeVerified);
}

QCoro::Task<Session> Auth::challengeAndVerify(QString factorId, QString code, Timeout timeout) {
  const TotpChallenge c = co_await challenge(factorId, timeout);
  co_return co_await verify(factorId, c.id, code, timeout);
}

AssuranceLevel Auth::assuranceLevel() const {
  if (!session_) return {};
  AssuranceLevel level;
  level.current = session_->aal();
  level.next = level.current;
  for (const auto& f : session_->user.factors)
    if (f.verified()) level.next = "aal2";
  return level;
}

}  // namespace dm::backend
