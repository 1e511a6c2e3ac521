// Transport failures, time limits, keys on every call and the error bodies of each service,
// against a stub server (or no server at all).

#include "dm/backend/client.h"
#include "dm/clock.h"
#include "helpers.h"
#include "stub_server.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <thread>

using namespace dm;
using namespace dm::backend;
using dm::test::Pending;
using dm::test::StubServer;

namespace {

using namespace std::chrono_literals;

// A loopback port nobody listens on.
int closedPort() {
  QTcpServer s;
  EXPECT_TRUE(s.listen(QHostAddress::LocalHost, 0));
  return s.serverPort();
}

TEST(Transport, ClosedPortGivesRefusedMarkerInEveryService) {
  Client c(ClientOptions{QString("http://127.0.0.1:%1").arg(closedPort()), "pk", nullptr});
  auto rpc = dm::test::expectThrows<NetworkError>(c.rpc("my_tenants"));
  EXPECT_NE(std::string(rpc.what()).find("SocketException: Connection refused"), std::string::npos) << rpc.what();

  auto sel = dm::test::expectThrows<NetworkError>(c.from("branches").select("id").exec());
  EXPECT_TRUE(findNetworkMarker(sel.what()));
  auto fn = dm::test::expectThrows<NetworkError>(c.invoke("create-staff", Json::object()));
  EXPECT_TRUE(findNetworkMarker(fn.what()));
  auto st = dm::test::expectThrows<NetworkError>(c.bucket("store-logos").download("t/logo.png"));
  EXPECT_TRUE(findNetworkMarker(st.what()));

  // Inside the auth service the failure is retryable and says so.
  auto auth = dm::test::expectThrows<AuthError>(c.auth().signInWithPassword("a@b.c", "password1"));
  EXPECT_NE(std::string(auth.what()).find("AuthRetryableFetchException"), std::string::npos);
  EXPECT_NE(std::string(auth.what()).find("Connection refused"), std::string::npos);
  EXPECT_NE(auth.message().toStdString().find("SocketException"), std::string::npos);
}

TEST(Transport, UnknownHostGivesFailedHostLookup) {
  Client c(ClientOptions{"http://no-such-host.invalid", "pk", nullptr});
  auto e = dm::test::expectThrows<NetworkError>(c.rpc("my_tenants", Json::object(), 5s));
  EXPECT_NE(std::string(e.what()).find("Failed host lookup"), std::string::npos) << e.what();
}

// A server that takes the connection and then drops it, politely (FIN) or not (RST).
class Dropper : public QObject {
public:
  explicit Dropper(bool reset) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this, reset] {
      while (auto* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [s, reset] {
          s->readAll();
          if (reset) {
            linger l{1, 0};  // closing with a zero linger sends RST
            ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
          }
          s->abort();
          s->deleteLater();
        });
      }
    });
  }
  QString base() const { return QString("http://127.0.0.1:%1").arg(server_.serverPort()); }

private:
  QTcpServer server_;
};

// Qt reports a reset like a close (RemoteHostClosedError), so both read as a closed connection.
TEST(Transport, DroppedConnectionsCarryAMarker) {
  for (bool reset : {false, true}) {
    Dropper d(reset);
    Client c(ClientOptions{d.base(), "pk", nullptr});
    auto e = dm::test::expectThrows<NetworkError>(c.rpc("my_tenants"));
    EXPECT_TRUE(findNetworkMarker(e.what())) << e.what();
  }
}

// Calls still waiting when their client goes away end there, with a network failure, rather
// than stay suspended for good once the replies are deleted with the client.
TEST(Transport, CallsRunningWhenTheClientGoesAwayEndWithIt) {
  StubServer s;
  s.stall("POST /rest/v1/rpc/slow", "null");
  s.stall("GET /rest/v1/branches", "[]");
  auto c = std::make_unique<Client>(ClientOptions{s.base(), "pk", nullptr});
  Pending<Json> first(c->rpc("slow"));
  Pending<Json> second(c->from("branches").select("id").exec());
  ASSERT_TRUE(dm::test::waitUntil(
      [&] { return s.count("POST", "/rest/v1/rpc/slow") == 1 && s.count("GET", "/rest/v1/branches") == 1; }));
  EXPECT_FALSE(first.done());
  EXPECT_FALSE(second.done());
  c.reset();
  EXPECT_TRUE(first.done());
  EXPECT_TRUE(second.done());
  EXPECT_TRUE(findNetworkMarker(first.errorText())) << first.errorText();
  EXPECT_TRUE(findNetworkMarker(second.errorText())) << second.errorText();
}

TEST(Transport, StalledProcedureEndsWithTimeoutOnTheClockAndLateAnswerIsDropped) {
  ScopedFakeClock fake;
  StubServer s;
  s.stall("POST /rest/v1/rpc/slow", R"({"late":true})");
  s.json("POST /rest/v1/rpc/fast", 200, R"({"ok":1})");
  Client c(ClientOptions{s.base(), "pk", nullptr});

  Pending<Json> call(c.rpc("slow", Json{{"p_tenant", "t"}}, 8s));
  ASSERT_TRUE(dm::test::waitUntil([&] { return s.count("POST", "/rest/v1/rpc/slow") == 1; }));
  fake.clock.advance(7999ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(call.done());
  fake.clock.advance(1ms);
  ASSERT_TRUE(call.wait(2s));
  EXPECT_NE(call.errorText().find("TimeoutException"), std::string::npos) << call.errorText();

  // The stalled answer arrives later; nothing waits for it and the client carries on.
  s.release();
  EXPECT_EQ(dm::test::run(c.rpc("fast")), Json({{"ok", 1}}));
  EXPECT_EQ(fake.clock.pendingTimers(), 0);  // the finished calls left no timer behind
}

// A redirect is an answer of someone else: nothing is sent on, and it is not a success.
TEST(Transport, RedirectsAreRefusedAndNothingReachesTheOtherHost) {
  StubServer elsewhere;  // answers everything as a success, keys included
  for (const char* route : {"POST /rest/v1/rpc/my_tenants", "GET /rest/v1/branches", "POST /auth/v1/token",
                            "POST /functions/v1/create-staff", "GET /storage/v1/object/authenticated/b/x"})
    elsewhere.json(route, 200, dm::test::sessionJson("stolen", "stolen", QDateTime::currentSecsSinceEpoch()));
  StubServer s;
  struct Case {
    const char* route;
    int status;
  } cases[] = {{"POST /rest/v1/rpc/my_tenants", 307}, {"GET /rest/v1/branches", 302}, {"POST /auth/v1/token", 307},
               {"POST /functions/v1/create-staff", 308}, {"GET /storage/v1/object/authenticated/b/x", 301}};
  for (const auto& c : cases)
    s.on(c.route, [&elsewhere, status = c.status](const httplib::Request& req, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", elsewhere.base().toStdString() + req.path);
    });
  Client c(ClientOptions{s.base(), "pk-public", nullptr});

  auto rpc = dm::test::expectThrows<BadAnswerError>(c.rpc("my_tenants", Json{{"p_x", 1}}));
  EXPECT_NE(std::string(rpc.what()).find("ClientException: Redirect refused"), std::string::npos) << rpc.what();
  EXPECT_EQ(std::string(rpc.what()).find("Location"), std::string::npos);
  dm::test::expectThrows<BadAnswerError>(c.from("branches").select("id").exec());
  dm::test::expectThrows<BadAnswerError>(c.invoke("create-staff", Json{{"password", "pw"}}));
  dm::test::expectThrows<BadAnswerError>(c.bucket("b").download("x"));
  // The e-mail and password go nowhere but the backend, and no session comes of it.
  auto signIn = dm::test::expectThrows<AuthError>(c.auth().signInWithPassword("o@x.test", "password1"));
  EXPECT_NE(std::string(signIn.what()).find("AuthRetryableFetchException"), std::string::npos) << signIn.what();
  EXPECT_FALSE(c.auth().currentSession());

  EXPECT_EQ(s.log().size(), std::size(cases));
  EXPECT_TRUE(elsewhere.log().empty()) << elsewhere.log().front().path;
}

// A 2xx that is not JSON did not come from the backend (a portal's page, a cut-off body, a
// hostile nesting): it fails as a lost network instead of passing as an answer.
TEST(Transport, SuccessAnswersMustBeJson) {
  const std::string portal = "<html><body>Sign in to the hotel Wi-Fi</body></html>";
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  StubServer s;
  s.on("POST /rest/v1/rpc/portal", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(portal, "text/html");
  });
  s.json("GET /rest/v1/branches", 200, R"([{"id":"b-1","name":"Ma)");
  s.json("POST /rest/v1/rpc/deep", 200, deep);
  s.json("POST /rest/v1/rpc/nothing", 204, "");
  s.json("POST /functions/v1/create-staff", 200, portal);
  s.json("POST /auth/v1/token", 200, deep);
  s.json("DELETE /storage/v1/object/b", 200, portal);
  Client c(ClientOptions{s.base(), "pk", nullptr});

  for (const char* name : {"portal", "deep"}) {
    auto e = dm::test::expectThrows<BadAnswerError>(c.rpc(name));
    EXPECT_NE(std::string(e.what()).find("ClientException: FormatException"), std::string::npos) << e.what();
  }
  dm::test::expectThrows<BadAnswerError>(c.from("branches").select("id, name").exec());
  dm::test::expectThrows<BadAnswerError>(c.invoke("create-staff", Json::object()));
  dm::test::expectThrows<BadAnswerError>(c.bucket("b").remove({"x"}));
  auto signIn = dm::test::expectThrows<AuthError>(c.auth().signInWithPassword("o@x.test", "password1"));
  EXPECT_NE(std::string(signIn.what()).find("AuthRetryableFetchException"), std::string::npos) << signIn.what();
  EXPECT_FALSE(c.auth().currentSession());
  // An empty success is still the gateway's "nothing".
  EXPECT_TRUE(dm::test::run(c.rpc("nothing")).is_null());
}

// Answers large enough to be read off the calling thread succeed and fail as small ones do.
TEST(Transport, LargeAnswersReadAsSmallOnes) {
  const std::string padding(300 * 1024, ' ');
  Json rows = Json::array();
  for (int i = 0; i < 5000; ++i) rows.push_back(Json{{"id", "b-" + std::to_string(i)}, {"name", "فرع " + std::to_string(i)}});
  StubServer s;
  s.json("GET /rest/v1/branches", 200, rows.dump() + padding);
  s.json("POST /rest/v1/rpc/portal", 200, "<html>" + padding + "</html>");
  s.json("POST /rest/v1/rpc/deep", 200, std::string(200000, '[') + std::string(200000, ']'));
  s.json("POST /rest/v1/rpc/refused", 400, R"({"code":"P0001","message":"no_stock","details":")" + padding + "\"}");
  s.json("POST /rest/v1/rpc/proxy", 502, "<html>Bad gateway" + padding + "</html>");
  Client c(ClientOptions{s.base(), "pk", nullptr});

  EXPECT_EQ(dm::test::run(c.from("branches").select("id, name").exec()), rows);
  for (const char* name : {"portal", "deep"}) dm::test::expectThrows<BadAnswerError>(c.rpc(name));
  EXPECT_EQ(dm::test::expectThrows<GatewayError>(c.rpc("refused")).code(), QStringLiteral("P0001"));
  EXPECT_EQ(dm::test::expectThrows<GatewayError>(c.rpc("proxy")).code(), QStringLiteral("502"));
}

TEST(Transport, AnswersOverTheSizeCapAreCutOff) {
  constexpr size_t cap = 1 << 20;
  StubServer s;
  const std::string big(2 * cap, 'x');
  s.json("POST /rest/v1/rpc/declared", 200, big);  // says its length up front
  // Not a JSON type, so that the stub sends it as it comes instead of compressing it.
  s.on("POST /rest/v1/rpc/streamed", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 2 * cap) {
        sink.done();
        return true;
      }
      const std::string chunk(64 * 1024, ' ');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  s.on("POST /rest/v1/rpc/fits", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("\"" + std::string(cap - 2, 'y') + "\"", "application/json");
  });
  ClientOptions options{s.base(), "pk", nullptr};
  options.limits.maxAnswerBytes = cap;
  Client c(options);

  for (const char* name : {"declared", "streamed"}) {
    auto e = dm::test::expectThrows<AnswerTooLargeError>(c.rpc(name));
    EXPECT_NE(std::string(e.what()).find("exceeds 1048576 bytes"), std::string::npos) << e.what();
    EXPECT_FALSE(findNetworkMarker(e.what())) << e.what();
  }
  EXPECT_EQ(dm::test::run(c.rpc("fits")).get<std::string>().size(), cap - 2);
}

// Real time, but timers that never fire: the limit's timer as it behaves on an event loop kept
// busy by an answer streaming in.
class StarvedClock final : public Clock {
public:
  StarvedClock() {
    elapsed_.start();
    setDefaultClock(this);
  }
  ~StarvedClock() override { setDefaultClock(nullptr); }
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
  std::int64_t elapsedMs() const override { return elapsed_.elapsed(); }
  std::unique_ptr<TimerHandle> start(std::chrono::milliseconds, std::function<void()>, bool) override {
    struct Never final : TimerHandle {
      void cancel() override {}
      bool active() const override { return true; }
    };
    return std::make_unique<Never>();
  }

private:
  QElapsedTimer elapsed_;
};

TEST(Transport, TheLimitHoldsWhileTheAnswerStreamsAndAtItsEnd) {
  StubServer s;
  // Two seconds of small chunks (of a type the stub sends uncompressed, as they come), then a
  // late empty answer that brings no data at all.
  s.on("POST /rest/v1/rpc/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 40 * 1024) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(50ms);
      const std::string chunk(1024, ' ');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  s.on("POST /rest/v1/rpc/late", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(600ms);
    res.status = 204;
  });
  Client c(ClientOptions{s.base(), "pk", nullptr});
  StarvedClock clock;

  QElapsedTimer took;
  took.start();
  auto trickle = dm::test::expectThrows<TimeoutError>(c.rpc("trickle", Json::object(), 300ms));
  EXPECT_LT(took.elapsed(), 1200);  // ended by the first chunk past the limit, not the last
  EXPECT_NE(std::string(trickle.what()).find("TimeoutException"), std::string::npos);
  dm::test::expectThrows<TimeoutError>(c.rpc("late", Json::object(), 300ms));
}

// A call that names no limit still has one: nothing waits for ever on a server that never answers.
TEST(Transport, CallsWithoutALimitOfTheirOwnEndAtTheDefault) {
  ScopedFakeClock fake;
  StubServer s;
  s.stall("POST /rest/v1/rpc/slow", "{}");
  s.stall("POST /auth/v1/token", "{}");
  Client c(ClientOptions{s.base(), "pk", nullptr});

  Pending<Json> rpc(c.rpc("slow"));
  Pending<Session> signIn(c.auth().signInWithPassword("o@x.test", "password1"));
  ASSERT_TRUE(dm::test::waitUntil([&] { return s.log().size() == 2; }));
  fake.clock.advance(29999ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(rpc.done());
  EXPECT_FALSE(signIn.done());
  fake.clock.advance(1ms);
  EXPECT_NE(rpc.errorText().find("TimeoutException after 0:00:30"), std::string::npos) << rpc.errorText();
  EXPECT_NE(signIn.errorText().find("TimeoutException"), std::string::npos) << signIn.errorText();
  s.release();
}

TEST(Transport, KeysOnEveryCall) {
  StubServer s;
  s.json("POST /rest/v1/rpc/echo", 200, "null");
  s.json("POST /functions/v1/create-staff", 200, R"({"id":"m"})");
  s.json("POST /auth/v1/token", 200, dm::test::sessionJson("acc", "ref", QDateTime::currentSecsSinceEpoch()));
  Client c(ClientOptions{s.base(), "pk-public", nullptr});

  EXPECT_TRUE(dm::test::run(c.rpc("echo", Json{{"p_a", nullptr}})).is_null());
  auto log = s.log();
  EXPECT_EQ(log.back().header("apikey"), "pk-public");
  EXPECT_EQ(log.back().header("Authorization"), "Bearer pk-public");
  EXPECT_EQ(log.back().body, R"({"p_a":null})");  // absent parameters go as null

  const Session session = dm::test::run(c.auth().signInWithPassword("o@x.test", " pass word "));
  EXPECT_EQ(Json::parse(s.log().back().body)["password"], " pass word ");  // sent as typed
  dm::test::run(c.invoke("create-staff", Json{{"tenant_id", "t"}}));
  log = s.log();
  EXPECT_EQ(log.back().header("apikey"), "pk-public");
  EXPECT_EQ(log.back().header("Authorization"), "Bearer " + session.accessToken.toStdString());
}

TEST(ServiceErrors, EachServiceReadsItsOwnErrorBody) {
  StubServer s;
  s.json("POST /rest/v1/rpc/sell", 400,
         R"({"code":"P0001","message":"insufficient_stock","details":null,"hint":null})");
  s.json("PUT /auth/v1/user", 422,
         R"({"code":422,"error_code":"weak_password","msg":"Password should be at least 8 characters."})");
  s.json("POST /auth/v1/token", 400,
         R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})");
  s.json("POST /functions/v1/create-staff", 409, R"({"error":"email_exists"})");
  s.json("POST /storage/v1/object/store-logos/t/logo.png", 400,
         R"({"statusCode":"409","error":"Duplicate","message":"The resource already exists"})");
  Client c(ClientOptions{s.base(), "pk", nullptr});

  auto g = dm::test::expectThrows<GatewayError>(c.rpc("sell"));
  EXPECT_EQ(g.code(), "P0001");
  EXPECT_EQ(g.message(), "insufficient_stock");

  auto a = dm::test::expectThrows<AuthError>(c.auth().signInWithPassword("o@x.test", "bad"));
  EXPECT_EQ(a.status(), 400);
  EXPECT_EQ(a.code(), "invalid_credentials");
  EXPECT_EQ(a.message(), "Invalid login credentials");
  EXPECT_FALSE(findNetworkMarker(a.what()));

  auto f = dm::test::expectThrows<FunctionError>(c.invoke("create-staff", Json::object()));
  EXPECT_EQ(f.status(), 409);
  EXPECT_EQ(f.body()["error"], "email_exists");

  auto st = dm::test::expectThrows<StorageError>(
      c.bucket("store-logos").upload("t/logo.png", "png-bytes", "image/png", 3600s));
  EXPECT_EQ(st.status(), 409);
  EXPECT_EQ(st.error(), "Duplicate");
  const auto upload = s.log().back();
  EXPECT_EQ(upload.header("x-upsert"), "false");
  EXPECT_EQ(upload.header("cache-control"), "max-age=3600");
  EXPECT_EQ(upload.header("Content-Type"), "image/png");
  EXPECT_EQ(upload.body, "png-bytes");

  // Password change without a session never reaches the service.
  auto missing = dm::test::expectThrows<AuthError>(c.auth().updatePassword("new-password"));
  EXPECT_EQ(missing.code(), "session_missing");
  EXPECT_EQ(s.count("PUT", "/auth/v1/user"), 0u);
}

TEST(ServiceErrors, FunctionAnswersOutsideSuccessFailEvenWithoutBody) {
  StubServer s;
  s.on("POST /functions/v1/create-staff", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  Client c(ClientOptions{s.base(), "pk", nullptr});
  auto f = dm::test::expectThrows<FunctionError>(c.invoke("create-staff", Json::object()));
  EXPECT_EQ(f.status(), 500);
  EXPECT_TRUE(f.body().is_null());
}

}  // namespace
