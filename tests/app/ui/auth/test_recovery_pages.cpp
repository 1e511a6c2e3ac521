// Password recovery (forgot, reset by the e-mailed token) and the forced change of a temporary
// password, driven through the pages against the development backend.

#include "auth_fixture.h"

#include "dm/clock.h"
#include "ui/auth/auth_page.h"
#include "ui/auth/check_email_panel.h"
#include "ui/auth/reset_password_page.h"

#include <QLabel>

using namespace dm;
using namespace std::chrono_literals;
using dm::test::AuthFixture;
using dm::test::waitUntil;

namespace {
const char* kOwner = "owner@demo.dunmora.test";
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
  ScopedFakeClock fake;
  auto& c = startOn("/forgot-password");
  const std::string token = requestReset(c, kOwner);
  ASSERT_FALSE(token.empty());
  // The panel does not claim the address has an account, and locks its resend like sign-up's.
  EXPECT_EQ(on<QLabel>(c, "check_email_message")->text(), t(QStringLiteral("reset_sent")));
  auto* panel = on<CheckEmailPanel>(c, "check_email_panel");
  EXPECT_FALSE(panel->resendButton()->isEnabled());
  fake.clock.advance(60s);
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
