// Transfers against the development backend: two pieces sent from B1 leave it at once; a receipt
// of one of them enters B2 and marks the transfer short; a second receipt is refused; a
// cancellation puts the pieces back in B1; what the sending branch lacks is refused at the scan.

#include "inventory_fixture.h"

#include "core/failure.h"
#include "data/inventory_api.h"
#include "ui/inventory/card_list.h"
#include "ui/inventory/item_scan_field.h"
#include "ui/inventory/qty_stepper.h"
#include "ui/inventory/tab_frame.h"
#include "ui/inventory/transfer_dialogs.h"
#include "ui/inventory/transfers_tab.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace dm {
namespace {

using test::InventoryScreens;
using test::kB1;
using test::kB2;
using test::kJuice;
using test::kJuiceBarcode;
using test::waitUntil;

// Fixture for the transfers tab. openTab, or a test's own sign-in, must set tab before the helpers
// are used. send makes a transfer through the dialog and returns its row; rowOf and tapAction then
// find its card and press receive or cancel on it.
struct Transfers : InventoryScreens {
  TransfersTab* tab = nullptr;
  void openTab() {
    openPage();
    selectTab(QStringLiteral("inv_tab_transfers"));
    tab = waitFor<TransfersTab>(QStringLiteral("transfersTab"));
    ASSERT_NE(tab, nullptr);
    // Waits for the three transfers present from the start and for the button that begins a new
    // one, which send clicks at once.
    ASSERT_TRUE(waitUntil([&] { return tab->rows().size() >= 3 && tab->newButton()->isEnabled(); }));
  }
  // Position of a transfer by its id, or -1 when it is not listed. Look it up again after each
  // change, because a new transfer comes on top and moves the others down.
  int rowOf(const Json& id) {
    for (int i = 0; i < int(tab->rows().size()); ++i)
      if (tab->rows()[std::size_t(i)]["id"] == id) return i;
    return -1;
  }
  void tapAction(int row, const QString& key) {
    CardList* list = tab->listArea()->list();
    // Actions are spots on the card, not buttons of their own. There is no point for an action the
    // card does not offer, and the failure then names the missing key.
    const auto at = list->actionPoint(row, key);
    ASSERT_TRUE(at.has_value()) << key.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *at);
  }
  // Sends `pieces` of juice from B1 to B2 through the dialog; the new transfer's row.
  Json send(int pieces) {
    tab->newButton()->click();
    auto* form = waitFor<NewTransferForm>(QStringLiteral("newTransferForm"));
    if (!form) return {};
    // The items of the sending branch must be loaded first, or the scans below would find nothing.
    EXPECT_TRUE(waitUntil([&] { return !form->scanField()->index().empty(); }));
    EXPECT_EQ(form->draft().source, kB1);
    EXPECT_EQ(form->draft().destination, kB2);
    // Each scan adds one piece to the same line, and the send button shows the sum.
    for (int i = 0; i < pieces; ++i) scan(form->scanField()->field(), kJuiceBarcode);
    EXPECT_FALSE(form->fromBox()->isEnabled());  // locked by the first line
    EXPECT_EQ(form->sendButton()->text(), t(QStringLiteral("tr_send"), {{QStringLiteral("n"), QString::number(pieces)}}));
    // Counted before the click, so that one more row afterwards means the list has reloaded with
    // the new transfer, which is then in front.
    const std::size_t before = tab->rows().size();
    form->sendButton()->click();
    EXPECT_TRUE(snackSays(t(QStringLiteral("tr_sent_ok"))));
    EXPECT_TRUE(gone(QStringLiteral("newTransfer")));
    EXPECT_TRUE(waitUntil([&] { return tab->rows().size() == before + 1; }));
    return tab->rows().front();
  }
};

TEST_F(Transfers, PiecesLeaveAtOnceArriveOnReceiptAndShortfallsStayShort) {
  openTab();
  const double b1 = stock(kB1, kJuice), b2 = stock(kB2, kJuice);
  const Json sent = send(2);
  EXPECT_EQ(sent["status"], "in_transit");
  // The pieces leave B1 on sending, before anyone in B2 has confirmed a receipt.
  EXPECT_EQ(stock(kB1, kJuice), b1 - 2);
  EXPECT_EQ(bodies("send_transfer").back()["p_lines"], Json::parse(R"([{"product_id":"70000001-0000-4000-8000-000000000002","quantity":2.0}])"));
  EXPECT_EQ(bodies("send_transfer").back()["p_note"], nullptr);
  // The owner works in both branches: both actions on the new card.
  const CardRow& card = tab->listArea()->list()->model().at(rowOf(sent["id"]));
  ASSERT_EQ(card.actions.size(), 2u);
  EXPECT_EQ(card.title, transferRoute(sent));

  // One of the two arrived.
  tapAction(rowOf(sent["id"]), QStringLiteral("receive"));
  auto* receipt = waitFor<QDialog>(QStringLiteral("receiveTransfer"));
  ASSERT_NE(receipt, nullptr);
  // The receipt starts with the full quantity sent, so there is no shortfall to mention until the
  // stepper goes from 2 down to 1.
  EXPECT_FALSE(find<QWidget>(QStringLiteral("shortNote"), receipt)->isVisible());
  auto* stepper = find<QtyStepper>(QStringLiteral("qtyStepper"), receipt);
  stepper->minusButton()->click();
  EXPECT_EQ(stepper->value(), 1);
  EXPECT_TRUE(find<QWidget>(QStringLiteral("shortNote"), receipt)->isVisible());
  click(QStringLiteral("confirm"), receipt);
  EXPECT_TRUE(snackSays(t(QStringLiteral("tr_received_ok"))));
  EXPECT_TRUE(gone(QStringLiteral("receiveTransfer")));
  EXPECT_EQ(bodies("receive_transfer").back()["p_lines"], Json::parse(R"([{"product_id":"70000001-0000-4000-8000-000000000002","received":1.0}])"));
  EXPECT_EQ(stock(kB2, kJuice), b2 + 1);
  // The piece that did not arrive is not returned to B1: it stays at two fewer while B2 gains only
  // one.
  EXPECT_EQ(stock(kB1, kJuice), b1 - 2);
  // A receipt closes the transfer even when it is short. A card without actions shows that the
  // list has reloaded with the closed state.
  ASSERT_TRUE(waitUntil([&] {
    const int row = rowOf(sent["id"]);
    return row >= 0 && tab->listArea()->list()->model().at(row).actions.empty();
  }));
  const CardRow& done = tab->listArea()->list()->model().at(rowOf(sent["id"]));
  EXPECT_EQ(done.tags.at(0).text, t(QStringLiteral("tr_short")));
  EXPECT_EQ(done.tags.at(1).text, t(QStringLiteral("inv_st_received")));
  // Its details show the short line's arrival in red.
  QTest::mouseClick(tab->listArea()->list()->viewport(), Qt::LeftButton, {}, tab->listArea()->list()->cardPoint(rowOf(sent["id"])));
  auto* details = waitFor<QDialog>(QStringLiteral("transferDetails"));
  ASSERT_NE(details, nullptr);
  auto* arrived = find<QLabel>(QStringLiteral("arrived"), details);
  EXPECT_EQ(arrived->text(), t(QStringLiteral("tr_got")) + QStringLiteral(" 1"));
  EXPECT_TRUE(arrived->styleSheet().contains(cssColor(toneInk(Tone::Bad).color.color())));
  click(QStringLiteral("close"), details);
  // A second receipt is refused by the server.
  try {
    // The card offers no receipt any more, so the call goes straight to the server to check that
    // it refuses by itself.
    test::run(InventoryApi(c->read(apiProvider)).receiveTransfer(qstr(sent["id"]), std::nullopt));
    ADD_FAILURE() << "received twice";
  } catch (...) {
    EXPECT_EQ(friendlyError(l10n(), std::current_exception()), t(QStringLiteral("err_transfer_closed")));
  }
}

TEST_F(Transfers, ACancelledTransferPutsThePiecesBack) {
  openTab();
  const double b1 = stock(kB1, kJuice);
  const Json sent = send(2);
  EXPECT_EQ(stock(kB1, kJuice), b1 - 2);
  tapAction(rowOf(sent["id"]), QStringLiteral("cancel"));
  auto* ask = waitFor<QDialog>(QStringLiteral("confirm"));
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(find<QLabel>(QStringLiteral("title"), ask)->text(), t(QStringLiteral("tr_cancel_q")));
  click(QStringLiteral("confirm"), ask);
  EXPECT_TRUE(snackSays(t(QStringLiteral("tr_cancelled"))));
  // Both pieces are back, so the stock equals the figure taken before sending.
  EXPECT_EQ(stock(kB1, kJuice), b1);
  ASSERT_TRUE(waitUntil([&] { return tab->rows()[std::size_t(rowOf(sent["id"]))]["status"] == "cancelled"; }));
}

TEST_F(Transfers, MoreThanTheSendingBranchHoldsIsRefusedAtTheScan) {
  // Set before the page opens, so that the items loaded for the form already show a single piece
  // in B1.
  setStock(kB1, kJuice, 1);
  openTab();
  tab->newButton()->click();
  auto* form = waitFor<NewTransferForm>(QStringLiteral("newTransferForm"));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !form->scanField()->index().empty(); }));
  scan(form->scanField()->field(), kJuiceBarcode);
  scan(form->scanField()->field(), kJuiceBarcode);
  EXPECT_TRUE(snackSays(t(QStringLiteral("only_n"), {{QStringLiteral("n"), QStringLiteral("1")}})));
  // The first scan takes the only piece. The second is refused and leaves the draft at 1 instead
  // of raising it to 2.
  EXPECT_EQ(form->draft().pieces(kJuice), 1);
  // The destination follows a change of the source; the removed line unlocks the source.
  click(QStringLiteral("remove"), form);
  EXPECT_TRUE(form->fromBox()->isEnabled());
  // The second entry is B2, until now the destination. Both ends cannot be the same branch, so B1
  // takes its place as destination. The signal is emitted by hand, because setting the index from
  // code does not send it.
  form->fromBox()->setCurrentIndex(1);
  emit form->fromBox()->activated(1);
  EXPECT_EQ(form->draft().source, kB2);
  EXPECT_EQ(form->draft().destination, kB1);
  click(QStringLiteral("cancel"), form);
  EXPECT_TRUE(gone(QStringLiteral("newTransfer")));
  // Leaving the form sends nothing, although a line had been scanned into it.
  EXPECT_TRUE(bodies("send_transfer").empty());
}

// The counterpart of the owner's card, which carries two actions. This member signs in with other
// rights and sees only the receipt on a transfer coming from B1, so cancelling is left to the
// sending side.
TEST_F(Transfers, AStockKeeperOfB2ReceivesButDoesNotCancelWhatB1Sent) {
  openPage("storekeeper@demo.dunmora.test", "Demo-Storekeeper-2026");
  selectTab(QStringLiteral("inv_tab_transfers"));
  tab = waitFor<TransfersTab>(QStringLiteral("transfersTab"));
  ASSERT_NE(tab, nullptr);
  // The test needs the list fully loaded, since it goes straight to one known transfer by its id.
  ASSERT_TRUE(waitUntil([&] { return tab->rows().size() == 3; }));
  const int row = rowOf(Json("5f000001-0000-4000-8000-000000000003"));  // on the road B1 → B2
  ASSERT_GE(row, 0);
  const CardRow& card = tab->listArea()->list()->model().at(row);
  ASSERT_EQ(card.actions.size(), 1u);
  EXPECT_EQ(card.actions[0].key, "receive");
}

}  // namespace
}  // namespace dm
