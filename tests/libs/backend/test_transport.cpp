// Transport failures, time limits, keys on every call and the error bodies of each service,
// against a stub server (or no server at all).

#include "dm/backend/client.h"
#include "dm/clock.h"
#include "helpers.h"
#include "stub_server.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>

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
