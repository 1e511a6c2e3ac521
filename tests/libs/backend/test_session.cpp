// The signed-in session: restore at start, refresh (timer, single flight, failures), the state
// stream, PKCE links, and secrets kept out of logs.

#include "dm/backend/client.h"
#include "dm/backend/jwt.h"
#include "dm/clock.h"
#include "helpers.h"
#include "stub_server.h"

#include <QLoggingCategory>

#include <limits>

#include <gtest/gtest.h>

using namespace dm;
using namespace dm::backend;
using dm::test::Pending;
using dm::test::StubServer;
using namespace std::chrono_literals;

namespace {

// Time is read through the replaceable default clock, so expiry times in the stub's answers move
// with the fake clock in tests that install one, and with real time in the others.
qint64 nowS() { return defaultClock().now().toSecsSinceEpoch(); }

// The token endpoint of the stub: each grant answers from its own script.
struct TokenScript {
  // Tests fill these by position, as in {password, refresh, pkce}. An entry left as {} is an empty
  // function, and the endpoint then answers 404 for that grant.
  std::function<void(const httplib::Request&, httplib::Response&)> password, refresh, pkce;
};

// The script is taken by value and copied into the handler, so callers may pass a temporary: the
// handler runs long after this call has returned.
void serveTokens(StubServer& s, TokenScript script) {
  s.on("POST /auth/v1/token", [script](const httplib::Request& req, httplib::Response& res) {
    const auto grant = req.get_param_value("grant_type");
    // Only two grant names are compared. Any other value, a missing one included, goes to the pkce
    // entry.
    auto& h = grant == "password" ? script.password : grant == "refresh_token" ? script.refresh : script.pkce;
    if (h)
      h(req, res);
    else
      res.status = 404;
  });
}

// Status and body are fixed when the answer is built, not when a request arrives. A sessionJson
// passed in therefore keeps the times of the test's setup, and repeated requests get the same
// tokens. A test that needs times as of the request writes its own handler.
auto answer(int status, std::string body) {
  return [status, body](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/json");
  };
}

// Collects the states a listener hears, in order, for comparison as a list.
struct Recorder {
  std::vector<AuthState> states;
  // The returned listener holds a pointer to this recorder, so the recorder must stay in place and
  // outlive the subscription. Tests declare it before the subscription, which is then destroyed
  // first.
  std::function<void(const AuthState&)> fn() {
    return [this](const AuthState& s) { states.push_back(s); };
  }
  // Names rather than whole states, so that one comparison checks the number, the order and the
  // kind of events, and a failure prints readably.
  std::vector<QString> events() const {
    std::vector<QString> out;
    for (const auto& s : states) out.push_back(toString(s.event));
    return out;
  }
};

// Two listeners, one from before the start and one from after the sign-in, show what is replayed
// to a newcomer and what each hears from then on.
TEST(SessionState, StreamReplaysLatestStateAndFollowsSignInAndOut) {
  StubServer s;
  serveTokens(s, {answer(200, dm::test::sessionJson("a1", "r1", nowS())), {}, {}});
  s.json("POST /auth/v1/logout", 204, "");
  auto store = std::make_shared<MemorySessionStorage>();
  Client c(ClientOptions{s.base(), "pk", store});

  Recorder early;
  // Listening starts before initialize(), when there is no state to replay. The first event heard
  // is therefore the outcome of the restore, which has no session because the storage is empty.
  auto sub1 = c.auth().listen(early.fn());
  dm::test::run(c.initialize());
  dm::test::run(c.auth().signInWithPassword("o@x.test", "password1"));
  EXPECT_EQ(early.events(), (std::vector<QString>{"initialSession", "signedIn"}));
  EXPECT_FALSE(early.states[0].session);
  ASSERT_TRUE(early.states[1].session);
  EXPECT_EQ(early.states[1].session->user.id, "u-1");
  EXPECT_TRUE(store->values().contains(c.auth().sessionKey()));

  Recorder late;  // joins after the sign-in: hears it at once
  auto sub2 = c.auth().listen(late.fn());
  // No event loop runs between listen() and this check, so the replay has to happen inside
  // listen() itself. Only the latest state is replayed: the earlier initialSession is not heard.
  EXPECT_EQ(late.events(), (std::vector<QString>{"signedIn"}));

  sub1.reset();  // an ended subscription hears nothing more
  dm::test::run(c.auth().signOut());
  // Still the two states from before the sign-out, while the late listener below has received a
  // second one.
  EXPECT_EQ(early.states.size(), 2u);
  EXPECT_EQ(late.events(), (std::vector<QString>{"signedIn", "signedOut"}));
  EXPECT_FALSE(late.states.back().session);
  EXPECT_FALSE(store->values().contains(c.auth().sessionKey()));
  EXPECT_EQ(s.count("POST", "/auth/v1/logout"), 1u);
}

TEST(SessionState, SignOutWithoutNetworkStillEndsTheLocalSession) {
  // Held by pointer so that the server can be destroyed halfway through the test while the client
  // keeps its address.
  auto s = std::make_unique<StubServer>();
  serveTokens(*s, {answer(200, dm::test::sessionJson("a1", "r1", nowS())), {}, {}});
  auto store = std::make_shared<MemorySessionStorage>();
  Client c(ClientOptions{s->base(), "pk", store});
  dm::test::run(c.initialize());
  dm::test::run(c.auth().signInWithPassword("o@x.test", "password1"));
  s.reset();  // the network is gone
  dm::test::run(c.auth().signOut());
  EXPECT_FALSE(c.auth().currentSession());
  // The whole storage is empty, not just the session's key, so nothing of the sign-in is left on
  // the device although the service could not be told.
  EXPECT_TRUE(store->values().isEmpty());
  EXPECT_EQ(toString(c.auth().latestState()->event), "signedOut");
}

// One row of the table below: a stored session, how the service behaves at start, and what must be
// left afterwards.
struct Restore {
  const char* name;
  // A negative value makes a session that has already run out: -10 means it ended ten seconds
  // before the test.
  qint64 expiresIn;             // of the stored session, from now
  std::function<void(StubServer&)> server;  // null: no server at all
  bool sessionKept;
  const char* refreshTokenAfter;  // what storage holds afterwards ("" = nothing)
  // Compared only when the row has a server, since without one there is no request log to count
  // in.
  size_t refreshCalls;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it a failure would show the raw bytes of the struct.
void PrintTo(const Restore& r, std::ostream* os) { *os << r.name; }

class RestoreAtStart : public ::testing::TestWithParam<Restore> {};

TEST_P(RestoreAtStart, KeepsRefreshesOrDropsTheStoredSession) {
  const Restore& p = GetParam();
  std::unique_ptr<StubServer> s;
  QString base = "http://127.0.0.1:9";  // discard port: nothing listens there
  if (p.server) {
    s = std::make_unique<StubServer>();
    p.server(*s);
    base = s->base();
  }
  auto store = std::make_shared<MemorySessionStorage>();
  // The stored text goes through Session's own fromJson and toJson, so the client finds the form
  // that Session itself writes rather than the raw answer of the token endpoint.
  const auto stored = Session::fromJson(Json::parse(dm::test::sessionJson("old", "r-old", nowS(), p.expiresIn)),
                                        defaultClock().now());
  // The key has to be the one the client reads by default, as the options below name none. The
  // session must also be in place before initialize() looks for it.
  store->put("dunmora-auth", qstr(stored.toJson().dump()));
  Client c(ClientOptions{base, "pk", store});
  Recorder rec;
  auto sub = c.auth().listen(rec.fn());
  dm::test::run(c.initialize(5s));

  // This stops the test on a mismatch, because the next line reads the first state and would be
  // out of range on an empty list.
  ASSERT_EQ(rec.events(), (std::vector<QString>{"initialSession"}));  // restoring is one event
  EXPECT_EQ(bool(rec.states[0].session), p.sessionKept);
  EXPECT_EQ(bool(c.auth().currentSession()), p.sessionKept);
  const auto held = store->values().value("dunmora-auth");
  // Empty storage is turned into an empty string first, since parsing an empty text as JSON would
  // throw. Rows that expect a dropped session compare with "".
  EXPECT_EQ(held.isEmpty() ? std::string() : Json::parse(held.toStdString())["refresh_token"].get<std::string>(),
            p.refreshTokenAfter);
  if (s) {
    EXPECT_EQ(s->count("POST", "/auth/v1/token"), p.refreshCalls);
  }
}

// The rows draw the line between keeping and dropping. A session that still has 3000 seconds is
// left alone. An expired one survives when no server answers or when the answer is a 503, because
// neither says anything about the refresh token. Only the 400 that names the refresh token as not
// found removes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreAtStart,
    ::testing::Values(
        Restore{"valid_session_needs_no_call", 3000,
                [](StubServer& s) { serveTokens(s, {}); }, true, "r-old", 0},
        Restore{"expired_session_is_refreshed", -10,
                [](StubServer& s) {
                  // The password entry stays empty: a restore that tried anything but the refresh
                  // grant would get a 404 or add to the call count.
                  serveTokens(s, {{}, answer(200, dm::test::sessionJson("new", "r-new", nowS())), {}});
                },
                true, "r-new", 1},
        Restore{"refresh_without_network_keeps_it", -10, nullptr, true, "r-old", 0},
        Restore{"refresh_failing_on_server_error_keeps_it", -10,
                [](StubServer& s) { serveTokens(s, {{}, answer(503, R"({"msg":"busy"})"), {}}); }, true, "r-old", 1},
        Restore{"refresh_rejected_drops_it", -10,
                [](StubServer& s) {
                  serveTokens(s, {{},
                                  answer(400, R"({"code":400,"error_code":"refresh_token_not_found",)"
                                              R"("msg":"Invalid Refresh Token: Refresh Token Not Found"})"),
                                  {}});
                },
                false, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The token lives 3600 seconds and the refresh is due 60 seconds before its end, so at 3540. The
// clock is moved to 3539, then 3540 with the service failing, then 3545 with it working again.
TEST(SessionRefresh, TimerRefreshesBeforeExpiryAndRetriesAfterNetworkLoss) {
  ScopedFakeClock fake;
  fake.clock.setNow(QDateTime::currentDateTimeUtc());
  StubServer s;
  int refreshes = 0;
  bool down = false;
  serveTokens(s, {answer(200, dm::test::sessionJson("a1", "r1", nowS(), 3600)),
                  [&](const httplib::Request&, httplib::Response& res) {
                    // A failing answer returns before the counter, so refreshes counts only the
                    // renewals that were granted.
                    if (down) {
                      res.status = 503;
                      return;
                    }
                    ++refreshes;
                    // Built anew on each request, so the new token's hour starts at the fake time
                    // of the refresh and not at the test's setup.
                    res.set_content(dm::test::sessionJson("a2", "r2", nowS(), 3600), "application/json");
                  },
                  {}});
  Client c(ClientOptions{s.base(), "pk", nullptr});
  Recorder rec;
  auto sub = c.auth().listen(rec.fn());
  dm::test::run(c.initialize());
  dm::test::run(c.auth().signInWithPassword("o@x.test", "password1"));

  fake.clock.advance(3539s);  // one second before the 60 s margin: nothing yet
  // Gives a refresh that was started too early the chance to run, so that the count below would
  // show it.
  QCoreApplication::processEvents();
  // The one call is the sign-in, which uses the same endpoint as the refresh.
  EXPECT_EQ(s.count("POST", "/auth/v1/token"), 1u);

  down = true;  // the service is unreachable when the timer fires: the session stays
  fake.clock.advance(1s);
  ASSERT_TRUE(dm::test::waitUntil([&] { return s.count("POST", "/auth/v1/token") == 2; }));
  // The condition is never true, so this is a plain 100 ms pause with events running. The server
  // may have counted the request before the client has dealt with its answer, and the checks below
  // are about the state after that.
  dm::test::waitUntil([] { return false; }, 100ms);
  EXPECT_TRUE(c.auth().currentSession());
  // A failed refresh announces nothing: the last event is still the sign-in.
  EXPECT_EQ(rec.events().back(), "signedIn");

  down = false;  // and the retry a few seconds later succeeds
  fake.clock.advance(5s);
  // Waits for both sides: the service has granted one refresh and the client has announced it. The
  // granted answer alone would not mean that the new session is in place yet.
  ASSERT_TRUE(dm::test::waitUntil([&] { return refreshes == 1 && rec.events().back() == "tokenRefreshed"; }));
  EXPECT_EQ(c.auth().currentSession()->refreshToken, "r2");
}

// Two callers ask for a refresh at the same moment. The stub accepts the refresh token once, so a
// second request would show both as an error and in the count.
TEST(SessionRefresh, ConcurrentRefreshesSpendTheRefreshTokenOnce) {
  StubServer s;
  serveTokens(s, {answer(200, dm::test::sessionJson("a1", "r1", nowS())),
                  [](const httplib::Request& req, httplib::Response& res) {
                    // A refresh token works once; a second use would be refused.
                    static std::atomic<int> uses{0};
                    // The value before the increment is tested: 0 lets the first use through, and
                    // later uses are refused.
                    if (uses++ > 0) {
                      res.status = 400;
                      res.set_content(R"({"error_code":"refresh_token_already_used","msg":"used"})",
                                      "application/json");
                      return;
                    }
                    (void)req;
                    res.set_content(dm::test::sessionJson("a2", "r2", nowS()), "application/json");
                  },
                  {}});
  Client c(ClientOptions{s.base(), "pk", nullptr});
  dm::test::run(c.initialize());
  dm::test::run(c.auth().signInWithPassword("o@x.test", "password1"));
  // Both calls are made before either result is awaited, so the second one finds the first still
  // under way and has to join it.
  Pending<Session> one(c.auth().refreshSession());
  Pending<Session> two(c.auth().refreshSession());
  EXPECT_EQ(one.get().refreshToken, "r2");
  EXPECT_EQ(two.get().refreshToken, "r2");
  EXPECT_EQ(s.count("POST", "/auth/v1/token"), 2u);  // sign-in + one refresh
  EXPECT_TRUE(c.auth().currentSession());
}

// The counterpart of the test above for a refresh that fails: one request is sent, and both
// callers get the service's own message.
TEST(SessionRefresh, CallersWaitingOnAFailedRefreshShareItsFailure) {
  StubServer s;
  serveTokens(s, {answer(200, dm::test::sessionJson("a1", "r1", nowS())), answer(503, R"({"msg":"busy"})"), {}});
  Client c(ClientOptions{s.base(), "pk", nullptr});
  dm::test::run(c.initialize());
  dm::test::run(c.auth().signInWithPassword("o@x.test", "password1"));
  Pending<Session> one(c.auth().refreshSession());
  Pending<Session> two(c.auth().refreshSession());
  EXPECT_NE(one.errorText().find("busy"), std::string::npos) << one.errorText();
  EXPECT_NE(two.errorText().find("busy"), std::string::npos) << two.errorText();
  EXPECT_EQ(s.count("POST", "/auth/v1/token"), 2u);
  EXPECT_EQ(c.auth().currentSession()->refreshToken, "r1");  // a busy service drops nothing
}

TEST(SessionRefresh, ExpiredTokenIsRefreshedBeforeARequest) {
  StubServer s;
  // Three seconds of life is far inside the 60 second margin, so the first token is due for
  // renewal as soon as it arrives. The second, with an hour, is not.
  serveTokens(s, {answer(200, dm::test::sessionJson("a1", "r1", nowS(), 3)),
                  answer(200, dm::test::sessionJson("a2", "r2", nowS(), 3600)), {}});
  s.json("POST /rest/v1/rpc/my_tenants", 200, "[]");
  Client c(ClientOptions{s.base(), "pk", nullptr, "dunmora-auth", false});
  dm::test::run(c.initialize());
  dm::test::run(c.auth().signInWithPassword("o@x.test", "password1"));
  dm::test::run(c.rpc("my_tenants"));
  // The last request logged is the call itself, so the refresh went out before it. Its header
  // carries the token of the current session, which the next check shows to be the renewed one.
  EXPECT_EQ(s.log().back().header("Authorization"),
            "Bearer " + c.auth().currentSession()->accessToken.toStdString());
  EXPECT_EQ(c.auth().currentSession()->refreshToken, "r2");
}

// The gateway turns down a token this device still holds for good (its session ended there, or
// the service's clock says it expired): the call is made once more with a fresh token; when no
// fresh token can be had, or the fresh one is turned down too, the sign-in ends here as well, so
// the application leads to its sign-in page instead of failing every call.
TEST(SessionRefresh, ATokenTheGatewayRefusesIsRenewedOnceOrEndsTheSession) {
  struct Case {
    const char* what;
    int refreshStatus;      // the token endpoint's answer to the refresh
    // With 1 the first attempt gets a 401 and the repeat succeeds. With 2 the repeat is turned
    // down as well.
    int refusedCalls;       // how many calls the gateway turns down
    bool callSucceeds, signedIn;
  };
  for (const Case k : {Case{"renewed", 200, 1, true, true}, Case{"refresh refused", 400, 1, false, false},
                       Case{"fresh token refused too", 200, 2, false, false}}) {
    SCOPED_TRACE(k.what);
    StubServer s;
    serveTokens(s, {answer(200, dm::test::sessionJson("a1", "r1", nowS())),
                    answer(k.refreshStatus, k.refreshStatus == 200 ? dm::test::sessionJson("a2", "r2", nowS())
                                                                   : R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})"),
                    {}});
    s.json("POST /auth/v1/logout", 204, "");
    // The handler is a const callable and could not change an int captured by value. The shared
    // pointer gives it a counter it can lower, new for each case.
    auto refused = std::make_shared<int>(k.refusedCalls);
    s.on("POST /rest/v1/rpc/my_tenants", [refused](const httplib::Request&, httplib::Response& res) {
      // The old value is compared and then lowered. Starting at 1, the first call sees 1 and is
      // refused, the second sees 0 and passes.
      if ((*refused)-- > 0) {
        res.status = 401;
        res.set_content(R"({"code":"PGRST303","message":"JWT expired"})", "application/json");
      } else {
        res.status = 200;
        res.set_content("[]", "application/json");
      }
    });
    Client c(ClientOptions{s.base(), "pk", nullptr, "dunmora-auth", false});
    Recorder states;
    auto sub = c.auth().listen(states.fn());
    dm::test::run(c.initialize());
    dm::test::run(c.auth().signInWithPassword("o@x.test", "password1"));
    Pending<Json> call(c.rpc("my_tenants"));
    EXPECT_EQ(call.errorText().empty(), k.callSucceeds) << call.errorText();
    EXPECT_EQ(bool(c.auth().currentSession()), k.signedIn);
    // Checks both directions: a session that ended must have signedOut as its last event, and one
    // that lives on must not.
    EXPECT_EQ(states.events().back() == "signedOut", !k.signedIn);
    EXPECT_EQ(s.count("POST", "/auth/v1/token"), 2u);  // the sign-in and one refresh, never a storm
  }
}

// A till whose clock runs two hours ahead of the service: by the till's clock the service's
// "expires_at" has long passed, yet the token is good for the hour its "expires_in" says.
TEST(SessionRefresh, AClockAheadOfTheServiceRefreshesOnceAnHourNotInAStorm) {
  ScopedFakeClock fake;
  // Taken from the system's clock, not from nowS(), which would follow the fake clock that is
  // about to be set two hours ahead.
  const qint64 serviceNow = QDateTime::currentSecsSinceEpoch();
  fake.clock.setNow(QDateTime::fromSecsSinceEpoch(serviceNow + 7200, Qt::UTC));
  StubServer s;
  // By these bodies the token ends at serviceNow + 3600, while the client's clock already shows
  // serviceNow + 7200. A client that trusted the absolute time would see a token an hour out of
  // date and refresh before each call.
  serveTokens(s, {answer(200, dm::test::sessionJson("a1", "r1", serviceNow, 3600)),
                  answer(200, dm::test::sessionJson("a2", "r2", serviceNow, 3600)), {}});
  s.json("POST /rest/v1/rpc/my_tenants", 200, "[]");
  Client c(ClientOptions{s.base(), "pk", nullptr});
  dm::test::run(c.initialize());
  dm::test::run(c.auth().signInWithPassword("o@x.test", "password1"));

  for (int i = 0; i < 15; ++i) {  // fifteen seconds of a till at work
    fake.clock.advance(1s);
    dm::test::run(c.rpc("my_tenants"));
  }
  EXPECT_EQ(s.count("POST", "/auth/v1/token"), 1u);  // the sign-in alone

  // Together with the 15 seconds of the loop this makes 3539, one second before the refresh is
  // due.
  fake.clock.advance(3539s - 15s);
  QCoreApplication::processEvents();
  EXPECT_EQ(s.count("POST", "/auth/v1/token"), 1u);
  fake.clock.advance(1s);  // the margin before the hour ends, counted from the answer's arrival
  ASSERT_TRUE(dm::test::waitUntil([&] { return s.count("POST", "/auth/v1/token") == 2; }));
  // The renewed token's absolute expiry lies in the past as well, so a client that went by it
  // would refresh again at once. The pause leaves time for such a further request to show in the
  // count.
  dm::test::waitUntil([] { return false; }, 100ms);
  EXPECT_EQ(s.count("POST", "/auth/v1/token"), 2u);
}

// A fake clock that notes every delay asked of it.
class RecordingClock final : public Clock {
public:
  // Installs itself as the default clock for its lifetime. It is declared first in the test, so
  // the client and its timers are gone before the destructor takes it out again.
  RecordingClock() { setDefaultClock(this); }
  ~RecordingClock() override { setDefaultClock(nullptr); }
  QDateTime now() const override { return fake.now(); }
  std::int64_t elapsedMs() const override { return fake.elapsedMs(); }
  // The delay is noted before the call is passed on unchanged, so timers behave as with the plain
  // fake clock. Time is moved through the fake member, which holds them.
  std::unique_ptr<TimerHandle> start(std::chrono::milliseconds delay, std::function<void()> fn, bool repeat) override {
    delays.push_back(delay);
    return fake.start(delay, std::move(fn), repeat);
  }
  FakeClock fake;
  std::vector<std::chrono::milliseconds> delays;
};

// Qt's timers hold at most INT_MAX milliseconds (24.8 days); a token that lives longer is still
// refreshed on time, by a timer that re-arms instead of wrapping.
TEST(SessionRefresh, ATokenLivingThirtyDaysIsRefreshedOnTimeByATimerThatFits) {
  RecordingClock clock;
  clock.fake.setNow(QDateTime::currentDateTimeUtc());
  // 2,592,000 seconds, or 2,592,000,000 ms, which is more than the 2,147,483,647 that an int can
  // hold.
  constexpr qint64 month = 30 * 86400;
  StubServer s;
  serveTokens(s, {answer(200, dm::test::sessionJson("a1", "r1", nowS(), month)),
                  answer(200, dm::test::sessionJson("a2", "r2", nowS(), month)), {}});
  Client c(ClientOptions{s.base(), "pk", nullptr});
  dm::test::run(c.initialize());
  dm::test::run(c.auth().signInWithPassword("o@x.test", "password1"));

  // One second short of the 60 second margin. This jump is longer than the longest single timer
  // allowed, so at least one timer has to run out and be armed again on the way without asking for
  // a refresh.
  clock.fake.advance(std::chrono::seconds(month - 61));
  QCoreApplication::processEvents();
  EXPECT_EQ(s.count("POST", "/auth/v1/token"), 1u);
  clock.fake.advance(1s);
  ASSERT_TRUE(dm::test::waitUntil([&] { return s.count("POST", "/auth/v1/token") == 2; }));
  ASSERT_FALSE(clock.delays.empty());
  // A single timer for the whole wait would have been recorded as 2,591,940,000 ms and fail here.
  for (const auto d : clock.delays) EXPECT_LE(d.count(), std::numeric_limits<int>::max());
}

TEST(Pkce, SignUpAndRecoveryLinksAreExchangedWithThisDevicesVerifier) {
  StubServer s;
  // The service's memory between two requests: signup and recovery each overwrite it, and the
  // token handler checks the verifier against the latest one.
  std::string challenge;
  s.on("POST /auth/v1/signup", [&](const httplib::Request& req, httplib::Response& res) {
    const Json b = Json::parse(req.body);
    challenge = b["code_challenge"];
    EXPECT_EQ(b["code_challenge_method"], "s256");
    // The answer holds a user but no tokens, as when the address still has to be confirmed. That
    // is why the result below has a user and no session.
    res.set_content(R"({"id":"u-1","email":"o@x.test","identities":[{"id":"i","provider":"email"}]})",
                    "application/json");
  });
  s.on("POST /auth/v1/recover", [&](const httplib::Request& req, httplib::Response& res) {
    challenge = Json::parse(req.body)["code_challenge"];
    res.set_content("{}", "application/json");
  });
  serveTokens(s, {{}, {}, [&](const httplib::Request& req, httplib::Response& res) {
                    const Json b = Json::parse(req.body);
                    // The stub does the service's half of PKCE: it hashes the verifier it is sent
                    // and compares the result with the challenge from the earlier request. A
                    // client that sent a verifier from another flow would get the 400.
                    if (codeChallengeS256(qstr(b["code_verifier"].get<std::string>())).toStdString() != challenge ||
                        b["auth_code"] != "code-1") {
                      res.status = 400;
                      res.set_content(R"({"error_code":"bad_code_verifier","msg":"code verifier mismatch"})",
                                      "application/json");
                      return;
                    }
                    res.set_content(dm::test::sessionJson("a", "r", nowS()), "application/json");
                  }});
  auto store = std::make_shared<MemorySessionStorage>();
  Client c(ClientOptions{s.base(), "pk", store});
  Recorder rec;
  auto sub = c.auth().listen(rec.fn());
  dm::test::run(c.initialize());

  const SignUpResult up = dm::test::run(c.auth().signUp("o@x.test", "password1"));
  EXPECT_FALSE(up.session);
  ASSERT_TRUE(up.user);
  // The verifier is in storage and not only in memory, so it is there when the link is opened
  // later.
  EXPECT_TRUE(store->values().contains(c.auth().verifierKey()));
  const auto session = dm::test::run(c.auth().takeUpLink(QUrl("dunmora://auth-callback?code=code-1")));
  ASSERT_TRUE(session);
  EXPECT_EQ(rec.events().back(), "signedIn");
  EXPECT_FALSE(store->values().contains(c.auth().verifierKey()));  // a verifier serves one link

  dm::test::run(c.auth().resetPasswordForEmail("o@x.test"));
  // The link and the service's answer are the same as after the sign-up. Only what the client kept
  // from the reset request can make this a passwordRecovery instead of a signedIn.
  dm::test::run(c.auth().takeUpLink(QUrl("dunmora://auth-callback?code=code-1")));
  EXPECT_EQ(rec.events().back(), "passwordRecovery");

  // Without a verifier of this device the code cannot be used, and nothing is sent.
  const auto calls = s.count("POST", "/auth/v1/token");
  // The recovery link has used up the last verifier, so the client raises this error itself. The
  // unchanged call count below confirms that no request was made.
  auto e = dm::test::expectThrows<AuthError>(c.auth().exchangeCode("code-1"));
  EXPECT_EQ(e.code(), "pkce_code_verifier_not_found");
  EXPECT_EQ(s.count("POST", "/auth/v1/token"), calls);
}

// A made-up link (a code the service refuses) must not spend the verifier that the user's
// genuine confirmation link needs.
TEST(Pkce, ARefusedCodeKeepsTheVerifierForTheGenuineLink) {
  StubServer s;
  std::string challenge;
  s.on("POST /auth/v1/signup", [&](const httplib::Request& req, httplib::Response& res) {
    challenge = Json::parse(req.body)["code_challenge"];
    res.set_content(R"({"id":"u-1","email":"o@x.test","identities":[{"id":"i","provider":"email"}]})",
                    "application/json");
  });
  serveTokens(s, {{}, {}, [&](const httplib::Request& req, httplib::Response& res) {
                    const Json b = Json::parse(req.body);
                    // Both the code and the verifier must match, so the genuine link succeeds only
                    // if the verifier from the sign-up is still the one in storage.
                    if (b["auth_code"] != "genuine" ||
                        codeChallengeS256(qstr(b["code_verifier"].get<std::string>())).toStdString() != challenge) {
                      res.status = 403;
                      res.set_content(R"({"error_code":"flow_state_not_found","msg":"invalid flow state"})",
                                      "application/json");
                      return;
                    }
                    res.set_content(dm::test::sessionJson("a", "r", nowS()), "application/json");
                  }});
  auto store = std::make_shared<MemorySessionStorage>();
  Client c(ClientOptions{s.base(), "pk", store});
  dm::test::run(c.initialize());
  dm::test::run(c.auth().signUp("o@x.test", "password1"));

  auto forged = dm::test::expectThrows<AuthError>(c.auth().takeUpLink(QUrl("dunmora://auth-callback?code=forged")));
  EXPECT_EQ(forged.code(), "flow_state_not_found");
  // The verifier is removed after a successful exchange, not when it is sent. Removing it earlier
  // would make the genuine link below fail for want of a verifier.
  EXPECT_TRUE(store->values().contains(c.auth().verifierKey()));
  EXPECT_FALSE(c.auth().currentSession());

  ASSERT_TRUE(dm::test::run(c.auth().takeUpLink(QUrl("dunmora://auth-callback?code=genuine"))));
  EXPECT_EQ(c.auth().currentSession()->user.id, "u-1");
  EXPECT_FALSE(store->values().contains(c.auth().verifierKey()));
}

TEST(Pkce, LinksCarryingTokensOrErrorsAreRefused) {
  StubServer s;
  Client c(ClientOptions{s.base(), "pk", nullptr});
  dm::test::run(c.initialize());
  // A link of the implicit kind, with the tokens themselves in the fragment. Taking it up would
  // sign the device in to whatever account the link's maker chose, so it is refused although it
  // looks complete.
  const std::string tokens = "dunmora://cb#access_token=" + dm::test::fakeJwt(Json{{"sub", "evil"}}).toStdString() +
                             "&refresh_token=r&expires_in=3600&token_type=bearer";
  auto refused = dm::test::expectThrows<AuthError>(c.auth().takeUpLink(QUrl(QString::fromStdString(tokens))));
  EXPECT_EQ(refused.code(), "implicit_grant_refused");
  EXPECT_FALSE(c.auth().currentSession());

  auto expired = dm::test::expectThrows<AuthError>(c.auth().takeUpLink(
      QUrl("dunmora://cb#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired")));
  // The more specific error_code is reported, not the general access_denied that the link carries
  // as error.
  EXPECT_EQ(expired.code(), "otp_expired");
  // A link with neither code, tokens nor error is no failure: the result is simply empty.
  EXPECT_FALSE(dm::test::run(c.auth().takeUpLink(QUrl("dunmora://cb?from=/home"))));
  // None of the three links, nor the start without a stored session, led to a request.
  EXPECT_TRUE(s.log().empty());
}

// Every message handed to Qt's logging while the test body runs.
class LogCapture {
public:
  LogCapture() {
    // The list is static and outlives each capture, so lines of an earlier one are cleared first.
    lines().clear();
    QLoggingCategory::setFilterRules("dm.backend.debug=true");
    // Qt takes a plain function pointer here, so the lambda cannot capture anything and writes to
    // the static list instead. Until the destructor runs, messages go to the list and not to the
    // previous handler.
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
      lines().push_back(m);
    });
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules("");
  }
  // Being static, the lines can still be read after the capture object is gone, which the test
  // below relies on.
  static std::vector<QString>& lines() {
    static std::vector<QString> l;
    return l;
  }

private:
  QtMessageHandler previous_;
};

// Walks through sign-up, sign-in, refresh and a refused call with debug logging on, collects each
// secret that came up on the way, and then searches every logged line for each of them.
TEST(Secrets, NeverReachTheLog) {
  StubServer s;
  const QString password = "Sup3r-secret-pw";
  serveTokens(s, {answer(200, dm::test::sessionJson("a1", "refresh-secret-1", nowS())),
                  answer(200, dm::test::sessionJson("a2", "refresh-secret-2", nowS())), {}});
  s.json("POST /auth/v1/signup", 200, R"({"id":"u-1","identities":[]})");
  s.json("POST /rest/v1/rpc/my_tenants", 400, R"({"code":"42501","message":"permission denied"})");
  auto store = std::make_shared<MemorySessionStorage>();
  Client c(ClientOptions{s.base(), "pk-secret-key", store});

  std::vector<QString> secrets{password};
  {
    LogCapture capture;
    dm::test::run(c.initialize());
    dm::test::run(c.auth().signUp("o@x.test", password));
    // Read straight after the sign-up, while the verifier is still in storage.
    secrets.push_back(store->values().value(c.auth().verifierKey()));
    const Session s1 = dm::test::run(c.auth().signInWithPassword("o@x.test", password));
    const Session s2 = dm::test::run(c.auth().refreshSession());
    try {
      dm::test::run(c.rpc("my_tenants"));
    } catch (const GatewayError& e) {
      // Logged while the capture is active, so the text of the exception is searched for secrets
      // too.
      qWarning() << e.what();  // as the app reports a failure
    }
    secrets.insert(secrets.end(), {s1.accessToken, s1.refreshToken, s2.accessToken, s2.refreshToken, "pk-secret-key"});
  }
  const auto& lines = LogCapture::lines();
  // With no lines the loop below would pass without having checked anything.
  ASSERT_FALSE(lines.empty());  // the client did log its requests
  for (const auto& line : lines)
    for (const auto& secret : secrets) {
      // Every string contains the empty one, so a secret that was not collected, such as a missing
      // verifier, would look like a leak in each line. This check names the real cause instead.
      ASSERT_FALSE(secret.isEmpty());
      EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

}  // namespace
