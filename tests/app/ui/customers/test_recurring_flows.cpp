// Recurring invoices against the development backend: the home banner and its list, "Issue now"
// pressed twice sending one request, the amount dialog's refusal, and the repeat dialog.

#include "../invoices/invoices_fixture.h"

#include "data/reminder_api.h"
#include "data/sales_api.h"
#include "ui/customers/recurring.h"
#include "ui/widgets/attention_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace dm {
namespace {

using test::InvoicesFixture;
using test::kOwner;

// Runs the recurring invoice screens against the fixture's server and checks both what they show
// and which requests they send. One test follows two schedules from the banner to its list and
// issues them until list and banner are empty. The other opens the price and repeat dialogs as
// coroutines: it starts the task, works the dialog, then runs the task to its end before checking
// the outcome. That order matters, because a task waits on its dialog and would not finish if it
// were run first.
const QString kPending = QStringLiteral("1e000010-0000-4000-8000-000000000001");
const QString kFailed = QStringLiteral("1e000010-0000-4000-8000-000000000002");

// Needs a store context that has loaded and holds a store, so call it after the fixture has opened
// a page; both dereferences are unchecked.
StoreContext storeOf(reactive::Container& c) {
  const auto context = c.read(storeContextProvider);
  return **context.valueOrNull();
}

TEST_F(InvoicesFixture, TheBannerListsSchedulesAndIssueNowSendsOneRequestWhilePressedTwice) {
  auto& c = at(kOwner, QStringLiteral("/customers"));
  const StoreContext store = storeOf(c);
  // Placed on the window, as the home page places it, so that its list opens over the window.
  RecurringBanner banner(c, store, root.get());
  banner.setGeometry(300, 140, 760, 90);
  banner.show();
  ASSERT_TRUE(test::waitUntil([&] { return banner.panel() != nullptr; }));
  // The seeded schedules give one pending and one failed; the paused one is not counted.
  EXPECT_EQ(banner.panel()->lines(), QStringList{t("rc_banner_pending", {{"n", 1}}) + QStringLiteral(" · ") +
                                                 t("rc_banner_failed", {{"n", 1}})});
  shot(&banner, QStringLiteral("recurring_banner"));

  banner.openAttention();
  QDialog* attention = dialog(QStringLiteral("recurringAttention"));
  ASSERT_NE(attention, nullptr);
  auto* list = within<AttentionList>(attention, QStringLiteral("attentionList"));
  // The same two schedules the banner counted.
  ASSERT_TRUE(test::waitUntil([&] { return list->tileCount() == 2; }));
  auto* pending = within<RecurringTile>(attention, QStringLiteral("recurringTile_") + kPending);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->pillTexts(), QStringList{t("rc_pending")});
  auto* failed = within<RecurringTile>(attention, QStringLiteral("recurringTile_") + kFailed);
  EXPECT_EQ(failed->errorText(), t("err_insufficient_stock"));
  shot(attention, QStringLiteral("recurring_attention"));

  // Pressed twice while the first call runs: one request, one invoice.
  server->delayReply("issue_recurring", 400);
  QTest::mouseClick(pending->issueButton(), Qt::LeftButton);
  // Waits until the first press has disabled the button. The second click then tests that state,
  // not how fast two clicks are handled.
  ASSERT_TRUE(test::waitUntil([&] { return !pending->issueButton()->isEnabled(); }));
  QTest::mouseClick(pending->issueButton(), Qt::LeftButton);
  EXPECT_TRUE(snackShows(t("rc_issued", {{"n", QStringLiteral("INV-B1-R000001")}})));
  // Counted after the success message, so a second request sent by the other press would show up
  // here.
  EXPECT_EQ(rpc("issue_recurring").size(), 1u);
  // An issued schedule no longer needs attention and leaves the list.
  ASSERT_TRUE(test::waitUntil([&] { return list->tileCount() == 1; }));

  // Looked up again because the list has changed since the first pointer was taken, and its tiles
  // may have been rebuilt.
  failed = within<RecurringTile>(attention, QStringLiteral("recurringTile_") + kFailed);
  ASSERT_NE(failed, nullptr);
  QTest::mouseClick(failed->issueButton(), Qt::LeftButton);
  // The empty list shows its done mark, and the banner behind it then drops its panel without
  // being reloaded by the test.
  ASSERT_TRUE(test::waitUntil([&] { return list->doneMark()->isVisible() && list->tileCount() == 0; }));
  EXPECT_TRUE(test::waitUntil([&] { return banner.panel() == nullptr; }));
  shot(attention, QStringLiteral("recurring_attention_done"));
}

TEST_F(InvoicesFixture, TheAmountDialogRefusesWhatIsNotAPriceAndTheRepeatDialogMakesASchedule) {
  auto& c = at(kOwner, QStringLiteral("/customers"));
  const StoreContext store = storeOf(c);
  // With no customer given, the schedules of the whole store come back, the paused one among them.
  const std::vector<Json> schedules =
      test::run(ReminderApi(c.read(apiProvider)).recurring(store.tenantId, std::nullopt));
  // Stays null if no schedule is paused, which the check after the loop reports before a tile is
  // built from it.
  Json paused;
  for (const Json& s : schedules)
    if (scheduleStatus(s) == u"paused") paused = s;
  ASSERT_TRUE(paused.is_object());
  RecurringTile tile(c, store, paused, true, root.get());
  tile.setGeometry(300, 140, 560, 80);
  tile.show();
  EXPECT_EQ(tile.pillTexts(), QStringList{t("rc_paused")});
  // A paused schedule must be resumed before it can be issued, so the button is hidden.
  EXPECT_FALSE(tile.issueButton()->isVisible());

  // The task is kept because it is still waiting on the open dialog; it is run to its end once
  // save has been pressed.
  QCoro::Task<void> pricing = tile.prices();
  QDialog* prices = dialog(QStringLiteral("schedulePrices"));
  ASSERT_NE(prices, nullptr);
  auto* first = within<QLineEdit>(prices, QStringLiteral("price_0"));
  EXPECT_EQ(first->text(), QStringLiteral("35.00"));
  shot(prices, QStringLiteral("recurring_prices"));
  first->clear();
  type(first, QStringLiteral("-2"));
  press(prices, QStringLiteral("save"));
  test::run(std::move(pricing));
  EXPECT_TRUE(snackShows(t("err_invalid_amount")));
  // The refusal happens before anything is sent, so the stored prices are untouched.
  EXPECT_TRUE(rpc("update_recurring").empty());

  // The repeat dialog, saved untouched: a monthly schedule without review.
  const InvoiceDoc invoice =
      test::run(SalesApi(c.read(apiProvider)).invoice(QStringLiteral("1a000010-0000-4000-8000-000000000002")));
  // The dialog is meant for an invoice that may repeat, so this is settled first.
  ASSERT_TRUE(canRepeat(store, invoice));
  QCoro::Task<void> repeating = showRepeatDialog(root.get(), c, store, invoice);
  QDialog* repeat = dialog(QStringLiteral("repeatDialog"));
  ASSERT_NE(repeat, nullptr);
  // The date promised before saving is the one the confirmation message names afterwards.
  EXPECT_TRUE(within<QLabel>(repeat, QStringLiteral("next"))->text().contains(QStringLiteral("2025-04-03")));
  shot(repeat, QStringLiteral("repeat_dialog"));
  press(repeat, QStringLiteral("save"));
  test::run(std::move(repeating));
  // Read after the task has finished, when the request is certain to have been made; back() needs
  // at least one call.
  const Json call = rpc("create_recurring").back();
  EXPECT_EQ(call["p_every"], "month");
  EXPECT_EQ(call["p_review"], false);
  EXPECT_TRUE(snackShows(t("rc_made", {{"d", QStringLiteral("2025-04-03")}})));

  inEnglish();
  QCoro::Task<void> again = showRepeatDialog(root.get(), c, store, invoice);
  repeat = dialog(QStringLiteral("repeatDialog"));
  ASSERT_NE(repeat, nullptr);
  shot(repeat, QStringLiteral("repeat_dialog_en"));
  // Cancelling must also let the task finish, or the run below would not return.
  press(repeat, QStringLiteral("cancel"));
  test::run(std::move(again));
}

}  // namespace
}  // namespace dm
