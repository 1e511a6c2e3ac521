// The operator's second factor end to end against the development backend: set-up with a QR
// code that zbarimg reads back as the enrolment's link and a secret that oathtool turns into an
// accepted code; the code field's checks; a fresh factor on every unfinished visit; verify mode
// once a factor is verified; and no console call allowed before.
#include "platform_fixture.h"

#include "dm/backend/errors.h"
#include "ui/widgets/qr_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dm::test {
namespace {

using Mfa = PlatformFixture;

const QString kAdmin = QStringLiteral("admin@platform.dunmora.test");
const QString kAdminPassword = QStringLiteral("Demo-Admin-2026");

int factorCalls(devbackend::Server& server) {
  int n = 0;
  for (const Json& r : server.requestLog()) n += r.value("path", "").rfind("/auth/v1/factors", 0) == 0;
  return n;
}

int factorRemovals(devbackend::Server& server) {
  int n = 0;
  for (const Json& r : server.requestLog())
    n += r.value("method", "") == "DELETE" && r.value("path", "").rfind("/auth/v1/factors/", 0) == 0;
  return n;
}

TEST_F(Mfa, SetUpVerifyAndVerifyModeEndToEnd) {
  auto& c = startApp();
  root->resize(1100, 860);
  signIn(c, kAdmin, kAdminPassword);
  ASSERT_TRUE(landsOn(c, QStringLiteral("/platform-mfa")));
  auto* mfa = current<PlatformMfaPage>(c);
  ASSERT_TRUE(waitUntil([&] { return !mfa->loading(); }));

  // Set-up mode: the QR code and the secret of a fresh factor; the field does not take the focus.
  ASSERT_TRUE(mfa->setUp());
  const auto first = *mfa->enrolment();
  EXPECT_TRUE(first.uri.startsWith("otpauth://totp/Dunmora:")) << first.uri.toStdString();
  EXPECT_TRUE(mfa->qr()->isVisible());
  EXPECT_EQ(mfa->qr()->size(), QSize(200, 200));
  EXPECT_EQ(scanQr(mfa->qr()->grab().toImage()), first.uri);
  EXPECT_TRUE(mfa->secretLabel()->text().contains(first.secret));
  EXPECT_NE(root->focusWidget(), mfa->codeField());
  picture(QStringLiteral("platform_mfa_setup_ar"));

  // Copying says nothing and leaves the secret on the clipboard.
  QGuiApplication::clipboard()->clear();
  const int shown = SnackHost::of(root.get())->shownCount();
  QTest::mouseClick(mfa->copyButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), first.secret);
  EXPECT_EQ(SnackHost::of(root.get())->shownCount(), shown);

  // Before a verified code the console's calls are refused.
  try {
    test::run(c.read(apiProvider).adminTenants());
    ADD_FAILURE() << "admin_tenants answered before the second factor";
  } catch (const backend::GatewayError& e) {
    EXPECT_EQ(e.code(), "42501");
  }

  // Only six Latin digits can be typed; five and Enter send nothing.
  QLineEdit* code = mfa->codeField();
  for (const QChar ch : QString::fromUtf16(u"١٢٣a-")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(code, &press);
  }
  EXPECT_EQ(code->text(), "");
  QTest::keyClicks(code, QStringLiteral("1234567"));
  EXPECT_EQ(code->text(), "123456");
  code->setText(QStringLiteral("12345"));
  server->clearLog();
  QTest::keyClick(code, Qt::Key_Return);
  EXPECT_TRUE(snackShows("mfa_code_bad"));
  EXPECT_EQ(factorCalls(*server), 0);

  // A wrong code is refused and the field emptied.
  const QString right = totpCode(first.secret);
  code->setText(right == "000000" ? QStringLiteral("111111") : QStringLiteral("000000"));
  QTest::mouseClick(mfa->verifyButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !mfa->verifying() && code->text().isEmpty(); }));
  EXPECT_EQ(location(c), "/platform-mfa");

  // A new visit before verifying removes that factor and enrols another.
  test::run(c.read(apiProvider).signOut());
  ASSERT_TRUE(landsOn(c, QStringLiteral("/sign-in")));
  server->clearLog();
  signIn(c, kAdmin, kAdminPassword);
  ASSERT_TRUE(landsOn(c, QStringLiteral("/platform-mfa")));
  mfa = current<PlatformMfaPage>(c);
  ASSERT_TRUE(waitUntil([&] { return !mfa->loading(); }));
  ASSERT_TRUE(mfa->setUp());
  const auto second = *mfa->enrolment();
  EXPECT_NE(second.secret, first.secret);
  EXPECT_NE(*mfa->factorId(), QString());
  EXPECT_EQ(factorRemovals(*server), 1);
  EXPECT_EQ(scanQr(mfa->qr()->grab().toImage()), second.uri);

  // The code of the secret on screen opens the console.
  passSecondFactor(c, second.secret);
  const auto session = c.read(sessionProvider);
  ASSERT_TRUE(session.valueOrNull());
  EXPECT_FALSE(session.valueOrNull()->needsMfa);
  EXPECT_NO_THROW(test::run(c.read(apiProvider).adminTenants()));

  // Next sign-in: verify mode, no QR code, the field takes the focus, nothing enrolled or removed.
  test::run(c.read(apiProvider).signOut());
  ASSERT_TRUE(landsOn(c, QStringLiteral("/sign-in")));
  language(c, "en");
  server->clearLog();
  signIn(c, kAdmin, kAdminPassword);
  ASSERT_TRUE(landsOn(c, QStringLiteral("/platform-mfa")));
  mfa = current<PlatformMfaPage>(c);
  ASSERT_TRUE(waitUntil([&] { return !mfa->loading(); }));
  EXPECT_FALSE(mfa->setUp());
  EXPECT_FALSE(mfa->qr()->isVisible());
  EXPECT_TRUE(mfa->codeField()->isVisible());
  EXPECT_EQ(root->focusWidget(), mfa->codeField());
  EXPECT_TRUE(mfa->signOutButton()->isVisible());
  EXPECT_EQ(factorRemovals(*server), 0);
  picture(QStringLiteral("platform_mfa_verify_en"));
}

TEST_F(Mfa, AFailedPreparationOffersRetryAndSignOut) {
  auto& c = startApp();
  signIn(c, kAdmin, kAdminPassword);
  server->script({{"procedure", "auth:factors"}, {"error", {{"status", 500}, {"message", "down"}}}, {"times", 1}});
  ASSERT_TRUE(landsOn(c, QStringLiteral("/platform-mfa")));
  auto* mfa = current<PlatformMfaPage>(c);
  ASSERT_TRUE(waitUntil([&] { return !mfa->loading(); }));
  auto* retry = mfa->findChild<QPushButton*>(QStringLiteral("mfa_retry"));
  ASSERT_NE(retry, nullptr);
  EXPECT_TRUE(retry->isVisible());
  EXPECT_FALSE(mfa->codeField()->isVisible());
  EXPECT_TRUE(mfa->signOutButton()->isVisible());
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !mfa->loading() && mfa->setUp(); }));
  QTest::mouseClick(mfa->signOutButton(), Qt::LeftButton);
  EXPECT_TRUE(landsOn(c, QStringLiteral("/sign-in")));
}

}  // namespace
}  // namespace dm::test
