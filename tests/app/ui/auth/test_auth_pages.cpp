// The sign-in and sign-up pages driven through their widgets against the development backend.

#include "auth_fixture.h"

#include "dm/build_settings.h"
#include "dm/clock.h"
#include "dm/test/paths.h"
#include "dm/url_launcher.h"
#include "dunmora_engine.h"
#include "ui/auth/auth_form.h"
#include "ui/auth/auth_page.h"
#include "ui/auth/auth_scaffold.h"
#include "ui/auth/check_email_panel.h"
#include "offline/secure_session_storage.h"
#include "ui/widgets/common.h"

#include <QAction>
#include <QLabel>

using namespace dm;
using namespace std::chrono_literals;
using dm::test::AuthFixture;
using dm::test::waitUntil;

namespace {

// An account the development backend already has, which makes a sign-up with it fail.
const QString kOwner = QStringLiteral("owner@demo.dunmora.test");

// Builds the expected label through the same translation key as the page, so the comparison holds
// in whichever language is set.
QString resendIn(int s) { return t(QStringLiteral("check_email_resend_in"), {{QStringLiteral("s"), s}}); }

}  // namespace

// A check answers with the translation key of its message, or with nothing when the input is fine.
TEST(AuthChecks, EmailPasswordAndConfirmation) {
  struct EmailCase {
    const char* typed;
    bool ok;
  };
  // The address needs one "@" with text before it, and a dot inside the part after it. Blanks
  // around it are forgiven because it is trimmed first; a blank within is refused, also the
  // no-break space, which looks like an ordinary one.
  for (const auto& e : {EmailCase{"a@b.c", true}, EmailCase{"  sara@shop.sa  ", true}, EmailCase{"a@b", false},
                        EmailCase{"a b@c.d", false}, EmailCase{"a@b@c.d", false}, EmailCase{"@b.c", false},
                        EmailCase{"a@.c", false}, EmailCase{"a@b.", false}, EmailCase{"", false},
                        EmailCase{"a@b.c\n", true} /* trimmed first */, EmailCase{"a\u00A0b@c.d", false}}) {
    // A value here means a problem, hence the comparison with the negated flag.
    EXPECT_EQ(emailProblem(QString::fromUtf8(e.typed)).has_value(), !e.ok) << e.typed;
  }
  EXPECT_EQ(emailProblem(QStringLiteral("nope")), QStringLiteral("email_bad"));
  EXPECT_EQ(passwordProblem(QStringLiteral("1234567")), QStringLiteral("pw_min"));
  EXPECT_FALSE(passwordProblem(QStringLiteral("12345678")));
  EXPECT_FALSE(passwordProblem(QStringLiteral("       x")));  // blanks count
  // Length is in UTF-16 code units: four emoji are eight units.
  EXPECT_FALSE(passwordProblem(QString::fromUtf8("\U0001F600\U0001F600\U0001F600\U0001F600")));
  // The confirmation is compared exactly. A trailing blank counts as a difference, since passwords
  // are not trimmed.
  EXPECT_EQ(confirmProblem(QStringLiteral("Secret-123"), QStringLiteral("Secret-124")), QStringLiteral("reset_mismatch"));
  EXPECT_EQ(confirmProblem(QStringLiteral("Secret-123"), QStringLiteral("Secret-123 ")), QStringLiteral("reset_mismatch"));
  EXPECT_FALSE(confirmProblem(QStringLiteral("Secret-123"), QStringLiteral("Secret-123")));
}

TEST_F(AuthFixture, SignUpWaitingForConfirmationShowsThePanelAndUnlocksResendAfterAMinute) {
  // The countdown follows this clock, so the minute passes by advance() and not by waiting.
  ScopedFakeClock fake;
  auto& c = startOn("/sign-up");
  ASSERT_NE(await(c, "auth_email"), nullptr);
  // Blanks around the address go; the password is sent exactly as typed.
  type(c, "auth_email", QStringLiteral("  new.shop@example.test "));
  type(c, "auth_password", QStringLiteral(" pass word 2026 "));
  QTest::keyClick(on<QLineEdit>(c, "auth_password"), Qt::Key_Return);  // Enter submits

  auto* panel = await<CheckEmailPanel>(c, "check_email_panel");
  ASSERT_NE(panel, nullptr);
  const auto signups = authCalls("signup");
  // Exactly one request: pressing Enter must not submit the form twice.
  ASSERT_EQ(signups.size(), 1u);
  EXPECT_EQ(signups[0]["body"]["email"], "new.shop@example.test");
  EXPECT_EQ(signups[0]["body"]["password"], " pass word 2026 ");
  EXPECT_EQ(on<QLabel>(c, "check_email_address")->text(), QStringLiteral("new.shop@example.test"));
  EXPECT_EQ(c.read(lastAuthEmailProvider), QStringLiteral("new.shop@example.test"));
  EXPECT_EQ(mailTo("new.shop@example.test", "signup").size(), 1u);
  EXPECT_EQ(location(c), QStringLiteral("/sign-up"));  // no session came: the page stays

  // Locked for 60 s, counting down once a second.
  auto* resend = panel->resendButton();
  shot(QStringLiteral("auth-check-email-ar"));
  EXPECT_FALSE(resend->isEnabled());
  EXPECT_EQ(resend->text(), resendIn(60));
  fake.clock.advance(1s);
  EXPECT_EQ(resend->text(), resendIn(59));
  // One second has gone already, so 58 more leave 1 on the label and the button still locked. The
  // next second takes the count to 0, which swaps the text and unlocks the button.
  fake.clock.advance(58s);
  EXPECT_EQ(resend->text(), resendIn(1));
  EXPECT_FALSE(resend->isEnabled());
  fake.clock.advance(1s);
  EXPECT_EQ(resend->text(), t(QStringLiteral("check_email_resend")));
  ASSERT_TRUE(resend->isEnabled());

  QTest::mouseClick(resend, Qt::LeftButton);
  // The count includes the mail of the sign-up itself, so 2 means that one resend went out.
  EXPECT_TRUE(waitUntil([&] { return mailTo("new.shop@example.test", "signup").size() == 2; }));
  EXPECT_TRUE(snackShows("check_email_resent"));
  // The count starts again.
  EXPECT_TRUE(waitUntil([&] { return resend->text() == resendIn(60); }));
  EXPECT_FALSE(resend->isEnabled());

  // A failed resend leaves the button free at once.
  fake.clock.advance(60s);
  // The successful resend locked the button again, so the minute has to pass before it can be
  // pressed. The scripted error then answers the resend in place of the backend's normal reply.
  server->script({{"procedure", "auth:resend"}, {"error", {{"status", 429}, {"code", "over_email_send_rate_limit"},
                                                          {"message", "email rate limit exceeded"}}}});
  QTest::mouseClick(resend, Qt::LeftButton);
  // Waits for the request to end; before that the button's state would say nothing about the
  // failure.
  EXPECT_TRUE(waitUntil([&] { return !panel->sending(); }));
  EXPECT_FALSE(snack().isEmpty());
  EXPECT_TRUE(resend->isEnabled());
  // Still two: the refused resend sent no mail.
  EXPECT_EQ(mailTo("new.shop@example.test", "signup").size(), 2u);

  // Wrong address: back to the form with what was typed; a new sign-up counts from 60 again.
  press(c, "check_email_change");
  ASSERT_NE(await(c, "auth_form"), nullptr);
  // The field keeps its blanks although the request carried the trimmed address. Trimming happens
  // on the way out and does not rewrite what was typed.
  EXPECT_EQ(on<QLineEdit>(c, "auth_email")->text(), QStringLiteral("  new.shop@example.test "));
  EXPECT_EQ(on<QLineEdit>(c, "auth_password")->text(), QStringLiteral(" pass word 2026 "));
  type(c, "auth_email", QStringLiteral("other.shop@example.test"));
  press(c, "auth_submit");
  auto* signUpPage = dynamic_cast<AuthPage*>(page(c));
  ASSERT_NE(signUpPage, nullptr);
  // The address is part of the condition, so a panel still showing the first sign-up cannot
  // satisfy it.
  EXPECT_TRUE(waitUntil([&] {
    auto* p = signUpPage->panel();
    return p && p->isVisible() && p->email() == QStringLiteral("other.shop@example.test");
  }));
  auto* again = signUpPage->panel();
  ASSERT_NE(again, nullptr);
  // No fake time has passed since this sign-up, so the count is exactly 60 and owes nothing to the
  // earlier panel.
  EXPECT_EQ(again->seconds(), 60);

  // The panel's main button goes to a fresh, empty sign-in page.
  QTest::mouseClick(again->findChild<QPushButton*>(QStringLiteral("check_email_primary")), Qt::LeftButton);
  ASSERT_TRUE(landsOn(c, "/sign-in"));
  EXPECT_TRUE(on<QLineEdit>(c, "auth_email")->text().isEmpty());
}

TEST_F(AuthFixture, SignUpOfAnExistingAddressShowsItsErrorAndNoPanel) {
  auto& c = startOn("/sign-up");
  ASSERT_NE(await(c, "auth_email"), nullptr);
  type(c, "auth_email", kOwner);
  type(c, "auth_password", QStringLiteral("Another-Pass-1"));
  press(c, "auth_submit");
  EXPECT_TRUE(snackShows("err_email_exists"));
  // The button is enabled again once the attempt is over. Checking for the missing panel after
  // that rules out one that was merely late.
  EXPECT_TRUE(waitUntil([&] { return on<QPushButton>(c, "auth_submit")->isEnabled(); }));
  EXPECT_EQ(on<CheckEmailPanel>(c, "check_email_panel"), nullptr);
  EXPECT_EQ(on<QLineEdit>(c, "auth_password")->text(), QStringLiteral("Another-Pass-1"));
  EXPECT_EQ(location(c), QStringLiteral("/sign-up"));
}

TEST_F(AuthFixture, ASignUpAnsweredWithASessionShowsNoPanelAndLeadsOn) {
  devbackend::Options options;
  options.autoconfirm = true;
  // Replaces the server that SetUp() started. This has to come before startOn(), because the
  // configuration takes the backend's address when the application starts.
  server = std::make_unique<devbackend::Server>(options);
  server->start();
  auto& c = startOn("/sign-up");
  ASSERT_NE(await(c, "auth_email"), nullptr);
  type(c, "auth_email", QStringLiteral("fresh.shop@example.test"));
  type(c, "auth_password", QStringLiteral("Fresh-Shop-2026"));
  press(c, "auth_submit");
  EXPECT_TRUE(landsOn(c, "/onboarding"));  // a new account has no store yet
  // With automatic confirmation there is nothing to confirm, so no mail goes out.
  EXPECT_TRUE(mailTo("fresh.shop@example.test", "signup").empty());
}

// One application run goes through a refused attempt and two accepted ones, so each sign-in also
// has to work after what came before it.
TEST_F(AuthFixture, SignInLandsWhereTheSessionSaysAndAWrongPasswordStays) {
  struct Case {
    const char* email;
    const char* password;
    const char* where;  // null: refused
  };
  auto& c = startOn("/sign-in");
  for (const auto& u : {Case{"owner@demo.dunmora.test", "Demo-Owner-2026x", nullptr},
                        Case{"owner@demo.dunmora.test", "Demo-Owner-2026", "/home"},
                        Case{"nostore@demo.dunmora.test", "Demo-Nostore-2026", "/onboarding"}}) {
    ASSERT_NE(await(c, "auth_email"), nullptr);
    type(c, "auth_email", QString::fromLatin1(u.email));
    type(c, "auth_password", QString::fromLatin1(u.password));
    press(c, "auth_submit");
    if (!u.where) {
      EXPECT_TRUE(snackShows("err_login"));
      // The refusal must leave the form usable, with the password still in place for a correction.
      EXPECT_TRUE(waitUntil([&] { return on<QPushButton>(c, "auth_submit")->isEnabled(); }));
      EXPECT_EQ(location(c), QStringLiteral("/sign-in"));
      EXPECT_EQ(on<QLineEdit>(c, "auth_password")->text(), QString::fromLatin1(u.password));
      // The failed attempt's address is kept for the forgot-password page.
      EXPECT_EQ(c.read(lastAuthEmailProvider), QString::fromLatin1(u.email));
      // No session was opened, so there is nothing to sign out of and the next case starts from
      // the same page.
      continue;
    }
    EXPECT_TRUE(landsOn(c, QString::fromLatin1(u.where))) << u.email;
    // Signs out through the API and not through a page. The router has to notice the lost session
    // by itself and return to sign-in, where the next case begins.
    test::run(c.read(apiProvider).signOut());
    EXPECT_TRUE(landsOn(c, "/sign-in")) << u.email;
  }
}

TEST_F(AuthFixture, FieldChecksStopTheRequestAndShowUnderTheFields) {
  for (const char* where : {"/sign-in", "/sign-up"}) {
    auto& c = startOn(where);
    ASSERT_NE(await(c, "auth_email"), nullptr);
    // Starting the application may have made requests of its own; from here on the log holds what
    // the form causes.
    server->clearLog();
    // One fault in each field: the address has no dot after the "@", and the password is one
    // character short of eight.
    type(c, "auth_email", QStringLiteral("sara@shop"));
    type(c, "auth_password", QStringLiteral("1234567"));
    press(c, "auth_submit");
    auto* emailError = on<QLabel>(c, "auth_email_error");
    auto* passwordError = on<QLabel>(c, "auth_password_error");
    EXPECT_TRUE(emailError->isVisible()) << where;
    EXPECT_EQ(emailError->text(), t(QStringLiteral("email_bad")));
    EXPECT_TRUE(passwordError->isVisible()) << where;
    EXPECT_EQ(passwordError->text(), t(QStringLiteral("pw_min")));
    // A missing request cannot be waited for, so this gives one sent by mistake the time to reach
    // the log.
    QTest::qWait(50);
    EXPECT_TRUE(authCalls("signup").empty());
    EXPECT_TRUE(authCalls("token").empty());
    // Changing a field takes its message away at once; the other field's stays.
    type(c, "auth_email", QStringLiteral("sara@shop.sa"));
    EXPECT_FALSE(emailError->isVisible());
    EXPECT_TRUE(passwordError->isVisible());
    // Both fields are checked again on submit. The address is valid now, so its message stays away
    // while the password's remains.
    press(c, "auth_submit");
    EXPECT_FALSE(emailError->isVisible());
    EXPECT_TRUE(passwordError->isVisible());
    // The eye shows and hides the password.
    auto* pw = on<QLineEdit>(c, "auth_password");
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
    // The eye is an action inside the line edit, not a button of the page, so it is triggered
    // directly.
    pw->findChild<QAction*>(QStringLiteral("auth_password_eye"))->trigger();
    EXPECT_EQ(pw->echoMode(), QLineEdit::Normal);
  }
}

TEST_F(AuthFixture, ForgotLinkCarriesTheTypedAddressAndTheSwitchLinksMove) {
  auto& c = startOn("/sign-in");
  ASSERT_NE(await(c, "auth_email"), nullptr);
  press(c, "auth_switch");
  ASSERT_TRUE(landsOn(c, "/sign-up"));
  // The location can change before the new page is shown, so the link is awaited before it is
  // pressed.
  ASSERT_NE(await(c, "auth_switch"), nullptr);
  press(c, "auth_switch");
  ASSERT_TRUE(landsOn(c, "/sign-in"));
  ASSERT_NE(await(c, "auth_email"), nullptr);
  type(c, "auth_email", QStringLiteral("  sara@shop.sa "));
  press(c, "auth_forgot");
  ASSERT_TRUE(landsOn(c, "/forgot-password"));
  auto* email = await<QLineEdit>(c, "forgot_email");
  ASSERT_NE(email, nullptr);
  // The blanks typed around the address are gone by the time it reaches the forgot-password field.
  EXPECT_EQ(email->text(), QStringLiteral("sara@shop.sa"));
}

namespace {
// Takes the place of the system's browser: it keeps the addresses and reports success without
// opening anything.
struct RecordingLauncher : UrlLauncher {
  QList<QUrl> opened;
  bool openUrl(const QUrl& url) override {
    opened << url;
    return true;
  }
};
}  // namespace

TEST_F(AuthFixture, AgreementLinksOpenTheTermsAndPrivacyPages) {
  static RecordingLauncher launcher;  // services live for the process
  // The address of this variable serves as the registrar handle. Being static, it stays valid and
  // the same for as long as the launcher does.
  static int tag = 0;
  DunmoraPluginRegistrarPublish(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag), kUrlLauncherService, &launcher);
  // The launcher outlives a single run of the test, so addresses from an earlier run in the same
  // process must not count.
  launcher.opened.clear();
  auto& c = startOn("/sign-up");
  auto* line = await<QLabel>(c, "agree_line");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->text().contains(t(QStringLiteral("agree_terms"))));
  // The signal is emitted directly, because the position of a link inside the label's text depends
  // on language and font.
  emit line->linkActivated(QStringLiteral("terms"));
  emit line->linkActivated(QStringLiteral("privacy"));
  emit line->linkActivated(QStringLiteral("elsewhere"));
  // Three links were activated but two addresses opened: an unknown link name is ignored.
  ASSERT_EQ(launcher.opened.size(), 2);
  EXPECT_EQ(launcher.opened[0], QUrl(QString::fromUtf8(build::kTermsUrl)));
  EXPECT_EQ(launcher.opened[1], QUrl(QString::fromUtf8(build::kPrivacyUrl)));
}

TEST_F(AuthFixture, TheLanguageSwitchFlipsTextAndDirectionKeepingWhatWasTyped) {
  auto& c = startOn("/sign-in");
  ASSERT_NE(await(c, "auth_email"), nullptr);
  type(c, "auth_email", QStringLiteral("sara@shop.sa"));
  auto* title = on<QLabel>(c, "auth_title");
  // The expected text comes from a fixed language, Arabic for true and English for false. The
  // current language would follow the switch and hide a title that did not.
  EXPECT_EQ(title->text(), L10n(true).t(QStringLiteral("welcome")));
  EXPECT_EQ(page(c)->layoutDirection(), Qt::RightToLeft);
  press(c, "auth_language");
  // The same label is read before and after, so the page has to translate its widgets in place
  // instead of building new ones.
  EXPECT_TRUE(waitUntil([&] { return title->text() == L10n(false).t(QStringLiteral("welcome")); }));
  EXPECT_EQ(page(c)->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(c.read(localeProvider), QStringLiteral("en"));
  // Addresses stay left to right in both languages; the text typed stays.
  EXPECT_EQ(on<QLineEdit>(c, "auth_email")->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(on<QLineEdit>(c, "auth_email")->text(), QStringLiteral("sara@shop.sa"));
  // Switching back shows that the button toggles and is not a one-way step to English.
  press(c, "auth_language");
  EXPECT_TRUE(waitUntil([&] { return page(c)->layoutDirection() == Qt::RightToLeft; }));
  EXPECT_EQ(c.read(localeProvider), QStringLiteral("ar"));
}

TEST_F(AuthFixture, TheDecorativePanelTakesHalfTheWindowFrom900) {
  const QString dir = test::artifactsDir();
  auto& c = startOn("/sign-in");
  for (const char* route : {"/sign-in", "/sign-up"}) {
    c.read(routerProvider)->go(QString::fromLatin1(route));
    ASSERT_TRUE(landsOn(c, QString::fromLatin1(route)));
    for (const char* lang : {"ar", "en"}) {
      c.read(localeProvider.notifier()).setState(QString::fromLatin1(lang));
      ASSERT_TRUE(waitUntil([&] { return Language::instance().code() == QLatin1String(lang); }));
      // 899 and 900 lie on either side of the width at which the panel appears; 1279 adds an odd
      // width, where half the window is not a whole number of pixels.
      for (const int width : {899, 900, 1279, 1280}) {
        root->resize(width, 820);
        // The layout is settled by the event loop, so sizes read right after resize() could still
        // be the old ones.
        QTest::qWait(30);
        auto* scaffold = page(c)->findChild<AuthScaffold*>();
        ASSERT_NE(scaffold, nullptr);
        const bool wide = width >= 900;
        EXPECT_EQ(scaffold->hero()->isVisible(), wide) << route << " " << width;
        if (wide) {
          // The tolerance of one pixel is for odd widths: 1279 / 2 is 639 in whole numbers, while
          // the panel may have got 640.
          EXPECT_NEAR(scaffold->hero()->width(), width / 2, 1) << route << " " << width;
          // The form column sits on the reading side: right in Arabic, left in English.
          const QPoint formAt = scaffold->child()->mapTo(scaffold, QPoint(0, 0));
          // Arabic runs right to left, so the form has to start at or beyond the middle; in
          // English it starts before it. At 1280 the middle is 640.
          if (QLatin1String(lang) == QLatin1String("ar"))
            EXPECT_GE(formAt.x(), width / 2) << route << " " << width;
          else
            EXPECT_LT(formAt.x(), width / 2) << route << " " << width;
        }
        // The limit also holds below 900, where the form has the window to itself.
        EXPECT_LE(scaffold->child()->width(), AuthScaffold::kColumnWidth);
        if (!dir.isEmpty()) {
          const QString name = QStringLiteral("auth-%1-%2-%3.png")
                                   .arg(QString::fromLatin1(route).mid(1))
                                   .arg(width)
                                   .arg(QString::fromLatin1(lang));
          root->grab().save(dir + QLatin1Char('/') + name);
        }
      }
    }
  }
}

TEST_F(AuthFixture, WithoutAProtectedStoreTheSignInPageSaysOnceThatTheSignInIsNotKept) {
  // A keychain published in this process would give the application a protected store, and the
  // case without one would no longer test what it says.
  ASSERT_EQ(DunmoraServiceLookup(kSecureStorageService), nullptr) << "this test needs a process without a keychain";
  struct Case {
    const char* what;
    // Builds the storage from the keychain of the current case; returning null stands for a
    // platform that has none.
    std::function<std::shared_ptr<backend::SessionStorage>(MemorySecureStorage&)> storage;
    bool told;
  };
  const Case cases[] = {
      {"no protected store on this platform", [](MemorySecureStorage&) { return nullptr; }, true},
      {"a keychain that cannot be read",
       [](MemorySecureStorage& keychain) {
         // Reads fail from the start, so the storage never gets a successful answer from this
         // keychain.
         keychain.setFailReads(true);
         return std::make_shared<SecureSessionStorage>(&keychain);
       },
       true},
      {"a working keychain",
       [](MemorySecureStorage& keychain) { return std::make_shared<SecureSessionStorage>(&keychain); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MemorySecureStorage keychain;
    // The local variable hides the fixture's method of the same name, hence this->.
    AppConfig config = this->config();
    config.sessionStorage = k.storage(keychain);
    // Restarts the application for the case. The second case expects the notice although the first
    // has shown it, so "once" counts from each start and not for the whole process.
    auto& c = startWith(config);
    ASSERT_TRUE(landsOn(c, "/sign-in"));
    ASSERT_NE(await(c, "auth_email"), nullptr);
    auto* notice = on<Notice>(c, "sign_in_not_kept");
    ASSERT_EQ(notice != nullptr, k.told);
    // With a working keychain the missing notice is the whole check.
    if (!notice) continue;
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), t(QStringLiteral("sign_in_not_kept")));
    for (const char* lang : {"ar", "en"}) {
      c.read(localeProvider.notifier()).setState(QString::fromLatin1(lang));
      ASSERT_TRUE(waitUntil([&] { return Language::instance().code() == QLatin1String(lang); }));
      for (const int width : {1280, 420}) {
        root->resize(width, 820);
        QTest::qWait(30);
        // The text wraps, so a narrower window needs a taller label. heightForWidth() gives the
        // height the text needs at the label's present width; anything less would cut off its last
        // lines.
        EXPECT_GE(notice->label()->height(), notice->label()->heightForWidth(notice->label()->width()))
            << lang << " " << width << ": the notice is cut";
        shot(QStringLiteral("auth-sign-in-not-kept-%1-%2").arg(QLatin1String(lang)).arg(width));
      }
    }
    // The loop above ended in English; this puts the language back before the pages are changed.
    c.read(localeProvider.notifier()).setState(QStringLiteral("ar"));
    // Said once: the next sign-in page of this run does not repeat it.
    c.read(routerProvider)->go(QStringLiteral("/sign-up"));
    ASSERT_TRUE(landsOn(c, "/sign-up"));
    c.read(routerProvider)->go(QStringLiteral("/sign-in"));
    ASSERT_TRUE(landsOn(c, "/sign-in"));
    ASSERT_NE(await(c, "auth_email"), nullptr);
    // Looked up after the form is visible, so the notice is missing from a finished page and not
    // from one still being built.
    EXPECT_EQ(on<Notice>(c, "sign_in_not_kept"), nullptr);
  }
}
