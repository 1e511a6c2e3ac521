// Announcements against the development backend: publishing one with a picked end day, editing
// one without an end, stopping one, each seen (or gone) in a store user's announcement bar; the
// title check; and a failed read that stays an error with a retry instead of "no announcements".
#include "platform_fixture.h"

#include "ui/platform/announcement_dialog.h"
#include "ui/platform/platform_announcements_page.h"
#include "ui/shell/announcement_bar.h"
#include "ui/widgets/async_body.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace dm::test {
namespace {

// Drives the console's announcements page with real clicks and checks the outcome in three places:
// the widgets, the server's request log and its stored rows. The helpers wait by polling, because
// pages, dialogs and rows appear only after requests are answered. The log is shared state, so a
// test clears it just before the action whose writes it counts. The long test signs the operator
// out to look through the owner's eyes, so the operator must sign in and open the page again
// before going on.
const QString kWelcome = QStringLiteral("a5000001-0000-4000-8000-000000000001");  // live, no end

struct Announcements : PlatformFixture {
  // Waits for the read to end, not for it to succeed: Error ends the wait as well as Data, so
  // callers check which state they got.
  PlatformAnnouncementsPage* open(reactive::Container& c) {
    go(c, QStringLiteral("/platform/announcements"));
    auto* page = current<PlatformAnnouncementsPage>(c);
    EXPECT_TRUE(page && waitUntil([&] { return page->body()->state() != AsyncBodyBase::State::Loading; }));
    return page;
  }

  // Polls the application's top-level windows, since a dialog is not found under the page. Name,
  // visibility and type must all match. On a timeout it records a failure but returns null, so
  // callers still need an ASSERT before using the result.
  template <class T>
  T* topLevel(const QString& name) {
    T* found = nullptr;
    waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible() && (found = dynamic_cast<T*>(w))) return true;
      return false;
    });
    if (!found) ADD_FAILURE() << "no dialog " << name.toStdString();
    return found;
  }

  // Returns null after the timeout without recording a failure. The id is part of the object name,
  // so a row can be looked up again after the list reloads instead of keeping an old pointer.
  AnnouncementRow* row(PlatformAnnouncementsPage* page, const QString& id) {
    AnnouncementRow* found = nullptr;
    waitUntil(
        [&] { return (found = dynamic_cast<AnnouncementRow*>(page->findChild<QWidget*>("announcement:" + id))); });
    return found;
  }

  // The REST writes to the table, in order.
  std::vector<Json> writes() {
    // Copies the entries, so the result stays valid after the log is cleared. Reads are left out,
    // and so is stopping, which goes through a procedure.
    std::vector<Json> out;
    for (const Json& r : server->requestLog())
      if (r.value("path", "") == "/rest/v1/platform_announcements" && r.value("method", "") != "GET") out.push_back(r);
    return out;
  }

  // Signs the operator out and the store's owner in; the ids in the owner's announcement bar.
  QStringList ownersBar(reactive::Container& c) {
    test::run(c.read(apiProvider).signOut());
    EXPECT_TRUE(landsOn(c, QStringLiteral("/sign-in")));
    signIn(c, QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
    EXPECT_TRUE(landsOn(c, QStringLiteral("/home")));
    AnnouncementBar* bar = nullptr;
    waitUntil([&] {
      // Stops at the first bar found and waits for it to hold something. If it stays empty until
      // the timeout, the result is an empty list.
      for (QWidget* w : root->findChildren<QWidget*>())
        if ((bar = dynamic_cast<AnnouncementBar*>(w))) return !bar->shownIds().isEmpty();
      return false;
    });
    const QStringList ids = bar ? bar->shownIds() : QStringList();
    // Leaves nobody signed in, so a caller that needs the console must follow with operatorBack().
    test::run(c.read(apiProvider).signOut());
    EXPECT_TRUE(landsOn(c, QStringLiteral("/sign-in")));
    return ids;
  }

  // Must start from the sign-in page. The operator's new session has to pass the second factor
  // again before the console opens.
  void operatorBack(reactive::Container& c) {
    signIn(c, kOperatorEmail, kOperatorPassword);
    EXPECT_TRUE(landsOn(c, QStringLiteral("/platform-mfa")));
    passSecondFactor(c, kOperatorSecret);
  }
};

TEST_F(Announcements, PublishEditAndStopAsAStoreSeesThem) {
  auto& c = console(1100);
  language(c, "en");
  PlatformAnnouncementsPage* page = open(c);
  ASSERT_EQ(page->body()->state(), AsyncBodyBase::State::Data);

  // A new one: the title check, a picked end day, a blank body saved as none.
  QTest::mouseClick(page->newButton(), Qt::LeftButton);
  // A QPointer turns null when the dialog is deleted, which the edit below uses to tell that it
  // has closed.
  QPointer<AnnouncementDialog> dialog = topLevel<AnnouncementDialog>(QStringLiteral("announcementDialog"));
  ASSERT_NE(dialog, nullptr);
  const QDateTime opened = QDateTime::currentDateTime();
  ASSERT_TRUE(dialog->endsAt());
  // The default end is 7 × 86,400 = 604,800 seconds ahead. The five seconds allow for the time
  // between the dialog opening and the clock being read here.
  EXPECT_LE(std::abs(dialog->endsAt()->secsTo(opened.addSecs(604'800))), 5);
  EXPECT_FALSE(dialog->noEndChip()->isChecked());
  if (const QString dir = artifactsDir(); !dir.isEmpty())
    dialog->grab().save(dir + QStringLiteral("/platform_announcement_dialog_en.png"));
  // Three characters typed, but one once trimmed, which the title check refuses.
  QTest::keyClicks(dialog->titleField(), QStringLiteral(" a "));
  server->clearLog();
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog->titleError()->isVisible());
  EXPECT_EQ(dialog->titleError()->text(), "Required");
  EXPECT_TRUE(writes().empty());

  // Replaces the refused title. The outer spaces must be gone from what is posted.
  dialog->titleField()->setText(QStringLiteral("  Maintenance tonight  "));
  QTest::mouseClick(dialog->endButton(), Qt::LeftButton);
  auto* picker = topLevel<QDialog>(QStringLiteral("datePicker"));
  ASSERT_NE(picker, nullptr);
  auto* calendar = picker->findChild<QCalendarWidget*>();
  // Ten days ahead lies inside the picker's range of today to 365 days, and differs from the
  // default of seven, so the wait below cannot pass before the pick arrives.
  const QDate day = QDate::currentDate().addDays(10);
  EXPECT_EQ(calendar->minimumDate(), QDate::currentDate());
  EXPECT_EQ(calendar->maximumDate(), QDate::currentDate().addDays(365));
  calendar->setSelectedDate(day);
  QTest::mouseClick(picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return dialog->endsAt() && dialog->endsAt()->date() == day; }));
  // A picked day counts to its last minute, not to midnight at its start.
  EXPECT_EQ(dialog->endsAt()->time(), QTime(23, 59));
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("level:warn")), Qt::LeftButton);
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(snackShows("saved"));
  // The log was cleared before the refused save, so this one write also shows that the refusal
  // sent nothing.
  ASSERT_EQ(writes().size(), 1u);
  // Copied, because the vector returned by writes() is gone at the end of this statement.
  const Json posted = writes()[0]["body"];
  EXPECT_EQ(posted["title"], "Maintenance tonight");
  EXPECT_TRUE(posted["body"].is_null());
  EXPECT_EQ(posted["level"], "warn");
  // The end is chosen in local time and sent in UTC: at three hours ahead of UTC, 23:59 becomes
  // 20:59.
  EXPECT_EQ(posted["ends_at"], isoUtc(QDateTime(day, QTime(23, 59))).toStdString());
  // No start is sent, yet the row must be live straight away.
  EXPECT_FALSE(posted.contains("starts_at"));
  // The new id is not known to the test, so it is read from the server's rows by the trimmed
  // title.
  QString published;
  for (const Json& a : server->rows("platform_announcements"))
    if (a["title"] == "Maintenance tonight") published = qstr(a["id"].get<std::string>());
  ASSERT_FALSE(published.isEmpty());
  AnnouncementRow* made = row(page, published);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->state(), AnnouncementState::Live);

  // Editing one without an end gives it a week's end unless "no end date" is chosen again.
  ASSERT_TRUE(waitUntil([&] { return !SnackHost::of(root.get())->showing(); }));
  QTest::mouseClick(row(page, kWelcome)->editButton(), Qt::LeftButton);
  dialog = topLevel<AnnouncementDialog>(QStringLiteral("announcementDialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->titleField()->text(), QString::fromUtf16(u"مرحبًا بكم في دنمورة"));
  // The stored row has no end, but the dialog still opens with the box unticked and a week's end
  // filled in.
  EXPECT_FALSE(dialog->noEndChip()->isChecked());
  QTest::mouseClick(dialog->noEndChip(), Qt::LeftButton);
  EXPECT_FALSE(dialog->endsAt());
  QTest::mouseClick(dialog->noEndChip(), Qt::LeftButton);  // unticked: exactly a week from now
  ASSERT_TRUE(dialog->endsAt());
  EXPECT_LE(std::abs(dialog->endsAt()->secsTo(QDateTime::currentDateTime().addSecs(604'800))), 5);
  server->clearLog();
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  // Waits for both the request and the dialog's deletion, as neither implies the other.
  ASSERT_TRUE(waitUntil([&] { return writes().size() == 1u && dialog.isNull(); }));
  EXPECT_EQ(writes()[0]["method"], "PATCH");
  // The id filter limits the PATCH to this row; without it the update would not be tied to one
  // announcement.
  EXPECT_TRUE(writes()[0]["query"].get<std::string>().find("id=eq." + kWelcome.toStdString()) != std::string::npos);
  EXPECT_TRUE(writes()[0]["body"]["ends_at"].is_string());

  // The owner of a store sees the new one.
  EXPECT_TRUE(ownersBar(c).contains(published));

  // Stopping asks first; a stopped one is ended and offers nothing more.
  operatorBack(c);
  // The earlier page belonged to the session that was signed out, so the pointer is taken anew.
  page = open(c);
  QTest::mouseClick(row(page, published)->stopButton(), Qt::LeftButton);
  auto* confirm = topLevel<QDialog>(QStringLiteral("stopConfirm"));
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("yes")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    // Looked up again on each poll, because stopping reloads the list and a row kept from before
    // could be stale.
    AnnouncementRow* r = row(page, published);
    return r && r->state() == AnnouncementState::Ended;
  }));
  // An ended row has no edit button at all, rather than a hidden one.
  EXPECT_EQ(row(page, published)->editButton(), nullptr);
  EXPECT_EQ(calls("admin_end_announcement").size(), 1u);
  picture(QStringLiteral("platform_announcements_en"));
  language(c, "ar");
  picture(QStringLiteral("platform_announcements_ar"));

  // And the store's bar no longer shows it.
  EXPECT_FALSE(ownersBar(c).contains(published));
}

TEST_F(Announcements, AFailedReadIsAnErrorWithRetryNotAnEmptyList) {
  auto& c = console();
  // Scripted before the page opens, since opening starts the read. It fails once, so the retry
  // reaches the real rows.
  server->script({{"procedure", "rest:platform_announcements"},
                  {"error", {{"status", 503}, {"code", "PGRST000"}, {"message", "down"}}},
                  {"times", 1}});
  PlatformAnnouncementsPage* page = open(c);
  ASSERT_EQ(page->body()->state(), AsyncBodyBase::State::Error);
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("announcementsNone")));
  QTest::mouseClick(page->body()->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->body()->state() == AsyncBodyBase::State::Data; }));
  EXPECT_NE(row(page, kWelcome), nullptr);
}

// No language is chosen, so the pictures show the one the console starts in, Arabic.
TEST_F(Announcements, TheDialogInArabicOverTheList) {
  auto& c = console(1100);
  PlatformAnnouncementsPage* page = open(c);
  QTest::mouseClick(page->newButton(), Qt::LeftButton);
  auto* dialog = topLevel<AnnouncementDialog>(QStringLiteral("announcementDialog"));
  ASSERT_NE(dialog, nullptr);
  dialog->titleField()->setText(QStringLiteral("صيانة مجدولة"));
  EXPECT_EQ(dialog->titleField()->maxLength(), 120);
  dialog->bodyField()->setPlainText(QString(1200, u'ن'));  // at most 1000 characters stay
  // QPlainTextEdit has no maximum length of its own, unlike the title's QLineEdit, so the cut from
  // 1200 to 1000 has to come from the dialog.
  EXPECT_EQ(dialog->bodyField()->toPlainText().size(), 1000);
  dialog->bodyField()->setPlainText(QStringLiteral("قد تتأخر المزامنة دقائق."));
  // Lets the new text be laid out before the dialog is grabbed.
  QApplication::processEvents();
  const QString dir = artifactsDir();
  if (!dir.isEmpty()) dialog->grab().save(dir + QStringLiteral("/platform_announcement_dialog_ar.png"));
  picture(QStringLiteral("platform_announcements_with_dialog_ar"));
  // Set before the click, because the raw pointer cannot tell that the dialog was deleted.
  QPointer<AnnouncementDialog> gone(dialog);
  server->clearLog();
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }));
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace dm::test
