// Password recovery (forgot, reset by the e-mailed token) and the forced change of a temporary
// password, driven through the pages against the development backend.

#include "auth_fixture.h"

#include "dm/clock.h"
#include "dm/deep_links.h"
#include "dunmora_engine.h"
#include "ui/auth/auth_page.h"
#include "ui/auth/check_email_panel.h"
#include "ui/auth/reset_password_page.h"

#include <QLabel>
#include <QTemporaryDir>

#include <future>

using namespace dm;
using namespace std::chrono_literals;
using dm::test::AuthFixture;
using dm::test::waitUntil;

namespace {
const char* kOwner = "owner@demo.dunmora.test";

// The deep-links service as the plug-in publishes it, on a socket of the test's own.
struct LinksService {
  QTemporaryDir dir;
  std::unique_ptr<LocalDeepLinks> links;

  explicit LinksService(const QStringList& startArgs) {
    links = std::make_unique<LocalDeepLinks>(startArgs, dir.filePath(QStringLiteral("links")));
    publish(links.get());
  }
  ~LinksService() { publish(nullptr); }

  static void publish(DeepLinks* service) {
    static int tag = 0;  // the engine's registrar is only a name tag to Publish
    DunmoraPluginRegistrarPublish(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag), kDeepLinksService, service);
  }

  // A later start of the program with `args`, which hands them over and ends.
  bool laterStart(const QStringList& args) {
    auto done = std::async(std::launch::async, [name = dir.filePath(QStringLiteral("links")), args] {
      return LocalDeepLinks({}, name).forwardToRunningInstance(args);
    });
    waitUntil([&] { return done.wait_for(0ms) == std::future_status::ready; });
    return done.get();
  }
};

// The link of the password-reset e-mail.
QString resetLink(const std::string& tokenHash) {
  return QStringLiteral("dunmora://reset-password?token_hash=%1&type=recovery").arg(QString::fromStdString(tokenHash));
}

}  // namespace

TEST(AppLinks, OnlyAResetLinkOpensItsPageAndOnlyItsTokenTravels) {
  const struct {
    const char* link;
    std::optional<QString> location;
  } cases[] = {
      {"dunmora://reset-password?token_hash=ab12cd&type=recovery", QStringLiteral("/reset-password?token_hash=ab12cd")},
      {"dunmora:///reset-password?type=recovery&token_hash=pkce_AB-9.x",
       QStringLiteral("/reset-password?token_hash=pkce_AB-9.x")},
      {"dunmora:reset-password?token_hash=ab12", QStringLiteral("/reset-password?token_hash=ab12")},
      // Nothing else of the link rides along: a token that would smuggle more is dropped, and
      // the page then shows the bad-link view.
      {"dunmora://reset-password?token_hash=a%26from%3D%2Fhome&type=recovery", QStringLiteral("/reset-password")},
      {"dunmora://reset-password?from=/home", QStringLiteral("/reset-password")},
      // A code is the auth client's to exchange; other types and other pages are not resets.
      {"dunmora://reset-password?code=5f2e", std::nullopt},
      {"dunmora://reset-password?token_hash=ab12&type=signup", std::nullopt},
      {"dunmora://auth-callback?token_hash=ab12&type=recovery", std::nullopt},
      {"dunmora://reset-password/more?token_hash=ab12", std::nullopt},
      {"https://shop.example/reset-password?token_hash=ab12", std::nullopt},
      {"/reset-password?token_hash=ab12&type=recovery", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(locationFromAppLink(QString::fromLatin1(c.link)), c.location) << c.link;
}

struct RecoveryFixture : AuthFixture {
  // Asks for a reset link on the forgot-password page and gives the e-mail's token.
  std::string requestReset(reactive::Container& c, const char* email) {
    if (location(c) != QLatin1String("/forgot-password")) {
      c.read(routerProvider)->go(QStringLiteral("/forgot-password"));
      EXPECT_TRUE(landsOn(c, "/forgot-password"));
    }
    EXPECT_NE(await(c, "forgot_email"), nullptr);
    type(c, "forgot_email", QString::fromLatin1(email));
    press(c, "forgot_send");
    EXPECT_NE(await(c, "check_email_panel"), nullptr);
    const auto mails = mailTo(email, "recovery");
    EXPECT_FALSE(mails.empty());
    return mails.empty() ? std::string() : mails.back().value("token_hash", "");
  }

  ResetPasswordPage* openReset(reactive::Container& c, const std::string& token) {
    const QString where = QStringLiteral("/reset-password?token_hash=") + QString::fromStdString(token);
    c.read(routerProvider)->go(where);
    EXPECT_TRUE(landsOn(c, where));
    return dynamic_cast<ResetPasswordPage*>(page(c));
  }

  void typeNewPassword(reactive::Container& c, const QString& password, const QString& confirmation) {
    type(c, "reset_new_pw", password);
    type(c, "reset_confirm_pw", confirmation);
  }
};

TEST_F(RecoveryFixture, ForgotThenResetByTheTokenSignsInWithTheNewPassword) {
  FakeClock& clock = useFakeClock();
  auto& c = startOn("/forgot-password");
  const std::string token = requestReset(c, kOwner);
  ASSERT_FALSE(token.empty());
  // The panel does not claim the address has an account, and locks its resend like sign-up's.
  EXPECT_EQ(on<QLabel>(c, "check_email_message")->text(), t(QStringLiteral("reset_sent")));
  auto* panel = on<CheckEmailPanel>(c, "check_email_panel");
  EXPECT_FALSE(panel->resendButton()->isEnabled());
  clock.advance(60s);
  QTest::mouseClick(panel->resendButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return mailTo(kOwner, "recovery").size() == 2; }));
  EXPECT_TRUE(snackShows("reset_resent"));
  // The change link brings the form back with the address still in it.
  press(c, "check_email_change");
  ASSERT_NE(await(c, "forgot_email"), nullptr);
  EXPECT_EQ(on<QLineEdit>(c, "forgot_email")->text(), QString::fromLatin1(kOwner));

  const std::string latest = mailTo(kOwner, "recovery").back().value("token_hash", "");
  auto* reset = openReset(c, latest);
  ASSERT_NE(reset, nullptr);
  ASSERT_NE(await(c, "reset_new_pw"), nullptr);
  server->clearLog();
  // A confirmation one character off, or a short password, sends nothing.
  typeNewPassword(c, QStringLiteral("Fresh-Pass-2026"), QStringLiteral("Fresh-Pass-2027"));
  press(c, "reset_save");
  EXPECT_EQ(on<QLabel>(c, "reset_confirm_pw_error")->text(), t(QStringLiteral("reset_mismatch")));
  typeNewPassword(c, QStringLiteral("Short-1"), QStringLiteral("Short-1"));
  press(c, "reset_save");
  EXPECT_EQ(on<QLabel>(c, "reset_new_pw_error")->text(), t(QStringLiteral("pw_min")));
  QTest::qWait(50);
  EXPECT_TRUE(authCalls("verify").empty());

  typeNewPassword(c, QStringLiteral("Fresh-Pass-2026"), QStringLiteral("Fresh-Pass-2026"));
  press(c, "reset_save");
  ASSERT_TRUE(landsOn(c, "/home"));
  EXPECT_EQ(authCalls("verify").size(), 1u);
  EXPECT_TRUE(snackShows("reset_done"));

  test::run(c.read(apiProvider).signOut());
  ASSERT_TRUE(landsOn(c, "/sign-in"));
  EXPECT_THROW(signIn(c, QString::fromLatin1(kOwner), QStringLiteral("Demo-Owner-2026")), backend::AuthError);
  signIn(c, QString::fromLatin1(kOwner), QStringLiteral("Fresh-Pass-2026"));
  EXPECT_TRUE(landsOn(c, "/home"));
}

TEST_F(RecoveryFixture, ARefusedPasswordAfterTheCheckKeepsTheFormAndSendsOnlyThePasswordNext) {
  auto& c = startOn("/forgot-password");
  const std::string token = requestReset(c, kOwner);
  ASSERT_NE(openReset(c, token), nullptr);
  ASSERT_NE(await(c, "reset_new_pw"), nullptr);
  server->clearLog();
  typeNewPassword(c, QStringLiteral("Demo-Owner-2026"), QStringLiteral("Demo-Owner-2026"));  // the same one
  press(c, "reset_save");
  EXPECT_TRUE(snackShows("err_same_password"));
  auto* reset = dynamic_cast<ResetPasswordPage*>(page(c));
  ASSERT_NE(reset, nullptr);
  EXPECT_TRUE(waitUntil([&] { return !reset->busy(); }));
  EXPECT_TRUE(reset->verified());
  EXPECT_FALSE(reset->linkBad());
  EXPECT_TRUE(on<QWidget>(c, "reset_form")->isVisible());
  EXPECT_EQ(location(c).left(15), QStringLiteral("/reset-password"));  // signed in, yet it stays
  typeNewPassword(c, QStringLiteral("Fresh-Pass-2026"), QStringLiteral("Fresh-Pass-2026"));
  press(c, "reset_save");
  ASSERT_TRUE(landsOn(c, "/home"));
  EXPECT_EQ(authCalls("verify").size(), 1u);  // the used token is not sent again
}

TEST_F(RecoveryFixture, AnExpiredTokenShowsTheBadLinkViewWhoseNewLinkIsPrefilled) {
  auto& c = startOn("/forgot-password");
  const std::string token = requestReset(c, kOwner);
  server->advanceClock(3601);  // the link works for an hour
  ASSERT_NE(openReset(c, token), nullptr);
  ASSERT_NE(await(c, "reset_new_pw"), nullptr);
  typeNewPassword(c, QStringLiteral("Fresh-Pass-2026"), QStringLiteral("Fresh-Pass-2026"));
  press(c, "reset_save");
  EXPECT_TRUE(snackShows("err_reset_link"));
  ASSERT_NE(await(c, "reset_link_bad_view"), nullptr);
  EXPECT_FALSE(on<QWidget>(c, "reset_form")->isVisible());
  shot(QStringLiteral("auth-reset-bad-link-ar"));
  press(c, "reset_new_link");
  ASSERT_TRUE(landsOn(c, "/forgot-password"));
  auto* email = await<QLineEdit>(c, "forgot_email");
  ASSERT_NE(email, nullptr);
  EXPECT_EQ(email->text(), QString::fromLatin1(kOwner));
}

TEST_F(RecoveryFixture, NoTokenOrAnEmptyOneShowsTheBadLinkViewWithoutARequest) {
  auto& c = startOn("/sign-in");
  for (const char* where : {"/reset-password", "/reset-password?token_hash="}) {
    server->clearLog();
    c.read(routerProvider)->go(QString::fromLatin1(where));
    ASSERT_TRUE(landsOn(c, QString::fromLatin1(where)));
    EXPECT_NE(await(c, "reset_link_bad_view"), nullptr) << where;
    EXPECT_FALSE(on<QWidget>(c, "reset_form")->isVisible()) << where;
    QTest::qWait(50);
    EXPECT_TRUE(authCalls("verify").empty()) << where;
    press(c, "reset_back");
    ASSERT_TRUE(landsOn(c, "/sign-in"));
  }
}

TEST_F(RecoveryFixture, ANetworkFailureWhileCheckingTheLinkOffersToRetryInsteadOfCallingItBad) {
  auto& c = startOn("/forgot-password");
  const std::string token = requestReset(c, kOwner);
  ASSERT_NE(openReset(c, token), nullptr);
  ASSERT_NE(await(c, "reset_new_pw"), nullptr);
  server->script({{"procedure", "auth:verify"}, {"drop", true}});
  typeNewPassword(c, QStringLiteral("Fresh-Pass-2026"), QStringLiteral("Fresh-Pass-2026"));
  press(c, "reset_save");
  EXPECT_TRUE(snackShows("err_offline"));
  ASSERT_NE(await(c, "reset_offline"), nullptr);
  shot(QStringLiteral("auth-reset-offline-ar"));
  EXPECT_FALSE(on<QWidget>(c, "reset_link_bad_view")->isVisible());
  EXPECT_TRUE(on<QWidget>(c, "reset_form")->isVisible());
  // The network is back: the same link still works.
  press(c, "reset_retry");
  ASSERT_TRUE(landsOn(c, "/home"));
}

TEST_F(RecoveryFixture, AUserWithATemporaryPasswordIsHeldUntilANewOneIsSaved) {
  auto& c = startOn("/sign-in");
  ASSERT_NE(await(c, "auth_email"), nullptr);
  type(c, "auth_email", QStringLiteral("newstaff@demo.dunmora.test"));
  type(c, "auth_password", QStringLiteral("Demo-Newstaff-2026"));
  press(c, "auth_submit");
  ASSERT_TRUE(landsOn(c, "/change-password"));
  c.read(routerProvider)->go(QStringLiteral("/pos"));
  EXPECT_TRUE(landsOn(c, "/change-password"));
  ASSERT_NE(await(c, "first_pw_new"), nullptr);

  // The same password is refused; the form keeps its text and the button comes back.
  type(c, "first_pw_new", QStringLiteral("Demo-Newstaff-2026"));
  type(c, "first_pw_confirm", QStringLiteral("Demo-Newstaff-2026"));
  press(c, "first_pw_save");
  EXPECT_TRUE(snackShows("err_same_password"));
  EXPECT_TRUE(waitUntil([&] { return on<QPushButton>(c, "first_pw_save")->isEnabled(); }));
  EXPECT_EQ(location(c), QStringLiteral("/change-password"));
  EXPECT_EQ(on<QLineEdit>(c, "first_pw_new")->text(), QStringLiteral("Demo-Newstaff-2026"));

  type(c, "first_pw_confirm", QStringLiteral("Demo-Newstaff-2027"));
  press(c, "first_pw_save");
  EXPECT_EQ(on<QLabel>(c, "first_pw_confirm_error")->text(), t(QStringLiteral("reset_mismatch")));
  shot(QStringLiteral("auth-change-password-ar"));

  type(c, "first_pw_new", QStringLiteral("My-Own-Pass-1"));
  type(c, "first_pw_confirm", QStringLiteral("My-Own-Pass-1"));
  press(c, "first_pw_save");
  EXPECT_TRUE(landsOn(c, "/home"));
  EXPECT_TRUE(snackShows("first_pw_done"));
}

TEST_F(RecoveryFixture, SignOutOnTheChangePageEndsTheSessionAtOnce) {
  auto& c = startApp();
  ASSERT_TRUE(landsOn(c, "/sign-in"));
  signIn(c, QStringLiteral("newstaff@demo.dunmora.test"), QStringLiteral("Demo-Newstaff-2026"));
  ASSERT_TRUE(landsOn(c, "/change-password"));
  ASSERT_NE(await(c, "first_pw_new"), nullptr);
  // Also while a save is still on its way.
  server->script({{"procedure", "auth:user"}, {"delay_ms", 800}});
  type(c, "first_pw_new", QStringLiteral("My-Own-Pass-1"));
  type(c, "first_pw_confirm", QStringLiteral("My-Own-Pass-1"));
  press(c, "first_pw_save");
  press(c, "first_pw_sign_out");
  EXPECT_TRUE(landsOn(c, "/sign-in"));
  // The held save ends before the backend goes.
  EXPECT_TRUE(waitUntil([&] {
    for (const auto& r : authCalls("user"))
      if (r.value("method", "") == "PUT" && r.contains("status")) return true;
    return false;
  }));
  QTest::qWait(50);
}

// The e-mailed link opens the program's own scheme: at start it comes with the arguments, while
// the program runs a later start hands it over. Either way it reaches the reset form with its
// token, and the new password works.
TEST_F(RecoveryFixture, TheEmailedLinkReachesTheResetFormAtStartAndWhileRunning) {
  std::string token;
  {
    auto& c = startOn("/forgot-password");
    token = requestReset(c, kOwner);
    ASSERT_FALSE(token.empty());
  }
  {
    LinksService service({QStringLiteral("/opt/dunmora/dunmora"), resetLink(token)});
    auto& c = startApp();
    ASSERT_TRUE(landsOn(c, QStringLiteral("/reset-password?token_hash=") + QString::fromStdString(token)));
    ASSERT_NE(await(c, "reset_new_pw"), nullptr);
    typeNewPassword(c, QStringLiteral("Fresh-Pass-2026"), QStringLiteral("Fresh-Pass-2026"));
    press(c, "reset_save");
    ASSERT_TRUE(landsOn(c, "/home"));
    test::run(c.read(apiProvider).signOut());
    ASSERT_TRUE(landsOn(c, "/sign-in"));
  }
  LinksService service({QStringLiteral("/opt/dunmora/dunmora")});
  ASSERT_TRUE(service.links->listen());
  auto& c = startApp();
  ASSERT_TRUE(landsOn(c, "/sign-in"));
  test::run(c.read(apiProvider).sendPasswordReset(QString::fromLatin1(kOwner)));
  const std::string second = mailTo(kOwner, "recovery").back().value("token_hash", "");
  ASSERT_TRUE(service.laterStart({QStringLiteral("/opt/dunmora/dunmora"), resetLink(second)}));
  ASSERT_TRUE(landsOn(c, QStringLiteral("/reset-password?token_hash=") + QString::fromStdString(second)));
  ASSERT_NE(await(c, "reset_new_pw"), nullptr);
  server->clearLog();
  typeNewPassword(c, QStringLiteral("Fresher-Pass-2027"), QStringLiteral("Fresher-Pass-2027"));
  press(c, "reset_save");
  ASSERT_TRUE(landsOn(c, "/home"));
  EXPECT_EQ(authCalls("verify").size(), 1u);
  test::run(c.read(apiProvider).signOut());
  signIn(c, QString::fromLatin1(kOwner), QStringLiteral("Fresher-Pass-2027"));
  EXPECT_TRUE(landsOn(c, "/home"));
}

// A recovery link that carries a code (the PKCE form) signs the user in when its code is
// exchanged; the user still lands on the reset form, which then only saves the password.
TEST_F(RecoveryFixture, ARecoveryCodeExchangeEndsOnTheResetForm) {
  LinksService service({QStringLiteral("/opt/dunmora/dunmora")});
  ASSERT_TRUE(service.links->listen());
  auto& c = startOn("/forgot-password");
  ASSERT_FALSE(requestReset(c, kOwner).empty());
  const std::string code = mailTo(kOwner, "recovery").back().value("auth_code", "");
  ASSERT_FALSE(code.empty());
  server->clearLog();
  ASSERT_TRUE(service.laterStart({QStringLiteral("dunmora://reset-password?code=") + QString::fromStdString(code)}));
  ASSERT_TRUE(landsOn(c, "/reset-password"));
  auto* reset = dynamic_cast<ResetPasswordPage*>(page(c));
  ASSERT_NE(reset, nullptr);
  ASSERT_NE(await(c, "reset_new_pw"), nullptr);
  EXPECT_TRUE(reset->verified());
  EXPECT_FALSE(on<QWidget>(c, "reset_link_bad_view")->isVisible());
  // The session built for the signed-in user does not take the page away.
  ASSERT_TRUE(waitUntil([&] {
    const auto session = c.read(sessionProvider);
    return session.valueOrNull() && !session.isLoading();
  }));
  QTest::qWait(100);
  EXPECT_EQ(location(c), QStringLiteral("/reset-password"));
  shot(QStringLiteral("auth-reset-after-code-ar"));

  typeNewPassword(c, QStringLiteral("Fresh-Pass-2026"), QStringLiteral("Fresh-Pass-2026"));
  press(c, "reset_save");
  ASSERT_TRUE(landsOn(c, "/home"));
  EXPECT_TRUE(authCalls("verify").empty());
  EXPECT_TRUE(snackShows("reset_done"));
  // Said and done: the reset page has nothing left to save for this user.
  EXPECT_EQ(c.read(recoveredUserProvider), std::nullopt);
}
