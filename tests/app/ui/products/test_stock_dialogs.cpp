// The stock change dialog and the stock history against the development backend: the change's
// arithmetic and its save, the history's pages of 50, a stale answer dropped, and a sale's
// movement opening its invoice.

#include "catalogue_fixture.h"

#include "ui/products/stock_change_dialog.h"
#include "ui/products/stock_history.h"
#include "ui/widgets/common.h"

#include <QLabel>
#include <QPushButton>

namespace dm {
namespace {

using test::waitUntil;

struct StockDialogsTest : test::CatalogueFixture {
  // Needs a signed-in application whose store context has loaded, so call it after
  // openOwnerProducts.
  StoreContext store() {
    const auto ctx = c().read(storeContextProvider);
    return **ctx.valueOrNull();
  }
  std::vector<BranchInfo> branches() { return test::run(c().future(branchesProvider(test::kDemo))); }
  // Reads the quantity from the backend's own rows, not from the page. -1 means there is no row
  // for this product and branch, which keeps that case apart from a stock of 0.
  double stockIn(const QString& product, const QString& branch) {
    for (const Json& r : rowsOf("branch_stock", "product_id", product.toStdString()))
      if (r["branch_id"] == branch.toStdString()) return r["quantity"].get<double>();
    return -1;
  }
  // Counts the movement rows on show by their object names, "move_" followed by the movement's id.
  // Hidden rows are left out, so the number follows what the user sees.
  int moveRows(QDialog* history) {
    int n = 0;
    for (QWidget* w : history->findChildren<QWidget*>())
      n += w->objectName().startsWith(QLatin1String("move_")) && w->isVisible();
    return n;
  }
};

TEST_F(StockDialogsTest, AChangeIsArithmeticOfTheModeAndIsSavedWithItsReason) {
  openOwnerProducts();
  BranchInfo b1;
  for (const BranchInfo& b : branches())
    if (b.id == test::kB1) b1 = b;
  // The outer optional stays empty until the dialog has finished; the inner one is the dialog's
  // own answer.
  std::optional<std::optional<double>> result;
  auto opening = [&]() -> QCoro::Task<void> {
    auto changing = openStockChange(root.get(), c(), b1, store(), test::kCoffee, QStringLiteral("قهوة عربية"), 12);
    result = co_await std::move(changing);
  }();
  QDialog* d = dialog(QStringLiteral("stockChange"));
  auto* save = in<QPushButton>(d, QStringLiteral("save"));
  EXPECT_FALSE(save->isEnabled()) << "nothing typed";
  // Typed with Arabic digits and the Arabic decimal sign: 2.5 added to the 12 the dialog was
  // opened with gives 14.50.
  type(d, QStringLiteral("quantity"), QStringLiteral("٢٫٥"));
  EXPECT_EQ(in<QLabel>(d, QStringLiteral("after"))->text(), u"14.50");
  click(d, QStringLiteral("mode_out"));
  EXPECT_TRUE(in<QPushButton>(d, QStringLiteral("reason_damaged"))->isChecked());
  click(d, QStringLiteral("reason_other"));
  // Taking 20 out of 12 would leave -8, so the warning shows and saving is blocked.
  type(d, QStringLiteral("quantity"), QStringLiteral("20"));
  EXPECT_TRUE(in<QWidget>(d, QStringLiteral("belowZero"))->isVisible());
  EXPECT_FALSE(save->isEnabled());
  // Back to "in" and out again: the reason starts from "damaged".
  click(d, QStringLiteral("mode_in"));
  click(d, QStringLiteral("mode_out"));
  EXPECT_TRUE(in<QPushButton>(d, QStringLiteral("reason_damaged"))->isChecked());
  // In this mode the field holds the counted quantity, not a difference. 12 against the 12 on hand
  // is a change of 0, while the 9 typed next is a change of -3.
  click(d, QStringLiteral("mode_count"));
  type(d, QStringLiteral("quantity"), QStringLiteral("12"));
  EXPECT_FALSE(save->isEnabled()) << "counting what is shown changes nothing";
  type(d, QStringLiteral("quantity"), QStringLiteral("9"));
  // A note of spaces only counts as no note: it is sent as null, as checked below.
  type(d, QStringLiteral("note"), QStringLiteral("  "));
  grabWidget(d, QStringLiteral("stock_change_ar.png"));
  // Enter in the quantity field saves just as the button would.
  enter(d, QStringLiteral("quantity"));
  ASSERT_TRUE(gone(QStringLiteral("stockChange")));
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  // The answer is the new quantity, not the difference that was sent.
  EXPECT_EQ(*result, 9.0);
  EXPECT_EQ(stockIn(test::kCoffee, test::kB1), 9);
  EXPECT_EQ(snack(), t(QStringLiteral("stock_changed")));
  // Keeps the body of the last adjust_stock call in the log; this test saves once.
  Json sent;
  for (const Json& r : server->requestLog())
    if (r.value("path", "") == "/rest/v1/rpc/adjust_stock") sent = r["body"];
  // The backend receives the difference, 9 - 12 = -3, and the reason "count" in place of one
  // picked by the user.
  EXPECT_EQ(sent["p_delta"], -3);
  EXPECT_EQ(sent["p_reason"], "count");
  EXPECT_TRUE(sent["p_note"].is_null());

  switchLanguage(QStringLiteral("en"));
  // Opened with 9, the quantity just saved. The earlier dialog had to be gone first, because
  // dialogs are looked up by object name and both are called "stockChange".
  auto again = openStockChange(root.get(), c(), b1, store(), test::kCoffee, QStringLiteral("Arabic coffee"), 9);
  QDialog* en = dialog(QStringLiteral("stockChange"));
  click(en, QStringLiteral("mode_out"));
  type(en, QStringLiteral("quantity"), QStringLiteral("2"));
  grabWidget(en, QStringLiteral("stock_change_en.png"));
  click(en, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("stockChange")));
}

TEST_F(StockDialogsTest, HistoryPagesOfFiftyAStaleAnswerDroppedAndASaleOpened) {
  openOwnerProducts();
  // With nullopt as the branch the history starts on all branches, and the list of branches
  // supplies the chips.
  auto showing = showStockHistory(root.get(), c(), std::nullopt, branches(), test::kCoffee, QStringLiteral("قهوة عربية"),
                                  test::kDemo);
  QDialog* h = dialog(QStringLiteral("stockHistory"));
  ASSERT_TRUE(waitUntil([&] { return moveRows(h) == 50; }));
  click(h, QStringLiteral("more"));
  ASSERT_TRUE(waitUntil([&] { return moveRows(h) == 100; }));
  click(h, QStringLiteral("more"));
  // The product has 120 movements, so the third page brings only 20 and there is nothing more to
  // load.
  ASSERT_TRUE(waitUntil([&] { return moveRows(h) == 120; }));
  // The button may be deleted or merely hidden after the last page; either counts as not visible.
  EXPECT_EQ(h->findChild<QPushButton*>(QStringLiteral("more")) ? h->findChild<QPushButton*>(QStringLiteral("more"))->isVisible()
                                                                : false,
            false);
  grabWidget(h, QStringLiteral("stock_history_ar.png"));

  // A slow first page for all branches, then B1 chosen: the late answer is not shown.
  server->script(Json{{"procedure", "stock_history"}, {"delay_ms", 700}});
  // This click must not send a request, or that request would use up the delayed answer meant for
  // the B2 click below.
  click(h, QStringLiteral("chip_all"));  // the chosen chip: nothing happens
  // B2's request takes the 700 ms delay, and B1 is chosen while that answer is still pending.
  click(h, QStringLiteral("chip_") + test::kB2);
  click(h, QStringLiteral("chip_") + test::kB1);
  ASSERT_TRUE(waitUntil([&] { return moveRows(h) > 0; }));
  // Longer than the 700 ms delay, so B2's late answer has arrived by the time the rows are
  // examined.
  QTest::qWait(900);
  int b2 = 0;
  // Each visible row is traced back to its movement in the backend: mid(5) cuts off "move_" and
  // leaves the id, whose branch is then compared with B2.
  for (QWidget* w : h->findChildren<QWidget*>())
    if (w->objectName().startsWith(QLatin1String("move_")) && w->isVisible())
      b2 += rowsOf("stock_movements", "id", w->objectName().mid(5).toLongLong())[0]["branch_id"] == test::kB2.toStdString();
  EXPECT_EQ(b2, 0);

  // A sale with its document opens the invoice over the history.
  QWidget* sale = nullptr;
  for (const Json& m : server->rows("stock_movements"))
    if (m["doc_id"] == "1a000001-0000-4000-8000-000000000002")
      sale = h->findChild<QWidget*>(QStringLiteral("move_%1").arg(m["id"].get<long long>()));
  // The row exists only if the sale is among the movements loaded for B1, the branch chosen last.
  ASSERT_NE(sale, nullptr);
  QTest::mouseClick(sale, Qt::LeftButton);
  QDialog* invoice = dialog(QStringLiteral("invoiceDialog"));
  ASSERT_NE(invoice, nullptr);
  invoice->reject();
  ASSERT_TRUE(gone(QStringLiteral("invoiceDialog")));
  // Closing the invoice must return to the history, not close it as well.
  EXPECT_TRUE(h->isVisible());

  switchLanguage(QStringLiteral("en"));
  click(h, QStringLiteral("close"));
  // The next dialog has the same object name, so this one must be gone before the lookup below can
  // find the right one.
  ASSERT_TRUE(gone(QStringLiteral("stockHistory")));
  auto english = showStockHistory(root.get(), c(), std::nullopt, branches(), test::kCoffee, QStringLiteral("Arabic coffee"),
                                  test::kDemo);
  QDialog* en = dialog(QStringLiteral("stockHistory"));
  // A newly opened history starts again from its first page of 50.
  ASSERT_TRUE(waitUntil([&] { return moveRows(en) == 50; }));
  grabWidget(en, QStringLiteral("stock_history_en.png"));
}

TEST_F(StockDialogsTest, ANewProductHasNoMovementsAndAFailedFirstPageOffersRetry) {
  openOwnerProducts();
  // Only the first call fails; the retry reaches the real procedure.
  server->script(Json{{"procedure", "stock_history"}, {"error", {{"code", "P0001"}, {"message", "boom"}}}});
  // One fixed branch and an empty branch list, for a product without movements there.
  auto showing = showStockHistory(root.get(), c(), test::kB1, {}, test::kWater, QStringLiteral("مياه"), test::kDemo);
  QDialog* h = dialog(QStringLiteral("stockHistory"));
  ASSERT_TRUE(waitUntil([&] { return in<QLabel>(h, QStringLiteral("error"))->isVisible(); }));
  EXPECT_EQ(h->findChild<QPushButton*>(QStringLiteral("chip_all")), nullptr) << "one branch given: no chips";
  click(h, QStringLiteral("retry"));
  // After the retry an empty answer must show its own message, distinct from the error shown
  // before.
  ASSERT_TRUE(waitUntil([&] { return in<QLabel>(h, QStringLiteral("empty"))->isVisible(); }));
  EXPECT_EQ(in<QLabel>(h, QStringLiteral("empty"))->text(), t(QStringLiteral("hist_empty")));
}

}  // namespace
}  // namespace dm
