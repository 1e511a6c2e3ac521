#include "app_fixture.h"

#include "core/l10n.h"

#include <QFile>
#include <QProcess>
#include <QLabel>

using namespace dm;
using dm::test::AppFixture;

TEST_F(AppFixture, SignedOutStartGoesToSignIn) {
  auto& c = startApp();
  EXPECT_TRUE(landsOn(c, "/sign-in"));
}

TEST_F(AppFixture, EachSeededUserLandsWhereTheSessionSays) {
  struct Case {
    const char* email;
    const char* password;
    const char* where;
  };
  for (const auto& u : {Case{"owner@demo.dunmora.test", "Demo-Owner-2026", "/home"},
                        Case{"multi@demo.dunmora.test", "Demo-Multi-2026", "/home"},
                        Case{"cashier2@demo.dunmora.test", "Demo-Cashier2-2026", "/home"},
                        Case{"admin@platform.dunmora.test", "Demo-Admin-2026", "/platform-mfa"},
                        Case{"operator@platform.dunmora.test", "Demo-Operator-2026", "/platform-mfa"},
                        Case{"newstaff@demo.dunmora.test", "Demo-Newstaff-2026", "/change-password"},
                        Case{"nostore@demo.dunmora.test", "Demo-Nostore-2026", "/onboarding"}}) {
    auto& c = startApp();
    ASSERT_TRUE(landsOn(c, "/sign-in"));
    signIn(c, u.email, u.password);
    EXPECT_TRUE(landsOn(c, u.where)) << u.email;
    test::run(c.read(apiProvider).signOut());
    EXPECT_TRUE(landsOn(c, "/sign-in")) << u.email;
  }
}

TEST_F(AppFixture, CachedSessionServesTheStoreWhenTheBackendIsGone) {
  {
    auto& c = startApp();
    signIn(c, "owner@demo.dunmora.test", "Demo-Owner-2026");
    ASSERT_TRUE(landsOn(c, "/home"));
    auto ctx = test::run(c.future(storeContextProvider));
    ASSERT_TRUE(ctx);
    EXPECT_TRUE(LocalStore::online().value());
  }
  const QString storeName = [&] {
    auto& c = *containerOf(root.get());
    return (*test::run(c.future(storeContextProvider))).name;
  }();
  server.reset();  // the backend is gone: connections are refused

  auto& c = startApp();
  EXPECT_TRUE(landsOn(c, "/home", std::chrono::seconds(15)));
  const auto ctx = test::run(c.future(storeContextProvider), std::chrono::seconds(15));
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->name, storeName);
  EXPECT_FALSE(LocalStore::online().value());
}

TEST_F(AppFixture, AServerErrorLeavesTheOnlineFlagAlone) {
  auto& c = startApp();
  signIn(c, "owner@demo.dunmora.test", "Demo-Owner-2026");
  ASSERT_TRUE(landsOn(c, "/home"));
  const Api api = c.read(apiProvider);
  const QString tenant = *test::run(c.future(sessionProvider)).tenantId;
  test::run(c.future(storeContextProvider));  // the start-up's own reads are over
  // So are the home screen's: each answer marks the store online. Its calls are over once the
  // server's log has stood still for a moment.
  std::size_t logged = 0;
  auto still = std::chrono::steady_clock::now();
  test::waitUntil([&] {
    const std::size_t now = server->requestLog().size();
    if (now != logged) logged = now, still = std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() - still > std::chrono::milliseconds(400);
  });
  // A cached read whose server answers 500 with a code: the error passes through, the flag stays.
  auto checklist = [api, tenant](backend::Timeout) -> QCoro::Task<Json> {
    const Json params = procParams({{"tenant", str(tenant)}});
    Json answer = co_await api.rpc("setup_checklist", params);
    co_return answer;
  };
  const Json failure = {{"procedure", "setup_checklist"},
                        {"error", {{"status", 500}, {"code", "P0001"}, {"message", "tenant_already_exists"}}}};
  for (const bool online : {false, true}) {
    LocalStore::online().set(online);
    server->script(failure);
    EXPECT_THROW(test::run(api.cached("probe", checklist)), backend::GatewayError);
    EXPECT_EQ(LocalStore::online().value(), online);
  }
}

TEST_F(AppFixture, WithoutBackendSettingsOnlyTheMissingSettingsScreen) {
  AppConfig none;
  std::unique_ptr<QWidget> app(appMain({}, none));
  auto* text = app->findChild<QLabel*>("config_missing");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), L10n(true).t("config_missing"));
  EXPECT_EQ(containerOf(app.get()), nullptr);
}

TEST_F(AppFixture, TheCustomerDisplayOpensNoPreferencesAndSendsNothing) {
  server->clearLog();
  std::unique_ptr<QWidget> app(appMain({"--customer-display", "--port=5", "--token=x"}, config()));
  EXPECT_EQ(app->objectName(), "CustomerDisplayApp");
  test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(LocalStore::available());
  EXPECT_FALSE(QFile::exists(config().preferencesPath));
  EXPECT_TRUE(server->requestLog().empty());

  // A port that is not an integer starts the store application instead.
  std::unique_ptr<QWidget> store(appMain({"--customer-display", "--port=x", "--token=x"}, config()));
  EXPECT_EQ(store->objectName(), "AppRoot");
}

TEST_F(AppFixture, SecretsNeverReachThePreferencesFile) {
  auto& c = startApp();
  signIn(c, "owner@demo.dunmora.test", "Demo-Owner-2026");
  ASSERT_TRUE(landsOn(c, "/home"));
  test::run(c.future(storeContextProvider));
  // The store's file and its write-ahead log, where the latest writes may still sit.
  QByteArray text;
  for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
    QFile f(config().preferencesPath + suffix);
    if (f.open(QIODevice::ReadOnly)) text += f.readAll();
  }
  ASSERT_FALSE(text.isEmpty());
  const auto session = c.read(backendClientProvider)->auth().currentSession();
  ASSERT_TRUE(session);
  EXPECT_FALSE(text.contains(session->accessToken.toUtf8()));
  EXPECT_FALSE(text.contains(session->refreshToken.toUtf8()));
  EXPECT_FALSE(text.contains("Demo-Owner-2026"));
  EXPECT_FALSE(text.contains("code-verifier"));
  EXPECT_FALSE(secrets->values().isEmpty());  // the session went to the protected store
}

namespace {
QString totp(const QString& secret) {
  QProcess p;
  p.start("oathtool", {"--totp", "-b", secret});
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
}  // namespace

TEST_F(AppFixture, TheOperatorsSecondFactorOpensTheConsole) {
  auto& c = startApp();
  signIn(c, "operator@platform.dunmora.test", "Demo-Operator-2026");
  ASSERT_TRUE(landsOn(c, "/platform-mfa"));
  auto& auth = c.read(backendClientProvider)->auth();
  test::run(auth.challengeAndVerify("fa000001-0000-4000-8000-000000000001", totp("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ")));
  test::run(c.read(sessionProvider.notifier()).reload());
  const auto state = c.read(sessionProvider);
  const auto* session = state.valueOrNull();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->platformAdmin);
  EXPECT_FALSE(session->needsMfa);
  EXPECT_TRUE(landsOn(c, "/platform"));
}

TEST_F(AppFixture, StoresContextAndBranchesOfTheSignedInMember) {
  auto& c = startApp();
  signIn(c, "multi@demo.dunmora.test", "Demo-Multi-2026");
  ASSERT_TRUE(landsOn(c, "/home"));
  const AppSession session = test::run(c.future(sessionProvider));
  ASSERT_EQ(session.tenants.size(), 2u);
  EXPECT_EQ(session.tenantId, session.tenants.front().tenantId);

  // Switching the store reloads its context with the new brand colours.
  const QString second = session.tenants.back().tenantId;
  c.read(sessionProvider.notifier()).selectTenant(second);
  const auto ctx = test::run(c.future(storeContextProvider));
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->tenantId, second);
  EXPECT_EQ(ctx->palette(), BrandPalette::of(0xFF1E40AF, 0xFFF59E0B));
  const auto branches = test::run(c.future(branchesProvider(second)));
  EXPECT_FALSE(branches.empty());

  test::run(c.read(apiProvider).signOut());
  ASSERT_TRUE(landsOn(c, "/sign-in"));
  signIn(c, "cashier2@demo.dunmora.test", "Demo-Cashier2-2026");
  ASSERT_TRUE(landsOn(c, "/home"));
  const auto cashier = test::run(c.future(storeContextProvider));
  ASSERT_TRUE(cashier);
  EXPECT_TRUE(cashier->can("pos.sell"));
  EXPECT_FALSE(cashier->can("reports.dashboard"));
  EXPECT_EQ(cashier->limitOf("pos.edit_price"), 10.0);
  EXPECT_TRUE(cashier->branchId.has_value());
}

// The kept sign-in's token has run out on the server's clock while this device still counts it
// as good: the gateway turns it down. A refresh the service grants carries on into the store; one
// it refuses ends the sign-in instead of holding the splash page on "try again" for ever.
TEST_F(AppFixture, AKeptSignInTheServerTurnsDownIsRenewedOrEnded) {
  for (const bool refreshRefused : {false, true}) {
    SCOPED_TRACE(refreshRefused ? "refresh refused" : "refresh granted");
    server->reset();
    secrets = std::make_shared<backend::MemorySessionStorage>();
    {
      auto& c = startApp();
      signIn(c, "owner@demo.dunmora.test", "Demo-Owner-2026");
      ASSERT_TRUE(landsOn(c, "/home"));
    }
    if (refreshRefused)
      server->withState([](devbackend::State& s) {
        for (auto& [token, rt] : s.refreshTokens) rt.used = true;
      });
    server->advanceClock(4000);
    server->clearLog();
    auto& c = startApp();
    EXPECT_TRUE(landsOn(c, refreshRefused ? "/sign-in" : "/home"));
    EXPECT_EQ(c.read(backendClientProvider)->auth().currentSession().has_value(), !refreshRefused);
    int refreshes = 0;
    for (const auto& r : server->requestLog())
      if (r.value("query", "") == "grant_type=refresh_token") ++refreshes;
    EXPECT_EQ(refreshes, 1);
  }
}
