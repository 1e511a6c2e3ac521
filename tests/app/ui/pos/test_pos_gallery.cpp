// Every dialog of the till in both languages, opened as a manager uses them: each control in
// them has a name a screen reader can say, and each is pictured for a person to look at when
// DUNMORA_TEST_ARTIFACTS is set.

#include "pos_fixture.h"

#include "named_controls.h"
#include "ui/pos/product_grid.h"

#include <QLabel>

namespace dm::test::till {
namespace {

using TillGallery = PosFixture;

// Walks one till through its dialogs twice, first in Arabic and then in English. A drawer is
// opened before the loop, since paying depends on it, and each pass then fills the cart with a
// scan. The picture lambda opens a dialog, checks its control names, grabs it and rejects it,
// while the customer form, split payment and receipt are stepped through by hand because each is
// reached through a dialog already open. A pass ends in a finished sale, so the next one has to
// fill the cart again.
TEST_F(TillGallery, EveryDialogInBothLanguages) {
  atTill(kManager);
  QDialog* prompt = dialog(QStringLiteral("openDrawerDialog"));
  ASSERT_TRUE(prompt);
  QTest::keyClicks(in<QLineEdit>(prompt, QStringLiteral("amount")), QStringLiteral("300"));
  in<QPushButton>(prompt, QStringLiteral("confirm"))->click();
  // payGuard refuses a sale while a tracked drawer is closed, so payDialog could not open later
  // without this wait.
  ASSERT_TRUE(waitUntil([&] { return till().summary() && till().summary()->open; }));

  for (const char* lang : {"ar", "en"}) {
    const QString l = QString::fromLatin1(lang);
    language(l);
    // ASSERT_TRUE inside the lambda returns from the lambda only, so a dialog that fails to open
    // is reported and the remaining ones are still pictured.
    const auto picture = [&](const QString& name, const std::function<void()>& open) {
      open();
      QDialog* d = dialog(name);
      ASSERT_TRUE(d) << name.toStdString();
      settle();
      expectEveryControlNamed(d, name + u' ' + l);
      grabWidget(d, QStringLiteral("dialog_%1_%2.png").arg(name, l));
      d->reject();
      ASSERT_TRUE(closed(name));
    };
    cart().clear();
    // One scan gives one line of two pieces; the quantity and price dialogs below need the id of
    // such a line.
    search()->setText(QStringLiteral("2*") + QString::fromLatin1(kJuiceBarcode));
    till().onSearchSubmit();
    const LineId line = cart().lines()[0].id;
    picture(QStringLiteral("openDrawerDialog"), [&] { till().openDrawer(); });
    picture(QStringLiteral("drawerSummary"), [&] { till().showDrawer(); });
    picture(QStringLiteral("payDialog"), [&] { till().pay(); });
    picture(QStringLiteral("quantityDialog"), [&] { till().editQuantity(line); });
    picture(QStringLiteral("priceDialog"), [&] { till().editPrice(line); });
    picture(QStringLiteral("discountDialog"), [&] { till().openDiscount(); });
    picture(QStringLiteral("customerPicker"), [&] { till().pickCustomer(); });
    picture(QStringLiteral("quotesDialog"), [&] { till().openQuotes(); });
    // A model card opens the variant picker.
    ProductGridView* grid = screen()->grid();
    int model = -1;
    // There is no break, so the last model card is taken; -1 survives when the grid has none.
    for (int i = 0; i < grid->placeCount(); ++i)
      if (isModelCard(grid->cardAt(i))) model = i;
    ASSERT_GE(model, 0);
    picture(QStringLiteral("variantPicker"), [&] { emit grid->placeActivated(model); });
    expectEveryControlNamed(root.get(), QStringLiteral("till ") + l);
    shot(QStringLiteral("till_manager_%1.png").arg(l));
    // The customer form, and a sale with its receipt.
    till().pickCustomer();
    QDialog* picker = dialog(QStringLiteral("customerPicker"));
    ASSERT_TRUE(picker);
    in<QPushButton>(picker, QStringLiteral("newCustomer"))->click();
    settle();
    expectEveryControlNamed(picker, QStringLiteral("customer form ") + l);
    grabWidget(picker, QStringLiteral("dialog_customerForm_%1.png").arg(l));
    picker->reject();
    till().pay();
    QDialog* pay = dialog(QStringLiteral("payDialog"));
    ASSERT_TRUE(pay);
    in<QPushButton>(pay, QStringLiteral("method_split"))->click();
    // A cash part of 5 leaves the rest of the total to mada, so the split is pictured with both
    // parts in use.
    type(in<QLineEdit>(pay, QStringLiteral("cashPart")), QStringLiteral("5"));
    settle();
    expectEveryControlNamed(pay, QStringLiteral("split payment ") + l);
    grabWidget(pay, QStringLiteral("dialog_payDialog_split_%1.png").arg(l));
    in<QPushButton>(pay, QStringLiteral("confirm"))->click();
    QDialog* receipt = dialog(QStringLiteral("invoiceDialog"));
    ASSERT_TRUE(receipt);
    settle();
    expectEveryControlNamed(receipt, QStringLiteral("receipt ") + l);
    grabWidget(receipt, QStringLiteral("dialog_invoiceDialog_%1.png").arg(l));
    in<QPushButton>(receipt, QStringLiteral("new_sale"))->click();
    ASSERT_TRUE(closed(QStringLiteral("invoiceDialog")));
  }
  language(QStringLiteral("ar"));
}

}  // namespace
}  // namespace dm::test::till
