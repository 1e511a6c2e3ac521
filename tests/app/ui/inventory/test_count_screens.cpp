// Stock counts against the development backend, on a fake clock: a run of scans saved once, a
// failed save sent again with what followed it, leaving within the wait (saved first, or the
// choice to leave without it), posting 5 → 3 and 5 → 7, a cancelled count's result, and a count
// continued by a second instance of the application.

#include "inventory_fixture.h"

#include "ui/inventory/card_list.h"
#include "ui/inventory/count_sheet.h"
#include "ui/inventory/counts_tab.h"
#include "ui/inventory/full_page.h"
#include "ui/inventory/item_scan_field.h"
#include "ui/inventory/tab_frame.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace dm {
namespace {

using test::InventoryScreens;
using test::kB1;
using test::kB2;
using test::kJuice;
using test::kJuiceBarcode;
using test::kWater;
using test::kWaterBarcode;
using test::waitUntil;

// Drives the counts tab and the count sheet through their widgets, then checks the outcome in the
// requests the backend logged, its stock rows and the texts on screen. A test opens the tab first,
// because the helpers that start or open a count work on the tab pointer set there. The sheet is
// then reached from the new-count button or by tapping a row. The fake clock moves only in the
// pause helper, so a test decides when the autosave wait runs out, while replies are awaited
// separately. The constant below is the id of a count that starts out open in B2.
const QString kOpenB2 = QStringLiteral("5f200001-0000-4000-8000-000000000002");

struct Counts : InventoryScreens {
  FakeClock* clock = nullptr;
  CountsTab* tab = nullptr;
  void SetUp() override {
    InventoryScreens::SetUp();
    clock = &useFakeClock();
  }
  // Each call starts the application anew and replaces the tab pointer, so a sheet from an earlier
  // call must not be used afterwards. The tab counts as ready once it has rows and its new-count
  // button is enabled; a click on the button before that would do nothing.
  void openTab(const char* email = "owner@demo.dunmora.test", const char* password = "Demo-Owner-2026") {
    openPage(email, password);
    selectTab(QStringLiteral("inv_tab_counts"));
    tab = waitFor<CountsTab>(QStringLiteral("countsTab"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !tab->rows().empty() && tab->newButton()->isEnabled(); }));
  }
  // The sheet on screen, handed over once its scan field has an item index to look codes up in. It
  // returns a value, so it can only use EXPECT; callers check for null themselves.
  CountScreen* sheet() {
    auto* s = waitFor<CountScreen>(QStringLiteral("countScreen"));
    EXPECT_NE(s, nullptr);
    if (s) {
      EXPECT_TRUE(waitUntil([&] { return !s->scanField()->index().empty(); }));
    }
    return s;
  }
  // A new count of B1 (the owner works in both branches, so it asks which).
  CountScreen* newCountOfB1() {
    tab->newButton()->click();
    auto* pick = waitFor<QDialog>(QStringLiteral("pickBranch"));
    if (!pick) return nullptr;
    click(QStringLiteral("branch_B1"), pick);
    return sheet();
  }
  // Taps the card of the given count. The row is looked up by id at each poll, since the list may
  // still be loading. What opens depends on the count's status, the sheet or the result dialog, so
  // the caller waits for the one it expects.
  CountScreen* openRow(const QString& countId) {
    int row = -1;
    EXPECT_TRUE(waitUntil([&] {
      for (int i = 0; i < int(tab->rows().size()); ++i)
        if (tab->rows()[std::size_t(i)]["id"] == str(countId)) row = i;
      return row >= 0;
    }));
    CardList* list = tab->listArea()->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardPoint(row));
    return nullptr;
  }
  // Moves the fake clock, then runs the event loop once so that work that has come due can start.
  // A reply from the backend may still be on its way afterwards, which is why tests follow this
  // with waitUntil.
  void pause(int ms) {
    clock->advance(std::chrono::milliseconds(ms));
    QApplication::processEvents();
  }
  // Every save request in the log, failed ones included, oldest first.
  std::vector<Json> saves() { return bodies("save_count_lines"); }
  QString saveLine(CountScreen* s) { return s->saveLine()->text(); }
};

TEST_F(Counts, ScansAreSavedTogetherAfterAPauseAndAFailedSaveGoesAgain) {
  openTab();
  CountScreen* s = newCountOfB1();
  ASSERT_NE(s, nullptr);
  // The scan field holds the focus from the start: the first scans are not lost.
  EXPECT_EQ(s->window()->focusWidget(), s->scanField()->field());
  // Indexes into saves() start from here.
  server->clearLog();
  for (int i = 0; i < 3; ++i) {
    scan(s->scanField()->field(), kJuiceBarcode);
    pause(500);
  }
  // 1500 ms have passed since the first scan, longer than the 1200 ms wait, yet nothing was sent:
  // each scan starts the wait again, and only 500 ms have passed since the last.
  EXPECT_TRUE(saves().empty());
  EXPECT_EQ(s->model()->rowCount(), 1);
  EXPECT_EQ(s->session()->counted(kJuice), 3);
  // The line already says "saving" while the request is still waiting to be sent.
  EXPECT_EQ(saveLine(s), t(QStringLiteral("cnt_saving")));
  EXPECT_EQ(s->itemsLine()->text(), t(QStringLiteral("cnt_items"), {{QStringLiteral("n"), 1}}));
  pause(1200);
  // The request is logged before its reply is handled, so both the log and the line are awaited.
  ASSERT_TRUE(waitUntil([&] { return saves().size() == 1 && saveLine(s) == t(QStringLiteral("cnt_saved")); }));
  // One line with the total, 3, not three lines of 1: a save carries the quantity counted so far,
  // not what was added.
  EXPECT_EQ(saves()[0]["p_lines"], Json::parse(R"([{"product_id":"70000001-0000-4000-8000-000000000002","quantity":3.0}])"));
  EXPECT_EQ(saves()[0]["p_remove"], nullptr);

  // The next save fails: the line turns red and nothing is lost.
  server->script(Json{{"procedure", "save_count_lines"}, {"error", {{"status", 400}, {"code", "P0001"}, {"message", "count_closed"}}}});
  scan(s->scanField()->field(), kWaterBarcode);
  pause(1200);
  ASSERT_TRUE(waitUntil([&] { return saveLine(s) == t(QStringLiteral("err_count_closed")); }));
  EXPECT_NE(s->saveLine()->styleSheet().indexOf(QStringLiteral("color")), -1);
  EXPECT_EQ(s->model()->idAt(0), kWater);  // the latest on top
  scan(s->scanField()->field(), kWaterBarcode);
  pause(1200);
  // Three requests in all: the juice, the refused water and this one.
  ASSERT_TRUE(waitUntil([&] { return saves().size() == 3 && saveLine(s) == t(QStringLiteral("cnt_saved")); }));
  // 2 is the refused scan plus the new one. The juice is not sent again, because its save went
  // through.
  EXPECT_EQ(saves()[2]["p_lines"], Json::parse(R"([{"product_id":"70000001-0000-4000-8000-000000000001","quantity":2.0}])"));
}

TEST_F(Counts, LeavingWithinTheWaitSavesFirstOrAsksWhenItCannot) {
  openTab();
  CountScreen* s = newCountOfB1();
  ASSERT_NE(s, nullptr);
  // Kept now, because the sheet is gone by the time the count is opened again.
  const QString countId = s->session()->id();
  server->clearLog();
  scan(s->scanField()->field(), kJuiceBarcode);
  auto* page = visible<FullPage>(QStringLiteral("fullPage"));
  ASSERT_NE(page, nullptr);
  page->backButton()->click();  // 1200 ms have not passed
  ASSERT_TRUE(gone(QStringLiteral("countScreen")));
  // The clock was never moved, so this single save can only come from leaving.
  ASSERT_EQ(saves().size(), 1u);
  EXPECT_EQ(saves()[0]["p_lines"][0]["quantity"], 1.0);

  // Back in the count: the piece is there. This time the save fails on leaving.
  openRow(countId);
  s = sheet();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->session()->counted(kJuice), 1);
  scan(s->scanField()->field(), kWaterBarcode);
  // Only the next save is dropped; the one after it gets through, which the second try at leaving
  // relies on.
  server->script(Json{{"procedure", "save_count_lines"}, {"drop", true}});
  // The earlier full page closed with its sheet, so the new one has to be looked up.
  page = visible<FullPage>(QStringLiteral("fullPage"));
  page->backButton()->click();
  auto* ask = waitFor<QDialog>(QStringLiteral("confirm"));
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(find<QLabel>(QStringLiteral("title"), ask)->text(), t(QStringLiteral("cnt_unsaved_q")));
  click(QStringLiteral("back"), ask);  // stay
  EXPECT_TRUE(gone(QStringLiteral("confirm")));
  EXPECT_TRUE(s->isVisible());
  // The failed save leaves the water marked as unsaved, so the next attempt still has it to send.
  EXPECT_TRUE(s->session()->pending());
  // Leaving again, the network back: saved, then gone.
  page->backButton()->click();
  ASSERT_TRUE(gone(QStringLiteral("countScreen")));
  // Still 1: the dropped attempt did not add to the quantity.
  EXPECT_EQ(saves().back()["p_lines"], Json::parse(R"([{"product_id":"70000001-0000-4000-8000-000000000001","quantity":1.0}])"));

  // And the explicit choice to leave without saving.
  openRow(countId);
  s = sheet();
  ASSERT_NE(s, nullptr);
  scan(s->scanField()->field(), kWaterBarcode);
  // Two drops, so that a second attempt on the way out would fail as well and could not turn this
  // into a saved exit.
  server->script(Json{{"procedure", "save_count_lines"}, {"drop", true}, {"times", 2}});
  visible<FullPage>(QStringLiteral("fullPage"))->backButton()->click();
  ask = waitFor<QDialog>(QStringLiteral("confirm"));
  ASSERT_NE(ask, nullptr);
  // The dialog and its button share the name "confirm"; the search covers the dialog's children
  // only, so it finds the button.
  EXPECT_EQ(find<QPushButton>(QStringLiteral("confirm"), ask)->text(), t(QStringLiteral("cnt_leave_unsaved")));
  click(QStringLiteral("confirm"), ask);
  EXPECT_TRUE(gone(QStringLiteral("countScreen")));
}

TEST_F(Counts, PostingSetsEachCountedItemToWhatWasCounted) {
  // Set before the count starts, so that the differences below are measured against 5.
  setStock(kB1, kJuice, 5);
  setStock(kB1, kWater, 5);
  openTab();
  CountScreen* s = newCountOfB1();
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 3; ++i) scan(s->scanField()->field(), kJuiceBarcode);
  scan(s->scanField()->field(), kWaterBarcode);
  // Seven waters, typed into the line's number.
  QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, s->view()->partPoint(0, CountLineDelegate::Qty));
  auto* typing = waitFor<QDialog>(QStringLiteral("qtyDialog"));
  ASSERT_NE(typing, nullptr);
  find<QLineEdit>(QStringLiteral("field"), typing)->setText(QStringLiteral("7"));
  click(QStringLiteral("save"), typing);
  // A typed number replaces the quantity: the one scanned water becomes 7, not 8.
  ASSERT_TRUE(waitUntil([&] { return s->session()->counted(kWater) == 7; }));
  // The difference is counted minus stock. Water, scanned last, is row 0: 7 - 5 = 2. Juice is row
  // 1: 3 - 5 = -2.
  EXPECT_EQ(s->model()->data(s->model()->index(0), CountLinesModel::DiffRole).toDouble(), 2);
  EXPECT_EQ(s->model()->data(s->model()->index(1), CountLinesModel::DiffRole).toDouble(), -2);
  // The minus of the juice line, then its plus: 3 again.
  QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, s->view()->partPoint(1, CountLineDelegate::Minus));
  EXPECT_EQ(s->session()->counted(kJuice), 2);
  // Row 0 this time: the minus made juice the latest change and moved it above the water.
  QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, s->view()->partPoint(0, CountLineDelegate::Plus));
  EXPECT_EQ(s->session()->counted(kJuice), 3);

  s->postButton()->click();
  auto* ask = waitFor<QDialog>(QStringLiteral("confirm"));
  ASSERT_NE(ask, nullptr);
  // Two items, 2 short and 2 over. The shortage and the surplus are summed apart, so they do not
  // cancel out to 0.
  EXPECT_EQ(find<QLabel>(QStringLiteral("body"), ask)->text(),
            t(QStringLiteral("cnt_post_body"), {{QStringLiteral("i"), 2}, {QStringLiteral("s"), QStringLiteral("2")}, {QStringLiteral("o"), QStringLiteral("2")}}));
  click(QStringLiteral("confirm"), ask);
  EXPECT_TRUE(snackSays(t(QStringLiteral("cnt_posted_ok"))));
  ASSERT_TRUE(gone(QStringLiteral("countScreen")));
  EXPECT_EQ(stock(kB1, kJuice), 3);
  EXPECT_EQ(stock(kB1, kWater), 7);

  // The posted count opens as its result: short 2, over 2, the two lines that differ.
  ASSERT_TRUE(waitUntil([&] { return tab->rows().size() == 3 && tab->rows()[0]["status"] == "posted"; }));
  EXPECT_EQ(tab->listArea()->list()->model().at(0).lines.at(1),
            t(QStringLiteral("cnt_summary"), {{QStringLiteral("i"), QStringLiteral("2")}, {QStringLiteral("s"), QStringLiteral("2")}, {QStringLiteral("o"), QStringLiteral("2")}}));
  openRow(qstr(tab->rows()[0]["id"]));
  auto* result = waitFor<QDialog>(QStringLiteral("countResult"));
  ASSERT_NE(result, nullptr);
  QStringList diffs;
  for (QLabel* d : result->findChildren<QLabel*>(QStringLiteral("diff"))) diffs << d->text();
  // Sorted so that the order of lines in the dialog does not matter; "+" sorts before "-".
  diffs.sort();
  EXPECT_EQ(diffs.join(u' '), "+2 -2");
  EXPECT_TRUE(find<QLabel>(QStringLiteral("doneBy"), result)->text().startsWith(t(QStringLiteral("cnt_posted_by"))));
  click(QStringLiteral("close"), result);
}

TEST_F(Counts, ACancelledCountSaysSoAndWhoCancelledIt) {
  openTab();
  openRow(kOpenB2);
  CountScreen* s = sheet();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->session()->size(), 1);  // the labneh counted before
  auto* menu = find<QToolButton>(QStringLiteral("menu"), visible<FullPage>(QStringLiteral("fullPage")));
  ASSERT_NE(menu, nullptr);
  // The action is triggered directly, so the menu itself never has to pop up.
  QAction* cancel = menu->menu()->findChild<QAction*>(QStringLiteral("cancelCount"));
  ASSERT_NE(cancel, nullptr);
  cancel->trigger();
  auto* ask = waitFor<QDialog>(QStringLiteral("confirm"));
  ASSERT_NE(ask, nullptr);
  click(QStringLiteral("confirm"), ask);
  ASSERT_TRUE(gone(QStringLiteral("countScreen")));
  EXPECT_EQ(bodies("cancel_count").size(), 1u);
  // The list catches up after the sheet has closed, so the new status is awaited before the row is
  // tapped again; tapped too early, it could still be treated as an open count.
  ASSERT_TRUE(waitUntil([&] {
    for (const Json& r : tab->rows())
      if (r["id"] == str(kOpenB2)) return r["status"] == "cancelled";
    return false;
  }));
  openRow(kOpenB2);
  auto* result = waitFor<QDialog>(QStringLiteral("countResult"));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(find<Pill>(QStringLiteral("status"), result)->text(), t(QStringLiteral("inv_st_cancelled")));
  EXPECT_TRUE(find<QLabel>(QStringLiteral("doneBy"), result)->text().startsWith(t(QStringLiteral("cnt_cancelled_by"))));
  click(QStringLiteral("close"), result);
}

TEST_F(Counts, ASecondInstanceContinuesTheCount) {
  openTab();
  openRow(kOpenB2);
  CountScreen* s = sheet();
  ASSERT_NE(s, nullptr);
  scan(s->scanField()->field(), kJuiceBarcode);
  pause(1200);
  // Both are checked, as a request may still be under way when nothing more is waiting to be sent.
  // The second instance can only load what the backend has stored.
  ASSERT_TRUE(waitUntil([&] { return !s->session()->pending() && !s->session()->saving(); }));

  // Another instance, signed in as B2's stock keeper: "New count" carries on the same one.
  openTab("storekeeper@demo.dunmora.test", "Demo-Storekeeper-2026");
  tab->newButton()->click();  // one branch: no question
  s = sheet();
  ASSERT_NE(s, nullptr);
  // The same id shows that no new count was created for the branch.
  EXPECT_EQ(s->session()->id(), kOpenB2);
  EXPECT_EQ(s->session()->counted(kJuice), 1);
  EXPECT_EQ(s->session()->counted(QStringLiteral("70000001-0000-4000-8000-000000000006")), 8);
  // The item counted before the test, with its 8, and the juice scanned in the first instance.
  EXPECT_EQ(s->model()->rowCount(), 2);
}

}  // namespace
}  // namespace dm
