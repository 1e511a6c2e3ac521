/*
 * Runs actions through runAction and messages through showSnack on a real window, then checks what
 * that window's SnackHost shows, where and for how long. runAction awaits the action, returns
 * whether it succeeded and reports the outcome on the host of the window its owner belongs to.
 * Message times follow the fake clock and pass only when a test advances it, while the QTimer
 * inside one action runs in real time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <stdexcept>

#include "core/failure.h"
#include "core/l10n.h"
#include "dm/clock.h"
#include "dm/test/async.h"
#include "theme_fixture.h"
#include "ui/widgets/snack.h"

namespace dm {
namespace {

using namespace std::chrono_literals;

// Gives each test a shown 800 by 600 window with a child widget as the owner of its actions. The
// fake clock is declared before the window, so it outlives the window and the hosts in it.
class Snack : public test::ThemeTest {
protected:
  void SetUp() override {
    ThemeTest::SetUp();
    window.resize(800, 600);
    owner = new QWidget(&window);
    new QVBoxLayout(&window);
    window.layout()->addWidget(owner);
    window.show();
  }
  // With false the host is only looked up, not created, so this returns null until a first message
  // has been shown in the window.
  SnackHost* host() { return SnackHost::of(&window, false); }

  ScopedFakeClock fake;
  QWidget window;
  QWidget* owner = nullptr;
};

QCoro::Task<void> succeed() { co_return; }
// The co_return is never reached, but it makes the function a coroutine: the failure is kept in
// the task and comes out when that is awaited, not at the call.
QCoro::Task<void> failWith(std::string code) {
  throw LocalFailure(QString::fromStdString(code));
  co_return;
}

TEST_F(Snack, SuccessShowsTheGivenTextForTwoSeconds) {
  EXPECT_TRUE(test::run(runAction(owner, succeed, QStringLiteral("تم الحفظ"))));
  ASSERT_TRUE(host());
  EXPECT_TRUE(host()->showing());
  EXPECT_EQ(host()->text(), QStringLiteral("تم الحفظ"));
  EXPECT_FALSE(host()->isError());
  EXPECT_EQ(host()->background(), QColor::fromRgba(0xFF10251D));
  // At the bottom of the window, inside it.
  EXPECT_EQ(host()->parentWidget(), &window);
  // 600 - 16 - 1 = 583, as QRect::bottom() names the last row inside the rectangle.
  EXPECT_EQ(host()->geometry().bottom(), window.height() - 16 - 1);

  // The two steps pin the length exactly: still showing at 1999 ms, gone at 2000 ms.
  fake.clock.advance(1999ms);
  EXPECT_TRUE(host()->showing());
  fake.clock.advance(1ms);
  EXPECT_FALSE(host()->showing());
}

TEST_F(Snack, SuccessWithoutTextShowsNothing) {
  EXPECT_TRUE(test::run(runAction(owner, succeed)));
  // Both are accepted: no host at all, or a host that shows nothing.
  EXPECT_TRUE(!host() || !host()->showing());
}

TEST_F(Snack, FailureShowsTheFriendlyErrorInRedForFourSeconds) {
  applyLanguage(QStringLiteral("en"));
  EXPECT_FALSE(test::run(runAction(owner, [] { return failWith("outbox_write_failed"); }, QStringLiteral("ok"))));
  ASSERT_TRUE(host());
  EXPECT_TRUE(host()->isError());
  EXPECT_EQ(host()->background(), QColor::fromRgba(0xFFC0392B));
  EXPECT_EQ(host()->text(), t(QStringLiteral("err_offline_save_failed")));
  fake.clock.advance(3999ms);
  EXPECT_TRUE(host()->showing());
  fake.clock.advance(1ms);
  EXPECT_FALSE(host()->showing());
}

TEST_F(Snack, AnyThrownValueIsCaughtAndReported) {
  auto throwsInt = []() -> QCoro::Task<void> {
    throw 42;
    co_return;
  };
  // An action that throws before its first suspension, and one that throws a non-exception.
  auto throwsAtOnce = []() -> QCoro::Task<void> { throw std::runtime_error("boom"); };
  // An int does not derive from std::exception, so only a catch of everything can turn it into the
  // generic text.
  EXPECT_FALSE(test::run(runAction(owner, throwsInt)));
  EXPECT_EQ(host()->text(), t(QStringLiteral("err_generic")));
  // throwsAtOnce has no co_ keyword and is thus a plain function: the exception leaves the call
  // itself before any task exists, so runAction has to guard the call as well as the await.
  EXPECT_FALSE(test::run(runAction(owner, throwsAtOnce)));
  EXPECT_TRUE(host()->isError());
}

TEST_F(Snack, ClosedOwnerStillGetsTheResultButNoMessage) {
  for (bool fails : {false, true}) {
    QPointer<QWidget> child = new QWidget(owner);
    QTimer wait;
    wait.setSingleShot(true);
    wait.setInterval(20);
    auto action = [&wait, fails]() -> QCoro::Task<void> {
      wait.start();
      co_await wait;
      if (fails) throw LocalFailure(QStringLiteral("offline_no_till"));
    };
    // The action runs up to its 20 ms wait and hands control back here, so the owner is deleted
    // while the action is still suspended.
    auto task = runAction(child, action, QStringLiteral("done"));
    delete child.data();  // the dialog closed while the action ran
    EXPECT_EQ(test::run(std::move(task)), !fails);
    EXPECT_EQ(host(), nullptr) << "fails=" << fails;
  }
}

TEST_F(Snack, NewerMessageCutsTheOlderShort) {
  showSnack(owner, QStringLiteral("first"), true);
  fake.clock.advance(1500ms);
  showSnack(owner, QStringLiteral("second"));
  EXPECT_EQ(host()->text(), QStringLiteral("second"));
  EXPECT_EQ(host()->shownCount(), 2);
  // The first message's 4 s would end at 4000 ms; the second keeps its own 2 s.
  fake.clock.advance(2499ms);
  // The second message began at 1500 ms and ended at 3500 ms. The clock now stands at 3999 ms,
  // when the first would still be showing had it not been replaced.
  EXPECT_FALSE(host()->showing());
  showSnack(owner, QStringLiteral("third"));
  fake.clock.advance(1999ms);
  EXPECT_TRUE(host()->showing());
  // The third message runs from 3999 to 5999 ms and the clock is at 5998. One pending timer shows
  // that the replaced messages left none behind to hide it early.
  EXPECT_EQ(fake.clock.pendingTimers(), 1);
}

TEST_F(Snack, MessagesFromADialogLandOnTheWindowItWasOpenedOn) {
  // A dialog that closes once its action succeeded: the message outlives it.
  for (bool parentless : {false, true}) {
    SCOPED_TRACE(parentless);
    auto* dialog = new QDialog(parentless ? nullptr : owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QDialog> alive(dialog);
    auto* field = new QLineEdit(dialog);
    dialog->show();
    // A dialog without a parent has no chain of parents leading to the window, so the window is
    // made the active one for the message to land on.
    if (parentless) QApplication::setActiveWindow(&window);
    EXPECT_TRUE(test::run(runAction(field, succeed, QStringLiteral("تم الحفظ"))));
    dialog->close();
    // WA_DeleteOnClose deletes through deleteLater, and no event loop runs here, so the deferred
    // deletion is delivered by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive);
    ASSERT_TRUE(host());
    EXPECT_TRUE(host()->showing());
    EXPECT_EQ(host()->text(), QStringLiteral("تم الحفظ"));
    // Lets the message run out, so the next round cannot pass on this one's.
    fake.clock.advance(2000ms);
  }
  // Failures from a nested dialog too, and no host of their own.
  QDialog outer(&window);
  QDialog inner(&outer);
  EXPECT_FALSE(test::run(runAction(&inner, [] { return failWith("offline_no_till"); })));
  EXPECT_TRUE(host()->isError());
  EXPECT_EQ(SnackHost::of(&inner, false), host());
  EXPECT_TRUE(outer.findChildren<SnackHost*>().isEmpty());
}

TEST_F(Snack, TheActionButtonStandsAtTheMessagesEndInBothLanguages) {
  // English comes a second time to check the way back from right-to-left, on the same window.
  for (const bool arabic : {false, true, false}) {
    SCOPED_TRACE(arabic);
    applyLanguage(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
    SnackHost* h = SnackHost::of(&window);
    // As the till shows it: clear of its side panel, with an action.
    h->present(QStringLiteral("No product with barcode 6289999999993. Scan the next one right away."), true,
               SnackAction{QStringLiteral("Add as product"), [] {}}, QMargins(16, 0, 400, 16));
    // The button's geometry is read only after pending layout events have been handled.
    QApplication::processEvents();
    QPushButton* b = h->actionButton();
    ASSERT_TRUE(b->isVisible());
    const QRect box = b->geometry();
    EXPECT_GE(box.width(), b->fontMetrics().horizontalAdvance(b->text()));  // the whole label
    // At the end of the reading direction, past the text's start.
    EXPECT_EQ(box.center().x() > h->width() / 2, !arabic) << box.x() << " of " << h->width();
    h->dismiss();
  }
}

TEST_F(Snack, OneHostPerWindow) {
  QWidget other;
  other.resize(300, 200);
  auto* inOther = new QWidget(&other);
  showSnack(owner, QStringLiteral("a"));
  // The window itself and a widget inside it lead to the same host, so "b" replaces "a" there,
  // while "c" goes to a host of its own in the other window.
  showSnack(&window, QStringLiteral("b"));
  showSnack(inOther, QStringLiteral("c"));
  EXPECT_EQ(window.findChildren<SnackHost*>().size(), 1);
  EXPECT_EQ(host()->text(), QStringLiteral("b"));
  ASSERT_TRUE(SnackHost::of(&other, false));
  EXPECT_EQ(SnackHost::of(&other, false)->text(), QStringLiteral("c"));
  // In a narrow window the message keeps 16 px from each side.
  EXPECT_EQ(SnackHost::of(&other, false)->geometry().left(), 16);
  EXPECT_EQ(SnackHost::of(&other, false)->width(), 300 - 32);
}

}  // namespace
}  // namespace dm
