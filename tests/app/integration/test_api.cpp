#include "app_fixture.h"

#include "core/failure.h"
#include "dm/clock.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <optional>

using namespace dm;
using dm::test::AppFixture;
using namespace std::chrono_literals;

namespace {

// A loopback HTTP server that answers a path with the bytes it is given and leaves every other
// request hanging: it takes the connection and the request and never says a word.
class LoopbackServer : public QObject {
public:
  LoopbackServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (auto* socket = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll();
          serve(socket, *buffer);
        });
      }
    });
  }
  int port() const { return server_.serverPort(); }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
  int requests() const { return requests_; }
  void answer(const QByteArray& path, const QByteArray& contentType, const QByteArray& body) {
    answers_[path] = {contentType, body};
  }

private:
  void serve(QTcpSocket* socket, QByteArray& buffer) {
    for (;;) {
      const qsizetype end = buffer.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = buffer.left(end);
      qsizetype length = 0;
      for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      if (buffer.size() < end + 4 + length) return;
      QByteArray path = head.split(' ').value(1);
      path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
      buffer.remove(0, end + 4 + length);
      ++requests_;
      const auto it = answers_.find(path);
      if (it == answers_.end()) continue;  // hangs
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + it->second.first +
                    "\r\nContent-Length: " + QByteArray::number(it->second.second.size()) + "\r\n\r\n" +
                    it->second.second);
    }
  }

  QTcpServer server_;
  std::map<QByteArray, std::pair<QByteArray, QByteArray>> answers_;
  int requests_ = 0;
};

// A call started now and watched while the test moves a fake clock.
struct Watched {
  explicit Watched(QCoro::Task<void> task) : keeper(drive(std::move(task), this)) {}
  static QCoro::Task<> drive(QCoro::Task<void> task, Watched* w) {
    try {
      co_await std::move(task);
    } catch (const std::exception& e) {
      w->error = e.what();
    }
    w->done = true;
  }
  bool done = false;
  std::string error;
  QCoro::Task<> keeper;
};


// The last logged request to `path` (a REST path such as "/rest/v1/rpc/create_tenant").
Json lastRequest(devbackend::Server& s, const std::string& path) {
  Json found;
  for (const auto& r : s.requestLog())
    if (r.value("path", "") == path) found = r;
  return found;
}
}  // namespace

TEST_F(AppFixture, CacheKeysAndOfflineAnswers) {
  auto& c = startApp();
  const Api api = c.read(apiProvider);
  EXPECT_EQ(api.cacheKey("my_tenants"), "cache.anon.my_tenants");

  // A stored null is a stored answer.
  test::run(LocalStore::putJson(api.cacheKey("k"), Json{{"v", nullptr}}));
  auto refused = [](backend::Timeout) -> QCoro::Task<Json> {
    throw backend::NetworkError("SocketException: Connection refused");
    co_return Json();
  };
  EXPECT_EQ(test::run(api.cached("k", refused)), Json());
  EXPECT_FALSE(LocalStore::online().value());
  // Nothing stored: the network error reaches the caller.
  EXPECT_THROW(test::run(api.cached("none", refused)), backend::NetworkError);

  auto answers = [](backend::Timeout) -> QCoro::Task<Json> { co_return Json{{"a", 1}}; };
  EXPECT_EQ(test::run(api.cached("k", answers)), (Json{{"a", 1}}));
  EXPECT_TRUE(LocalStore::online().value());
  EXPECT_EQ(LocalStore::getJson("cache.anon.k"), (Json{{"v", {{"a", 1}}}}));
}

TEST_F(AppFixture, AnAnswerForAnotherUserIsNeitherStoredNorServed) {
  auto& c = startApp();
  signIn(c, "multi@demo.dunmora.test", "Demo-Multi-2026");
  ASSERT_TRUE(landsOn(c, "/home"));
  const Api api = c.read(apiProvider);
  const QString ownerId = c.read(backendClientProvider)->auth().currentUser()->id;

  // The owner of two stores reads slowly; meanwhile the cashier signs in on this till.
  server->script(Json{{"procedure", "my_tenants"}, {"delay_ms", 400}});
  bool done = false;
  std::exception_ptr error;
  auto read = [&]() -> QCoro::Task<void> {
    try {
      co_await api.myTenants();
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  };
  auto task = read();
  test::run(api.signOut());
  signIn(c, "cashier@demo.dunmora.test", "Demo-Cashier-2026");
  const QString cashierId = c.read(backendClientProvider)->auth().currentUser()->id;
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  ASSERT_TRUE(error) << "the owner's answer was handed out after the cashier signed in";
  // The cashier's entry holds the cashier's one store, never the owner's two.
  const AppSession session = test::run(c.future(sessionProvider));
  EXPECT_EQ(session.tenants.size(), 1u);
  const auto entry = LocalStore::getJson("cache." + cashierId + ".my_tenants");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->at("v").size(), 1u);
  const auto ownerEntry = LocalStore::getJson("cache." + ownerId + ".my_tenants");
  ASSERT_TRUE(ownerEntry);
  EXPECT_EQ(ownerEntry->at("v").size(), 2u);
}

TEST_F(AppFixture, MembersSendTheirParametersAsTheConventionsSay) {
  auto& c = startApp();
  signIn(c, "nostore@demo.dunmora.test", "Demo-Nostore-2026");
  ASSERT_TRUE(landsOn(c, "/onboarding"));
  const Api api = c.read(apiProvider);

  // Not VAT-registered: the number is sent as null whatever was typed; no activity code, no p_isic.
  Api::NewTenant t;
  t.activity = "grocery";
  t.address = " Riyadh ";
  t.branchName = " Main ";
  t.name = "  متجر الاختبار ";
  t.ownerName = " Noura ";
  t.vatNumber = "300000000000003";
  t.vatRegistered = false;
  const QString id = test::run(api.createTenant(t));
  EXPECT_FALSE(id.isEmpty());
  const Json body = lastRequest(*server, "/rest/v1/rpc/create_tenant")["body"];
  EXPECT_EQ(body, (Json{{"p_name", "متجر الاختبار"}, {"p_owner_name", "Noura"}, {"p_branch_name", "Main"},
                        {"p_vat_registered", false}, {"p_vat_number", nullptr}, {"p_address", "Riyadh"},
                        {"p_activity", "grocery"}, {"p_secondary", nullptr}}));
  test::run(c.read(sessionProvider.notifier()).reload());
  EXPECT_TRUE(landsOn(c, "/home"));

  // Activity-code search: digits filter codes, words filter names, short text makes no call.
  server->clearLog();
  EXPECT_TRUE(test::run(api.searchIsic("x")).empty());
  EXPECT_TRUE(lastRequest(*server, "/rest/v1/isic_activities").is_null());
  const auto codes = test::run(api.searchIsic(" 47 "));
  for (const auto& a : codes) EXPECT_TRUE(a.code.startsWith("47")) << a.code.toStdString();
  const Json q = lastRequest(*server, "/rest/v1/isic_activities");
  EXPECT_NE(q.dump().find("like.47"), std::string::npos) << q.dump();
  EXPECT_NE(q.dump().find("code.desc"), std::string::npos);
  test::run(api.searchIsic("a b"));
  EXPECT_EQ(lastRequest(*server, "/rest/v1/isic_activities").dump().find("ilike"), std::string::npos);

  server->clearLog();
  EXPECT_TRUE(test::run(api.rolePermissionKeys({})).empty());
  EXPECT_TRUE(lastRequest(*server, "/rest/v1/role_permissions").is_null());
}

TEST_F(AppFixture, SessionQuestionsAskNothingWhenSignedOut) {
  auto& c = startApp();
  server->clearLog();
  const ReviewApi review(c.read(apiProvider));
  EXPECT_FALSE(test::run(review.mustChangePassword()));
  const auto status = test::run(review.platformAdminStatus());
  EXPECT_FALSE(status.listed);
  EXPECT_FALSE(status.aal2);
  EXPECT_TRUE(lastRequest(*server, "/rest/v1/rpc/must_change_password").is_null());
  EXPECT_TRUE(lastRequest(*server, "/rest/v1/rpc/platform_admin_status").is_null());

  signIn(c, "owner@demo.dunmora.test", "Demo-Owner-2026");
  for (const Json& reply : {Json(nullptr), Json("true"), Json(false)}) {
    server->script(Json{{"procedure", "must_change_password"}, {"reply", reply}});
    EXPECT_FALSE(test::run(review.mustChangePassword())) << reply.dump();
  }
  server->script(Json{{"procedure", "platform_admin_status"}, {"reply", Json::array({true})}});
  EXPECT_FALSE(test::run(review.platformAdminStatus()).listed);
}

// A captive portal's page or a cut-off body is not an answer: the read falls back to the last good
// answer, which stays as it was, and the system counts as offline.
TEST_F(AppFixture, AnAnswerThatIsNotJsonNeverReplacesTheLastGoodAnswer) {
  LoopbackServer portal;
  test::run(LocalStore::init(dir.filePath(QStringLiteral("preferences.json"))));
  backend::Client client(backend::ClientOptions{portal.base(), QStringLiteral("pk"), nullptr});
  const Api api(&client);
  portal.answer("/rest/v1/rpc/my_tenants", "application/json", R"([{"tenant_id":"t-1","name":"Store"}])");
  ASSERT_EQ(test::run(api.myTenants()).size(), 1u);
  const auto good = LocalStore::getJson(api.cacheKey(QStringLiteral("my_tenants")));

  for (const QByteArray& bad : {QByteArray("<html><body>Sign in to the mall Wi-Fi</body></html>"),
                                QByteArray(R"([{"tenant_id":"t-1","na)")}) {
    LocalStore::online().set(true);
    portal.answer("/rest/v1/rpc/my_tenants", "text/html", bad);
    const auto tenants = test::run(api.myTenants());
    ASSERT_EQ(tenants.size(), 1u) << bad.toStdString();
    EXPECT_EQ(tenants.front().name, QStringLiteral("Store"));
    EXPECT_FALSE(LocalStore::online().value());
    EXPECT_EQ(LocalStore::getJson(api.cacheKey(QStringLiteral("my_tenants"))), good);
  }
}

// Sign-in and writes name no limit of their own; the client's default still ends them.
TEST_F(AppFixture, SignInAndWritesEndOnAServerThatNeverAnswers) {
  ScopedFakeClock fake;
  LoopbackServer silent;
  backend::Client client(backend::ClientOptions{silent.base(), QStringLiteral("pk"), nullptr});
  const Api api(&client);
  Watched signIn(api.signIn(QStringLiteral("o@x.test"), QStringLiteral("password1")));
  Watched write(api.endAnnouncement(QStringLiteral("a-1")));
  ASSERT_TRUE(test::waitUntil([&] { return silent.requests() == 2; }));
  fake.clock.advance(29999ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(signIn.done);
  EXPECT_FALSE(write.done);
  fake.clock.advance(1ms);
  ASSERT_TRUE(test::waitUntil([&] { return signIn.done && write.done; }, 2s));
  EXPECT_NE(signIn.error.find("TimeoutException"), std::string::npos) << signIn.error;
  EXPECT_NE(write.error.find("TimeoutException"), std::string::npos) << write.error;
}

// A start whose stored session needs a refresh, against a server that takes the connection and
// never answers: the start ends within the cached reads' limit and the till reaches its cached
// shell.
TEST_F(AppFixture, AStartAgainstASilentServerReachesTheCachedShell) {
  {
    auto& c = startApp();
    signIn(c, "owner@demo.dunmora.test", "Demo-Owner-2026");
    ASSERT_TRUE(landsOn(c, "/home"));
    ASSERT_TRUE(test::run(c.future(storeContextProvider)));
  }
  root.reset();
  server.reset();
  FakeClock& clock = useFakeClock();
  clock.setNow(QDateTime::currentDateTimeUtc());
  // The stored session has run out: the start asks for a refresh first.
  const QString key = QStringLiteral("dunmora-auth");
  Json stored = Json::parse(secrets->values().value(key).toStdString());
  stored["expires_at"] = clock.now().toSecsSinceEpoch() - 10;
  secrets->put(key, qstr(stored.dump()));
  LoopbackServer silent;
  port = silent.port();

  LocalStore::close();
  root.reset(appMain({}, config()));
  ASSERT_TRUE(test::waitUntil([&] { return silent.requests() == 1; }));
  clock.advance(7999ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(containerOf(root.get()));
  clock.advance(1ms);
  ASSERT_TRUE(test::waitUntil([&] { return containerOf(root.get()) != nullptr; }, 2s));
  auto& c = *containerOf(root.get());
  root->show();
  // Every later read and check has its own limit; moving the clock on brings the shell.
  for (int s = 0; s < 120 && location(c) != QStringLiteral("/home"); ++s) {
    clock.advance(1s);
    test::waitUntil([] { return false; }, 5ms);
  }
  EXPECT_EQ(location(c), QStringLiteral("/home"));
  EXPECT_FALSE(LocalStore::online().value());
  EXPECT_TRUE(c.read(backendClientProvider)->auth().currentSession());
}
