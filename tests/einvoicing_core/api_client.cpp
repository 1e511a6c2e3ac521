// The authority client against a loopback HTTPS stand-in: addresses, headers and bodies as they
// travel, every status handed back, the two time limits on the test's clock (also when their
// timers are starved), the size cap on answers, and refused peers.

#include "api.h"
#include "api_standin.h"

#include <dm/clock.h>
#include <dm/test/async.h>

#include <gtest/gtest.h>

#include <QTcpServer>

#include "dm/build_settings.h"

using namespace std::chrono_literals;
using dm::einv::Csid;
using dm::einv::FatooraClient;
using dm::einv::FatooraResponse;
using dm::einv::FatooraTransportError;
using dm::einv::ZatcaEnv;
using dm::einv::test::AuthorityStandIn;
using dm::einv::test::RawTlsTap;
using dm::einv::test::RecordedRequest;
using dm::einv::test::ScriptedReply;

namespace {

// The cases point a FatooraClient at a local server whose CA they add to its options, run one or
// more of its three calls, and compare what the server recorded with what the caller got back.
// Calls expected to finish by themselves go through dm::test::run. Those that must wait are
// started through Pending, so the test body can move a clock, release the server or close the
// client while the request is in flight. Where time matters, the replacement clock is declared
// first, so it is in place before the client exists and is removed after it. Failures are told
// apart by exception text, whose marker words separate a lost network from other refusals.
FatooraClient::Options trusting(const QString& gateway) {
  FatooraClient::Options o;
  o.gatewayUrl = gateway;
  o.extraCaCertificates = dm::einv::test::testTls().ca();
  return o;
}

// The token is used as it stands in the Basic credentials, joined to the secret by a colon, and is
// not decoded first. Passing false leaves requestId unset, which productionCsid then sends as a
// JSON null.
Csid complianceCredential(bool withRequestId = true) {
  Csid c;
  c.binarySecurityToken = "VE9LRU4=";
  c.secret = "s3cr3t";
  if (withRequestId) c.requestId = "1234567890123";
  return c;
}

// A request started now and driven by the test: lets the test move the clock while it waits.
struct Pending {
  // Filled only when the task returned. After a failure it stays empty and error holds the
  // exception instead, so look at done, then error, before dereferencing it.
  std::optional<FatooraResponse> response;
  std::exception_ptr error;
  bool done = false;
  QCoro::Task<> keeper;

  // The wrapper coroutine starts running at once and writes its result through a raw pointer into
  // the Pending, so the returned pointer has to be kept until done is set.
  static std::shared_ptr<Pending> start(QCoro::Task<FatooraResponse> task) {
    auto p = std::make_shared<Pending>();
    // The lambda captures nothing on purpose: parameters are moved into the coroutine frame, while
    // captures would live in the temporary lambda object and be gone after this statement.
    p->keeper = [](QCoro::Task<FatooraResponse> t, Pending* self) -> QCoro::Task<> {
      try {
        self->response = co_await std::move(t);
      } catch (...) {
        self->error = std::current_exception();
      }
      // Set last, after either response or error, so a waiter that sees it can read both.
      self->done = true;
    }(std::move(task), p.get());
    return p;
  }
  // Rethrows the stored exception to reach its message. The result is empty while the request is
  // still waiting and after success, so a check that some word is absent proves nothing unless an
  // error is known to exist.
  std::string errorText() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};

// The condition never holds, so the wait lasts its full length. It is used before asserting that
// something has not happened, and to let the client take bytes whose arrival no flag reports.
void spin(std::chrono::milliseconds ms) {
  dm::test::waitUntil([] { return false; }, ms);
}

// A clock whose timers never get their turn, as on an event loop kept busy by a large answer:
// only the time it reads moves, when the test sets it.
class StarvedClock : public dm::Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
  std::int64_t elapsedMs() const override { return elapsed; }
  // Drops the callback, so a deadline can be noticed only by code that compares elapsedMs()
  // itself.
  std::unique_ptr<dm::TimerHandle> start(std::chrono::milliseconds, std::function<void()>, bool) override {
    struct Never : dm::TimerHandle {
      void cancel() override {}
      bool active() const override { return true; }
    };
    return std::make_unique<Never>();
  }
  // Starts at 0 for each clock object and moves only by assignment from the test.
  std::atomic<std::int64_t> elapsed{0};
};

// The constructor body runs once the clock member is built, and the destructor body before it is
// destroyed, so the default clock never points at a dead object.
struct ScopedStarvedClock {
  ScopedStarvedClock() { dm::setDefaultClock(&clock); }
  ~ScopedStarvedClock() { dm::setDefaultClock(nullptr); }
  StarvedClock clock;
};

}  // namespace

TEST(AuthorityClient, BaseAddressIsTheBuildSettingFollowedByTheEnvironmentSegment) {
  const QString gateway = QString::fromUtf8(dm::build::kAuthorityGatewayUrl);
  // The expectations below append the segment directly to the setting, so they need its trailing
  // slash.
  ASSERT_TRUE(gateway.startsWith("https://") && gateway.endsWith("/e-invoicing/"));
  EXPECT_EQ(FatooraClient(ZatcaEnv::simulation).baseUrl(), gateway + "simulation");
  EXPECT_EQ(dm::einv::baseUrl(ZatcaEnv::sandbox), gateway + "developer-portal");
  EXPECT_EQ(dm::einv::baseUrl(ZatcaEnv::production), gateway + "core");
  // A gateway given without its trailing slash still gets exactly one.
  EXPECT_EQ(dm::einv::baseUrl(ZatcaEnv::production, "https://gw.example/e-invoicing"),
            "https://gw.example/e-invoicing/core");
}

TEST(AuthorityClient, EachCallGoesToItsPathUnderTheEnvironment) {
  AuthorityStandIn standIn;
  const std::vector<std::pair<ZatcaEnv, std::string>> envs = {
      {ZatcaEnv::sandbox, "developer-portal"}, {ZatcaEnv::simulation, "simulation"}, {ZatcaEnv::production, "core"}};
  // One client per environment, each making the same three calls in the same order. The index
  // arithmetic below depends on that order.
  for (const auto& [env, segment] : envs) {
    FatooraClient client(env, trusting(standIn.gatewayUrl()));
    dm::test::run(client.complianceCsid("PEM", "123456"));
    dm::test::run(client.complianceCheck(complianceCredential(), "aGFzaA==", "u-1", "eG1s"));
    dm::test::run(client.productionCsid(complianceCredential()));
  }
  const auto reqs = standIn.requests();
  // Has to stop the test on a mismatch, because the loop below indexes up to request 8.
  ASSERT_EQ(reqs.size(), 9u);
  // Environment i owns requests 3i to 3i + 2. For simulation, i is 1, so its compliance, check and
  // production calls are requests 3, 4 and 5.
  for (size_t i = 0; i < envs.size(); ++i) {
    const std::string base = "/e-invoicing/" + envs[i].second;
    EXPECT_EQ(reqs[3 * i].path, base + "/compliance");
    EXPECT_EQ(reqs[3 * i + 1].path, base + "/compliance/invoices");
    EXPECT_EQ(reqs[3 * i + 2].path, base + "/production/csids");
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(reqs[3 * i + k].method, "POST");
  }
}

namespace {
// Header names of a raw request in the order sent, and its body bytes.
struct RawRequest {
  QByteArray requestLine;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // Returns the wanted headers in the order they were sent but spelled as in the wanted list, so
  // one comparison covers order, absence and repetition while ignoring case. Headers outside the
  // list, such as Host, are skipped, and one sent twice appears twice.
  std::vector<QByteArray> namesAmong(const std::vector<QByteArray>& wanted) const {
    std::vector<QByteArray> out;
    for (const auto& [n, v] : headers)
      for (const auto& w : wanted)
        if (n.compare(w, Qt::CaseInsensitive) == 0) out.push_back(w);
    return out;
  }
  // Gives the first match, or an empty array when the header is absent, which looks the same as a
  // header with no value.
  QByteArray value(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
  }
};
// Expects a complete request, including the blank line that ends the headers.
RawRequest parseRaw(const QByteArray& raw) {
  RawRequest r;
  const qsizetype end = raw.indexOf("\r\n\r\n");
  const auto lines = raw.left(end).split('\n');
  // Splitting on the line feed leaves a carriage return at the end of each line, which trimming
  // removes here and in the loop.
  r.requestLine = lines.value(0).trimmed();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray l = lines[i].trimmed();
    // Only the first colon separates name from value, so a value such as a host with its port
    // stays whole.
    const qsizetype colon = l.indexOf(':');
    r.headers.emplace_back(l.left(colon), l.mid(colon + 1).trimmed());
  }
  // The 4 skips the two line ends that close the header block.
  r.body = raw.mid(end + 4);
  return r;
}
}  // namespace

TEST(AuthorityClient, HeadersTravelInTheirOrderAndBodiesAsCompactJson) {
  RawTlsTap tap;
  FatooraClient client(ZatcaEnv::simulation, trusting(tap.gatewayUrl()));
  // The text has line breaks inside and at its end, because the whole of it, marker lines
  // included, is expected to be encoded into the csr field unchanged.
  const QString pem = "-----BEGIN CERTIFICATE REQUEST-----\nMIIB\n-----END CERTIFICATE REQUEST-----\n";
  dm::test::run(client.complianceCsid(pem, "123456"));
  dm::test::run(client.complianceCheck(complianceCredential(), "aGFzaA==", "3cf5ee18-ee25-44ea-a444-2c37ba7f28be",
                                       "PEludm9pY2UvPg=="));
  dm::test::run(client.productionCsid(complianceCredential()));
  // The credential without a request id shows that the key is still sent, with null as its value.
  dm::test::run(client.productionCsid(complianceCredential(false)));
  ASSERT_EQ(tap.requests().size(), 4u);

  const std::vector<QByteArray> ours = {"Accept", "Accept-Language", "Accept-Version", "Content-Type", "OTP",
                                        "Authorization"};
  const QByteArray basic = "Basic " + QByteArray("VE9LRU4=:s3cr3t").toBase64();

  const RawRequest csid = parseRaw(tap.requests()[0]);
  EXPECT_EQ(csid.requestLine, "POST /e-invoicing/simulation/compliance HTTP/1.1");
  // The one-time password is the only proof sent with this call. The absence of Authorization from
  // the list is part of the check, as the absence of OTP is for the later calls.
  EXPECT_EQ(csid.namesAmong(ours),
            (std::vector<QByteArray>{"Accept", "Accept-Language", "Accept-Version", "Content-Type", "OTP"}));
  EXPECT_EQ(csid.value("Accept"), "application/json");
  EXPECT_EQ(csid.value("Accept-Language"), "en");
  EXPECT_EQ(csid.value("Accept-Version"), "V2");
  EXPECT_EQ(csid.value("Content-Type"), "application/json");  // no charset parameter
  EXPECT_EQ(csid.value("OTP"), "123456");
  EXPECT_EQ(csid.body, "{\"csr\":\"" + pem.toUtf8().toBase64() + "\"}");

  const RawRequest check = parseRaw(tap.requests()[1]);
  EXPECT_EQ(check.requestLine, "POST /e-invoicing/simulation/compliance/invoices HTTP/1.1");
  EXPECT_EQ(check.namesAmong(ours),
            (std::vector<QByteArray>{"Accept", "Accept-Language", "Accept-Version", "Content-Type", "Authorization"}));
  EXPECT_EQ(check.value("Authorization"), basic);
  EXPECT_EQ(check.body,
            R"({"invoiceHash":"aGFzaA==","uuid":"3cf5ee18-ee25-44ea-a444-2c37ba7f28be","invoice":"PEludm9pY2UvPg=="})");

  const RawRequest prod = parseRaw(tap.requests()[2]);
  EXPECT_EQ(prod.requestLine, "POST /e-invoicing/simulation/production/csids HTTP/1.1");
  EXPECT_EQ(prod.namesAmong(ours),
            (std::vector<QByteArray>{"Accept", "Accept-Language", "Accept-Version", "Content-Type", "Authorization"}));
  EXPECT_EQ(prod.value("Authorization"), basic);
  EXPECT_EQ(prod.body, R"({"compliance_request_id":"1234567890123"})");
  EXPECT_EQ(parseRaw(tap.requests()[3]).body, R"({"compliance_request_id":null})");
}

TEST(AuthorityClient, EveryStatusIsHandedBackWithItsBody) {
  // The tags take 12 + 14 = 26 characters, so the page is exactly 1000 long, well over the 300
  // characters that the explanation keeps of an unrecognised body.
  const std::string html = "<html><body>" + std::string(1000 - 26, 'x') + "</body></html>";
  ASSERT_EQ(html.size(), 1000u);
  // The explained text is the status, a code and the messages. Several messages are joined by a
  // semicolon, but only the first code is shown: X1 and X2 give "X1 bad; worse". With no code, two
  // spaces remain after the status, and with no message the body itself is shown.
  struct Case {
    int status;
    std::string contentType;
    std::string body;
    QString explained;
    std::string location = {};
  };
  const std::vector<Case> cases = {
      {200, "application/json", R"({"requestID":1234,"dispositionMessage":"ISSUED"})",
       R"(HTTP 200  {"requestID":1234,"dispositionMessage":"ISSUED"})"},
      {202, "application/json",
       R"({"validationResults":{"status":"WARNING","errorMessages":[]}})",
       R"(HTTP 202  {"validationResults":{"status":"WARNING","errorMessages":[]}})"},
      {400, "application/json",
       R"({"validationResults":{"errorMessages":[{"code":"X1","message":"bad"},{"code":"X2","message":"worse"}]}})",
       "HTTP 400 X1 bad; worse"},
      {500, "text/html", html, "HTTP 500  " + QString::fromStdString(html.substr(0, 300))},
      // A redirect is an answer too: the credential is never carried on to another address.
      {307, "application/json", R"({"message":"moved"})", "HTTP 307  moved", "/e-invoicing/elsewhere"},
  };
  AuthorityStandIn standIn;
  standIn.onRequest([&](const RecordedRequest&, int i) {
    // Clamped so that a surplus request, such as one following the redirect, gets the last answer
    // instead of reading past the vector. With five cases, index 5 becomes 4, and the count at the
    // end of the test reveals the extra request.
    const Case& c = cases[size_t(std::min<int>(i, int(cases.size()) - 1))];
    return ScriptedReply{c.status, c.contentType, c.body, ScriptedReply::Stall::none, c.location};
  });
  FatooraClient client(ZatcaEnv::sandbox, trusting(standIn.gatewayUrl()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const FatooraResponse r = dm::test::run(client.complianceCheck(complianceCredential(), "h", "u", "x"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.toStdString(), c.body);
    EXPECT_GE(r.duration.count(), 0);
    EXPECT_EQ(dm::einv::explainResponse(r), c.explained);
  }
  // One request per case also shows that the 307 was not followed.
  EXPECT_EQ(standIn.requestCount(), int(cases.size()));
}

TEST(AuthorityClient, AnAnswerThatDoesNotBeginWithinTheLimitFailsAsATimeout) {
  dm::ScopedFakeClock fake;
  AuthorityStandIn standIn;
  standIn.onRequest([](const RecordedRequest&, int) {
    ScriptedReply r;
    r.stall = ScriptedReply::Stall::beforeHeaders;
    return r;
  });
  FatooraClient client(ZatcaEnv::sandbox, trusting(standIn.gatewayUrl()));
  auto pending = Pending::start(client.productionCsid(complianceCredential()));
  // The clock may move only once the request has reached the server. Moved earlier, it could shift
  // the start of the wait as well as its end.
  ASSERT_TRUE(dm::test::waitUntil([&] { return standIn.stalling(); }));

  // One millisecond short of the 30 s limit. The real-time wait that follows gives a timeout that
  // came too early the chance to show itself.
  fake.clock.advance(29999ms);
  spin(200ms);
  EXPECT_FALSE(pending->done);

  // Brings the total to exactly 30000 ms, at which the limit counts as reached.
  fake.clock.advance(1ms);
  ASSERT_TRUE(dm::test::waitUntil([&] { return pending->done; }));
  ASSERT_TRUE(pending->error);
  // An exception of another type would escape the inner catch and fail the expectation, so this
  // line checks the type.
  EXPECT_NO_THROW(try { std::rethrow_exception(pending->error); } catch (const FatooraTransportError&) {});
  EXPECT_NE(pending->errorText().find("TimeoutException: no answer within 30 s"), std::string::npos)
      << pending->errorText();
}

TEST(AuthorityClient, ABodyThatStallsGetsItsOwnLimitFromWhenTheAnswerBegan) {
  dm::ScopedFakeClock fake;
  AuthorityStandIn standIn;
  // Atomic because the handler polls it while the test body goes on. It holds the answer back
  // until the clock has moved.
  std::atomic<bool> go{false};
  standIn.onRequest([&](const RecordedRequest&, int) {
    while (!go) std::this_thread::sleep_for(1ms);
    return ScriptedReply{200, "application/json", std::string(2000, ' ') + "{}", ScriptedReply::Stall::midBody};
  });
  FatooraClient client(ZatcaEnv::sandbox, trusting(standIn.gatewayUrl()));
  auto pending = Pending::start(client.productionCsid(complianceCredential()));
  // Waits for the request to be counted, not for a stall: the handler has not returned yet, so
  // there is no reply to stall.
  ASSERT_TRUE(dm::test::waitUntil([&] { return standIn.requestCount() == 1; }));

  fake.clock.advance(20s);  // the answer begins 20 s into the first wait
  go = true;
  ASSERT_TRUE(dm::test::waitUntil([&] { return standIn.stalling(); }));
  spin(500ms);  // lets the client read the status line, the headers and half the body

  fake.clock.advance(15s);  // 35 s after the start: past the first limit, inside the second
  spin(200ms);
  EXPECT_FALSE(pending->done) << pending->errorText();

  fake.clock.advance(15s);  // 30 s after the answer began
  ASSERT_TRUE(dm::test::waitUntil([&] { return pending->done; }));
  // The wording differs from that of the first limit, which shows that the second one ended the
  // request, 50 s after its start.
  EXPECT_NE(pending->errorText().find("TimeoutException: the answer was not complete within 30 s"),
            std::string::npos)
      << pending->errorText();
}

TEST(AuthorityClient, AnUntrustedGatewayIsRefusedBeforeAnythingIsSent) {
  AuthorityStandIn standIn;
  FatooraClient::Options o;
  o.gatewayUrl = standIn.gatewayUrl();  // the stand-in's certificate is not trusted here
  FatooraClient client(ZatcaEnv::sandbox, o);
  try {
    dm::test::run(client.productionCsid(complianceCredential()));
    FAIL() << "an untrusted certificate was accepted";
  } catch (const FatooraTransportError& e) {
    const std::string text = e.what();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("zatca_unreachable: HandshakeException", 0), 0u) << text;
    // Not a lost network: the till must not fall back to offline behaviour on a bad certificate.
    for (const char* marker : {"SocketException", "TimeoutException", "Connection"})
      EXPECT_EQ(text.find(marker), std::string::npos) << text;
  }
  // The handshake fails before any HTTP is written, so neither the request nor its credentials
  // reach the server.
  EXPECT_EQ(standIn.requestCount(), 0);
}

TEST(AuthorityClient, ARefusedConnectionFailsWithANetworkMarker) {
  // Listening on port 0 makes the system choose a free port. Closing the listener again leaves an
  // address where nothing answers.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  FatooraClient client(ZatcaEnv::sandbox, trusting(QStringLiteral("https://127.0.0.1:%1/e-invoicing/").arg(port)));
  try {
    dm::test::run(client.complianceCsid("PEM", "1"));
    FAIL() << "no error";
  } catch (const FatooraTransportError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("zatca_unreachable: SocketException: Connection refused", 0), 0u) << e.what();
  }
}

TEST(AuthorityClient, AClosedClientRefusesFurtherCalls) {
  AuthorityStandIn standIn;
  FatooraClient client(ZatcaEnv::sandbox, trusting(standIn.gatewayUrl()));
  // Shows that the client worked before it was closed, and accounts for the single request counted
  // below.
  dm::test::run(client.complianceCsid("PEM", "1"));
  client.close();
  EXPECT_TRUE(client.closed());
  // A call after close is misuse by the caller, so it raises a logic_error and sends nothing.
  EXPECT_THROW(dm::test::run(client.complianceCsid("PEM", "1")), std::logic_error);
  EXPECT_EQ(standIn.requestCount(), 1);

  // Closing while a request waits ends that request instead of leaving its caller hanging.
  standIn.onRequest([](const RecordedRequest&, int) {
    ScriptedReply r;
    r.stall = ScriptedReply::Stall::beforeHeaders;
    return r;
  });
  FatooraClient second(ZatcaEnv::sandbox, trusting(standIn.gatewayUrl()));
  auto pending = Pending::start(second.productionCsid(complianceCredential()));
  ASSERT_TRUE(dm::test::waitUntil([&] { return standIn.stalling(); }));
  // The server is still holding back its headers, so only the close can end this request.
  second.close();
  ASSERT_TRUE(dm::test::waitUntil([&] { return pending->done; }, 5s));
  EXPECT_NE(pending->errorText().find("ClientException"), std::string::npos) << pending->errorText();
  // Cancelled here, not refused by the authority.
  EXPECT_EQ(pending->errorText().find(dm::einv::kAuthorityUnreachable), std::string::npos) << pending->errorText();
}

// The limits are checked whenever the answer makes progress, not only by their timers: a large
// answer keeping the event loop busy once let a 1 s limit pass a 13 s download.
TEST(AuthorityClient, LimitsHoldWhenTheirTimersAreStarved) {
  struct Case {
    const char* what;
    ScriptedReply::Stall stall;
    const char* expected;
  };
  const Case cases[] = {
      {"the answer begins after the first limit", ScriptedReply::Stall::beforeHeaders,
       "TimeoutException: no answer within 30 s"},
      {"the body goes on after the second limit", ScriptedReply::Stall::pauseMidBody,
       "TimeoutException: the answer was not complete within 30 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh clock for each case, with elapsed back at 0. It must be installed before the client
    // is built.
    ScopedStarvedClock starved;
    AuthorityStandIn standIn;
    standIn.onRequest([&](const RecordedRequest&, int) {
      return ScriptedReply{200, "application/json", std::string(4000, ' ') + "{}", c.stall};
    });
    FatooraClient client(ZatcaEnv::sandbox, trusting(standIn.gatewayUrl()));
    auto pending = Pending::start(client.productionCsid(complianceCredential()));
    ASSERT_TRUE(dm::test::waitUntil([&] { return standIn.stalling(); }));
    spin(300ms);  // the client takes what has come so far
    // Equals the limit exactly. In both cases the wait being measured began at 0, so 30000 ms is
    // the whole of either limit.
    starved.clock.elapsed = 30000;
    // Bytes flow again, and this progress is what makes the client look at the time, since its
    // timers cannot fire.
    standIn.releaseStalls();
    ASSERT_TRUE(dm::test::waitUntil([&] { return pending->done; }, 5s));
    EXPECT_NE(pending->errorText().find(c.expected), std::string::npos) << pending->errorText();
  }
}

// Answers are capped at 1 MiB: a larger declared length is refused on the headers, a body
// without one as soon as it passes the cap.
TEST(AuthorityClient, AnswersOverTheSizeCapAreRefused) {
  // The size the error text spells out as 1048576 bytes.
  constexpr size_t kCap = size_t(FatooraClient::kMaxAnswerBytes);
  struct Case {
    const char* what;
    size_t size;
    bool chunked;
    ScriptedReply::Stall stall;
    bool refused;
  };
  const Case cases[] = {
      // Only the first half (exactly the cap) is ever sent: the declared length alone refuses it.
      {"declared over the cap", 2 * kCap, false, ScriptedReply::Stall::midBody, true},
      {"chunked past the cap", 3 * kCap, true, ScriptedReply::Stall::none, true},
      {"declared at the cap", kCap, false, ScriptedReply::Stall::none, false},
      {"chunked up to the cap", kCap, true, ScriptedReply::Stall::none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AuthorityStandIn standIn;
    standIn.onRequest([&](const RecordedRequest&, int) {
      ScriptedReply r{200, "application/json", std::string(c.size, 'x'), c.stall};
      r.chunked = c.chunked;
      return r;
    });
    FatooraClient client(ZatcaEnv::sandbox, trusting(standIn.gatewayUrl()));
    // Started through Pending so that the wait is bounded to 5 s: the first case stalls after half
    // its body and would not finish by itself if the client accepted it.
    auto pending = Pending::start(client.productionCsid(complianceCredential()));
    ASSERT_TRUE(dm::test::waitUntil([&] { return pending->done; }, 5s));
    if (c.refused) {
      ASSERT_TRUE(pending->error);
      const std::string text = pending->errorText();
      EXPECT_NE(text.find("ResponseTooLarge: the answer is larger than 1048576 bytes"), std::string::npos) << text;
      // Not a lost network: the till must not treat a hostile answer as being offline.
      for (const char* marker : {"SocketException", "TimeoutException", "ClientException", "Connection"})
        EXPECT_EQ(text.find(marker), std::string::npos) << text;
    } else {
      // Exactly the cap is still accepted, with or without a declared length, and the body arrives
      // whole.
      ASSERT_FALSE(pending->error) << pending->errorText();
      EXPECT_EQ(pending->response->body.size(), qsizetype(c.size));
    }
  }
}
