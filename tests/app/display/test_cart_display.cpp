// The frames of a sale: the cart while it is built and paid, and the issued invoice.

#include "display/cart_display.h"

#include <gtest/gtest.h>

using namespace dm;

namespace {

// The name is "P" plus the id, so the checks expect "Pa" for id "a". Without an image or a model
// the product has no picture.
Product product(const char* id, double price, std::optional<QString> image = std::nullopt,
                std::optional<QString> model = std::nullopt) {
  Product p;
  p.id = QString::fromLatin1(id);
  p.name = QStringLiteral("P") + p.id;
  p.price = price;
  p.vatRate = 15;
  p.quantity = 100;
  p.imagePath = std::move(image);
  p.modelId = std::move(model);
  return p;
}

// The till's rule: the product's own picture, else its model's.
std::optional<QString> photoOf(const Product& p) {
  if (p.imagePath) return p.imagePath;
  // Of the model ids only "m1" has a picture here. A product with neither kind gives nullopt, and
  // its frame then carries no photo.
  if (p.modelId == u"m1") return QStringLiteral("t/model-1.jpg");
  return std::nullopt;
}

// Cashier, logo and store are fixed, so frames differ only by cart, paying flag and settings. The
// picture rule goes in as a callback.
DisplayFrame frameOf(const Cart& cart, bool paying = false, const DisplaySettings& s = DisplaySettings{}) {
  return cartFrame(cart, QStringLiteral("Sara"), QStringLiteral("https://x/logo.png"), paying, photoOf, s,
                   QStringLiteral("S"));
}

}  // namespace

TEST(CartFrames, TheSampleSaleWithItsDiscountAndLastItem) {
  Cart cart;
  cart.add(product("a", 350, QStringLiteral("t/a.jpg")));
  cart.setPrice(0, 320);
  cart.add(product("b", 45), 2);
  cart.add(product("c", 115));
  const DisplayFrame f = frameOf(cart);
  EXPECT_EQ(f.phase, DisplayPhase::cart);
  ASSERT_EQ(f.lines.size(), 3u);
  // The values are name, quantity, unit price, line total and list price. The last is set only on
  // the reduced line.
  EXPECT_EQ(f.lines[0], (DisplayLine{QStringLiteral("Pa"), 1, 320, 320, 350}));
  EXPECT_EQ(f.lines[1], (DisplayLine{QStringLiteral("Pb"), 2, 45, 90, std::nullopt}));
  EXPECT_EQ(f.lines[2], (DisplayLine{QStringLiteral("Pc"), 1, 115, 115, std::nullopt}));
  EXPECT_DOUBLE_EQ(cart.listTotal(), 555);
  EXPECT_DOUBLE_EQ(f.discount, 30);
  EXPECT_DOUBLE_EQ(f.total, 525);
  EXPECT_DOUBLE_EQ(f.subtotal, cart.subtotal());
  EXPECT_DOUBLE_EQ(f.vat, cart.vat());
  EXPECT_EQ(f.last, "Pc");
  EXPECT_FALSE(f.photo);  // "c" has no picture, nor a model
  EXPECT_EQ(f.cashier, "Sara");
  EXPECT_EQ(f.logo, "https://x/logo.png");
  EXPECT_FALSE(f.paid || f.change || f.qr || f.invoiceNo);

  // Paying changes the phase only.
  DisplayFrame paying = frameOf(cart, true);
  EXPECT_EQ(paying.phase, DisplayPhase::paying);
  // With the phase set back, comparing the whole JSON catches any other difference between the two
  // frames.
  paying.phase = DisplayPhase::cart;
  EXPECT_EQ(paying.toJson(), f.toJson());
}

TEST(CartFrames, ListPricesDiscountsAndPictures) {
  struct Case {
    const char* name;
    double list, unit;
    bool listShown;
    double discount;
  };
  // A gap of 0.003 counts as no discount, and one of 0.01 counts as a discount. A price above the
  // list gives 0, not -20.
  const Case cases[] = {
      {"discounted", 350, 320, true, 30},
      {"within a halala of the list price", 350, 349.997, false, 0},
      {"edited above the list price", 100, 120, false, 0},
      {"a halala", 10, 9.99, true, 0.01},
  };
  for (const Case& c : cases) {
    Cart cart;
    cart.add(product("a", c.list));
    cart.setPrice(0, c.unit);
    const DisplayFrame f = frameOf(cart);
    EXPECT_EQ(f.lines[0].l.has_value(), c.listShown) << c.name;
    // A tolerance is needed because 10 - 9.99 is not exactly 0.01 in binary floating point.
    EXPECT_NEAR(f.discount, c.discount, 1e-9) << c.name;
  }

  // The last-added line went: the cart's last line names the item and gives its picture.
  Cart cart;
  cart.add(product("a", 10, std::nullopt, QStringLiteral("m1")));
  cart.add(product("b", 20, QStringLiteral("t/b.jpg")));
  cart.add(product("c", 30));
  // The argument is a line index, so this takes out "c" and leaves "b" last.
  cart.remove(2);
  const DisplayFrame f = frameOf(cart);
  EXPECT_EQ(f.last, "Pb");
  EXPECT_EQ(f.photo, "t/b.jpg");
  cart.remove(1);  // a product without a picture of its own shows its model's
  EXPECT_EQ(frameOf(cart).photo, "t/model-1.jpg");
  DisplaySettings noPhotos;
  noPhotos.showPhotos = false;
  // With photos switched off the path is left out of the frame itself, although the model has a
  // picture.
  EXPECT_FALSE(frameOf(cart, false, noPhotos).photo);
  EXPECT_EQ(frameOf(cart, false, noPhotos).settings.showPhotos, false);

  // An empty cart is an idle frame that still names the cashier.
  cart.clear();
  const DisplayFrame idle = frameOf(cart);
  EXPECT_EQ(idle.phase, DisplayPhase::idle);
  EXPECT_EQ(idle.cashier, "Sara");
  EXPECT_EQ(idle.logo, "https://x/logo.png");
  EXPECT_TRUE(idle.lines.empty());
  EXPECT_TRUE(idle.vatRegistered);
  EXPECT_FALSE(idle.last || idle.photo);
}

TEST(DoneFrames, PaidAndChangeOnlyForOneCashPaymentThatLeavesChange) {
  InvoiceDoc doc;
  doc.subtotal = 86.52;
  doc.vatTotal = 12.98;
  doc.total = 99.5;
  doc.invoiceNo = QStringLiteral("INV-1");
  doc.qr = QStringLiteral("own");
  struct Case {
    const char* payments;
    std::optional<double> paid, change;
  };
  // Change is received less the payment's own amount, 500 - 475 = 25, even though the invoice
  // total is 99.5. Without an amount it is 100 - 99.5 = 0.5. An excess of 0.003 leaves both fields
  // unset, and so does a second payment beside the cash one.
  const Case cases[] = {
      {R"([{"method": "cash", "amount": 475, "received": 500}])", 500, 25},
      {R"([{"method": "cash", "amount": 475, "received": 475.003}])", std::nullopt, std::nullopt},
      {R"([{"method": "cash", "received": 100}])", 100, 0.5},  // no amount: the invoice's total
      {R"([{"method": "cash", "amount": null, "received": 100}])", 100, 0.5},
      {R"([{"method": "cash", "amount": 99.5}])", std::nullopt, std::nullopt},
      {R"([{"method": "mada", "amount": 99.5, "received": 120}])", std::nullopt, std::nullopt},
      {R"([{"method": "exchange", "amount": 5}, {"method": "cash", "amount": 94.5, "received": 100}])", std::nullopt,
       std::nullopt},
      {R"([])", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const DisplayFrame f = doneFrame(doc, Json::parse(c.payments), QStringLiteral("Sara"), std::nullopt,
                                     DisplaySettings{}, QStringLiteral("S"));
    EXPECT_EQ(f.paid, c.paid) << c.payments;
    // This must stop the test on a mismatch, because the next step dereferences both optionals.
    ASSERT_EQ(f.change.has_value(), c.change.has_value()) << c.payments;
    if (c.change) {
      EXPECT_DOUBLE_EQ(*f.change, *c.change) << c.payments;
    }
  }
  const DisplayFrame f = doneFrame(doc, Json::array(), QStringLiteral("Sara"), std::nullopt, DisplaySettings{}, {});
  EXPECT_EQ(f.phase, DisplayPhase::done);
  EXPECT_TRUE(f.lines.empty());
  // The amounts are the document's own, 86.52 + 12.98 = 99.5, with no payment needed to fill them.
  EXPECT_DOUBLE_EQ(f.subtotal, 86.52);
  EXPECT_DOUBLE_EQ(f.vat, 12.98);
  EXPECT_DOUBLE_EQ(f.total, 99.5);
  EXPECT_EQ(f.rounding, 0);
  EXPECT_EQ(f.discount, 0);
  EXPECT_EQ(f.invoiceNo, "INV-1");
  EXPECT_EQ(f.cashier, "Sara");
  EXPECT_FALSE(f.last || f.photo);
}

TEST(DoneFrames, TheStateQrWinsOverTheDocumentsOwn) {
  InvoiceDoc doc;
  doc.qr = QStringLiteral("own");
  // The lambda holds doc by reference, so each call builds a frame from its state at that moment.
  const auto qrOf = [&] { return doneFrame(doc, Json::array(), {}, std::nullopt, DisplaySettings{}, {}).qr; };
  EXPECT_EQ(qrOf(), "own");
  doc.zatca = ZatcaState{};
  EXPECT_FALSE(qrOf());  // a state without QR text: no QR, even with the document's own
  doc.zatca->qr = QStringLiteral("stamped");
  EXPECT_EQ(qrOf(), "stamped");
  // A null text counts as no QR: the frame's field must be unset, not hold an empty string.
  doc.zatca->qr = QString();
  EXPECT_FALSE(qrOf());
}
