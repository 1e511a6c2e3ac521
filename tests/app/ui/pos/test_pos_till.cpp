// The till around its sales: the saved cart across a restart, a sale that finishes after the
// till was left, the drawer closed with its Z report, the branch choice, and the till's
// messages, keys and layouts.

#include "pos_fixture.h"

#include "core/format.h"
#include "data/sales_api.h"
#include "display/customer_display.h"
#include "print/printing.h"
#include "ui/pos/cart_panel.h"
#include "ui/pos/invoice_dialog.h"
#include "ui/pos/product_grid.h"
#include "ui/sales/sales_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QLabel>
#include <QScopeGuard>
#include <QToolButton>

namespace dm::test::till {
namespace {

using TillScreen = PosFixture;

// Runs the whole till screen against the development backend and checks both what the user sees
// and which requests reached the server. A test signs a user in with ready or atTill, drives the
// till through its page, cart and keys, and waits with waitUntil where the outcome arrives through
// the event loop. Calling ready again starts a new till over the same saved data and backend,
// which is how a restart or another user is played. Whatever the till reads on its way up, such as
// product rows, has to be changed before that call.
TEST_F(TillScreen, ARestartBringsTheCartBackButNeverASoldOne) {
  ready(kCashier2);
  search()->setText(QStringLiteral("2*") + QString::fromLatin1(kWaterBarcode));
  till().onSearchSubmit();
  const QString key = cartStorageKey(till().cartKey());
  ASSERT_TRUE(waitUntil([&] { return LocalStore::getJson(key).has_value(); }));
  // Only the product id and the quantity are saved, so names and prices have to be read afresh
  // when the cart comes back.
  EXPECT_EQ(*LocalStore::getJson(key), Json::parse(R"([{"id":"70000001-0000-4000-8000-000000000001","q":2}])"));

  // A new start: the cart comes back once and says so.
  ready(kCashier2);
  // The message counts lines, not pieces: two pieces of one product are restored as n = 1.
  ASSERT_TRUE(waitUntil([&] { return cart().pieces() == 2; }));
  says(t(QStringLiteral("cart_restored"), {{QStringLiteral("n"), 1}}));

  // Paying, then leaving the till before the sale is done.
  const std::shared_ptr<Cart> kept = till().cartPtr();
  // The late reply keeps the sale in flight while the route changes. kept holds on to the cart
  // after its screen is gone, so its emptying can still be seen.
  server->delayReply("create_sale", 1500);
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return requests("create_sale") == 1; }));
  containerOf(root.get())->read(routerProvider)->go(QStringLiteral("/home"));
  ASSERT_TRUE(waitUntil([&] { return !screen(); }));
  ASSERT_TRUE(waitUntil([&] { return kept->isEmpty(); }));
  // The saved copy must go as well, or the next start would put goods already paid for back in the
  // cart.
  ASSERT_TRUE(waitUntil([&] { return !LocalStore::getJson(key).has_value(); }));

  // The next start finds nothing to restore.
  ready(kCashier2);
  // One round of events gives a restore the chance to run, so the empty cart below means more than
  // that it was checked early.
  QApplication::processEvents();
  EXPECT_TRUE(cart().isEmpty());
  EXPECT_NE(message(), t(QStringLiteral("cart_restored"), {{QStringLiteral("n"), 1}}));
}

TEST_F(TillScreen, TheDrawerClosesWithItsDifferenceAndZReport) {
  atTill(kCashier);
  QDialog* open = dialog(QStringLiteral("openDrawerDialog"));
  ASSERT_TRUE(open);
  QTest::keyClicks(in<QLineEdit>(open, QStringLiteral("amount")), QStringLiteral("500"));
  in<QPushButton>(open, QStringLiteral("confirm"))->click();
  ASSERT_TRUE(waitUntil([&] { return till().summary() && till().summary()->open; }));
  const QString session = *till().summary()->sessionId;
  // The report is scripted with the real session id, which is known only once the drawer has
  // opened.
  server->script(
      {{"procedure", "cash_session_report"}, {"reply", {{"session_id", session.toStdString()}, {"expected", 500}}}});

  auto* chip = screen()->findChild<QPushButton*>(QStringLiteral("drawerChip"));
  ASSERT_TRUE(waitUntil([&] { return chip && chip->isVisible() && chip->text().contains(QStringLiteral("500.00")); }));
  chip->click();
  QDialog* summary = dialog(QStringLiteral("drawerSummary"));
  ASSERT_TRUE(summary);
  grabWidget(summary, QStringLiteral("dialog_drawer_summary_ar.png"));
  EXPECT_FALSE(summary->findChild<Money*>(QStringLiteral("drawer_expenses")));  // none spent
  type(in<QLineEdit>(summary, QStringLiteral("counted")), QStringLiteral("510"));
  in<QPushButton>(summary, QStringLiteral("closeDrawer"))->click();
  ASSERT_TRUE(dialog(QStringLiteral("zReport")));
  // The till sends just the session and the counted money. The difference is worked out apart from
  // that: 510 counted against 500 expected gives the 10 in the message below.
  EXPECT_EQ(bodies("close_cash_session")[0], (Json{{"p_session", session.toStdString()}, {"p_counted", 510.0}}));
  EXPECT_EQ(bodies("cash_session_report")[0]["p_session"], session.toStdString());
  says(t(QStringLiteral("drawer_closed_ok"), {{QStringLiteral("d"), n2(10)}}));
}

TEST_F(TillScreen, ADrawerClosedEvenWithEscapeShowsItsReportBeforeTheNextDrawerIsAskedFor) {
  // A visit that finds the drawer open has not asked for one yet.
  reactive::Container& c = atTill(kCashier);
  QDialog* open = dialog(QStringLiteral("openDrawerDialog"));
  ASSERT_TRUE(open);
  QTest::keyClicks(in<QLineEdit>(open, QStringLiteral("amount")), QStringLiteral("500"));
  in<QPushButton>(open, QStringLiteral("confirm"))->click();
  ASSERT_TRUE(waitUntil([&] { return till().summary() && till().summary()->open; }));
  c.read(routerProvider)->go(QStringLiteral("/home"));
  ASSERT_TRUE(waitUntil([&] { return !screen(); }));
  c.read(routerProvider)->go(QStringLiteral("/pos"));
  ASSERT_TRUE(waitUntil([&] { return screen() && till().summary() && till().summary()->open; }));

  // The close is on its way when Escape ends the summary.
  server->delayReply("close_cash_session", 600);
  auto* chip = screen()->findChild<QPushButton*>(QStringLiteral("drawerChip"));
  ASSERT_TRUE(waitUntil([&] { return chip && chip->isVisible(); }));
  chip->click();
  QDialog* summary = dialog(QStringLiteral("drawerSummary"));
  ASSERT_TRUE(summary);
  // The reply is held for 600 ms, so the Escape that follows lands while the close is still being
  // sent.
  in<QPushButton>(summary, QStringLiteral("closeDrawer"))->click();
  QTest::keyClick(summary, Qt::Key_Escape);
  ASSERT_TRUE(closed(QStringLiteral("drawerSummary")));

  // The close went through: its report shows, the till knows the drawer is closed, and the
  // prompt for the next drawer waits for the report.
  QDialog* report = dialog(QStringLiteral("zReport"));
  ASSERT_TRUE(report);
  // The dialog that asked for the close is gone, so the till itself must take in the result and
  // refresh its summary and chip.
  EXPECT_TRUE(waitUntil([&] { return till().summary() && !till().summary()->open; }));
  EXPECT_TRUE(waitUntil([&] { return chip->text() == t(QStringLiteral("drawer_open_btn")); }));
  settle();
  for (QDialog* d : root->findChildren<QDialog*>(QStringLiteral("openDrawerDialog"))) EXPECT_FALSE(d->isVisible());
  report->reject();
  EXPECT_TRUE(dialog(QStringLiteral("openDrawerDialog")));
}

TEST_F(TillScreen, ABranchChangeWaitsForAnEmptyCart) {
  ready(kManager);
  auto* combo = screen()->findChild<QComboBox*>(QStringLiteral("branchCombo"));
  ASSERT_TRUE(combo);  // a member without an own branch chooses among two active ones
  EXPECT_EQ(combo->count(), 2);
  search()->setText(QString::fromLatin1(kJuiceBarcode));
  till().onSearchSubmit();
  till().chooseBranch(kB2);
  says(t(QStringLiteral("branch_cart_busy")));
  EXPECT_EQ(screen()->branch().id, kB1);
  cart().clear();
  till().chooseBranch(kB2);
  // screen() is tested on each round because the page may be gone for a moment while the branch
  // changes.
  ASSERT_TRUE(waitUntil([&] { return screen() && screen()->branch().id == kB2; }));
  // A member with an own branch never sees the choice.
  ready(kCashier2);
  EXPECT_FALSE(screen()->findChild<QComboBox*>(QStringLiteral("branchCombo")));
}

TEST_F(TillScreen, ScansFindOneSeveralOrNothing) {
  ready(kCashier2);
  // Several products by name: the text stays for the grid.
  search()->setText(QStringLiteral("حليب"));
  till().onSearchSubmit();
  says(t(QStringLiteral("pick_from_results")));
  EXPECT_EQ(search()->text(), QStringLiteral("حليب"));
  EXPECT_TRUE(cart().isEmpty());
  // Nothing: the text is selected for the next scan; a cashier gets no "add as product".
  search()->setText(QStringLiteral("0000000000000"));
  till().onSearchSubmit();
  says(t(QStringLiteral("not_found_code_n"), {{QStringLiteral("c"), QStringLiteral("0000000000000")}}));
  EXPECT_EQ(search()->selectedText(), QStringLiteral("0000000000000"));
  EXPECT_FALSE(snack()->actionButton()->isVisible());
  // Past the stock: only what is there.
  search()->setText(QStringLiteral("3*6287012300030"));  // 3 kg dates: 2 in B2
  till().onSearchSubmit();
  says(t(QStringLiteral("only_n"), {{QStringLiteral("n"), QStringLiteral("2")}}));
  // The message names the 2 in stock, but the count of 3 is not cut down to it: the scan adds
  // nothing.
  EXPECT_TRUE(cart().isEmpty());
  // While a sale is being sent the scan waits in the field.
  search()->setText(QString::fromLatin1(kJuiceBarcode));
  till().setBusy(true);
  // A submit while busy leaves both field and cart as they were, so the same text works at the
  // next submit once busy is off.
  till().onSearchSubmit();
  EXPECT_EQ(search()->text(), QString::fromLatin1(kJuiceBarcode));
  EXPECT_TRUE(cart().isEmpty());
  till().setBusy(false);
  till().onSearchSubmit();
  EXPECT_EQ(cart().pieces(), 1);
}

TEST_F(TillScreen, SigningOutEndsTheCustomerDisplaysSession) {
  reactive::Container& c = ready(kCashier2);
  const std::shared_ptr<CustomerDisplay> display = c.read(customerDisplayProvider);
  DisplayFrame frame;
  frame.store = QStringLiteral("أسواق النخلة");
  display->show(frame);
  run(c.read(apiProvider).signOut());
  EXPECT_TRUE(waitUntil([&] { return !display->current(); }));
}

TEST_F(TillScreen, TheVariantPickerSpeaksTheScreensLanguage) {
  ready(kCashier2);
  language(QStringLiteral("en"));
  ProductGridView* grid = screen()->grid();
  int place = -1;
  // The grid is laid out again for the new language once the till's lists are read for it.
  waitUntil([&] {
    // The position is looked for again on every round, since the grid may lay its cards out anew
    // in between. If no card is ever found, -1 remains and the ASSERT after the wait reports it.
    for (int i = 0; i < grid->placeCount(); ++i)
      if (grid->cardAt(i).id == u"model:6d000001-0000-4000-8000-000000000001") place = i;  // fresh milk
    return place >= 0;
  });
  ASSERT_GE(place, 0);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cardRect(place).center());
  QDialog* picker = dialog(QStringLiteral("variantPicker"));
  ASSERT_TRUE(picker);
  EXPECT_EQ(in<QLabel>(picker, QStringLiteral("hint"))->text(), QStringLiteral("Choose Size"));
  EXPECT_EQ(in<QPushButton>(picker, QStringLiteral("variant_70000001-0000-4000-8000-000000000004"))->accessibleName(),
            QStringLiteral("1 L"));
  grabWidget(picker, QStringLiteral("dialog_variant_picker_en.png"));
  picker->reject();
}

TEST_F(TillScreen, ClearingTheCartCanBeUndone) {
  ready(kCashier2);
  search()->setText(QStringLiteral("2*") + QString::fromLatin1(kJuiceBarcode));
  till().onSearchSubmit();
  till().clearCart();
  EXPECT_TRUE(cart().isEmpty());
  // The cart is emptied at once, with no question; the message's action is the way back and must
  // be visible before it is clicked.
  ASSERT_TRUE(waitUntil([&] { return snack()->showing() && snack()->actionButton()->isVisible(); }));
  EXPECT_EQ(snack()->duration(), SnackHost::kActionMs);
  snack()->actionButton()->click();
  EXPECT_EQ(cart().pieces(), 2);
}

TEST_F(TillScreen, LayoutsByWidth) {
  ready(kCashier2);
  search()->setText(QString::fromLatin1(kJuiceBarcode));
  till().onSearchSubmit();
  // A window cannot shrink below the minimum its contents ask for, so a missed width is reported
  // with those minimum sizes. The check is an EXPECT, so the layout checks still run after it.
  const auto layoutAt = [&](int width) {
    root->resize(width, 760);
    QApplication::processEvents();
    waitUntil([&] { return screen()->window()->width() == width; }, std::chrono::milliseconds(500));
    EXPECT_EQ(screen()->window()->width(), width) << "minimum " << screen()->window()->minimumSizeHint().width()
                                                  << " screen " << screen()->minimumSizeHint().width();
  };
  layoutAt(1280);
  EXPECT_TRUE(screen()->wide());
  EXPECT_TRUE(screen()->cartPanel()->isVisible());
  EXPECT_FALSE(screen()->floatingCart()->isVisible());
  EXPECT_TRUE(screen()->cartPanel()->payButton()->findChild<QLabel*>(QStringLiteral("keyMark")));
  shot(QStringLiteral("till_wide_ar.png"));
  language(QStringLiteral("en"));
  shot(QStringLiteral("till_wide_en.png"));
  language(QStringLiteral("ar"));

  // 639 and 640 are the two sides of isCompact: the cart panel gives way to the floating button at
  // 639, and the key hints in the search field return at 640.
  layoutAt(639);
  EXPECT_TRUE(screen()->compact());
  EXPECT_FALSE(screen()->wide());
  EXPECT_FALSE(screen()->cartPanel()->isVisible());
  ASSERT_TRUE(screen()->floatingCart()->isVisible());
  EXPECT_TRUE(screen()->floatingCart()->text().contains(t(QStringLiteral("cart_n"), {{QStringLiteral("n"), 1}})));
  EXPECT_FALSE(screen()->findChild<QLabel*>(QStringLiteral("posTitle"))->isVisible());
  EXPECT_EQ(search()->placeholderText(), t(QStringLiteral("pos_search")));
  shot(QStringLiteral("till_compact_ar.png"));
  screen()->floatingCart()->click();
  QDialog* sheet = dialog(QStringLiteral("cartSheet"));
  ASSERT_TRUE(sheet);
  grabWidget(sheet, QStringLiteral("till_compact_cart_sheet_ar.png"));
  EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("keyMark")));  // no F9 on a compact till
  sheet->reject();
  language(QStringLiteral("en"));
  shot(QStringLiteral("till_compact_en.png"));
  language(QStringLiteral("ar"));
  // The cart is cleared while the till is still compact, so the button can only be hidden because
  // there is nothing in the cart.
  cart().clear();
  EXPECT_FALSE(screen()->floatingCart()->isVisible());
  layoutAt(640);
  EXPECT_FALSE(screen()->compact());
  EXPECT_EQ(search()->placeholderText(), t(QStringLiteral("pos_search_keys")));
}

TEST_F(TillScreen, TheCustomerPickerFindsAddsAndTheBusinessSwitchFollows) {
  ready(kManager, kB2);
  till().pickCustomer();
  QDialog* picker = dialog(QStringLiteral("customerPicker"));
  ASSERT_TRUE(picker);
  // The store's customers as the backend holds them, and those whose number holds "05".
  int all = 0, with05 = 0;
  // The expected counts are taken from the backend's rows rather than written down, so changed
  // demo data does not break them. Rows of other tenants are skipped because the picker lists one
  // store's customers.
  for (const Json& row : server->rows("customers")) {
    if (row.value("tenant_id", "") != kDemoTenant.toStdString()) continue;
    ++all;
    // A phone may be null, and reading null as a string would throw, so the type is checked first.
    if (row["phone"].is_string() && row["phone"].get<std::string>().find("05") != std::string::npos) ++with05;
  }
  // These guard the search check: it shows something only if 05 matches more than one customer but
  // not all.
  ASSERT_GT(all, with05);
  ASSERT_GT(with05, 1);
  QListView* list = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    list = picker->findChild<QListView*>(QStringLiteral("customers"));
    return list && list->model()->rowCount() == all;
  }));
  type(in<QLineEdit>(picker, QStringLiteral("search")), QStringLiteral(" 05 "));
  EXPECT_EQ(list->model()->rowCount(), with05);
  in<QPushButton>(picker, QStringLiteral("newCustomer"))->click();
  type(in<QLineEdit>(picker, QStringLiteral("name")), QStringLiteral(" س "));
  in<QPushButton>(picker, QStringLiteral("save"))->click();  // one character: nothing
  QApplication::processEvents();
  EXPECT_EQ(requests("rest:customers"), 0);
  type(in<QLineEdit>(picker, QStringLiteral("name")), QStringLiteral("شركة الأفق"));
  type(in<QLineEdit>(picker, QStringLiteral("vat")), QStringLiteral("300111222300003"));
  type(in<QLineEdit>(picker, QStringLiteral("address")), QStringLiteral("جدة"));
  in<QPushButton>(picker, QStringLiteral("save"))->click();
  ASSERT_TRUE(closed(QStringLiteral("customerPicker")));
  ASSERT_TRUE(waitUntil([&] { return cart().customer().has_value(); }));
  EXPECT_EQ(cart().customer()->name, QStringLiteral("شركة الأفق"));
  // The new customer has business details: the switch can be turned on.
  auto* sw = screen()->cartPanel()->findChild<QCheckBox*>(QStringLiteral("businessSwitch"));
  // The switch is looked up again on each round, as the panel may have rebuilt it since the
  // customer was set and the first pointer would then be stale.
  ASSERT_TRUE(waitUntil([&] {
    return (sw = screen()->cartPanel()->findChild<QCheckBox*>(QStringLiteral("businessSwitch"))) && sw->isVisible();
  }));
  EXPECT_TRUE(sw->isEnabled());
  sw->click();
  EXPECT_TRUE(cart().business());
}

TEST_F(TillScreen, TheDiscountPreviewIsWhatTheSaleCharges) {
  ready(kOwner, kB2);
  for (const char* code : {kWaterBarcode, kJuiceBarcode, "6281007040011"}) {  // 1.25, 7.50, 6.50
    search()->setText(QString::fromLatin1(code));
    till().onSearchSubmit();
  }
  // Three separate lines are needed, because the extra cent comes from rounding each line: 1.1875,
  // 7.125 and 6.175 go up to 1.19, 7.13 and 6.18.
  ASSERT_EQ(cart().lines().size(), 3u);
  till().openDiscount();
  QDialog* discount = dialog(QStringLiteral("discountDialog"));
  ASSERT_TRUE(discount);
  type(in<QLineEdit>(discount, QStringLiteral("discount")), QStringLiteral("5"));
  // 15.25 less 5 % rounded once would read 14.49; the lines are charged 1.19 + 7.13 + 6.18.
  EXPECT_EQ(in<Money>(discount, QStringLiteral("after"))->amountText(), QStringLiteral("14.50"));
  in<QPushButton>(discount, QStringLiteral("apply"))->click();
  ASSERT_TRUE(closed(QStringLiteral("discountDialog")));
  // No pay dialog is answered in this test: pay() leads straight to the receipt, whose total must
  // equal the previewed 14.50.
  till().pay();
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 1; }));
  EXPECT_DOUBLE_EQ(rec->receipts[0].total, 14.50);
}

TEST_F(TillScreen, KeysPayFindAndOpenInvoices) {
  ready(kCashier2);
  search()->setText(QString::fromLatin1(kJuiceBarcode));
  till().onSearchSubmit();
  // Focus is moved off the search field first, so that F2 has something to bring back. F9 is then
  // pressed inside the field, where it must still pay.
  screen()->cartPanel()->setFocus();
  QTest::keyClick(screen()->cartPanel(), Qt::Key_F2);
  EXPECT_TRUE(search()->hasFocus());
  QTest::keyClick(search(), Qt::Key_F9);
  ASSERT_TRUE(waitUntil([&] { return rec->receipts.size() == 1; }));
  QTest::keyClick(search(), Qt::Key_F4);  // the cashier sees invoices: the look-up opens
  QDialog* finder = dialog(QStringLiteral("lookupFinder"));
  ASSERT_TRUE(finder);
  finder->reject();
  ASSERT_TRUE(closed(QStringLiteral("lookupFinder")));
}

TEST_F(TillScreen, ABranchWithoutProductsSaysWhatToDo) {
  // The rows are switched off before the till starts, so it finds no active product when it reads
  // its list.
  server->withState([](devbackend::State& s) {
    for (Json& p : s.table("products")) p["is_active"] = false;
  });
  ready(kOwner, kB2);
  auto* panel = screen()->findChild<QWidget*>(QStringLiteral("noProducts"));
  ASSERT_TRUE(waitUntil([&] { return panel && panel->isVisible(); }));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("title"))->text(), t(QStringLiteral("pos_no_products")));
  EXPECT_TRUE(panel->findChild<QPushButton*>(QStringLiteral("newProduct"))->isVisible());
  EXPECT_FALSE(panel->findChild<QPushButton*>(QStringLiteral("pos_price_starters"))->isVisible());
  shot(QStringLiteral("till_no_products_ar.png"));
  // The same panel for a cashier: other advice and no button to add a product. It belongs to a new
  // screen, so it is looked up again.
  ready(kCashier2);
  panel = screen()->findChild<QWidget*>(QStringLiteral("noProducts"));
  ASSERT_TRUE(waitUntil([&] { return panel && panel->isVisible(); }));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), t(QStringLiteral("pos_no_products_staff")));
  EXPECT_FALSE(panel->findChild<QPushButton*>(QStringLiteral("newProduct"))->isVisible());
}

// A printer that is there but refuses the job.
struct RefusingPrinter : FakePrintingService {
  // co_return is never reached, but it makes the function a coroutine: the exception is then kept
  // in the Task and thrown where it is awaited, not at the call itself.
  QCoro::Task<bool> layoutPdf(QString, PrintFormat, LayoutCallback) override {
    throw std::runtime_error("printing_unavailable");
    co_return false;
  }
};

TEST_F(TillScreen, AReprintIsLoggedAndAPrintFailureShown) {
  RefusingPrinter printer;
  setPrintingService(&printer);
  // The service is set as a bare pointer to a local object. The guard is declared after printer
  // and so runs first, taking the pointer back before the object is destroyed, even when an ASSERT
  // leaves early.
  const auto restore = qScopeGuard([] { setPrintingService(nullptr); });
  reactive::Container& c = ready(kManager, kB2);
  const InvoiceDoc doc =
      run(SalesApi(c.read(apiProvider)).invoice(QStringLiteral("1a000001-0000-4000-8000-000000000005")));
  // The task is kept rather than run to its end, as it would wait for the dialog that the test
  // still has to press print in.
  auto task = showInvoiceDialog(screen(), c, doc, {});
  QDialog* d = dialog(QStringLiteral("invoiceDialog"));
  ASSERT_TRUE(d);
  in<QPushButton>(d, QStringLiteral("print"))->click();
  // The log entry is expected although the printer refuses the job, so it records the request and
  // not a finished print.
  ASSERT_TRUE(waitUntil([&] { return requests("log_activity") == 1; }));
  const Json logged = bodies("log_activity")[0];
  EXPECT_EQ(logged["p_action"], "invoice.reprint");
  EXPECT_EQ(logged["p_details"], (Json{{"invoice_no", doc.invoiceNo.toStdString()}}));
  ASSERT_TRUE(waitUntil([&] { return snack() && snack()->showing() && snack()->isError(); }));
  EXPECT_TRUE(in<QPushButton>(d, QStringLiteral("print"))->isEnabled());                        // idle again
  d->reject();
}

}  // namespace
}  // namespace dm::test::till
