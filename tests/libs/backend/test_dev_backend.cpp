// The client against the development backend: what reaches the server (its request log) and
// what comes back, for the gateway, procedures, auth (with TOTP), storage and functions.

#include "dm/backend/client.h"
#include "dm/clock.h"
#include "dm/devbackend/server.h"
#include "helpers.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <gtest/gtest.h>

using namespace dm;
using namespace dm::backend;
using dm::test::Pending;
using dm::test::run;
using namespace std::chrono_literals;

namespace {

// These must match the demo data the development backend starts with: the sign-ins and the
// expected row counts below rest on them.
constexpr auto kTenant = "d0000001-0000-4000-8000-000000000001";
constexpr auto kOwnerEmail = "owner@demo.dunmora.test";
constexpr auto kOwnerPassword = "Demo-Owner-2026";

// GoogleTest builds a new fixture for each test, so the server, the store and the client are new
// as well. The store is held here and shared with the client, which lets a test read what the
// client saved or removed.
class ClientOnDevBackend : public ::testing::Test {
protected:
  void SetUp() override {
    server.start();
    client = std::make_unique<Client>(
        ClientOptions{QString::fromStdString(server.baseUrl()), QString::fromStdString(server.publicKey()), store});
    // Initialization ends before the test body starts; listeners added later still hear of it as
    // "initialSession".
    run(client->initialize());
  }
  void TearDown() override {
    // The client goes first, while the server it talks to is still running.
    client.reset();
    server.stop();
  }

  Session signInOwner() { return run(client->auth().signInWithPassword(kOwnerEmail, kOwnerPassword)); }

  // The last logged request to `path` (the control interface does not log itself).
  Json lastRequest(const std::string& method, const std::string& path) {
    // Searched from the newest entry back, so after repeated calls to one path the latest is
    // returned.
    const Json log = server.requestLog();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if ((*it)["method"] == method && (*it)["path"] == path) return *it;
    // ADD_FAILURE marks the test as failed but lets it go on; the fatal ASSERT macros cannot be
    // used in a function that returns a value.
    ADD_FAILURE() << "no " << method << " " << path << " in the log";
    return Json::object();
  }

  devbackend::Server server;
  std::shared_ptr<MemorySessionStorage> store = std::make_shared<MemorySessionStorage>();
  std::unique_ptr<Client> client;
};

// ---- gateway -----------------------------------------------------------------------------

TEST_F(ClientOnDevBackend, SelectWithEmbedOrderAndLimitIsReadAsWritten) {
  signInOwner();
  const Json rows = run(client->from("products")
                            .select("id, name_en, barcode, branch_stock(quantity, branch_id)")
                            .eq("tenant_id", kTenant)
                            .order("barcode")  // no direction: descending
                            .order("name_en", Order::Asc)
                            .limit(50)
                            .exec());
  const Json req = lastRequest("GET", "/rest/v1/products");
  // The spaces in the select list are gone, and the two order calls have become one
  // comma-separated parameter in call order, each with nullslast.
  EXPECT_EQ(req["query"], std::string("select=id,name_en,barcode,branch_stock(quantity,branch_id)&tenant_id=eq.") +
                              kTenant + "&order=barcode.desc.nullslast,name_en.asc.nullslast&limit=50");
  EXPECT_EQ(req["headers"]["apikey"], server.publicKey());

  ASSERT_TRUE(rows.is_array());
  ASSERT_GE(rows.size(), 3u);
  // Descending barcodes, the product without one last.
  EXPECT_TRUE(rows.back()["barcode"].is_null());
  // The bound stops before the last row, whose barcode is null and cannot be read as a string.
  // With three rows only i = 1 runs, comparing rows 0 and 1.
  for (size_t i = 1; i + 1 < rows.size(); ++i)
    EXPECT_GE(rows[i - 1]["barcode"].get<std::string>(), rows[i]["barcode"].get<std::string>());
  // Without this flag the inner checks would pass unnoticed if each product came back with an
  // empty branch_stock array.
  bool someStock = false;
  for (const auto& r : rows) {
    EXPECT_EQ(r.size(), 4u);  // only the columns asked for
    ASSERT_TRUE(r["branch_stock"].is_array());
    for (const auto& s : r["branch_stock"]) {
      EXPECT_TRUE(s.contains("quantity") && s.contains("branch_id"));
      someStock = true;
    }
  }
  EXPECT_TRUE(someStock);

  const Json two = run(client->from("products").select("id").eq("tenant_id", kTenant).limit(2).exec());
  EXPECT_EQ(two.size(), 2u);
}

TEST_F(ClientOnDevBackend, FiltersReachTheServerEncodedAndHold) {
  signInOwner();
  // Each case holds a function rather than a finished builder, so the query is built from the
  // fixture's client when its turn comes.
  struct Case {
    const char* name;
    std::function<QueryBuilder()> build;
    const char* query;  // after select=name_en&
    size_t rows;
  };
  // The expected text fixes what is escaped and what is not: a percent sign becomes %25 and a
  // space %20, while commas and the star stay as they are. The number 15.0 keeps its decimal, and
  // eq with null turns into is.null, since in SQL nothing equals null.
  const Case cases[] = {
      {"like", [&] { return client->from("products").select("name_en").like("name_en", "Fresh*"); },
       "name_en=like.Fresh*", 2},
      {"ilike_with_percent", [&] { return client->from("products").select("name_en").ilike("name_en", "%DATES%"); },
       "name_en=ilike.%25DATES%25", 2},
      {"ilike_arabic", [&] { return client->from("products").select("name_en").ilike("name", "%حليب%"); },
       "name=ilike.%25%D8%AD%D9%84%D9%8A%D8%A8%25", 2},
      {"in_list",
       [&] {
         return client->from("products").select("name_en").in("barcode", {"6281034120015", "6281007032108", "none"});
       },
       "barcode=in.(6281034120015,6281007032108,none)", 2},
      {"eq_text_with_comma_and_space",
       [&] { return client->from("products").select("name_en").eq("name_en", "Samouli bread, 6 pieces"); },
       "name_en=eq.Samouli%20bread,%206%20pieces", 1},
      {"eq_number_and_null",
       [&] { return client->from("products").select("name_en").eq("price", 15.0).eq("category_id", nullptr); },
       "price=eq.15.0&category_id=is.null", 1},
  };
  for (const auto& c : cases) {
    const Json rows = run(c.build().exec());
    // Each case sends one request, so the newest log entry belongs to it. The row count then shows
    // that the server also understood the encoded filter, not just that the text matched.
    const Json req = server.requestLog().back();
    EXPECT_EQ(req["query"], std::string("select=name_en&") + c.query) << c.name;
    EXPECT_EQ(rows.size(), c.rows) << c.name << " " << rows.dump();
  }
}

TEST_F(ClientOnDevBackend, SingleRowAnswersAnObjectOrFails) {
  signInOwner();
  const Json tenant = run(client->from("tenants").select("id,name_en").eq("id", kTenant).single().exec());
  ASSERT_TRUE(tenant.is_object());
  EXPECT_EQ(tenant["name_en"], "Al Nakhla Markets");
  // The wish for a single row travels in the Accept header, not in the query, so it is the server
  // that refuses any other number of rows.
  EXPECT_EQ(lastRequest("GET", "/rest/v1/tenants")["headers"]["accept"], "application/vnd.pgrst.object+json");

  auto e = dm::test::expectThrows<GatewayError>(
      client->from("tenants").select("id").eq("id", "00000000-0000-4000-8000-000000000000").single().exec());
  // No row matches this id, and single() turns that into an error; without single() the answer
  // would be an empty array.
  EXPECT_EQ(e.code(), "PGRST116");
}

TEST_F(ClientOnDevBackend, WritesReachTheServerAsTheConventionsSay) {
  signInOwner();
  // Insert returning the new row's id.
  const Json role = run(client->from("roles").insert(Json{{"tenant_id", kTenant}, {"name", "Stock keeper"}}).returning("id").exec());
  // returning() makes the insert answer the new row itself as an object, not an array holding one
  // row, so the id can be read directly below.
  ASSERT_TRUE(role.is_object());
  const std::string roleId = role["id"];
  Json req = lastRequest("POST", "/rest/v1/roles");
  EXPECT_EQ(req["query"], "select=id");
  EXPECT_EQ(req["headers"]["prefer"], "return=representation");

  // Update where equal.
  EXPECT_TRUE(run(client->from("roles").update(Json{{"name", "Stock"}}).eq("id", roleId).exec()).is_null());
  // Without returning(), the write asks for a minimal answer and the call yields JSON null, as the
  // check above expects.
  req = lastRequest("PATCH", "/rest/v1/roles");
  EXPECT_EQ(req["query"], "id=eq." + roleId);
  EXPECT_EQ(req["headers"]["prefer"], "return=minimal");

  // Upsert twice on the conflict pair: one row, merged.
  for (Json limit : {Json(nullptr), Json(5)})
    run(client->from("role_permissions")
            .upsert(Json{{"role_id", roleId}, {"permission_key", "pos.sell"}, {"limit_value", limit}},
                    "role_id,permission_key")
            .exec());
  // Both upserts went to this path; the log search picks the second.
  req = lastRequest("POST", "/rest/v1/role_permissions");
  EXPECT_EQ(req["query"], "on_conflict=role_id,permission_key");
  EXPECT_EQ(req["headers"]["prefer"], "resolution=merge-duplicates,return=minimal");
  Json grants = run(client->from("role_permissions").select("permission_key,limit_value").eq("role_id", roleId).exec());
  // One row holding 5 shows that the second upsert changed the first one's row: a plain insert
  // would have left two rows or failed, and an ignored duplicate would have kept the null.
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0]["limit_value"], 5);

  // Delete where both columns equal.
  run(client->from("role_permissions").remove().eq("role_id", roleId).eq("permission_key", "pos.sell").exec());
  EXPECT_EQ(lastRequest("DELETE", "/rest/v1/role_permissions")["query"],
            "role_id=eq." + roleId + "&permission_key=eq.pos.sell");
  EXPECT_TRUE(run(client->from("role_permissions").select("role_id").eq("role_id", roleId).exec()).empty());
  const Json names = run(client->from("roles").select("name").eq("id", roleId).exec());
  // The name comes from the update, not the insert, which confirms that the PATCH with its minimal
  // answer took effect.
  EXPECT_EQ(names[0]["name"], "Stock");

  // A constraint failure keeps the database's code.
  auto fk = dm::test::expectThrows<GatewayError>(
      client->from("role_permissions").insert(Json{{"role_id", roleId}, {"permission_key", "no.such"}}).exec());
  // PostgreSQL's code for a foreign key violation. The role exists, so it is the unknown
  // permission key that breaks the reference.
  EXPECT_EQ(fk.code(), "23503");
}

// ---- procedures ---------------------------------------------------------------------------

TEST_F(ClientOnDevBackend, ProcedureGetsEveryParameterAndAnswersAnyJson) {
  // Echoing the parameters lets one comparison cover both directions: the null p_note must arrive
  // as an explicit null and come back as one, not be dropped.
  server.registerProcedure("echo_params", [](devbackend::ProcContext&, const Json& p) { return p; });
  const Json sent{{"p_tenant", kTenant}, {"p_note", nullptr}, {"p_lines", Json::array({1, 2})}};
  EXPECT_EQ(run(client->rpc("echo_params", sent)), sent);
  EXPECT_EQ(lastRequest("POST", "/rest/v1/rpc/echo_params")["body"], sent);

  // A scripted reply stands in for the registered procedure's own result. Bare numbers, strings
  // and null are valid JSON answers and must come back unchanged, not be taken for an empty or
  // failed call.
  for (const Json& reply : {Json(42), Json("text"), Json(nullptr), Json::array()}) {
    server.script(Json{{"procedure", "echo_params"}, {"reply", reply}});
    EXPECT_EQ(run(client->rpc("echo_params")), reply);
  }
  server.script(Json{{"procedure", "echo_params"},
                     {"error", {{"status", 400}, {"code", "P0001"}, {"message", "drawer_already_open"}}}});
  auto e = dm::test::expectThrows<GatewayError>(client->rpc("echo_params"));
  EXPECT_EQ(e.code(), "P0001");
  // The database's message comes through word for word, so callers can compare it with a fixed
  // text.
  EXPECT_EQ(e.message(), "drawer_already_open");
}

TEST_F(ClientOnDevBackend, StalledProcedureEndsInTimeoutAfterEightSeconds) {
  // The timeout is measured on this replaceable clock, so eight seconds pass in one step instead
  // of in real time.
  ScopedFakeClock fake;
  fake.clock.setNow(QDateTime::currentDateTimeUtc());
  server.registerProcedure("echo_params", [](devbackend::ProcContext&, const Json& p) { return p; });
  server.script(Json{{"procedure", "echo_params"}, {"delay_ms", 3000}});
  Pending<Json> call(client->rpc("echo_params", Json::object(), 8s));
  // The clock may move only once the call is under way, so the test first waits for the request to
  // show up in the log. A size of one is enough because this test does not sign in or send
  // anything else.
  ASSERT_TRUE(dm::test::waitUntil([&] { return server.requestLog().size() == 1; }));
  fake.clock.advance(8s);
  // One second of waiting is shorter than the scripted delay of three, so an answer sent after
  // three real seconds would come too late to end the call here.
  ASSERT_TRUE(call.wait(1s));
  EXPECT_NE(call.errorText().find("TimeoutException"), std::string::npos) << call.errorText();
}

TEST_F(ClientOnDevBackend, DroppedAnswerCarriesANetworkMarker) {
  server.registerProcedure("echo_params", [](devbackend::ProcContext&, const Json& p) { return p; });
  server.script(Json{{"procedure", "echo_params"}, {"drop", true}});
  auto e = dm::test::expectThrows<NetworkError>(client->rpc("echo_params"));
  // The error's text must hold one of the markers that findNetworkMarker looks for, so a dropped
  // connection can be recognised from the text alone.
  EXPECT_TRUE(findNetworkMarker(e.what())) << e.what();
}

// ---- auth ---------------------------------------------------------------------------------

struct Events {
  std::vector<QString> names;
  std::function<void(const AuthState&)> fn() {
    // The callback keeps a pointer to this object, so Events must outlive the subscription. The
    // tests declare it first, which means it is destroyed last.
    return [this](const AuthState& s) { names.push_back(toString(s.event)); };
  }
};

TEST_F(ClientOnDevBackend, SignInRefreshAndSignOut) {
  Events ev;
  // Listening starts after the client was initialized, yet the list checked further down begins
  // with "initialSession": a late listener is told the state it joins in.
  auto sub = client->auth().listen(ev.fn());
  const Session s1 = signInOwner();
  EXPECT_EQ(s1.claims()["sub"], "a0000001-0000-4000-8000-000000000001");
  EXPECT_EQ(s1.aal(), "aal1");
  EXPECT_EQ(s1.user.email, kOwnerEmail);

  run(client->rpc("my_tenants"));
  EXPECT_EQ(lastRequest("POST", "/rest/v1/rpc/my_tenants")["headers"]["authorization"],
            "Bearer " + s1.accessToken.toStdString());

  // Taken before the refresh to show that the new session is also written to the store; otherwise
  // a restart would restore a refresh token that is already spent.
  const QString storedBefore = store->values().value(client->auth().sessionKey());
  const Session s2 = run(client->auth().refreshSession());
  EXPECT_NE(s2.refreshToken, s1.refreshToken);
  EXPECT_NE(store->values().value(client->auth().sessionKey()), storedBefore);

  // A second device restoring the spent refresh token is refused by the service and signed out.
  auto other = std::make_shared<MemorySessionStorage>();
  // The refresh above replaced s1's refresh token, so this copy holds one the service no longer
  // accepts.
  Session stale = s1;
  stale.expiresAt = 1;  // long expired: restoring refreshes
  other->put("dunmora-auth", qstr(stale.toJson().dump()));
  Client second(ClientOptions{QString::fromStdString(server.baseUrl()), QString::fromStdString(server.publicKey()), other});
  run(second.initialize());
  // A refused refresh does not make initialize() throw: it ends without a session and with the
  // stored one removed, so the next start does not try the spent token again.
  EXPECT_FALSE(second.auth().currentSession());
  EXPECT_TRUE(other->values().isEmpty());

  run(client->auth().signOut());
  // The whole list is compared, so a missing, repeated or reordered event fails. The second
  // client's refusal adds nothing, as this listener belongs to the first client.
  EXPECT_EQ(ev.names, (std::vector<QString>{"initialSession", "signedIn", "tokenRefreshed", "signedOut"}));
  // The result is dropped because the call is itself the check: it fails the test if no logout
  // request reached the server.
  lastRequest("POST", "/auth/v1/logout");
  EXPECT_FALSE(store->values().contains(client->auth().sessionKey()));

  auto wrong = dm::test::expectThrows<AuthError>(client->auth().signInWithPassword(kOwnerEmail, "not-it-at-all"));
  EXPECT_EQ(wrong.message(), "Invalid login credentials");
  auto pending = dm::test::expectThrows<AuthError>(
      client->auth().signInWithPassword("pending@demo.dunmora.test", "Demo-Pending-2026"));
  // The service's error code is part of what(), while message() above gives only the readable
  // sentence.
  EXPECT_NE(std::string(pending.what()).find("email_not_confirmed"), std::string::npos);
}

// Gets the code from the external oathtool program, independent of the code under test; -b says
// the secret is in base32. If the tool is missing or too slow the result is empty, which the
// caller's check for six digits reports.
QString totpCode(const QString& secret) {
  QProcess p;
  p.start("oathtool", {"--totp", "-b", secret});
  p.closeWriteChannel();
  p.waitForFinished(5000);
  return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

TEST_F(ClientOnDevBackend, TotpEnrolAndVerifyRaisesTheSessionToAal2) {
  run(client->auth().signInWithPassword("admin@platform.dunmora.test", "Demo-Admin-2026"));
  Events ev;
  auto sub = client->auth().listen(ev.fn());

  Factors factors = run(client->auth().listFactors());
  EXPECT_TRUE(factors.totp.empty());
  const TotpEnrolment e = run(client->auth().enrollTotp("Dunmora", "Dunmora"));
  EXPECT_TRUE(e.uri.startsWith("otpauth://totp/"));
  EXPECT_TRUE(e.qrCode.startsWith("data:image/svg+xml"));
  const auto body = lastRequest("POST", "/auth/v1/factors")["body"];
  EXPECT_EQ(body, (Json{{"factor_type", "totp"}, {"friendly_name", "Dunmora"}, {"issuer", "Dunmora"}}));

  const QString code = totpCode(e.secret);
  ASSERT_EQ(code.size(), 6) << "oathtool gave no code";
  // Adding half the range modulo a million always gives a different code: 123456 becomes 623456.
  // The padding keeps six digits when the result is small, as with 500042, which becomes 000042.
  const QString wrong = QString("%1").arg((code.toInt() + 500000) % 1000000, 6, 10, QChar('0'));
  auto bad = dm::test::expectThrows<AuthError>(client->auth().challengeAndVerify(e.id, wrong));
  EXPECT_NE(std::string(bad.what()).find("mfa_verification_failed"), std::string::npos) << bad.what();
  // A failed verification must leave the session as it was, still at the level of a password
  // alone.
  EXPECT_EQ(client->auth().assuranceLevel().current, "aal1");

  // The wrong attempt does not use up the factor: the right code still works on the same
  // enrolment.
  const Session s = run(client->auth().challengeAndVerify(e.id, code));
  EXPECT_EQ(s.aal(), "aal2");
  EXPECT_EQ(ev.names.back(), "mfaChallengeVerified");
  EXPECT_EQ(client->auth().assuranceLevel().current, "aal2");

  factors = run(client->auth().listFactors());
  ASSERT_EQ(factors.totp.size(), 1u);
  // The factor appears in the list once it is verified, under the id that enrolment returned.
  EXPECT_EQ(factors.totp[0].id, e.id);
  EXPECT_EQ(client->auth().assuranceLevel().next, "aal2");

  run(client->auth().unenroll(e.id));
  EXPECT_TRUE(run(client->auth().listFactors()).all.empty());
}

TEST_F(ClientOnDevBackend, SignUpRecoveryAndPasswordChange) {
  Events ev;
  auto sub = client->auth().listen(ev.fn());
  const SignUpResult fresh = run(client->auth().signUp("new.owner@example.test", "Str0ng-Passw0rd"));
  // Signing up creates the user but does not sign in, so callers have to handle a result with a
  // user and no session.
  EXPECT_FALSE(fresh.session);
  ASSERT_TRUE(fresh.user && fresh.user->identities);
  EXPECT_FALSE(fresh.user->identities->empty());
  const Json signupBody = lastRequest("POST", "/auth/v1/signup")["body"];
  EXPECT_EQ(signupBody["code_challenge_method"], "s256");
  // An S256 challenge is a SHA-256 hash in base64url without padding: 32 bytes are 256 bits, at 6
  // bits a character 42.7, hence 43 characters.
  EXPECT_EQ(signupBody["code_challenge"].get<std::string>().size(), 43u);

  const SignUpResult taken = run(client->auth().signUp(kOwnerEmail, "Str0ng-Passw0rd"));
  ASSERT_TRUE(taken.user && taken.user->identities);
  EXPECT_TRUE(taken.user->identities->empty());  // the service's sign of an existing account
  run(client->auth().resendSignUp("new.owner@example.test"));
  EXPECT_EQ(lastRequest("POST", "/auth/v1/resend")["body"],
            (Json{{"type", "signup"}, {"email", "new.owner@example.test"}}));

  // Recovery by token hash signs in with a recovery event; then the password changes.
  run(client->auth().resetPasswordForEmail(kOwnerEmail));
  // The server keeps the mail it would send, so the newest entry is the one just asked for, and
  // its token can be used without a mailbox.
  Json mail = server.mail().back();
  ASSERT_EQ(mail["type"], "recovery");
  run(client->auth().verifyTokenHash(qstr(mail["token_hash"].get<std::string>()), "recovery"));
  EXPECT_EQ(ev.names.back(), "passwordRecovery");
  // The hash works once: the same value that has just signed the user in is now refused.
  auto used = dm::test::expectThrows<AuthError>(client->auth().verifyTokenHash(qstr(mail["token_hash"].get<std::string>()), "recovery"));
  EXPECT_EQ(used.code(), "otp_expired");

  // The two refusals come before the accepted change, while the password is still the original
  // one; that is what makes the first attempt count as the same password.
  auto same = dm::test::expectThrows<AuthError>(client->auth().updatePassword(kOwnerPassword));
  EXPECT_NE(std::string(same.what()).find("same_password"), std::string::npos) << same.what();
  auto weak = dm::test::expectThrows<AuthError>(client->auth().updatePassword("short"));
  EXPECT_NE(std::string(weak.what()).find("weak_password"), std::string::npos) << weak.what();
  run(client->auth().updatePassword("Another-Owner-2027"));
  EXPECT_EQ(ev.names.back(), "userUpdated");
  run(client->auth().signOut());
  // Signing in with the new password shows that the change reached the service; a failure would
  // throw and end the test.
  run(client->auth().signInWithPassword(kOwnerEmail, "Another-Owner-2027"));

  // The PKCE form of the same link: the code works only with this device's verifier.
  run(client->auth().signOut());
  run(client->auth().resetPasswordForEmail(kOwnerEmail));
  mail = server.mail().back();
  ASSERT_TRUE(mail.contains("auth_code"));
  // Built from the mailed code in the form the app receives it. The client was signed out before
  // asking for the mail, so the session found below can come only from this link.
  const QUrl link("dunmora://auth-callback?code=" + qstr(mail["auth_code"].get<std::string>()));
  ASSERT_TRUE(run(client->auth().takeUpLink(link)));
  // The code form must raise the same event as the token hash form, so that listeners can treat
  // both links alike.
  EXPECT_EQ(ev.names.back(), "passwordRecovery");
  EXPECT_TRUE(client->auth().currentSession());
}

// Every message handed to Qt's logging while alive.
class LogCapture {
public:
  LogCapture() {
    // The list is static and outlives each capture, so lines left by an earlier one are dropped
    // first.
    lines().clear();
    QLoggingCategory::setFilterRules("dm.backend.debug=true");
    // Qt takes a plain function pointer here, so the lambda cannot capture anything; this is why
    // the lines live in a static list. The previous handler receives nothing until it is put back.
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines().push_back(m); });
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules("");
  }
  static std::vector<QString>& lines() {
    static std::vector<QString> l;
    return l;
  }

private:
  QtMessageHandler previous_;
};

TEST_F(ClientOnDevBackend, SignInLeavesNoSecretInTheLog) {
  // The password is known beforehand; the tokens join the list once the service has issued them,
  // which is why lines are collected first and searched afterwards.
  std::vector<QString> secrets{kOwnerPassword};
  {
    // The inner scope puts the normal message handler back before the checks run; the static list
    // keeps the lines for them.
    LogCapture capture;
    const Session s1 = signInOwner();
    const Session s2 = run(client->auth().refreshSession());
    run(client->rpc("my_tenants"));
    secrets.insert(secrets.end(), {s1.accessToken, s1.refreshToken, s2.accessToken, s2.refreshToken});
  }
  // An empty capture would let the loop below pass without checking anything, so at least one line
  // must have been logged.
  ASSERT_FALSE(LogCapture::lines().empty());
  for (const auto& line : LogCapture::lines())
    for (const auto& secret : secrets) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

// ---- storage and functions ----------------------------------------------------------------

QByteArray httpGet(const QUrl& url) {
  // A separate network manager sends none of the client's headers, so an address must work on its
  // own, as it would in a browser. It is declared before the reply and so outlives it.
  QNetworkAccessManager nam;
  std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(url)));
  dm::test::waitUntil([&] { return reply->isFinished(); });
  // A status other than 200 gives an empty array, which cannot equal the uploaded bytes in the
  // comparisons below.
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? reply->readAll() : QByteArray();
}

TEST_F(ClientOnDevBackend, StorageUploadsWithoutOverwritingAndServesAddresses) {
  signInOwner();
  const QString path = QString(kTenant) + "/logo.png";
  auto bucket = client->bucket("store-logos");
  // The first eight bytes are the PNG signature and eleven of text follow, 19 in all. Byte 0x89 is
  // not valid UTF-8 at this place, so a transfer that treated the body as text would damage it.
  const QByteArray bytes("\x89PNG\r\n\x1a\n-logo-bytes", 19);
  // The returned path starts with the bucket's name, whereas the bucket's own methods take the
  // path without it.
  EXPECT_EQ(run(bucket.upload(path, bytes, "image/png", 3600s)), "store-logos/" + path);
  const Json up = lastRequest("POST", "/storage/v1/object/store-logos/" + str(path));
  EXPECT_EQ(up["headers"]["x-upsert"], "false");
  EXPECT_EQ(up["headers"]["cache-control"], "max-age=3600");
  EXPECT_EQ(up["headers"]["content-type"], "image/png");

  auto dup = dm::test::expectThrows<StorageError>(bucket.upload(path, "other", "image/png"));
  // With x-upsert set to false the service answers a taken path with a conflict instead of
  // replacing the file.
  EXPECT_EQ(dup.status(), 409);
  EXPECT_EQ(run(bucket.download(path)), bytes);  // the first upload stands

  EXPECT_EQ(httpGet(bucket.publicUrl(path)), bytes);
  const QUrl signedUrl = run(bucket.createSignedUrl(path, 60s));
  // The signed address must be absolute and start with this server's base, since it is fetched
  // below without the client.
  EXPECT_TRUE(signedUrl.toString().startsWith(QString::fromStdString(server.baseUrl()) + "/storage/v1/object/sign/"));
  EXPECT_EQ(httpGet(signedUrl), bytes);

  run(bucket.remove({path}));
  auto gone = dm::test::expectThrows<StorageError>(bucket.download(path));
  // The same download succeeded before the removal, so the 404 shows that the file is gone.
  EXPECT_EQ(gone.status(), 404);
}

TEST_F(ClientOnDevBackend, FunctionFailsOutsideSuccessWithItsBody) {
  signInOwner();
  // Only the display name is blank among the text fields. The error has to keep the function's
  // answer, not just the status, so that the caller can tell which field was refused.
  auto e = dm::test::expectThrows<FunctionError>(
      client->invoke("create-staff", Json{{"tenant_id", kTenant},
                                       {"display_name", ""},
                                       {"email", "x@y.z"},
                                       {"password", "Temp-Pass-2026"},
                                       {"role_id", nullptr},
                                       {"branch_id", nullptr}}));
  EXPECT_EQ(e.status(), 400);
  EXPECT_NE(e.body().dump().find("display_name"), std::string::npos) << e.body().dump();
}

}  // namespace
