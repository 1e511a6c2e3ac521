// A cashier's day at the till against the development backend: the drawer opened with its
// prompt, a counted scan, a cash sale with its change, the receipt, a scan over the receipt
// that starts the next sale, and the drawer closed with its Z report.

#include "pos_fixture.h"

#include "core/format.h"
#include "ui/pos/invoice_dialog.h"
#include "ui/sales/sales_widgets.h"

#include <QLabel>

namespace dm::test::till {
namespace {

using TillSale = PosFixture;

TEST_F(TillSale, ACashierOpensTheDrawerScansPaysCashAndScansOverTheReceipt) {
  atTill(kCashier);
  shot(QStringLiteral("till_drawer_prompt_ar.png"));

  // B1 tracks its drawer and it is closed: the till asks once for the opening amount.
  QDialog* open = dialog(QStringLiteral("openDrawerDialog"));
  ASSERT_TRUE(open);
  grabWidget(open, QStringLiteral("dialog_open_drawer_ar.png"));
  in<QPushButton>(open, QStringLiteral("preset_500"))->click();
  in<QPushButton>(open, QStringLiteral("confirm"))->click();
  ASSERT_TRUE(closed(QStringLiteral("openDrawerDialog")));
  says(t(QStringLiteral("drawer_done")));
  ASSERT_TRUE(waitUntil([&] { return till().summary() && till().summary()->open; }));

  // "3*<barcode>" and Enter: three pieces.
  search()->setFocus();
  scan(QStringLiteral("3*") + QString::fromLatin1(kWaterBarcode));
  ASSERT_EQ(cart().lines().size(), 1u);
  EXPECT_EQ(cart().lines()[0].quantity, 3);
  EXPECT_TRUE(search()->text().isEmpty());
  shot(QStringLiteral("till_wide_cart_ar.png"));

  // Enter on the empty field pays: cash 100.
  scan(QString());
  QDialog* pay = dialog(QStringLiteral("payDialog"));
  ASSERT_TRUE(pay);
  grabWidget(pay, QStringLiteral("dialog_pay_ar.png"));
  QTest::keyClicks(in<QLineEdit>(pay, QStringLiteral("received")), QStringLiteral("100"));
  QTest::keyClick(in<QLineEdit>(pay, QStringLiteral("received")), Qt::Key_Return);

  QDialog* receipt = dialog(QStringLiteral("invoiceDialog"));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(in<QLabel>(receipt, QStringLiteral("title"))->text(), t(QStringLiteral("inv_ready")));
  auto* change = in<Money>(receipt, QStringLiteral("changeAmount"));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->amountText(), QStringLiteral("96.25"));
  EXPECT_TRUE(receipt->findChild<QPushButton*>(QStringLiteral("new_sale")));
  grabWidget(receipt, QStringLiteral("receipt_simplified_ar.png"));
  EXPECT_TRUE(cart().isEmpty());
  EXPECT_EQ(stock(kWaterId, kB1), 237);
  const std::vector<Json> sales = bodies("create_sale");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(sales[0]["p_payments"], Json::parse(R"([{"method":"cash","amount":3.75,"received":100.0}])"));
  EXPECT_EQ(sales[0]["p_type"], "simplified");

  // A barcode scanned over the receipt closes it and starts the next cart.
  scan(QString::fromLatin1(kJuiceBarcode));
  ASSERT_TRUE(closed(QStringLiteral("invoiceDialog")));
  ASSERT_TRUE(waitUntil([&] { return cart().lines().size() == 1; }));
  EXPECT_EQ(cart().lines()[0].product.barcode, QString::fromLatin1(kJuiceBarcode));
  EXPECT_TRUE(search()->text().isEmpty());
}

}  // namespace
}  // namespace dm::test::till
