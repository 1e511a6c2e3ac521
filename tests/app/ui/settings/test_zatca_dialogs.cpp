// The console's dialogs against the development backend and the authority's stand-in: this
// till's registration and renewal, a refused cloud renewal, an outage recorded and notified, the
// server archive's export, and the home banner.

#include "zatca_fixture.h"

#include "data/zatca_api.h"
#include "offline/outbox.h"
#include "offline/support_folder.h"
#include "offline/till_registration.h"
#include "ui/pos/till_unit_chip.h"
#include "ui/settings/zatca_archive_card.h"
#include "ui/settings/zatca_ops.h"
#include "ui/widgets/attention_panel.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>

namespace dm {
namespace {

// The tests share one signed-in container and one till. A test signs in first, then makes the till
// if it needs one, and only then registers it. Registering behind an open page does not refresh
// that page, so those tests poll with refreshUntil.
struct ZatcaDialogs : test::ZatcaFixture {
  // Points to the container that signedIn returns and does not own it. It is null until a test has
  // signed in.
  reactive::Container* c = nullptr;
  // Filled by openConsole, or by the test itself when it does not start from the console.
  // registerThisTill passes it on, so it must be filled before that call.
  Till till;

  // The till is made before the console opens, so the page finds it on its first load. Pass false
  // for a device that is no till yet, or when the test has no use for one.
  ZatcaPage* openConsole(bool withTill = true) {
    c = &signedIn("owner@sim.dunmora.test", "Demo-Sim-2026");
    useSaveDialog();
    if (withTill) till = *test::run(ensureTill(c->read(apiProvider), test::kSimStore, test::kSimS1));
    return console(*c);
  }
  // Takes the direct way to a registered unit, without the dialog, for tests that are about what
  // comes afterwards. It needs both the container and the till.
  void registerThisTill() {
    test::run(registerDeviceUnit(c->read(apiProvider), "S1", test::kSimS1, "simulation", "Retail", {}, "123456",
                                 test::kSimStore, till));
  }
  // Gives null while the branch or the button is absent, so a test can poll it while the page
  // reloads. Tests that click the result directly rely on the button being there.
  QPushButton* inBranch(const char* button) {
    QWidget* b = inContent(QStringLiteral("branch_S1"));
    return b ? b->findChild<QPushButton*>(QString::fromLatin1(button)) : nullptr;
  }
  // Returns an empty string when no message is showing, which lets a wait compare the text without
  // checking for a host first.
  QString snack() {
    SnackHost* host = SnackHost::of(root.get(), false);
    return host && host->showing() ? host->text() : QString();
  }
  // The notice can exist while it is hidden, so finding it does not mean that there is an error.
  // The tests wait for isVisibleTo as well.
  Notice* errorOf(QDialog* d) { return d->findChild<Notice*>(QStringLiteral("error")); }
};

TEST_F(ZatcaDialogs, ThisTillRegistersWithTheAuthorityShowingItsStepsAndTheAuthoritysRefusal) {
  ZatcaPage* page = openConsole();
  ASSERT_TRUE(page);
  inBranch("zatca_this_device_register")->click();
  QDialog* d = dialog(QStringLiteral("deviceDialog"));
  ASSERT_TRUE(d);
  auto* otp = d->findChild<QLineEdit*>(QStringLiteral("otp"));
  auto* confirm = d->findChild<QPushButton*>(QStringLiteral("confirm"));
  // The authority holds its first answer: the dialog shows the step and cannot be left.
  authority->onRequest([](const einv::test::RecordedRequest&, int) {
    // The reply stops in the middle of its body until releaseStalls is called. This holds the
    // dialog in its authority step for as long as the checks below need. Once released, the same
    // reply is the refusal whose text must appear in the dialog.
    return einv::test::ScriptedReply{400, "application/json", R"({"code":"Invalid-OTP","errorMessage":"The OTP has expired"})",
                                     einv::test::ScriptedReply::Stall::pauseMidBody};
  });
  type(otp, QStringLiteral("000000"));
  confirm->click();
  ASSERT_TRUE(test::waitUntil([&] { return d->findChild<QLabel*>(QStringLiteral("step"))->text() == t(QStringLiteral("zatca_step_zatca")); }));
  EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("cancel"))->isEnabled());
  EXPECT_FALSE(otp->isEnabled());
  // A running registration must not be abandoned halfway, so even a direct reject leaves the
  // dialog open.
  d->reject();
  EXPECT_TRUE(d->isVisible());
  shoot(d, QStringLiteral("zatca-device-dialog-step"));
  authority->releaseStalls();
  // The refusal unlocks the code field again and leaves the dialog open for a second try.
  ASSERT_TRUE(test::waitUntil([&] { return errorOf(d)->isVisibleTo(d); }));
  EXPECT_TRUE(errorOf(d)->text().contains("The OTP has expired")) << errorOf(d)->text().toStdString();
  EXPECT_TRUE(otp->isEnabled());
  EXPECT_EQ(otp->text(), "000000");  // kept for another attempt
  shoot(d, QStringLiteral("zatca-device-dialog-error"));

  // With a valid code, typed in Arabic-Indic digits, the till becomes a unit of its own.
  authority->onRequest([this](const einv::test::RecordedRequest& r, int i) { return happy->answer(r, i); });
  // The refused code is still in the field, and typing would add to it.
  otp->clear();
  type(otp, QStringLiteral("١٢٣٤٥٦"));
  // The count so far is also the index of the next request, since the list starts at zero. With
  // one request already made, the second attempt begins at index 1.
  const int before = authority->requestCount();
  // A closed dialog may already be deleted. The guarded pointer turns null in that case, so the
  // wait below can accept either a deleted or a hidden dialog without touching freed memory.
  QPointer<QDialog> open(d);
  confirm->click();
  ASSERT_TRUE(test::waitUntil([&] { return !open || !open->isVisible(); }, std::chrono::seconds(20)));
  // The Arabic-Indic digits that were typed must reach the authority as plain ASCII digits in the
  // OTP header.
  EXPECT_EQ(authority->requests().at(size_t(before)).header("OTP"), "123456");
  EXPECT_EQ(snack(), t(QStringLiteral("zatca_device_done")));
  // The snack tells that the registration has ended, but the page shows the new unit only after
  // its own reload, so this is a separate wait.
  ASSERT_TRUE(test::waitUntil([&] { return inContent<QWidget>(QStringLiteral("zatca_this_device_ready")) != nullptr; }, std::chrono::seconds(15)));
  EXPECT_TRUE(inBranch("zr_btn_device"));
  EXPECT_TRUE(inContent<QWidget>(QStringLiteral("tillArchiveButton")));
}

// A device that never opened the till still finds the way on the console: the button makes it a
// till of the branch and opens the registration, which names the authority when the authority's
// gateway cannot be reached.
TEST_F(ZatcaDialogs, ADeviceThatIsNoTillYetRegistersFromTheConsoleAndHearsWhenTheAuthorityIsUnreachable) {
  // No till is made here, so the console must offer one. That is why the button has a different
  // label from the one on a known till.
  ZatcaPage* page = openConsole(false);
  ASSERT_TRUE(page);
  EXPECT_TRUE(inContent(QStringLiteral("zatca_tills_hint")));
  QPushButton* reg = inBranch("zatca_this_device_register");
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->text(), t(QStringLiteral("zatca_this_device_register_new")));
  shoot(inContent(QStringLiteral("branch_S1")), QStringLiteral("zatca-branch-no-till"));
  reg->click();
  QDialog* d = dialog(QStringLiteral("deviceDialog"));
  ASSERT_TRUE(d);
  // The till is stored by the time the dialog is open, before any code has been entered. It
  // therefore outlasts a registration that fails or is cancelled, as the end of this test shows.
  const std::optional<Till> made = TillStore::readOrNone(test::kSimStore, test::kSimS1);
  ASSERT_TRUE(made);

  // The gateway's certificate is not trusted: the connection fails before anything is sent.
  einv::FatooraClient::Options untrusted;
  // The address is still the right one and only the trust in the test authority's certificate is
  // missing. The failure is therefore in the TLS handshake, not in a wrong address.
  untrusted.gatewayUrl = authority->gatewayUrl();
  setAuthorityClientOptions(untrusted);
  type(d->findChild<QLineEdit*>(QStringLiteral("otp")), QStringLiteral("123456"));
  d->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return errorOf(d)->isVisibleTo(d); }, std::chrono::seconds(20)));
  EXPECT_EQ(errorOf(d)->text(), t(QStringLiteral("err_zatca_unreachable")));
  // The authority counts no request, so the one-time code never left the device.
  EXPECT_EQ(authority->requestCount(), 0);
  shoot(d, QStringLiteral("zatca-device-dialog-unreachable"));
  d->reject();
  // The page now knows this device as a till.
  ASSERT_TRUE(refreshUntil(page, [&] {
    QPushButton* b = inBranch("zatca_this_device_register");
    // The label now carries the code of the till made by the first click, although its
    // registration was given up.
    return b && b->text() == t(QStringLiteral("zatca_this_device_register"), {{QStringLiteral("c"), made->code}});
  }));
}

// The till offers the same registration while it does not sign offline, and stops once it does.
TEST_F(ZatcaDialogs, TheTillOffersItsOwnUnitUntilItSignsOffline) {
  c = &signedIn("owner@sim.dunmora.test", "Demo-Sim-2026");
  // There is no console in this test, so the till is made here by hand. The chip is given the same
  // store and branch.
  till = *test::run(ensureTill(c->read(apiProvider), test::kSimStore, test::kSimS1));
  // In a row of the till's header, shown with it.
  QWidget header;
  // The header lives on the stack and becomes the parent of the row and the chip, so both go away
  // with it at the end of the test.
  auto* row = new QHBoxLayout(&header);
  auto* chip = new TillUnitChip(*c, test::kSimStore, test::kSimS1);
  row->addWidget(chip);
  header.show();
  // The chip decides by itself when to appear, after it has looked for a unit on this till.
  // Showing the header alone is not enough.
  ASSERT_TRUE(test::waitUntil([&] { return chip->isVisible(); }, std::chrono::seconds(15)));
  EXPECT_EQ(chip->button()->text(), t(QStringLiteral("zatca_till_register_chip")));
  chip->button()->click();
  QDialog* d = dialog(QStringLiteral("deviceDialog"));
  ASSERT_TRUE(d);
  type(d->findChild<QLineEdit*>(QStringLiteral("otp")), QStringLiteral("123456"));
  QPointer<QDialog> open(d);
  d->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return !open || !open->isVisible(); }, std::chrono::seconds(20)));
  // The stored unit is what the registration leaves behind. The chip notices it a little later and
  // hides, hence the separate wait.
  EXPECT_TRUE(DeviceUnitStore::readOrNone(test::kSimStore, test::kSimS1));
  EXPECT_TRUE(test::waitUntil([&] { return !chip->isVisible(); }, std::chrono::seconds(15)));
}

TEST_F(ZatcaDialogs, ThisTillsRenewalWaitsForTheNewCertificateOrSaysWhyNot) {
  openConsole();
  registerThisTill();
  ZatcaPage* page = find<ZatcaPage>(QStringLiteral("ZatcaPage"));
  // The unit was registered behind the open page, so the renewal button appears only after a
  // refresh.
  ASSERT_TRUE(refreshUntil(page, [&] { return inBranch("zr_btn_device") != nullptr; }));
  inBranch("zr_btn_device")->click();
  QDialog* d = dialog(QStringLiteral("deviceRenewDialog"));
  ASSERT_TRUE(d);
  type(d->findChild<QLineEdit*>(QStringLiteral("otp")), QStringLiteral("123456"));
  d->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
  // At this step the renewal has been requested and the dialog is polling for its result. The
  // server's clock is moved only now, because before this point there is no renewal for the worker
  // to finish.
  ASSERT_TRUE(test::waitUntil([&] { return d->findChild<QLabel*>(QStringLiteral("step"))->text() == t(QStringLiteral("zr_step_wait")); }));
  shoot(d, QStringLiteral("zatca-renew-dialog-wait"));
  server->advanceClock(5);  // the worker has the new certificate by the first look, 3 s on
  QPointer<QDialog> open(d);
  ASSERT_TRUE(test::waitUntil([&] { return !open || !open->isVisible(); }, std::chrono::seconds(15)));
  EXPECT_EQ(snack(), t(QStringLiteral("zr_done")));
  // The local unit must leave the renewing state as well. The snack alone would not prove that.
  EXPECT_FALSE(DeviceUnitStore::read(test::kSimStore, test::kSimS1)->renewing);

  // A renewal the backend ends as failed without a reason: the dialog says so and stays.
  ASSERT_TRUE(refreshUntil(page, [&] { return inBranch("zr_btn_device") && inBranch("zr_btn_device")->isEnabled(); }));
  inBranch("zr_btn_device")->click();
  d = dialog(QStringLiteral("deviceRenewDialog"));
  type(d->findChild<QLineEdit*>(QStringLiteral("otp")), QStringLiteral("123456"));
  d->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return d->findChild<QLabel*>(QStringLiteral("step"))->text() == t(QStringLiteral("zr_step_wait")); }));
  const DeviceUnit unit = *DeviceUnitStore::read(test::kSimStore, test::kSimS1);
  // This takes the place of the answer to the next poll, so it must be scripted while the dialog
  // is in its pause. The unit itself stays active in it and only the renewal has failed. With a
  // null reason the dialog has to fall back to its general message.
  server->script(Json{{"procedure", "zatca_device_unit"},
                      {"reply", {{"unit_id", str(unit.unitId)}, {"status", "active"}, {"renew_status", "failed"}, {"renew_error", nullptr}}}});
  ASSERT_TRUE(test::waitUntil([&] { return errorOf(d)->isVisibleTo(d); }, std::chrono::seconds(15)));
  EXPECT_EQ(errorOf(d)->text(), t(QStringLiteral("zu_renew_failed")));
  // The unit can still be renewed, so the dialog allows another attempt.
  EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("confirm"))->isEnabled());
  shoot(d, QStringLiteral("zatca-renew-dialog-failed"));
  d->reject();
}

TEST_F(ZatcaDialogs, ARenewalStillRunningAfter120SecondsEndsTheWaitWithLater) {
  ZatcaPage* page = openConsole();
  ASSERT_TRUE(page);
  registerThisTill();
  ASSERT_TRUE(refreshUntil(page, [&] { return inBranch("zr_btn_device") != nullptr; }));
  // With the worker still running, the renewal would finish and the time limit would never be
  // reached.
  stopWorker();  // the renewal stays requested
  inBranch("zr_btn_device")->click();
  QDialog* d = dialog(QStringLiteral("deviceRenewDialog"));
  type(d->findChild<QLineEdit*>(QStringLiteral("otp")), QStringLiteral("123456"));
  // The wait runs on a clock the test moves (the application started on the real one).
  FakeClock& clock = useFakeClock();
  // The fake clock starts at the present time, so it does not jump away from what was recorded
  // under the real one. This comes before the confirmation, so that the whole wait is measured on
  // the fake clock.
  clock.setNow(QDateTime::currentDateTimeUtc());
  d->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return d->findChild<QLabel*>(QStringLiteral("step"))->text() == t(QStringLiteral("zr_step_wait")); }));
  QPointer<QDialog> open(d);
  int polls = 0;
  // The limit of 120 seconds takes 40 steps of 3 seconds. The loop allows 45, which is 135
  // seconds, so a dialog that never gives up ends the loop and fails the check after it instead of
  // hanging the test.
  for (int i = 0; i < 45 && open && open->isVisible(); ++i) {
    // The log is emptied in each round, so that the wait below sees this round's poll and not an
    // earlier one.
    server->clearLog();
    clock.advance(std::chrono::seconds(3));
    test::waitUntil([&] {
      for (const Json& r : server->requestLog())
        if (r.value("path", "") == "/rest/v1/rpc/zatca_device_unit") return true;
      // In the last round the dialog may close without another poll, and that must end the wait
      // too.
      return !open || !open->isVisible();
    });
    // The answer is taken and the next 3 s pause begins before the clock moves on.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(120));
    ++polls;
  }
  ASSERT_TRUE(test::waitUntil([&] { return !open || !open->isVisible(); }));
  EXPECT_EQ(snack(), t(QStringLiteral("zr_later")));
  // Fewer than 40 rounds would mean that the dialog gave up before the 120 seconds were over.
  EXPECT_GE(polls, 40);
  EXPECT_TRUE(DeviceUnitStore::read(test::kSimStore, test::kSimS1)->renewing);  // it goes on
}

TEST_F(ZatcaDialogs, ARenewalWithAnOfflineSaleOfTheUnitWaitingIsRefusedBeforeAnyCall) {
  openConsole();
  registerThisTill();
  // A sale this unit stamped is still queued on this till.
  const DeviceUnit unit = *DeviceUnitStore::read(test::kSimStore, test::kSimS1);
  // Only the fields that matter here are filled. The unit_id inside p_zatca ties the sale to this
  // unit, and a sale with the status "failed" still counts as waiting because it has not been
  // delivered.
  PendingSale queued;
  queued.clientId = QStringLiteral("5b1e0b8e-8c6f-4e0a-9d0e-1f2a3b4c5d77");
  queued.params = Json{{"p_zatca", {{"unit_id", str(unit.unitId)}, {"icv", 1}}}};
  queued.status = QStringLiteral("failed");
  // The sale is written to the folder where the till keeps its queue, as if it had been left there
  // earlier. Invalidating the outbox then makes it load again and find the file.
  test::run(createSaleFiles(c->read(supportFolderProvider))->put(queued.clientId, bytes(queued.toJson())));
  c->invalidate(outboxProvider);
  OutboxNotifier& outbox = c->read(outboxProvider.notifier());
  // The refusal depends on what the outbox holds, so the renewal must not start before the queued
  // sale has been loaded.
  ASSERT_TRUE(test::waitUntil([&] { return outbox.current().loaded && !outbox.current().items.empty(); }));
  ZatcaPage* page = find<ZatcaPage>(QStringLiteral("ZatcaPage"));
  ASSERT_TRUE(refreshUntil(page, [&] { return inBranch("zr_btn_device") != nullptr; }));
  inBranch("zr_btn_device")->click();
  QDialog* d = dialog(QStringLiteral("deviceRenewDialog"));
  type(d->findChild<QLineEdit*>(QStringLiteral("otp")), QStringLiteral("123456"));
  // Everything before this point made requests of its own. Clearing the log right before the click
  // leaves just those that follow the confirmation.
  server->clearLog();
  d->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return errorOf(d)->isVisibleTo(d); }));
  EXPECT_EQ(errorOf(d)->text(), t(QStringLiteral("err_zatca_renew_sales_waiting")));
  // Other requests may run in the background. What must not appear is a path with "zatca" in it,
  // since the refusal has to come before the backend is asked for anything.
  for (const Json& r : server->requestLog()) EXPECT_EQ(r.value("path", "").find("zatca"), std::string::npos) << r.dump();
  d->reject();
}

TEST_F(ZatcaDialogs, ARefusedCloudRenewalKeepsTheDialogAndItsCode) {
  openConsole(false);
  inBranch("zr_btn")->click();
  QDialog* d = dialog(QStringLiteral("cloudRenewDialog"));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->findChild<QLabel*>(QStringLiteral("help"))->text().contains('0'));
  // The backend names the reason in its message, and the dialog turns that into the translated
  // text with the matching key.
  server->script(Json{{"procedure", "zatca_request_renewal"},
                      {"error", {{"status", 400}, {"code", "P0001"}, {"message", "zatca_renewal_running"}}}});
  type(d->findChild<QLineEdit*>(QStringLiteral("otp")), QStringLiteral("123456"));
  d->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
  // This refusal arrives as a snack, unlike those of the device dialogs, which appear in a notice
  // inside the dialog.
  ASSERT_TRUE(test::waitUntil([&] { return snack() == t(QStringLiteral("err_zatca_renewal_running")); }));
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("otp"))->text(), "123456");
  EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("confirm"))->isEnabled());
  shoot(d, QStringLiteral("zatca-cloud-renew-dialog"));
  d->reject();
}

TEST_F(ZatcaDialogs, AnOutageIsRecordedThenNotifiedWithTheTextTheAuthorityAsksFor) {
  openConsole(false);
  QPushButton* add = inContent(QStringLiteral("zatcaIncidentsCard"))->findChild<QPushButton*>(QStringLiteral("zi_new"));
  ASSERT_TRUE(add);
  add->click();
  QDialog* d = dialog(QStringLiteral("incidentDialog"));
  ASSERT_TRUE(d);
  auto* cause = d->findChild<QComboBox*>(QStringLiteral("cause"));
  // The entry is picked by its stored key and not by its label, so the test does not depend on the
  // language or on the order of the list.
  cause->setCurrentIndex(cause->findData(QStringLiteral("zatca")));
  // The part for an outage at the authority appears only after this cause is chosen.
  ASSERT_TRUE(test::waitUntil([&] { return d->findChild<QWidget*>(QStringLiteral("zi_zatca_down")) != nullptr; }));
  shoot(d, QStringLiteral("zatca-incident-new"));
  d->findChild<QPushButton*>(QStringLiteral("zi_record"))->click();
  // Recording does not close the dialog. The same one moves on to its second stage, where the
  // notification is shown and can be marked as sent.
  ASSERT_TRUE(test::waitUntil([&] { return d->findChild<QPushButton*>(QStringLiteral("zi_sent_btn")) != nullptr; }));
  // The text may arrive after the button does, so it is waited for separately.
  ASSERT_TRUE(test::waitUntil([&] { return d->findChild<QLabel*>(QStringLiteral("notification"))->text().startsWith(QStringLiteral("إشعار عطل")); }));
  EXPECT_TRUE(d->findChild<QLabel*>(QStringLiteral("notification"))->text().contains(QStringLiteral("399999999900003")));
  shoot(d, QStringLiteral("zatca-incident-notify"));
  // The reference doubles as a marker: the card has reloaded once one of its detail lines contains
  // it.
  d->findChild<QLineEdit*>(QStringLiteral("ref"))->setText(QStringLiteral("REF-77"));
  QPointer<QDialog> open(d);
  d->findChild<QPushButton*>(QStringLiteral("zi_sent_btn"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return !open || !open->isVisible(); }));
  // The card reads the list again: the new outage is there, notified.
  ASSERT_TRUE(test::waitUntil([&] {
    QWidget* card = inContent(QStringLiteral("zatcaIncidentsCard"));
    if (!card) return false;
    for (QLabel* l : card->findChildren<QLabel*>(QStringLiteral("details")))
      if (l->text().contains(QStringLiteral("REF-77"))) return true;
    return false;
  }));
}

TEST_F(ZatcaDialogs, TheServerArchiveIsSavedAsAZipForARangeOfAtMost400Days) {
  openConsole(false);
  auto* card = inContent<ZatcaArchiveCard>(QStringLiteral("zatcaArchiveCard"));
  ASSERT_TRUE(card);
  // The two ranges lie on either side of the limit: an end 401 days after the start disables the
  // export, and one 400 days after it is still accepted.
  card->setRange(QDate(2025, 1, 1), QDate(2025, 1, 1).addDays(401));
  EXPECT_FALSE(card->exportButton()->isEnabled());
  card->setRange(QDate(2025, 1, 1), QDate(2025, 1, 1).addDays(400));
  EXPECT_TRUE(card->exportButton()->isEnabled());
  saveDialog.answer = dir.filePath(QStringLiteral("archive.zip"));
  card->exportButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return saveDialog.asked == 1; }));
  // The suggested name carries both ends of the range. 365 days after 2025-01-01 is 2026-01-01,
  // and the other 35 lead to 2026-02-05.
  EXPECT_EQ(saveDialog.lastName, QStringLiteral("zatca-xml-2025-01-01-2026-02-05.zip"));
  ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("archive.zip"))); }));
  // Python's own zip reader opens the file, so the archive is checked by something other than the
  // code that wrote it.
  QProcess py;
  py.start("python3", {"-c", "import zipfile,sys; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))", dir.filePath("archive.zip")});
  ASSERT_TRUE(py.waitForFinished(10000));
  EXPECT_EQ(py.readAllStandardOutput().trimmed(), "5");  // four invoices and the index
  card->setRange(QDate(2026, 1, 1), QDate(2026, 1, 2));
  card->exportButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return snack() == t(QStringLiteral("zx_empty")); }));
  // The count is still 1 from the first export: an empty range is reported before the user is
  // asked where to save.
  EXPECT_EQ(saveDialog.asked, 1);
}

TEST_F(ZatcaDialogs, TheHomeBannerLeadsToTheConsoleInBothLanguages) {
  reactive::Container& app = signedIn("owner@sim.dunmora.test", "Demo-Sim-2026");
  // The banner takes a loaded store context, so the test waits for it here. A store without a
  // ZATCA environment would make the checks below pointless.
  const std::optional<StoreContext> store = *test::run(app.future(storeContextProvider));
  ASSERT_TRUE(store && store->zatcaEnv);
  for (const char* lang : {"ar", "en"}) {
    app.read(localeProvider.notifier()).setState(QString::fromLatin1(lang));
    // Setting the provider does not switch the language on the spot. The banner is built only
    // after the switch, so it is laid out and worded in the right one.
    ASSERT_TRUE(test::waitUntil([&] { return Language::instance().code() == QLatin1String(lang); }));
    QWidget holder;
    holder.setLayoutDirection(QGuiApplication::layoutDirection());
    holder.resize(760, 160);
    // The holder owns the banner, so each language gets a new one and the old one is gone at the
    // end of the round.
    auto* banner = new ZatcaHomeBanner(app, *store, {}, &holder);
    // There is no layout, so the place is set by hand with a margin of 16 on every side: 16 + 728
    // + 16 is the width of 760, and 16 + 128 + 16 is the height of 160.
    banner->setGeometry(16, 16, 728, 128);
    holder.show();
    ASSERT_TRUE(test::waitUntil([&] { return banner->panel() && banner->panel()->isVisible(); }));
    EXPECT_EQ(banner->panel()->tone().background.color(), QColor(0xFB, 0xE4, 0xE0));  // an overdue document: red
    shoot(&holder, QStringLiteral("zatca-home-banner"));
  }
}

}  // namespace
}  // namespace dm

namespace dm {
namespace {

TEST_F(ZatcaDialogs, TheDialogsInEnglish) {
  c = &signedIn("owner@sim.dunmora.test", "Demo-Sim-2026");
  // The language is set before the console is built, so the page and its dialogs are in English
  // from the start.
  c->read(localeProvider.notifier()).setState(QStringLiteral("en"));
  ASSERT_TRUE(test::waitUntil([&] { return Language::instance().code() == QLatin1String("en"); }));
  till = *test::run(ensureTill(c->read(apiProvider), test::kSimStore, test::kSimS1));
  registerThisTill();
  ZatcaPage* page = console(*c);
  ASSERT_TRUE(refreshUntil(page, [&] { return inBranch("zr_btn_device") != nullptr; }));
  // The extra 200 pixels of vertical margin keep some of the branch around the button in the
  // picture.
  if (auto* scroll = page->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(inBranch("zr_btn_device"), 0, 200);
  shoot(root.get(), QStringLiteral("zatca-console-this-till"));
  // Each entry names a branch, the button to press in it and the dialog this must open. Branch S1
  // appears twice because its cloud unit and this till's unit are renewed through different
  // buttons.
  const struct {
    const char* branch;
    const char* button;
    const char* dialog;
  } opens[] = {{"branch_S2", "zatca_register", "registerDialog"},
               {"branch_S1", "zr_btn", "cloudRenewDialog"},
               {"branch_S1", "zr_btn_device", "deviceRenewDialog"}};
  for (const auto& o : opens) {
    inContent(QString::fromLatin1(o.branch))->findChild<QPushButton*>(QString::fromLatin1(o.button))->click();
    QDialog* d = dialog(QString::fromLatin1(o.dialog));
    ASSERT_TRUE(d) << o.dialog;
    EXPECT_EQ(d->layoutDirection(), Qt::LeftToRight);
    // The code is only there for the picture. None of these dialogs is confirmed, so no entry
    // changes the state that the next one starts from.
    type(d->findChild<QLineEdit*>(QStringLiteral("otp")), QStringLiteral("1234"));
    shoot(d, QStringLiteral("zatca-") + QString::fromLatin1(o.dialog));
    d->reject();
  }
  inContent(QStringLiteral("zatcaIncidentsCard"))->findChild<QPushButton*>(QStringLiteral("zi_new"))->click();
  QDialog* incident = dialog(QStringLiteral("incidentDialog"));
  ASSERT_TRUE(incident);
  shoot(incident, QStringLiteral("zatca-incident-new"));
  // The dialog is left without recording anything, as the picture is all that is needed here.
  incident->reject();
}

}  // namespace
}  // namespace dm
