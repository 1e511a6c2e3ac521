// The inventory page against the development backend: the tabs each member sees, and the
// suppliers tab with its dialog (the VAT number refused before anything is sent, a new supplier,
// one switched inactive).

#include "inventory_fixture.h"

#include "ui/inventory/card_list.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/suppliers_tab.h"
#include "ui/inventory/tab_frame.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace dm {
namespace {

using test::InventoryScreens;
using test::waitUntil;

// Drives the page as a member would, by clicks and typed text, and checks both the widgets and
// what the server logged. Each test opens the page with openPage(), switches tabs by key with
// selectTab(), and waits for widgets and rows, which arrive some time after the action that asks
// for them. The supplier test is one long story: the card it edits is the one it added, and the
// request checks read a log that was emptied just before the first save.
TEST_F(InventoryScreens, EachMemberSeesTheTabsOfItsPermissions) {
  openPage();
  EXPECT_EQ(page->tabKeys().join(u' '), "inv_tab_reorder inv_tab_purchases inv_tab_transfers inv_tab_counts inv_tab_suppliers");
  EXPECT_EQ(page->currentTab(), 0);  // the low-stock list first, where the dashboard's banner leads
  EXPECT_EQ(page->tabButton(0)->text(), t(QStringLiteral("inv_tab_reorder")));
  EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("reorderTab")), nullptr);
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("countsTab")), nullptr);  // made when first shown
  selectTab(QStringLiteral("inv_tab_counts"));
  EXPECT_NE(visible(QStringLiteral("countsTab")), nullptr);

  // Opened again as another member. Nothing found on the first page is used after this call; page
  // is read afresh.
  openPage("cashier@demo.dunmora.test", "Demo-Cashier-2026");
  EXPECT_TRUE(page->tabKeys().isEmpty());
  auto* none = find<NoAccess>(QString(), page);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->isVisible());
  EXPECT_EQ(none->label()->text(), t(QStringLiteral("no_access")));
}

TEST_F(InventoryScreens, SuppliersAreListedAddedAndSwitchedInactive) {
  openPage();
  selectTab(QStringLiteral("inv_tab_suppliers"));
  auto* tab = waitFor<SuppliersTab>(QStringLiteral("suppliersTab"));
  // The tab exists before its rows do, so the wait is for the rows. It is an assertion because the
  // lines below index cards 0 to 2.
  ASSERT_TRUE(waitUntil([&] { return tab->rows().size() == 3; }));
  CardList* list = tab->listArea()->list();
  // From the end of the alphabet; the inactive one grey with its pill.
  QStringList names;
  // Joined into one string, the titles check the number of cards and their order in one
  // comparison.
  for (int i = 0; i < list->count(); ++i) names << list->model().at(i).title;
  EXPECT_EQ(names.join(u'|'), "مورد المنظفات السابق|مؤسسة نخيل القصيم|شركة الواحة للتوزيع");
  EXPECT_TRUE(list->model().at(0).titleMuted);
  EXPECT_EQ(list->model().at(0).tags.at(0).text, t(QStringLiteral("sup_inactive")));
  EXPECT_EQ(list->model().at(1).lines.at(0), t(QStringLiteral("sup_no_vat")));
  // Only the start of the line is compared; what follows the VAT number is left open.
  EXPECT_TRUE(list->model().at(2).lines.at(0).startsWith(t(QStringLiteral("vat_number")) + QStringLiteral(": 311234567800003")));

  // A new supplier: a name of spaces keeps "save" off; a wrong VAT number is refused here.
  tab->newButton()->click();
  auto* dialog = waitFor<QDialog>(QStringLiteral("supplierDialog"));
  ASSERT_NE(dialog, nullptr);
  auto* save = find<QPushButton>(QStringLiteral("save"), dialog);
  find<QLineEdit>(QStringLiteral("name"), dialog)->setText(QStringLiteral("   "));
  EXPECT_FALSE(save->isEnabled());
  // The spaces around the name are typed on purpose: the body checked below has it trimmed.
  find<QLineEdit>(QStringLiteral("name"), dialog)->setText(QStringLiteral("  مورد الألبان  "));
  // Differs from the accepted number below in its last digit alone: fifteen digits starting with
  // 3, but ending in 2.
  find<QLineEdit>(QStringLiteral("vat"), dialog)->setText(QStringLiteral("311111111111112"));
  // Opening the page and its tabs has already filled the log. Emptied here, it shows after the
  // click whether the refused save sent anything.
  server->clearLog();
  save->click();
  auto* vatError = find<QLabel>(QStringLiteral("vatError"), dialog);
  EXPECT_TRUE(vatError->isVisible());
  EXPECT_EQ(vatError->text(), t(QStringLiteral("err_vat_bad")));
  EXPECT_TRUE(server->requestLog().empty());
  find<QLineEdit>(QStringLiteral("vat"), dialog)->setText(QStringLiteral("311111111111113"));
  find<QLineEdit>(QStringLiteral("phone"), dialog)->setText(QStringLiteral("0551234567"));
  // The same dialog and button carry on: a refusal leaves the dialog open with its fields as
  // typed.
  save->click();
  EXPECT_TRUE(snackSays(t(QStringLiteral("saved"))));
  ASSERT_TRUE(gone(QStringLiteral("supplierDialog")));
  // The dialog closing does not mean the list has been read again, and the edit below needs the
  // fourth card.
  ASSERT_TRUE(waitUntil([&] { return tab->rows().size() == 4; }));
  Json inserted;
  // The log also holds other requests, so path and method pick out the insert. With no match the
  // value stays null and the comparison fails.
  for (const Json& r : server->requestLog())
    if (r.value("path", "") == "/rest/v1/suppliers" && r.value("method", "") == "POST") inserted = r["body"];
  // Fields left empty go out as null, not as empty text, and an insert carries no is_active.
  EXPECT_EQ(inserted, Json::parse(R"({"tenant_id":"d0000001-0000-4000-8000-000000000001","name":"مورد الألبان",
      "vat_number":"311111111111113","phone":"0551234567","address":null,"note":null})"));

  // Editing: switched off, saved with every field, shown grey with "Inactive".
  int row = -1;
  // The new card's place depends on the sorting, so it is looked up by title; -1 means it was not
  // found.
  for (int i = 0; i < list->count(); ++i)
    if (list->model().at(i).title == u"مورد الألبان") row = i;
  ASSERT_GE(row, 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardPoint(row));
  // The first dialog is gone, and its buttons with it, so the dialog and "save" are both looked up
  // anew.
  dialog = waitFor<QDialog>(QStringLiteral("supplierDialog"));
  ASSERT_NE(dialog, nullptr);
  auto* active = find<QCheckBox>(QStringLiteral("active"), dialog);
  EXPECT_TRUE(active->isChecked());
  active->setChecked(false);
  find<QLineEdit>(QStringLiteral("phone"), dialog)->clear();
  find<QPushButton>(QStringLiteral("save"), dialog)->click();
  ASSERT_TRUE(gone(QStringLiteral("supplierDialog")));
  // An edit leaves the number of rows at 4, so the wait is for the grey title. The card is
  // searched for on each try because a reload may move it.
  ASSERT_TRUE(waitUntil([&] {
    for (int i = 0; i < list->count(); ++i)
      if (list->model().at(i).title == u"مورد الألبان") return list->model().at(i).titleMuted;
    return false;
  }));
  Json patched;
  // The log still holds the insert from before; PATCH tells the edit from that POST.
  for (const Json& r : server->requestLog())
    if (r.value("path", "") == "/rest/v1/suppliers" && r.value("method", "") == "PATCH") patched = r["body"];
  EXPECT_EQ(patched["is_active"], false);
  EXPECT_EQ(patched["phone"], nullptr);
}

}  // namespace
}  // namespace dm
