// Purchases against the development backend: a supplier invoice scanned in at a scanner's speed,
// its amounts as the server records them, its answer lost and the save repeated with the same
// client id; a return of four pieces worth 46.00 and the cancellation it forbids; an open order
// received with a line the branch lacks named and its branch locked.

#include "inventory_fixture.h"

#include "core/failure.h"
#include "core/format.h"
#include "data/inventory_api.h"
#include "ui/inventory/card_list.h"
#include "ui/inventory/full_page.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/item_scan_field.h"
#include "ui/inventory/purchase_screen.h"
#include "ui/inventory/purchases_tab.h"
#include "ui/inventory/reorder_tab.h"
#include "ui/inventory/tab_frame.h"
#include "ui/sales/sales_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace dm {
namespace {

using test::InventoryScreens;
using test::kB1;
using test::kJuice;
using test::kJuiceBarcode;
using test::waitUntil;

// Choosing this supplier makes the purchase screen claim VAT and show the box for inclusive
// prices. Its 15% is behind the amounts below: 100.00 of goods comes to 115.00.
const QString kVatSupplier = QStringLiteral("5a000001-0000-4000-8000-000000000001");

// Fixture for the purchases tab. openTab must run first, because rowOf and the tests read through
// tab, which is null until then. Purchases are made either through the screen or with
// recordViaApi, and are then found again by their id.
struct Purchases : InventoryScreens {
  PurchasesTab* tab = nullptr;
  void openTab() {
    openPage();
    selectTab(QStringLiteral("inv_tab_purchases"));
    tab = waitFor<PurchasesTab>(QStringLiteral("purchasesTab"));
    ASSERT_NE(tab, nullptr);
    // Waits until the purchases present from the start are listed and a new one may be begun. The
    // first test relies on there being four of them when it expects the fifth.
    ASSERT_TRUE(waitUntil([&] { return tab->rows().size() >= 4 && tab->newButton()->isEnabled(); }));
  }
  // Position of a purchase in the loaded rows, which is also the position of its card in the list.
  // It is -1 while the purchase is not listed, so callers wait for 0 or more before they click.
  int rowOf(const Json& purchaseId) {
    for (int i = 0; i < int(tab->rows().size()); ++i)
      if (tab->rows()[std::size_t(i)]["id"] == purchaseId) return i;
    return -1;
  }
  // Picks an entry as a member would. Setting the index from code does not emit activated, which
  // Qt keeps for the user's own choice, so it is emitted by hand.
  void choose(QComboBox* box, const QString& data) {
    const int i = box->findData(data);
    ASSERT_GE(i, 0);
    box->setCurrentIndex(i);
    emit box->activated(i);
  }
  // Records juice into B1 without going through the screen, under a fresh client id, so two calls
  // are two purchases. The open tab is not told, which is why the tests invalidate
  // purchasesProvider afterwards.
  Json recordViaApi(const QString& supplier, double quantity, double cost) {
    const InventoryApi api(c->read(apiProvider));
    const Json lines = Json::array({{{"product_id", str(kJuice)}, {"quantity", quantity}, {"unit_cost", cost}}});
    return test::run(api.recordPurchase(test::kDemoTenant, kB1, supplier, lines, std::nullopt,
                                        QDateTime::currentDateTime().date(), false, std::nullopt, uuidV4()));
  }
};

TEST_F(Purchases, AScannedInvoiceIsRecordedOnceAtTheServersAmounts) {
  openTab();
  const double before = stock(kB1, kJuice);
  tab->newButton()->click();
  auto* screen = waitFor<PurchaseScreen>(QStringLiteral("purchaseScreen"));
  ASSERT_NE(screen, nullptr);
  // Scans need the item index loaded, or the barcode would match nothing. The supplier box holds
  // three entries once its list has arrived, the first being the one for no supplier.
  ASSERT_TRUE(waitUntil([&] { return !screen->scanField()->index().empty() && screen->supplierBox()->count() == 3; }));
  // Both the store and this supplier are VAT-registered: the screen asks how prices are written.
  EXPECT_FALSE(screen->inclusiveBox()->isVisible());
  choose(screen->supplierBox(), kVatSupplier);
  EXPECT_TRUE(screen->claims());
  EXPECT_TRUE(screen->inclusiveBox()->isVisible());
  EXPECT_TRUE(screen->inclusiveBox()->isChecked());
  EXPECT_FALSE(screen->saveButton()->isEnabled());  // no lines yet

  scan(screen->scanField()->field(), kJuiceBarcode);
  scan(screen->scanField()->field(), kJuiceBarcode);
  // The second scan of the same barcode raises the quantity of the existing line instead of adding
  // another.
  ASSERT_EQ(screen->draft().lines.size(), 1u);
  EXPECT_EQ(screen->draft().lines[0].quantity, 2);
  EXPECT_FALSE(screen->branchBox()->isEnabled());  // locked by the first line
  auto* cost = find<QLineEdit>(QStringLiteral("cost"), screen);
  QTest::keyClicks(cost, QStringLiteral("57.50"));
  // 2 × 57.50 = 115.00. With the box ticked the typed cost already holds the VAT, so the total is
  // the plain product.
  EXPECT_TRUE(sameAmount(screen->amounts().total, 115.00));
  EXPECT_EQ(find<Money>(QStringLiteral("total"), screen)->amountText(), "115.00");
  // Now the same 57.50 is a price before VAT: the subtotal is 115.00, the VAT 115.00 × 0.15 =
  // 17.25 and the total 132.25.
  screen->inclusiveBox()->setChecked(false);
  EXPECT_EQ(find<Money>(QStringLiteral("subtotal"), screen)->amountText(), "115.00");
  EXPECT_EQ(find<Money>(QStringLiteral("vat"), screen)->amountText(), "17.25");
  EXPECT_EQ(find<Money>(QStringLiteral("total"), screen)->amountText(), "132.25");

  // The answer is lost after the server ran the call: the screen stays, and the second press
  // goes out with the same client id and records nothing twice.
  server->dropReplyAfterRunning("record_purchase");
  screen->saveButton()->click();
  EXPECT_TRUE(snackSays(t(QStringLiteral("err_offline"))));
  // The button comes back once the failed attempt is over. Pressing it earlier would click a
  // disabled button and send nothing.
  ASSERT_TRUE(waitUntil([&] { return screen->saveButton()->isEnabled(); }));
  screen->saveButton()->click();
  EXPECT_TRUE(snackSays(t(QStringLiteral("pu_saved"))));
  EXPECT_TRUE(gone(QStringLiteral("purchaseScreen")));
  const auto sent = bodies("record_purchase");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["p_client_id"], sent[1]["p_client_id"]);
  // The cost is sent as typed, 57.5, beside the flag that it excludes VAT. The two belong
  // together: the same cost with the flag true would mean a total of 115.00.
  EXPECT_EQ(sent[1]["p_lines"], Json::parse(R"([{"product_id":"70000001-0000-4000-8000-000000000002","quantity":2.0,"unit_cost":57.5}])"));
  EXPECT_EQ(sent[1]["p_supplier"], str(kVatSupplier));
  EXPECT_EQ(sent[1]["p_prices_include_vat"], false);
  EXPECT_EQ(stock(kB1, kJuice), before + 2);
  // Four purchases were there before, so five means that the two calls recorded one purchase
  // between them.
  EXPECT_EQ(server->rows("purchases").size(), 5u);
  Json recorded;
  for (const Json& p : server->rows("purchases"))
    if (p["purchase_no"] == "PUR-000005") recorded = p;
  EXPECT_DOUBLE_EQ(recorded["total"].get<double>(), 132.25);  // what the screen showed
  int moves = 0;
  // Each comparison adds 0 or 1. One invoice line must leave one stock movement, where a repeated
  // save that ran twice would leave more.
  for (const Json& m : server->rows("stock_movements")) moves += m["doc_id"] == recorded["id"] && m["kind"] == "purchase";
  EXPECT_EQ(moves, 1);
  // The list reloads with the new purchase on top.
  ASSERT_TRUE(waitUntil([&] { return tab->rows().size() == 5; }));
  EXPECT_EQ(tab->listArea()->list()->model().at(0).lines.at(0).left(10), "PUR-000005");
}

TEST_F(Purchases, AFailedSupplierListCountsAsEmptyAndSaysSo) {
  openTab();
  // The error is set for ten requests rather than one, so that a repeated read fails too and the
  // screen cannot recover halfway through the test.
  server->script(Json{{"procedure", "rest:suppliers"},
                      {"times", 10},
                      {"error", {{"status", 500}, {"code", "XX000"}, {"message", "suppliers unavailable"}}}});
  // Drops the supplier list that may already be loaded. It comes after the script is in place, so
  // that the new read is the one that fails.
  c->invalidate(suppliersProvider(test::kDemoTenant));
  tab->newButton()->click();
  auto* screen = waitFor<PurchaseScreen>(QStringLiteral("purchaseScreen"));
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("suppliersFailed"), screen) != nullptr; }));
  EXPECT_EQ(screen->supplierBox()->count(), 1);  // "No supplier" alone
  ASSERT_TRUE(waitUntil([&] { return !screen->scanField()->index().empty(); }));
  scan(screen->scanField()->field(), kJuiceBarcode);
  QTest::keyClicks(find<QLineEdit>(QStringLiteral("cost"), screen), QStringLiteral("4"));
  // A supplier is optional: a line with a cost is enough to save, even when the list could not be
  // read.
  ASSERT_TRUE(screen->saveButton()->isEnabled());
  screen->saveButton()->click();
  EXPECT_TRUE(snackSays(t(QStringLiteral("pu_saved"))));
  ASSERT_FALSE(bodies("record_purchase").empty());
  // No supplier goes out as null, not as an empty string.
  EXPECT_EQ(bodies("record_purchase").back()["p_supplier"], nullptr);
}

TEST_F(Purchases, AReturnOfFourIsWorthItsShareAndTheDetailsReportTheChangeHoweverTheyClose) {
  openTab();
  const Json bought = recordViaApi(kVatSupplier, 10, 10);  // a line of 100.00 + 15.00
  tab->rebuildNow();
  c->invalidate(purchasesProvider(test::kDemoTenant));
  ASSERT_TRUE(waitUntil([&] { return rowOf(bought["id"]) >= 0; }));
  // Read after the purchase of ten was recorded, so the return alone accounts for the difference
  // checked below.
  const double before = stock(kB1, kJuice);
  CardList* list = tab->listArea()->list();
  // The card is clicked at a point the list works out for its row, because cards are rows of the
  // list's model and not widgets of their own.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardPoint(rowOf(bought["id"])));
  auto* details = waitFor<QDialog>(QStringLiteral("purchaseDetails"));
  ASSERT_NE(details, nullptr);
  EXPECT_NE(visible(QStringLiteral("cancelPurchase"), details), nullptr);
  click(QStringLiteral("returnGoods"), details);
  auto* ret = waitFor<QDialog>(QStringLiteral("supplierReturn"));
  ASSERT_NE(ret, nullptr);
  auto* confirm = find<QPushButton>(QStringLiteral("confirm"), ret);
  // The return starts with everything that was bought, so the button first offers the full 115.00,
  // VAT included.
  EXPECT_EQ(confirm->text(), t(QStringLiteral("prt_confirm"), {{QStringLiteral("a"), QStringLiteral("115.00")}}));
  // Four pieces, typed into the quantity.
  click(QStringLiteral("qty"), ret);
  auto* typing = waitFor<QDialog>(QStringLiteral("qtyDialog"));
  ASSERT_NE(typing, nullptr);
  // The quantity is typed as an Arabic-Indic four and must be read as 4. The return is then worth
  // its share of the line: 115.00 × 4 / 10 = 46.00.
  find<QLineEdit>(QStringLiteral("field"), typing)->setText(QStringLiteral("٤"));
  click(QStringLiteral("save"), typing);
  ASSERT_TRUE(waitUntil([&] { return confirm->text() == t(QStringLiteral("prt_confirm"), {{QStringLiteral("a"), QStringLiteral("46.00")}}); }));
  // The log is emptied just before the return, so any list_purchases found in it later was sent
  // because of the return and not while the tab was opening.
  server->clearLog();
  confirm->click();
  EXPECT_TRUE(snackSays(t(QStringLiteral("prt_done"), {{QStringLiteral("n"), QStringLiteral("PRT-000002")}})));
  EXPECT_TRUE(gone(QStringLiteral("supplierReturn")));
  EXPECT_EQ(stock(kB1, kJuice), before - 4);
  // The purchases list reads again as soon as the return is recorded, whatever then becomes of
  // the details.
  EXPECT_TRUE(waitUntil([&] { return !bodies("list_purchases").empty(); }));
  // Something went back: no more cancelling the whole purchase; the server refuses it too.
  ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("cancelPurchase"), details) == nullptr; }));
  // The net amount is what remains of the purchase after the return: 115.00 - 46.00 = 69.00.
  EXPECT_EQ(find<Money>(QStringLiteral("amount"), find<QWidget>(QStringLiteral("net"), details))->amountText(), "69.00");
  try {
    // Calls the server directly, since the details no longer offer the button. The refusal arrives
    // as an exception, and friendlyError turns it into the text a member would read.
    test::run(InventoryApi(c->read(apiProvider)).cancelPurchase(qstr(bought["id"]), std::nullopt));
    ADD_FAILURE() << "cancelled a purchase with a return";
  } catch (...) {
    EXPECT_EQ(friendlyError(l10n(), std::current_exception()), t(QStringLiteral("err_purchase_has_returns")));
  }
  QTest::keyClick(details, Qt::Key_Escape);
  EXPECT_TRUE(gone(QStringLiteral("purchaseDetails")));
}

TEST_F(Purchases, ACancelledPurchaseLeavesStockAndShowsWhoCancelledIt) {
  openTab();
  // An empty supplier id records a purchase without a supplier: three pieces at 2 each.
  const Json bought = recordViaApi(QString(), 3, 2);
  c->invalidate(purchasesProvider(test::kDemoTenant));
  ASSERT_TRUE(waitUntil([&] { return rowOf(bought["id"]) >= 0; }));
  // These three pieces are already in this figure, so cancelling must bring the stock to three
  // below it.
  const double before = stock(kB1, kJuice);
  CardList* list = tab->listArea()->list();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardPoint(rowOf(bought["id"])));
  auto* details = waitFor<QDialog>(QStringLiteral("purchaseDetails"));
  ASSERT_NE(details, nullptr);
  click(QStringLiteral("cancelPurchase"), details);
  auto* confirm = waitFor<QDialog>(QStringLiteral("confirm"));
  ASSERT_NE(confirm, nullptr);
  // A scanner's Enter in the reason field confirms nothing.
  auto* reason = find<QLineEdit>(QStringLiteral("reason"), confirm);
  // The spaces around the reason are there on purpose: the server must receive it trimmed, as
  // checked below.
  reason->setText(QStringLiteral("  فاتورة مكررة "));
  QTest::keyClick(reason, Qt::Key_Return);
  EXPECT_TRUE(confirm->isVisible());
  click(QStringLiteral("confirm"), confirm);
  EXPECT_TRUE(snackSays(t(QStringLiteral("pu_cancelled"))));
  EXPECT_TRUE(gone(QStringLiteral("purchaseDetails")));
  EXPECT_EQ(stock(kB1, kJuice), before - 3);
  EXPECT_EQ(bodies("cancel_purchase").back()["p_reason"], "فاتورة مكررة");
  // The row is looked up anew on each try, because the list reloads after the cancellation and the
  // purchase may be missing or elsewhere in between. A struck card is the sign that the new state
  // has arrived.
  ASSERT_TRUE(waitUntil([&] {
    const int row = rowOf(bought["id"]);
    return row >= 0 && list->model().at(row).struck;
  }));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardPoint(rowOf(bought["id"])));
  // The first details dialog was seen to close above, so this finds the newly opened one and not
  // the old one.
  details = waitFor<QDialog>(QStringLiteral("purchaseDetails"));
  ASSERT_NE(details, nullptr);
  // The notice is awaited before the buttons are looked for. Their absence proves something only
  // once the dialog has shown the cancelled state.
  auto* notice = waitFor<QWidget>(QStringLiteral("cancelledNotice"), details);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(visible(QStringLiteral("cancelPurchase"), details), nullptr);
  EXPECT_EQ(visible(QStringLiteral("returnGoods"), details), nullptr);
  click(QStringLiteral("close"), details);
}

TEST_F(Purchases, AnOrderIsReceivedIntoItsBranchAndALineTheBranchLacksIsNamed) {
  // The seeded order PO-000001 (B1): labneh at 5.50, milk without a cost, and a service line that
  // the branch's stock items do not hold.
  server->withState([](devbackend::State& s) {
    s.insert("purchase_order_lines", Json{{"order_id", "5e000001-0000-4000-8000-000000000001"},
                                          {"tenant_id", str(test::kDemoTenant)},
                                          {"product_id", "70000001-0000-4000-8000-000000000099"},
                                          {"quantity", 1},
                                          {"unit_cost", 5},
                                          {"seq", 3}});
  });
  openPage();
  auto* reorder = waitFor<ReorderTab>(QStringLiteral("reorderTab"));
  ASSERT_NE(reorder, nullptr);
  ASSERT_TRUE(waitUntil([&] { return reorder->orderCards().size() == 1; }));
  const double labneh = stock(kB1, QStringLiteral("70000001-0000-4000-8000-000000000006"));
  click(QStringLiteral("receive"), reorder->orderCards()[0]);
  auto* screen = waitFor<PurchaseScreen>(QStringLiteral("purchaseScreen"));
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(find<QLabel>(QStringLiteral("pageTitle"), visible<FullPage>(QStringLiteral("fullPage")))->text(),
            t(QStringLiteral("po_receive_title"), {{QStringLiteral("n"), QStringLiteral("PO-000001")}}));
  // The order's lines reach the draft after the screen has opened, so counting them earlier would
  // find too few.
  ASSERT_TRUE(waitUntil([&] { return screen->draft().seeded(); }));
  // The order has three lines, and the one the branch lacks is left out of the draft and named in
  // the notice instead.
  ASSERT_EQ(screen->draft().lines.size(), 2u);
  EXPECT_EQ(screen->draft().lines[0].cost, "5.50");
  // A missing cost stays empty rather than becoming 0, so the save can tell that it was never
  // given.
  EXPECT_EQ(screen->draft().lines[1].cost, "");
  auto* skipped = find<QWidget>(QStringLiteral("skipped"), screen);
  EXPECT_TRUE(skipped->isVisible());
  EXPECT_TRUE(static_cast<Notice*>(skipped)->text().contains(QStringLiteral("توصيل للمنزل"))) << static_cast<Notice*>(skipped)->text().toStdString();
  // Supplier and branch come from the order, so neither can be changed while receiving it.
  EXPECT_FALSE(screen->supplierBox()->isEnabled());
  EXPECT_FALSE(screen->branchBox()->isEnabled());
  EXPECT_FALSE(screen->inclusiveBox()->isChecked());
  // A line without a cost stops the save and sends nothing.
  ASSERT_TRUE(waitUntil([&] { return screen->saveButton()->isEnabled(); }));
  server->clearLog();
  screen->saveButton()->click();
  EXPECT_TRUE(snackSays(t(QStringLiteral("pu_cost_missing"))));
  EXPECT_TRUE(bodies("receive_purchase_order").empty());
  QLineEdit* empty = nullptr;
  // Looks for the visible cost field that is still empty, which is the milk line's. Hidden fields
  // are passed over, because findChildren returns those as well.
  ASSERT_TRUE(waitUntil([&] {
    for (QLineEdit* cost : screen->findChildren<QLineEdit*>(QStringLiteral("cost")))
      if (cost->isVisible() && cost->text().isEmpty()) empty = cost;
    return empty != nullptr;
  }));
  QTest::keyClicks(empty, QStringLiteral("4"));
  screen->saveButton()->click();
  EXPECT_TRUE(snackSays(t(QStringLiteral("pu_saved"))));
  EXPECT_TRUE(gone(QStringLiteral("purchaseScreen")));
  const Json sent = bodies("receive_purchase_order").back();
  EXPECT_EQ(sent["p_order"], "5e000001-0000-4000-8000-000000000001");
  // Only the two draft lines are sent; the skipped one is not passed to the server.
  EXPECT_EQ(sent["p_lines"].size(), 2u);
  // The order asks for 12 labneh, and all of them enter the branch on receipt.
  EXPECT_EQ(stock(kB1, QStringLiteral("70000001-0000-4000-8000-000000000006")), labneh + 12);
  // A received order is no longer open, so its card leaves the reorder tab.
  ASSERT_TRUE(waitUntil([&] { return reorder->orderCards().empty(); }));
}

}  // namespace
}  // namespace dm
