#include "app_fixture.h"

#include "core/failure.h"

using namespace dm;
using dm::test::AppFixture;

namespace {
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
