#pragma once

// The auth service: password sign-in, sign-up with confirmation, recovery, password change,
// TOTP factors, the signed-in session (restored at start, refreshed before it expires) and the
// state stream that tells the application who is signed in.

#include "dm/backend/http.h"
#include "dm/json.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dm {
class TimerHandle;
}

namespace dm::backend {

class Client;
class SessionStorage;

enum class AuthEvent {
  InitialSession,
  SignedIn,
  SignedOut,
  TokenRefreshed,
  UserUpdated,
  PasswordRecovery,
  MfaChallengeVerified,
};
// "initialSession", "signedIn", ...
QString toString(AuthEvent event);

struct Identity {
  QString id;
  QString provider;
  Json raw;
};

struct Factor {
  QString id;
  QString friendlyName;
  QString factorType;  // "totp"
  QString status;      // "verified" | "unverified"
  bool verified() const { return status == "verified"; }
  static Factor fromJson(const Json& j);
};

struct User {
  QString id;
  QString email;
  std::optional<QDateTime> emailConfirmedAt;
  // The last sign-in as the service writes it ("last_sign_in_at"), unparsed; none when absent.
  std::optional<QString> lastSignInAt;
  Json userMetadata = Json::object();
  // None when the answer carried no "identities" member; an empty list is the service's sign
  // that the address already belongs to an account.
  std::optional<std::vector<Identity>> identities;
  std::vector<Factor> factors;
  Json raw = Json::object();  // the user exactly as the service sent it

  static User fromJson(const Json& j);
};

// Contains secrets (access and refresh token): never log it, never put it in the preferences.
struct Session {
  QString accessToken;
  QString tokenType = "bearer";
  QString refreshToken;
  qint64 expiresIn = 0;
  // Unix seconds on this device's clock. A till's clock may run hours off the service's, so the
  // expiry is "expires_in" counted from the moment the answer arrived, not the service's
  // "expires_at" (used only when "expires_in" is missing).
  qint64 expiresAt = 0;
  User user;

  // A session answer of the auth service, received at `receivedAt` (this device's clock).
  static Session fromJson(const Json& j, const QDateTime& receivedAt);
  // A session as toJson() stored it: its "expires_at" is already on this device's clock.
  static Session fromStored(const Json& j);
  Json toJson() const;
  Json claims() const;
  QString aal() const;  // "aal1" | "aal2" from the access token, "aal1" when unreadable
};

struct AuthState {
  AuthEvent event;
  std::optional<Session> session;
};

struct SignUpResult {
  std::optional<Session> session;
  std::optional<User> user;
};

struct Factors {
  std::vector<Factor> all;
  std::vector<Factor> totp;  // the verified TOTP factors
};

struct TotpEnrolment {
  QString id;
  QString friendlyName;
  QString qrCode;  // data: URI of an SVG
  QString secret;  // base32
  QString uri;     // otpauth://
};

struct TotpChallenge {
  QString id;
  qint64 expiresAt = 0;
};

struct AssuranceLevel {
  QString current;  // from the session's token
  QString next;     // "aal2" when the user has a verified factor
};

// Ends a listener's subscription when destroyed.
class Subscription {
public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::move(o.cancel_)) { o.cancel_ = nullptr; }
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::move(o.cancel_);
      o.cancel_ = nullptr;
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }

private:
  std::function<void()> cancel_;
};

class Auth : public QObject {
  Q_OBJECT
public:
  Auth(Client& client, std::shared_ptr<SessionStorage> storage, QString storageKey, bool autoRefresh,
       std::chrono::seconds refreshMargin);
  ~Auth() override;

  // Restores the stored session (refreshing it when it is about to expire) and emits
  // initialSession. A refresh that fails for lack of network keeps the stored session; one the
  // service rejects drops it.
  QCoro::Task<> initialize(Timeout timeout = {});

  const std::optional<Session>& currentSession() const { return session_; }
  std::optional<User> currentUser() const;

  // Calls `listener` at once with the latest state (when there is one), then with every change.
  Subscription listen(std::function<void(const AuthState&)> listener);
  // The latest state (none before initialize() or the first event).
  const std::optional<AuthState>& latestState() const { return state_; }

  QCoro::Task<Session> signInWithPassword(QString email, QString password, Timeout timeout = {});
  // Sends a PKCE challenge; the answer has a session when no confirmation is required.
  QCoro::Task<SignUpResult> signUp(QString email, QString password, Json data = Json::object(),
                                   Timeout timeout = {});
  QCoro::Task<> resendSignUp(QString email, Timeout timeout = {});
  QCoro::Task<> resetPasswordForEmail(QString email, Timeout timeout = {});
  // Verifies an e-mailed one-time token by its hash ("recovery", "signup" or "email") and
  // signs the user in; a recovery emits passwordRecovery.
  QCoro::Task<Session> verifyTokenHash(QString tokenHash, QString type = "recovery", Timeout timeout = {});
  // Exchanges the code of a PKCE link for a session, with the verifier this device made.
  QCoro::Task<Session> exchangeCode(QString authCode, Timeout timeout = {});
  // Takes up a link that carries a sign-in: only "code" (PKCE) links are accepted; a link with
  // raw tokens is refused with AuthError "implicit_grant_refused". Returns none when the link
  // carries nothing for the auth service.
  QCoro::Task<std::optional<Session>> takeUpLink(QUrl link, Timeout timeout = {});

  QCoro::Task<User> getUser(Timeout timeout = {});
  QCoro::Task<User> updatePassword(QString password, Timeout timeout = {});
  QCoro::Task<Session> refreshSession(Timeout timeout = {});
  // Ends the local session in every case (a till that lost its network must still lock);
  // the service is told when it can be reached.
  QCoro::Task<> signOut(Timeout timeout = {});

  // TOTP second factor.
  QCoro::Task<Factors> listFactors(Timeout timeout = {});
  QCoro::Task<TotpEnrolment> enrollTotp(QString friendlyName, QString issuer, Timeout timeout = {});
  QCoro::Task<> unenroll(QString factorId, Timeout timeout = {});
  QCoro::Task<TotpChallenge> challenge(QString factorId, Timeout timeout = {});
  QCoro::Task<Session> verify(QString factorId, QString challengeId, QString code, Timeout timeout = {});
  QCoro::Task<Session> challengeAndVerify(QString factorId, QString code, Timeout timeout = {});
  AssuranceLevel assuranceLevel() const;

  // The bearer for a request: the access token, refreshed first when it is about to expire
  // (a failed refresh keeps the old one); the public key when signed out.
  QCoro::Task<QString> bearerForRequest(Timeout timeout = {});
  // A service turned `token` down (its session ended there, or the token expired on the
  // service's clock while this device's clock says otherwise): the token to send the request
  // with once more, refreshed unless another request has already done so; empty when there is
  // none, because the refresh failed (one the service refused has ended the session here too).
  QCoro::Task<QString> tokenAfterRefusal(QString token, Timeout timeout = {});

  QString sessionKey() const { return storageKey_; }
  QString verifierKey() const { return storageKey_ + "-code-verifier"; }

Q_SIGNALS:
  void refreshFinished();

private:
  enum class Bearer { PublicKey, User, UserNoRefresh };
  // Method and query are literals: a plain pointer survives in the coroutine frame.
  QCoro::Task<Json> call(const char* method, QString path, Json body, Bearer bearer, Timeout timeout,
                         const char* query = "");
  QCoro::Task<> saveSession(Session s);
  QCoro::Task<> dropSession();
  QCoro::Task<QString> newPkceChallenge(bool recovery);
  QCoro::Task<Session> sessionFromAnswer(Json answer, AuthEvent event);
  QCoro::Task<Session> refreshSingleFlight(Timeout timeout);
  void scheduleRetry();
  void emitState(AuthEvent event);
  void scheduleRefresh();
  bool refreshTooSoon() const;
  QCoro::Task<> autoRefresh();
  const Session& requireSession() const;

  Client& client_;
  std::shared_ptr<SessionStorage> storage_;
  QString storageKey_;
  bool autoRefresh_;
  std::chrono::seconds refreshMargin_;
  std::optional<Session> session_;
  std::optional<AuthState> state_;
  std::map<int, std::function<void(const AuthState&)>> listeners_;
  int nextListener_ = 0;
  std::unique_ptr<TimerHandle> refreshTimer_;
  // The refresh under way, shared with the callers that wait for it.
  struct RefreshFlight {
    std::optional<Session> session;
    std::exception_ptr error;
  };
  std::shared_ptr<RefreshFlight> flight_;
  bool quiet_ = false;  // no events while the stored session is being restored
  int retryDelayS_ = 0;
  // When the last refresh started (monotonic ms): refreshes are at least kMinRefreshGap apart.
  std::optional<std::int64_t> lastRefreshMs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dm::backend
