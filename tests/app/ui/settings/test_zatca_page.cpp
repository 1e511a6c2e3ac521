// The e-invoicing console against the development backend: what it shows for the simulation
// store, the 3 s refresh while a unit is onboarded, a dead worker, and its pictures.

#include "zatca_fixture.h"

#include "offline/till_registration.h"
#include "ui/widgets/common.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace dm {
namespace {

using ZatcaConsole = test::ZatcaFixture;

// Drives the console page as a user would, against the development backend that the fixture
// starts. A test signs in, opens the page through console(), finds widgets by object name and
// compares their text with t() in the current language. Backend changes reach the page later, so
// such results are polled with waitUntil. This helper returns an empty string when the card or
// pill is missing, which lets a poll run on while the page is being rebuilt.
QString pillText(QWidget* w, const QString& name) {
  auto* p = w ? w->findChild<Pill*>(name) : nullptr;
  return p ? p->text() : QString();
}

TEST_F(ZatcaConsole, TheSimulationStoreShowsItsUnitsDocumentsAndOutagesInBothLanguages) {
  reactive::Container& c = signedIn("owner@sim.dunmora.test", "Demo-Sim-2026");
  for (const char* lang : {"ar", "en"}) {
    c.read(localeProvider.notifier()).setState(QString::fromLatin1(lang));
    // The page and its cards are looked up again in each round, because pointers from the previous
    // language may no longer be valid.
    ZatcaPage* page = console(c);
    ASSERT_TRUE(page);
    EXPECT_FALSE(inContent(QStringLiteral("zatca_worker_down")));
    EXPECT_EQ(pillText(inContent(QStringLiteral("envCard")), QStringLiteral("envPill")), t(QStringLiteral("ze_simulation")));
    QWidget* s1 = inContent(QStringLiteral("branch_S1"));
    QWidget* s2 = inContent(QStringLiteral("branch_S2"));
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(pillText(s1, QStringLiteral("cloudStatus")), t(QStringLiteral("zu_active")));
    // isVisibleTo asks about visibility relative to the card, so the check doesn't depend on the
    // windows around it.
    EXPECT_TRUE(s1->findChild<QWidget*>(QStringLiteral("certificateLine"))->isVisibleTo(s1));
    EXPECT_EQ(pillText(s2, QStringLiteral("cloudStatus")), t(QStringLiteral("zu_none")));
    EXPECT_TRUE(s2->findChild<QPushButton*>(QStringLiteral("zatca_register"))->isEnabled());
    // This device is no till of the store yet: the hint.
    EXPECT_TRUE(s1->findChild<QLabel*>(QStringLiteral("zatca_tills_hint")));
    QWidget* docs = inContent(QStringLiteral("docsCard"));
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->findChild<QWidget*>(QStringLiteral("zd_rejected"))->findChild<QLabel*>(QStringLiteral("number"))->text(), "1");
    EXPECT_TRUE(docs->findChild<Notice*>(QStringLiteral("zd_overdue_help")));
    EXPECT_EQ(inContent(QStringLiteral("problemsCard"))->findChildren<QFrame*>(QStringLiteral("problem")).size(), 2);
    EXPECT_TRUE(inContent(QStringLiteral("zatcaAlertsCard"))->isVisibleTo(content()));
    // Polled rather than checked at once, since console() waits for the content widget and not for
    // this incident.
    EXPECT_TRUE(test::waitUntil([&] { return inContent(QStringLiteral("incident_2d000051-0000-4000-8000-000000000001")) != nullptr; }));
    // No unit is being onboarded here, so the page has no reason to keep reading the backend.
    EXPECT_FALSE(page->refreshing());
    shoot(root.get(), QStringLiteral("zatca-console"));
    // The rest of the page, further down.
    if (auto* scroll = page->findChild<QScrollArea*>()) {
      // The maximum is known once the page is laid out, which console() and the first picture have
      // allowed time for.
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      shoot(root.get(), QStringLiteral("zatca-console-end"));
    }
  }
}

TEST_F(ZatcaConsole, ABranchRegistrationRefreshesThePageUntilTheUnitIsActive) {
  reactive::Container& c = signedIn("owner@sim.dunmora.test", "Demo-Sim-2026");
  ZatcaPage* page = console(c);
  inContent(QStringLiteral("branch_S2"))->findChild<QPushButton*>(QStringLiteral("zatca_register"))->click();
  QDialog* d = dialog(QStringLiteral("registerDialog"));
  ASSERT_TRUE(d);
  // Two environments for an owner who is no operator; the store's own is chosen.
  EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("env_simulation"))->isChecked());
  EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("env_sandbox")));
  auto* confirm = d->findChild<QPushButton*>(QStringLiteral("confirm"));
  auto* otp = d->findChild<QLineEdit*>(QStringLiteral("otp"));
  // Five digits remain of the six typed characters, so the code is incomplete: confirm stays
  // disabled and Return must not submit the dialog either.
  type(otp, QStringLiteral("12a345"));
  EXPECT_EQ(otp->text(), "12345");  // the letter is dropped
  EXPECT_FALSE(confirm->isEnabled());
  QTest::keyClick(otp, Qt::Key_Return);
  EXPECT_TRUE(d->isVisible());
  d->findChild<QPushButton*>(QStringLiteral("env_production"))->click();
  EXPECT_TRUE(d->findChild<QWidget*>(QStringLiteral("zatca_production_warn"))->isVisibleTo(d));
  // Back to simulation before confirming, so the request is made for the store's own environment
  // and not for production.
  d->findChild<QPushButton*>(QStringLiteral("env_simulation"))->click();
  // The Arabic-Indic six completes the code to six digits. It shows that the field accepts that
  // script, and the request log below shows what was sent.
  type(otp, QStringLiteral("٦"));
  EXPECT_TRUE(confirm->isEnabled());
  shoot(d, QStringLiteral("zatca-register-dialog"));
  // The dialog may be deleted when it closes. QPointer then turns null, where a plain pointer
  // would dangle inside the poll.
  QPointer<QDialog> open(d);
  confirm->click();
  ASSERT_TRUE(test::waitUntil([&] { return !open || !open->isVisible(); }));
  // The page refreshed: the unit is being onboarded, and the page follows it every 3 s.
  ASSERT_TRUE(test::waitUntil([&] {
    return pillText(inContent(QStringLiteral("branch_S2")), QStringLiteral("cloudStatus")) == t(QStringLiteral("zu_working"));
  }, std::chrono::seconds(15)));
  ASSERT_TRUE(test::waitUntil([&] { return page->refreshing(); }));
  // Onboarding moves on by the backend's clock, so five seconds are skipped there instead of
  // waited for. The page isn't refreshed by hand: its own timer must pick up the active status.
  server->advanceClock(5);
  ASSERT_TRUE(test::waitUntil([&] {
    return pillText(inContent(QStringLiteral("branch_S2")), QStringLiteral("cloudStatus")) == t(QStringLiteral("zu_active"));
  }, std::chrono::seconds(15)));
  ASSERT_TRUE(test::waitUntil([&] { return !page->refreshing(); }));
  // The backend took the code in ASCII digits.
  std::string otpSent;
  // The log holds the other requests too, so the path picks out the registration, and a later
  // match would replace an earlier one.
  for (const Json& r : server->requestLog())
    if (r.value("path", "") == "/rest/v1/rpc/zatca_register_branch") otpSent = r["body"]["p_otp"];
  EXPECT_EQ(otpSent, "123456");
}

TEST_F(ZatcaConsole, AStoppedWorkerDisablesEveryRegistrationButThisTills) {
  reactive::Container& c = signedIn("owner@sim.dunmora.test", "Demo-Sim-2026");
  // Registering this device as a till of S1 before the page opens gives that branch the button for
  // this device, where the first test finds just a hint.
  const std::optional<Till> till = test::run(ensureTill(c.read(apiProvider), test::kSimStore, test::kSimS1));
  ASSERT_TRUE(till);
  // The worker is stopped before its last sign of life is set back, otherwise a running worker
  // could renew it. At 150 seconds it counts as dead, the same age the rules test uses.
  stopWorker();
  workerLastSeen(150);
  ZatcaPage* page = console(c);
  ASSERT_TRUE(page);
  EXPECT_TRUE(inContent(QStringLiteral("zatca_worker_down")));
  EXPECT_FALSE(inContent(QStringLiteral("branch_S2"))->findChild<QPushButton*>(QStringLiteral("zatca_register"))->isEnabled());
  EXPECT_FALSE(inContent(QStringLiteral("branch_S1"))->findChild<QPushButton*>(QStringLiteral("zr_btn"))->isEnabled());
  // This till's registration stays available without the worker, while the branch registrations
  // above are disabled.
  EXPECT_TRUE(inContent(QStringLiteral("branch_S1"))->findChild<QPushButton*>(QStringLiteral("zatca_this_device_register"))->isEnabled());
}

}  // namespace
}  // namespace dm
