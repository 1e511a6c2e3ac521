// A variant chosen in the till's picker, sold twice in a row against the development backend.
// The chosen product is shared between the cart, the pay flow's copy of the lines and the
// branch's product list; a product freed one time too many shows up here, under the address
// sanitizer, when the grid takes the product list that follows each sale.

#include "app_fixture.h"

#include "sale/cart.h"
#include "ui/pos/pay_flow.h"
#include "ui/pos/pos_controller.h"
#include "ui/pos/pos_page.h"
#include "ui/pos/product_grid.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

using namespace dm;
using dm::test::AppFixture;

namespace {

const QString kB2 = QStringLiteral("b0000001-0000-4000-8000-000000000002");  // no drawer to open
const QString kMilkModel = QStringLiteral("6d000001-0000-4000-8000-000000000001");
const QString kMilkOneLitre = QStringLiteral("70000001-0000-4000-8000-000000000004");  // 6.50, 24 in B2

struct TillVariantSale : AppFixture {
  int receipts = 0;

  PosScreen* screen() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* page = root ? root->findChild<PosPage*>(QStringLiteral("posPage")) : nullptr;
    return page ? page->screen() : nullptr;
  }

  // The payment taken in cash and the receipt closed with "New sale" at once.
  void hook(reactive::Container& c) {
    auto hooks = std::make_shared<PayHooks>(defaultPayHooks(c));
    hooks->askPayment = [](QWidget*, PayRequest request) -> QCoro::Task<std::optional<Json>> {
      co_return Json::array({Json{{"method", "cash"}, {"amount", request.total}, {"received", request.total}}});
    };
    hooks->print = [](InvoiceDoc) -> QCoro::Task<void> { co_return; };
    hooks->showReceipt = [this](QWidget*, InvoiceDoc) -> QCoro::Task<std::optional<QString>> {
      ++receipts;
      co_return QString();
    };
    c.read(payHooksProvider.notifier()).setState(std::shared_ptr<const PayHooks>(hooks));
  }

  // Taps the model's card and the variant's button in the picker that opens.
  void pick(const QString& modelId, const QString& variantId) {
    ProductGridView* grid = screen()->grid();
    int place = -1;
    for (int i = 0; i < grid->placeCount(); ++i)
      if (grid->cardAt(i).id == QStringLiteral("model:") + modelId) place = i;
    ASSERT_GE(place, 0) << "no card of the model";
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cardRect(place).center());
    QDialog* picker = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == u"variantPicker" && w->isVisible()) picker = qobject_cast<QDialog*>(w);
      if (!picker)
        for (QDialog* d : root->findChildren<QDialog*>(QStringLiteral("variantPicker")))
          if (d->isVisible()) picker = d;
      return picker != nullptr;
    })) << "no variant picker";
    auto* button = picker->findChild<QPushButton*>(QStringLiteral("variant_") + variantId);
    ASSERT_TRUE(button);
    button->click();
  }
};

TEST_F(TillVariantSale, AVariantFromThePickerSellsAndTheNextSaleStartsClean) {
  reactive::Container& c = startApp();
  signIn(c, QStringLiteral("cashier2@demo.dunmora.test"), QStringLiteral("Demo-Cashier2-2026"));
  ASSERT_TRUE(landsOn(c, QStringLiteral("/home")));
  hook(c);
  c.read(routerProvider)->go(QStringLiteral("/pos"));
  ASSERT_TRUE(test::waitUntil([&] { return screen() && screen()->controller()->products(); }));
  ASSERT_EQ(screen()->branch().id, kB2);

  for (int sale = 1; sale <= 2; ++sale) {
    SCOPED_TRACE(sale);
    PosController& till = *screen()->controller();
    pick(kMilkModel, kMilkOneLitre);
    ASSERT_TRUE(test::waitUntil([&] { return till.cart().lines().size() == 1; }));
    EXPECT_EQ(till.cart().lines()[0].product.id, kMilkOneLitre);
    EXPECT_EQ(till.cart().lines()[0].quantity, 1);

    const std::shared_ptr<const ProductIndex> before = till.products();
    till.pay();
    ASSERT_TRUE(test::waitUntil([&] { return receipts == sale && till.cart().isEmpty() && !till.busy(); }));
    // The sale reloads the branch's products; the grid lets the old list go.
    ASSERT_TRUE(test::waitUntil([&] { return till.products() != before; }));
  }

  double stock = -1;
  for (const Json& s : server->rows("branch_stock"))
    if (s["product_id"] == str(kMilkOneLitre) && s["branch_id"] == str(kB2)) stock = s["quantity"].get<double>();
  EXPECT_EQ(stock, 22);
}

}  // namespace
