// The app shell against the development backend: destinations per member, the three layouts,
// switching store and language, signing out past unsent offline sales, the splash page.

#include "shell_fixture.h"

#include "core/failure.h"
#include "ui/shell/announcement_bar.h"
#include "ui/shell/outbox_hooks.h"
#include "ui/shell/shell_parts.h"
#include "ui/shell/splash_page.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/snack.h"
#include "dm/devbackend/state.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

namespace dm {
namespace {

using test::ShellFixture;
using test::waitUntil;

// Drives the shell as a user does, by clicks, menu actions and window widths, and checks the
// screen, the session and the requests the server received. Widgets are found by object name and
// looked up again after a change of page or layout, because the shell builds them anew and old
// pointers go stale. Most effects arrive through the event loop, so they are awaited and not read
// at once. For signing out, a fake outbox put into the provider after sign-in decides how many
// sales remain unsent and whether sending fails.
const QString kCashierRole = QStringLiteral("e0000001-0000-4000-8000-000000000003");

// An outbox that holds `unsent` sales and counts its passes.
struct FakeOutbox : OutboxHooks {
  // A pass does not lower this number, so sales stay unsent after sending and the shell has to
  // ask.
  int unsent = 0;
  int passes = 0;
  bool fail = false;
  int pendingCount() const override { return unsent; }
  // Counts before it may throw, so a failed pass is counted as well. As this is a coroutine, the
  // exception is kept in the task and reaches the caller when it awaits it.
  QCoro::Task<void> sendPending() override {
    ++passes;
    if (fail) throw LocalFailure(QStringLiteral("outbox_write_failed"));
    co_return;
  }
};

// Finds an entry of the account menu by the value in its data, such as "lang", "out" or "t:" with
// a store id, so the result does not depend on the language. Null when the button, its menu or the
// entry is missing. The action belongs to the menu: fetch it again after the shell was rebuilt.
QAction* menuAction(QWidget* root, const QString& value) {
  auto* button = root->findChild<QToolButton*>(QStringLiteral("accountMenu"));
  if (!button || !button->menu()) return nullptr;
  for (QAction* a : button->menu()->actions())
    if (a->data().toString() == value) return a;
  return nullptr;
}

// Values in menu order. Entries without data, such as the heading and the dividers, are left out.
QStringList menuValues(QWidget* root) {
  QStringList out;
  auto* button = root->findChild<QToolButton*>(QStringLiteral("accountMenu"));
  if (!button || !button->menu()) return out;
  for (QAction* a : button->menu()->actions())
    if (!a->data().toString().isEmpty()) out << a->data().toString();
  return out;
}

// The question asked now (a dialog answered earlier may still wait for its deletion).
QDialog* pendingDialog() {
  // Null while no such dialog is on screen, so the same call serves to wait for its opening and
  // its closing.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("signOutPending") && w->isVisible()) return qobject_cast<QDialog*>(w);
  return nullptr;
}

// Staying on the home page does not prove that no sign-out was sent; this count does.
int logoutRequests(devbackend::Server& server) {
  int n = 0;
  for (const Json& e : server.requestLog())
    if (e.value("path", "") == "/auth/v1/logout") ++n;
  return n;
}

using ShellTest = ShellFixture;

TEST_F(ShellTest, OwnerSeesEveryStoreDestinationInOrder) {
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  EXPECT_EQ(routes(shell(c)), (QStringList{"/home", "/pos", "/invoices", "/products", "/inventory", "/customers",
                                           "/whatsapp", "/staff", "/reports", "/review", "/activity", "/settings"}));
  // The side bar lists them as tiles, the current one marked.
  ASSERT_TRUE(find(QStringLiteral("ShellSidebar")));
  EXPECT_TRUE(find(QStringLiteral("nav:/settings")));
  // That destination depends on being a platform operator, which owning a store does not include.
  EXPECT_FALSE(find(QStringLiteral("nav:/platform")));
  EXPECT_EQ(find<QLabel>(QStringLiteral("storeName"))->toolTip(), QStringLiteral("أسواق النخلة"));

  // Tapping a destination goes there and moves the mark.
  QTest::mouseClick(find(QStringLiteral("nav:/customers")), Qt::LeftButton);
  landsOn(c, QStringLiteral("/customers"));
  // The shell's own path is awaited separately from the router's location, since the mark in the
  // side bar follows the shell.
  EXPECT_EQ(test::waitUntil([&] { return shell(c)->path() == QLatin1String("/customers"); }), true);
}

TEST_F(ShellTest, ASignInTheServerHasEndedLeadsToTheSignInPage) {
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  // Ended on the server (signed out elsewhere), and its token out of date on the server's clock:
  // every call of this device is turned down.
  server->withState([](devbackend::State& s) {
    // Goes through all refresh tokens the server knows and ends the session behind each, so the
    // device cannot renew its sign-in either.
    for (const auto& [token, refresh] : s.refreshTokens) s.endedSessions[refresh.sessionId] = true;
  });
  // Moves the server's clock by 7200 s and leaves the application's alone, so the application has
  // to learn from the replies that its sign-in is over.
  server->advanceClock(2 * 3600);
  QTest::mouseClick(find(QStringLiteral("nav:/customers")), Qt::LeftButton);
  EXPECT_TRUE(landsOn(c, QStringLiteral("/sign-in")));
  // The page alone is not enough: the session held by the client must be gone too.
  EXPECT_FALSE(c.read(backendClientProvider)->auth().currentSession().has_value());
}

TEST_F(ShellTest, TheSideBarKeepsItsPlaceAndShowsTheChosenEntry) {
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  auto* scroll = find<QScrollArea>(QStringLiteral("navScroll"));
  ASSERT_TRUE(scroll);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);  // the owner's destinations overflow the side bar at this height
  bar->setValue(bar->maximum());
  QTest::mouseClick(find(QStringLiteral("nav:/settings")), Qt::LeftButton);
  landsOn(c, QStringLiteral("/settings"));
  // The side bar was built anew for the new location: still scrolled down, the entry in view.
  ASSERT_TRUE(waitUntil([&] {
    auto* now = find<QScrollArea>(QStringLiteral("navScroll"));
    // A different pointer shows that the side bar really was rebuilt, and a value above 0 that it
    // did not jump back to the top.
    return now && now != scroll && now->isVisible() && now->verticalScrollBar()->value() > 0;
  }));
  scroll = find<QScrollArea>(QStringLiteral("navScroll"));
  QWidget* tile = find(QStringLiteral("nav:/settings"));
  ASSERT_TRUE(tile);
  // The tile's rectangle in the viewport's coordinates. contains asks for the whole tile, so an
  // entry cut off at the edge fails.
  const QRect inView(tile->mapTo(scroll->viewport(), QPoint(0, 0)), tile->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(inView));
}

TEST_F(ShellTest, MemberWhoMayOnlySellSeesHomeAndTill) {
  server->withState([](devbackend::State& s) {
    // Done before signing in, so the member's rights are already reduced when the shell loads
    // them. Rows of other roles stay, and of the cashier's just pos.sell is kept. Home needs no
    // right, which leaves two destinations.
    s.remove("role_permissions", [](const Json& row) {
      return row.value("role_id", "") == kCashierRole.toStdString() && row.value("permission_key", "") != "pos.sell";
    });
  });
  // 899 is the widest window that still gets the narrow layout.
  auto& c = signedIn(QStringLiteral("cashier@demo.dunmora.test"), QStringLiteral("Demo-Cashier-2026"), 899);
  EXPECT_EQ(routes(shell(c)), (QStringList{"/home", "/pos"}));
  // Narrow: both on the bottom bar, the account menu without store-wide entries.
  ASSERT_EQ(shell(c)->mode(), AppShell::Mode::Narrow);
  EXPECT_TRUE(find(QStringLiteral("bottom:/home")));
  EXPECT_TRUE(find(QStringLiteral("bottom:/pos")));
  EXPECT_EQ(menuValues(root.get()), (QStringList{"lang", "out"}));
}

TEST_F(ShellTest, LayoutFollowsTheWindowWidth) {
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  struct Case {
    // The widths sit on both sides of each limit, 1280 and 1279, 900 and 899. A panelWidth of -1
    // skips the width check, as the app bar has no fixed width to compare.
    int width;
    AppShell::Mode mode;
    const char* panel;
    int panelWidth;
  };
  const Case cases[] = {{1280, AppShell::Mode::Full, "ShellSidebar", 260},
                        {1279, AppShell::Mode::Rail, "ShellRail", 76},
                        {1000, AppShell::Mode::Rail, "ShellRail", 76},
                        {900, AppShell::Mode::Rail, "ShellRail", 76},
                        {899, AppShell::Mode::Narrow, "ShellAppBar", -1},
                        {800, AppShell::Mode::Narrow, "ShellAppBar", -1}};
  for (const char* lang : {"ar", "en"}) {
    c.read(localeProvider.notifier()).setState(QString::fromLatin1(lang));
    for (const Case& k : cases) {
      SCOPED_TRACE(k.width);
      // From 1279 to 1000 the mode stays Rail, so this wait is met at once and says nothing about
      // the language; visibility and direction are awaited separately below.
      resizeTo(c, k.width, k.mode);
      QWidget* panel = find(QString::fromLatin1(k.panel));
      ASSERT_TRUE(panel);
      ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && root->layoutDirection() == (QLatin1String(lang) == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight); }));
      if (k.panelWidth > 0) {
        EXPECT_EQ(panel->width(), k.panelWidth);
      }
      // A panel of another layout may be gone or merely hidden; both pass. The narrow layout has
      // two panels, so its bottom bar is exempt here and checked further down.
      for (const char* other : {"ShellSidebar", "ShellRail", "ShellAppBar", "ShellBottomBar"}) {
        if (QLatin1String(other) == QLatin1String(k.panel) ||
            (k.mode == AppShell::Mode::Narrow && QLatin1String(other) == QLatin1String("ShellBottomBar")))
          continue;
        QWidget* w = find(QString::fromLatin1(other));
        EXPECT_TRUE(!w || !w->isVisible()) << other;
      }
      // The side bar stands at the start: right in Arabic, left in English.
      if (k.mode != AppShell::Mode::Narrow) {
        // Compares the panel's left edge with the middle of the window. At 1280 a side bar 260
        // wide starts at 1020 when it stands on the right, beyond 640, and at 0 when it stands on
        // the left.
        const bool atRight = panel->mapTo(root.get(), QPoint(0, 0)).x() > k.width / 2;
        EXPECT_EQ(atRight, QLatin1String(lang) == QLatin1String("ar"));
      } else {
        EXPECT_TRUE(find(QStringLiteral("ShellBottomBar"))->isVisible());
      }
      // The announcement bar belongs to all three layouts. Waiting for it also gets it into the
      // picture.
      EXPECT_TRUE(waitUntil([&] { return shell(c)->banner() && shell(c)->banner()->isVisible(); }));
      grab(QStringLiteral("shell-home-%1-%2.png").arg(k.width).arg(QLatin1String(lang)));
    }
  }
}

TEST_F(ShellTest, StoreSwitchRepaintsInTheOtherStoresColours) {
  auto& c = signedIn(QStringLiteral("multi@demo.dunmora.test"), QStringLiteral("Demo-Multi-2026"));
  auto* chooser = find<QComboBox>(QStringLiteral("storeChooser"));
  ASSERT_TRUE(chooser);
  ASSERT_EQ(chooser->count(), 2);
  // An item's data is the store's id and its tool tip the store's name. Which of the two stores
  // comes first is not assumed.
  const QString first = chooser->currentData().toString();
  const int other = chooser->currentIndex() == 0 ? 1 : 0;
  const QString otherId = chooser->itemData(other).toString();
  const QString otherName = chooser->itemData(other, Qt::ToolTipRole).toString();

  // Chosen from somewhere else than home, the switch lands on the new store's home.
  c.read(routerProvider)->go(QStringLiteral("/invoices"));
  landsOn(c, QStringLiteral("/invoices"));
  // The shell was rebuilt for the new location, so the earlier chooser may no longer exist.
  chooser = find<QComboBox>(QStringLiteral("storeChooser"));
  // Sends the signal of a user's pick. Setting the index from code would emit currentIndexChanged
  // but not activated.
  chooser->activated(other);
  landsOn(c, QStringLiteral("/home"));
  // The known colours belong to this one store. They are checked on the way there if it is the
  // other store, and on the way back if it was the first.
  const bool libraryChosen = otherName == QStringLiteral("مكتبة الرواد");
  if (libraryChosen) {
    ASSERT_TRUE(waitUntil([] { return AppColors::brand() == 0xFF1E40AFu; }));
    EXPECT_EQ(AppColors::copper(), 0xFFF59E0Bu);
  }
  ASSERT_TRUE(waitUntil([&] {
    auto* name = find<QLabel>(QStringLiteral("storeName"));
    return name && name->toolTip() == otherName;
  }));
  EXPECT_EQ(c.read(sessionProvider).value().tenantId, std::optional<QString>(otherId));

  // Back through the account menu of the rail.
  resizeTo(c, 1000, AppShell::Mode::Rail);
  QAction* back = menuAction(root.get(), QStringLiteral("t:") + first);
  ASSERT_TRUE(back);
  // The check mark belongs to the current store, which is now the other one.
  EXPECT_FALSE(back->isChecked());
  back->trigger();
  ASSERT_TRUE(waitUntil([&] { return c.read(sessionProvider).value().tenantId == std::optional<QString>(first); }));
  // The session names the store before its context has loaded, and the old context may still be
  // there meanwhile. So the wait asks for a finished load, a store that is present and the right
  // id.
  ASSERT_TRUE(waitUntil([&] {
    const auto ctx = c.read(storeContextProvider);
    return ctx.valueOrNull() && *ctx.valueOrNull() && (*ctx.valueOrNull())->tenantId == first && !ctx.isLoading();
  }));
  if (!libraryChosen) {
    ASSERT_TRUE(waitUntil([] { return AppColors::brand() == 0xFF1E40AFu; }));
    EXPECT_EQ(AppColors::copper(), 0xFFF59E0Bu);
  } else {
    // Here the first store is not the one with the known colours, so it is enough that its brand
    // colour has been replaced.
    EXPECT_TRUE(waitUntil([] { return AppColors::brand() != 0xFF1E40AFu; }));
  }
}

TEST_F(ShellTest, LanguageSwitchFlipsDirectionAndTexts) {
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  // Looks the tile up on each call, because a language switch may replace it. A missing tile gives
  // an empty text, so a wait simply goes on.
  auto label = [&] {
    auto* tile = find(QStringLiteral("nav:/pos"));
    auto* l = tile ? tile->findChild<QLabel*>(QStringLiteral("label")) : nullptr;
    return l ? l->text() : QString();
  };
  EXPECT_EQ(label(), QStringLiteral("نقطة البيع"));
  EXPECT_EQ(root->layoutDirection(), Qt::RightToLeft);
  const QString before = find<QPushButton>(QStringLiteral("languageButton"))->text();

  QTest::mouseClick(find(QStringLiteral("languageButton")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return label() == QLatin1String("Point of sale"); }));
  EXPECT_EQ(c.read(localeProvider), QStringLiteral("en"));
  EXPECT_TRUE(waitUntil([&] { return root->layoutDirection() == Qt::LeftToRight; }));
  // The button names the other language; its text comes from the message tables.
  EXPECT_EQ(find<QPushButton>(QStringLiteral("languageButton"))->text(), L10n(false).t(QStringLiteral("language")));
  // Guards against a button that kept its old text through the switch.
  EXPECT_NE(find<QPushButton>(QStringLiteral("languageButton"))->text(), before);

  // The account menu of the narrow layout switches back; the bottom bar shortens only the
  // Arabic staff label.
  resizeTo(c, 899, AppShell::Mode::Narrow);
  auto bottomText = [&](const char* route) {
    auto* b = find<QAbstractButton>(QStringLiteral("bottom:") + QLatin1String(route));
    return b ? b->text() : QString();
  };
  EXPECT_EQ(bottomText("/staff"), QStringLiteral("Staff & permissions"));
  QAction* lang = menuAction(root.get(), QStringLiteral("lang"));
  ASSERT_TRUE(lang);
  lang->trigger();
  // The Arabic label is cut before its " و", while the English one has no such place and stays
  // whole.
  ASSERT_TRUE(waitUntil([&] { return bottomText("/staff") == QStringLiteral("الموظفون"); }));
  EXPECT_TRUE(waitUntil([&] { return root->layoutDirection() == Qt::RightToLeft; }));
  // Secondary destinations stay off the bottom bar and are offered in the menu.
  EXPECT_FALSE(find(QStringLiteral("bottom:/reports")));
  EXPECT_TRUE(menuValues(root.get()).contains(QStringLiteral("/reports")));
}

TEST_F(ShellTest, MixedTextsFollowTheScreensDirectionWithNamesIsolated) {
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  const QString member = QStringLiteral("محمد العتيبي");
  // QLabel aligns and orders a line by its first strong letter: it must be the screen's.
  auto readsRightToLeft = [&](const char* name) {
    // This expectation also counts when the lambda runs inside waitUntil: a label missing at a
    // single poll fails the test, even if it appears later.
    auto* l = find<QLabel>(QString::fromLatin1(name));
    EXPECT_TRUE(l) << name;
    // An empty optional equals neither true nor false, so a missing label is not taken for a
    // left-to-right one.
    return l ? std::optional<bool>(l->text().isRightToLeft()) : std::nullopt;
  };
  for (const char* lang : {"en", "ar"}) {
    SCOPED_TRACE(lang);
    const bool rtl = QLatin1String(lang) == QLatin1String("ar");
    c.read(localeProvider.notifier()).setState(QString::fromLatin1(lang));
    // The second round arrives here from the narrow layout, which has none of the side bar's
    // labels.
    resizeTo(c, 1280, AppShell::Mode::Full);
    ASSERT_TRUE(waitUntil([&] { return readsRightToLeft("memberLine") == rtl; }));
    // The expected text is built with the same helper as the shell's, so the invisible isolating
    // characters around the name are compared too.
    EXPECT_TRUE(find<QLabel>(QStringLiteral("memberLine"))->text().contains(isolated(member)));
    EXPECT_EQ(readsRightToLeft("userName"), rtl);
    EXPECT_EQ(readsRightToLeft("userRole"), rtl);
    EXPECT_EQ(readsRightToLeft("storeName"), rtl);
    grab(QStringLiteral("shell-names-1280-%1.png").arg(QLatin1String(lang)));

    resizeTo(c, 1000, AppShell::Mode::Rail);
    EXPECT_EQ(readsRightToLeft("railName"), rtl);
    auto* button = find<QToolButton>(QStringLiteral("accountMenu"));
    ASSERT_TRUE(button && button->menu());
    // The heading is the first action of the menu and joins the member's name and role in one
    // line.
    const QString heading = button->menu()->actions().front()->text();
    EXPECT_EQ(heading.isRightToLeft(), rtl);
    EXPECT_TRUE(heading.contains(isolated(member)));
    if (!test::artifactsDir().isEmpty()) {
      QMenu* menu = button->menu();
      // The menu is a window of its own, so a picture of the root would miss it. popup returns at
      // once, where exec would block the test until the menu closes.
      menu->popup(button->mapToGlobal(QPoint(0, 0)));
      QApplication::processEvents();
      menu->grab().save(QDir(test::artifactsDir()).filePath(QStringLiteral("shell-account-menu-%1.png").arg(QLatin1String(lang))));
      menu->hide();
    }

    // The store's Arabic name on the narrow app bar starts where the screen's lines start.
    resizeTo(c, 899, AppShell::Mode::Narrow);
    EXPECT_EQ(readsRightToLeft("appBarTitle"), rtl);
  }
}

TEST_F(ShellTest, BottomBarLabelsAreShownWhole) {
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"), 899);
  for (const char* lang : {"en", "ar"}) {
    c.read(localeProvider.notifier()).setState(QString::fromLatin1(lang));
    for (int width : {899, 800, 700}) {
      SCOPED_TRACE(testing::Message() << lang << " " << width);
      // All three widths are narrow, so there is no change of mode to wait for; the wait below
      // looks at the tiles instead.
      root->resize(width, 760);
      QApplication::processEvents();
      // The tiles of the bar on screen now (the class has no meta-object of its own: by name).
      QList<shell::BottomTile*> tiles;
      ASSERT_TRUE(waitUntil([&] {
        // Emptied at each poll, or tiles of an earlier try would be counted again. The cast below
        // is unchecked and relies on the prefix "bottom:" being used for this class alone.
        tiles.clear();
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
          if (b->objectName().startsWith(QLatin1String("bottom:")) && b->isVisible())
            tiles << static_cast<shell::BottomTile*>(b);
        // The owner has twelve destinations. Inventory, reports, review and activity are left to
        // the account menu, so 12 - 4 = 8.
        return tiles.size() == 8;
      }));
      for (shell::BottomTile* tile : tiles) {
        const QStringList lines = tile->shownLines();
        // Broken over two lines at most where it must, never cut.
        EXPECT_EQ(lines.join(QLatin1Char(' ')), tile->text().simplified()) << tile->objectName().toStdString();
        EXPECT_LE(lines.size(), 2);
      }
      grab(QStringLiteral("shell-bottom-%1-%2.png").arg(width).arg(QLatin1String(lang)));
    }
  }
}

TEST_F(ShellTest, SignOutAsksWhileOfflineSalesRemainUnsent) {
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
  auto outbox = std::make_shared<FakeOutbox>();
  outbox->unsent = 3;
  // Set after signing in, because the container belongs to the application that was just started.
  c.read(outboxHooksProvider.notifier()).setState(outbox);

  QTest::mouseClick(find(QStringLiteral("signOut")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return pendingDialog() && pendingDialog()->isVisible(); }));
  EXPECT_EQ(outbox->passes, 1);  // the pass ran before the question
  // The question has to name the number of unsent sales.
  EXPECT_TRUE(pendingDialog()->findChild<QLabel*>(QStringLiteral("text"))->text().contains(QStringLiteral("3")));
  pendingDialog()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
  ASSERT_TRUE(waitUntil([] { return !pendingDialog() || !pendingDialog()->isVisible(); }));
  // Gives a sign-out that went on despite the answer time to reach the server before its absence
  // is checked.
  QTest::qWait(100);
  EXPECT_EQ(location(c), QStringLiteral("/home"));
  EXPECT_EQ(logoutRequests(*server), 0);

  // Escape answers no as well.
  QTest::mouseClick(find(QStringLiteral("signOut")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return pendingDialog() && pendingDialog()->isVisible(); }));
  // The key goes straight to the dialog, so the test does not depend on which window has the
  // focus.
  QTest::keyClick(pendingDialog(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([] { return !pendingDialog() || !pendingDialog()->isVisible(); }));
  QTest::qWait(100);
  EXPECT_EQ(location(c), QStringLiteral("/home"));

  QTest::mouseClick(find(QStringLiteral("signOut")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return pendingDialog() && pendingDialog()->isVisible(); }));
  pendingDialog()->findChild<QPushButton*>(QStringLiteral("signout_anyway"))->click();
  landsOn(c, QStringLiteral("/sign-in"));
  // One pass per attempt: cancelled, escaped, and signed out anyway. An earlier no does not spare
  // the next attempt its pass.
  EXPECT_EQ(outbox->passes, 3);
  // Of three attempts, just the confirmed one reached the server.
  EXPECT_EQ(logoutRequests(*server), 1);
}

TEST_F(ShellTest, SignOutWithoutUnsentSalesAsksOnceAndAFailedPassKeepsTheUser) {
  auto& c = signedIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"), 1000);
  auto outbox = std::make_shared<FakeOutbox>();
  outbox->fail = true;
  // With sales unsent the question would be due, so its absence below shows that the failed pass
  // stopped the sign-out before it.
  outbox->unsent = 2;
  c.read(outboxHooksProvider.notifier()).setState(outbox);

  // From the rail's account menu: the pass fails, the user stays and sees why.
  QAction* out = menuAction(root.get(), QStringLiteral("out"));
  ASSERT_TRUE(out);
  out->trigger();
  ASSERT_TRUE(waitUntil([&] { return outbox->passes == 1; }));
  auto* snack = SnackHost::of(root.get(), false);
  // The host may not exist until the first message is shown, so it is looked up again at each
  // poll.
  ASSERT_TRUE(waitUntil([&] { snack = SnackHost::of(root.get(), false); return snack && snack->showing(); }));
  EXPECT_TRUE(snack->isError());
  // No question may follow a failed pass, since the answer could end the session with sales not
  // sent.
  EXPECT_FALSE(pendingDialog() && pendingDialog()->isVisible());
  EXPECT_EQ(location(c), QStringLiteral("/home"));
  EXPECT_EQ(logoutRequests(*server), 0);

  // Nothing unsent: one plain question, Cancel keeps the user, Sign out ends the session.
  outbox->fail = false;
  outbox->unsent = 0;
  // This dialog has a name of its own, apart from the one about unsent sales. The cast at the end
  // gives both returns the same type, which the lambda needs to deduce its result.
  const auto confirmation = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("signOutConfirm") && w->isVisible()) return qobject_cast<QDialog*>(w);
    return static_cast<QDialog*>(nullptr);
  };
  // Fetched anew instead of reusing the earlier action, as the menu may have been rebuilt since.
  menuAction(root.get(), QStringLiteral("out"))->trigger();
  ASSERT_TRUE(waitUntil([&] { return confirmation() != nullptr; }));
  EXPECT_FALSE(pendingDialog() && pendingDialog()->isVisible());
  confirmation()->findChild<QPushButton*>(QStringLiteral("no"))->click();
  // A refused sign-out leaves nothing to wait for, so a fixed pause comes before the two checks.
  QTest::qWait(100);
  EXPECT_EQ(location(c), QStringLiteral("/home"));
  EXPECT_EQ(logoutRequests(*server), 0);
  menuAction(root.get(), QStringLiteral("out"))->trigger();
  ASSERT_TRUE(waitUntil([&] { return confirmation() != nullptr; }));
  confirmation()->findChild<QPushButton*>(QStringLiteral("yes"))->click();
  landsOn(c, QStringLiteral("/sign-in"));
  // The total over all attempts of this test: the failed and the refused one sent nothing.
  EXPECT_EQ(logoutRequests(*server), 1);
}

TEST_F(ShellTest, SplashShowsTheSessionFailureAndRetries) {
  {
    // The braces end this reference with the first run; the second start below hands out its own
    // container.
    auto& c = startApp();
    signIn(c, QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
    landsOn(c, QStringLiteral("/home"));
  }
  // The next start finds the kept sign-in, and the store list fails once.
  server->script(Json{{"procedure", "my_tenants"},
                      {"error", Json{{"status", 500}, {"code", "XX000"}, {"message", "tenants unavailable"}}}});
  // No signIn follows: the session comes from the first run. The error was scripted after that
  // run, so it is left for this start.
  auto& c = startApp();
  ASSERT_TRUE(waitUntil([&] {
    auto* splash = find<SplashPage>(QStringLiteral("SplashPage"));
    return splash && splash->failed();
  }));
  // Compares just the beginning, as the location may carry more after the path.
  EXPECT_TRUE(location(c).startsWith(QStringLiteral("/splash")));
  auto* splash = find<SplashPage>(QStringLiteral("SplashPage"));
  EXPECT_FALSE(splash->errorLabel()->text().isEmpty());
  EXPECT_EQ(splash->retryButton()->text(), QStringLiteral("إعادة المحاولة"));
  // The scripted error is used up by now, so the retry gets the real store list and goes home
  // without a new sign-in.
  QTest::mouseClick(splash->retryButton(), Qt::LeftButton);
  landsOn(c, QStringLiteral("/home"));
}

}  // namespace
}  // namespace dm
