// Every inventory tab and dialog in both languages: each runs in its language's direction and
// names every control for a screen reader; pictures for a person to look at are written when
// DUNMORA_TEST_ARTIFACTS is set.

#include "inventory_fixture.h"
#include "named_controls.h"

#include "state/providers.h"

#include "ui/inventory/card_list.h"
#include "ui/inventory/count_sheet.h"
#include "ui/inventory/counts_tab.h"
#include "ui/inventory/full_page.h"
#include "ui/inventory/item_scan_field.h"
#include "ui/inventory/purchase_screen.h"
#include "ui/inventory/purchases_tab.h"
#include "ui/inventory/reorder_tab.h"
#include "ui/inventory/suppliers_tab.h"
#include "ui/inventory/tab_frame.h"
#include "ui/inventory/transfer_dialogs.h"
#include "ui/inventory/transfers_tab.h"

#include <QComboBox>
#include <QPushButton>

namespace dm {
namespace {

using test::kJuiceBarcode;
using test::kWaterBarcode;
using test::waitUntil;

// Walks once per language through the inventory tabs and the dialogs reached from them, passing
// each to one check that covers direction, control names and the picture. The test is a single
// long path: each dialog or full page is closed and seen to be gone before the next step, or it
// would cover the list that is tapped next. Rows are found by record id, because their position
// depends on the list's order. There is no fake clock here, so waits take real time.
struct InventoryGallery : test::InventoryScreens, ::testing::WithParamInterface<const char*> {
  Qt::LayoutDirection direction() const {
    return QString::fromLatin1(GetParam()) == "ar" ? Qt::RightToLeft : Qt::LeftToRight;
  }
  // Takes null, so the result of a waitFor can be passed in unchecked: the failure is reported
  // under the picture's name. It ends only this helper, though, not the test that called it.
  void shoot(QWidget* w, const QString& name) {
    ASSERT_NE(w, nullptr) << name.toStdString();
    EXPECT_EQ(w->layoutDirection(), direction()) << name.toStdString();
    // A condition that is never true makes this a plain 150 ms wait with the event loop running.
    waitUntil([] { return false; }, std::chrono::milliseconds(150));  // let the lists settle and paint
    test::expectEveryControlNamed(w, name);
    picture(w, name);
  }
  // Cards are drawn by the list and are not widgets of their own, so a tap is a mouse click at a
  // point of the viewport.
  void tapCard(CardList* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardPoint(row));
  }
  // Gives the row through the reference, or -1 when the id does not turn up in time. The reset at
  // the start matters because the test shares one variable between tabs: a number left from the
  // last list would otherwise look like a match.
  template <typename Tab>
  Tab* rowOf(const Tab* tab, const char* id, int& row) {
    row = -1;
    waitUntil([&] {
      for (int i = 0; i < int(tab->rows().size()); ++i)
        if (tab->rows()[std::size_t(i)]["id"] == id) row = i;
      return row >= 0;
    });
    return const_cast<Tab*>(tab);
  }
};

TEST_P(InventoryGallery, EveryTabAndDialog) {
  openPage();
  const QString language = QString::fromLatin1(GetParam());
  // The page was opened in Arabic, set by the fixture, so for "en" this switches the language of a
  // running application.
  c->read(localeProvider.notifier()).setState(language);
  ASSERT_TRUE(waitUntil([&] { return Language::instance().code() == language; }));
  // The shell may build the page again for the new language, so it is looked up at each poll and
  // accepted only once it has the right direction and its tabs.
  ASSERT_TRUE(waitUntil([&] {
    page = visible<InventoryPage>(QStringLiteral("inventoryPage"));
    return page && page->layoutDirection() == direction() && !page->tabKeys().isEmpty();
  }));
  // Tabs and full-page screens are pictured as the whole window, dialogs on their own.
  QWidget* window = page->window();

  // The reorder list with its supplier cards and the orders waiting for goods.
  auto* reorder = waitFor<ReorderTab>(QStringLiteral("reorderTab"));
  // Both groups of cards must be there, or the picture would show a half-loaded tab.
  ASSERT_TRUE(waitUntil([&] { return !reorder->supplierCards().empty() && !reorder->orderCards().empty(); }));
  shoot(window, QStringLiteral("tab_reorder"));

  // Purchases: the list, a purchase's details, a return from it and a new purchase.
  selectTab(QStringLiteral("inv_tab_purchases"));
  auto* purchases = waitFor<PurchasesTab>(QStringLiteral("purchasesTab"));
  ASSERT_TRUE(waitUntil([&] { return purchases->rows().size() >= 4 && purchases->newButton()->isEnabled(); }));
  shoot(window, QStringLiteral("tab_purchases"));
  int row = -1;
  rowOf(purchases, "5b000001-0000-4000-8000-000000000001", row);
  // Any purchase will do for the picture, so the last row stands in when this id is not listed.
  if (row < 0) row = int(purchases->rows().size()) - 1;
  tapCard(purchases->listArea()->list(), row);
  auto* details = waitFor<QDialog>(QStringLiteral("purchaseDetails"));
  ASSERT_NE(details, nullptr);
  // The return button is awaited because the dialog can be on screen before its details have
  // loaded.
  ASSERT_TRUE(waitUntil([&] { return visible(QStringLiteral("returnGoods"), details) != nullptr; }));
  shoot(details, QStringLiteral("purchase_details"));
  click(QStringLiteral("returnGoods"), details);
  auto* returning = waitFor<QDialog>(QStringLiteral("supplierReturn"));
  shoot(returning, QStringLiteral("supplier_return"));
  click(QStringLiteral("cancel"), returning);
  ASSERT_TRUE(gone(QStringLiteral("supplierReturn")));
  // Only the return dialog was cancelled; the details it was opened from are still there and close
  // with Escape.
  QTest::keyClick(details, Qt::Key_Escape);
  ASSERT_TRUE(gone(QStringLiteral("purchaseDetails")));

  purchases->newButton()->click();
  auto* screen = waitFor<PurchaseScreen>(QStringLiteral("purchaseScreen"));
  ASSERT_NE(screen, nullptr);
  // Scans need the item index and the choice below needs the supplier list, and the two may arrive
  // in either order.
  ASSERT_TRUE(waitUntil([&] { return !screen->scanField()->index().empty() && screen->supplierBox()->count() == 3; }));
  const int supplier = screen->supplierBox()->findData(QStringLiteral("5a000001-0000-4000-8000-000000000001"));
  screen->supplierBox()->setCurrentIndex(supplier);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so it
  // is sent by hand for the screen to react as it would to a real choice.
  emit screen->supplierBox()->activated(supplier);
  scan(screen->scanField()->field(), kJuiceBarcode);
  scan(screen->scanField()->field(), kJuiceBarcode);
  scan(screen->scanField()->field(), kWaterBarcode);
  // Each scanned line has its own cost field under the same name, so all of them are filled.
  for (QLineEdit* cost : screen->findChildren<QLineEdit*>(QStringLiteral("cost"))) QTest::keyClicks(cost, QStringLiteral("57.50"));
  shoot(window, QStringLiteral("purchase_screen"));
  visible<FullPage>(QStringLiteral("fullPage"))->backButton()->click();
  ASSERT_TRUE(gone(QStringLiteral("purchaseScreen")));

  // Transfers: the list, a new transfer, a receipt and a transfer's details.
  selectTab(QStringLiteral("inv_tab_transfers"));
  auto* transfers = waitFor<TransfersTab>(QStringLiteral("transfersTab"));
  ASSERT_TRUE(waitUntil([&] { return transfers->rows().size() >= 3 && transfers->newButton()->isEnabled(); }));
  shoot(window, QStringLiteral("tab_transfers"));
  transfers->newButton()->click();
  auto* form = waitFor<NewTransferForm>(QStringLiteral("newTransferForm"));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !form->scanField()->index().empty(); }));
  scan(form->scanField()->field(), kJuiceBarcode);
  scan(form->scanField()->field(), kWaterBarcode);
  // The form sits inside a dialog, and the picture is of that whole window.
  shoot(form->window(), QStringLiteral("transfer_new"));
  click(QStringLiteral("cancel"), form);
  ASSERT_TRUE(gone(QStringLiteral("newTransfer")));
  rowOf(transfers, "5f000001-0000-4000-8000-000000000003", row);  // on the road B1 → B2
  ASSERT_GE(row, 0);
  CardList* list = transfers->listArea()->list();
  // The button on the card is painted, so its place comes from the list; there is no point to
  // click if the card does not offer the action.
  const auto receive = list->actionPoint(row, QStringLiteral("receive"));
  ASSERT_TRUE(receive.has_value());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, *receive);
  auto* receipt = waitFor<QDialog>(QStringLiteral("receiveTransfer"));
  shoot(receipt, QStringLiteral("transfer_receive"));
  click(QStringLiteral("cancel"), receipt);
  ASSERT_TRUE(gone(QStringLiteral("receiveTransfer")));
  rowOf(transfers, "5f000001-0000-4000-8000-000000000001", row);  // received short
  ASSERT_GE(row, 0);
  // The same list as for the receipt: the transfers tab has stayed open in between.
  tapCard(list, row);
  auto* transferDetails = waitFor<QDialog>(QStringLiteral("transferDetails"));
  shoot(transferDetails, QStringLiteral("transfer_details"));
  click(QStringLiteral("close"), transferDetails);
  ASSERT_TRUE(gone(QStringLiteral("transferDetails")));

  // Counts: the list, the open count's sheet and a posted count's result.
  selectTab(QStringLiteral("inv_tab_counts"));
  auto* counts = waitFor<CountsTab>(QStringLiteral("countsTab"));
  ASSERT_TRUE(waitUntil([&] { return counts->rows().size() >= 2 && counts->newButton()->isEnabled(); }));
  shoot(window, QStringLiteral("tab_counts"));
  rowOf(counts, "5f200001-0000-4000-8000-000000000002", row);  // open in B2
  ASSERT_GE(row, 0);
  tapCard(counts->listArea()->list(), row);
  auto* sheet = waitFor<CountScreen>(QStringLiteral("countScreen"));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !sheet->scanField()->index().empty(); }));
  scan(sheet->scanField()->field(), kJuiceBarcode);
  scan(sheet->scanField()->field(), kWaterBarcode);
  shoot(window, QStringLiteral("count_sheet"));
  // The two scans may still be waiting to be saved. Leaving saves them first, so the sheet closes
  // without a question.
  visible<FullPage>(QStringLiteral("fullPage"))->backButton()->click();
  ASSERT_TRUE(gone(QStringLiteral("countScreen")));
  // A posted count opens its result instead of the sheet, so this tap leads to a different dialog
  // from the one above.
  rowOf(counts, "5f200001-0000-4000-8000-000000000001", row);  // posted in B1
  ASSERT_GE(row, 0);
  tapCard(counts->listArea()->list(), row);
  auto* result = waitFor<QDialog>(QStringLiteral("countResult"));
  shoot(result, QStringLiteral("count_result"));
  click(QStringLiteral("close"), result);
  ASSERT_TRUE(gone(QStringLiteral("countResult")));

  // Suppliers: the list and the supplier dialog.
  selectTab(QStringLiteral("inv_tab_suppliers"));
  auto* suppliers = waitFor<SuppliersTab>(QStringLiteral("suppliersTab"));
  // An exact number, as nothing earlier in the walk adds a supplier.
  ASSERT_TRUE(waitUntil([&] { return suppliers->rows().size() == 3; }));
  shoot(window, QStringLiteral("tab_suppliers"));
  suppliers->newButton()->click();
  auto* dialog = waitFor<QDialog>(QStringLiteral("supplierDialog"));
  shoot(dialog, QStringLiteral("supplier_new"));
  click(QStringLiteral("cancel"), dialog);
  ASSERT_TRUE(gone(QStringLiteral("supplierDialog")));
}

// The language code becomes the end of the test's name, so a failure shows which language it was.
// Such names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Languages, InventoryGallery, ::testing::Values("ar", "en"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace dm
