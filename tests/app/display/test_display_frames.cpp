// Display frames as written and read back, the frames of a sale, and the controller's idle
// return and picture cache on a fake clock.

#include "display/cart_frames.h"
#include "display/customer_display.h"
#include "dm/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace dm;

namespace {

Product product(const char* id, double price, double stock = 100) {
  Product p;
  p.id = QString::fromLatin1(id);
  p.name = QStringLiteral("P") + p.id;
  p.price = price;
  p.vatRate = 15;
  p.quantity = stock;
  return p;
}

QStringList keysOf(const Json& j) {
  QStringList out;
  for (auto it = j.begin(); it != j.end(); ++it) out << qstr(it.key());
  return out;
}

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST(DisplayFrames, WrittenWithOnlyThePresentKeys) {
  DisplayFrame f;
  f.lines = {DisplayLine{QStringLiteral("n"), 1, 2, 2, std::nullopt}};
  const Json j = f.toJson();
  EXPECT_EQ(keysOf(j), (QStringList{"phase", "settings", "store", "lines", "subtotal", "vat", "rounding", "discount",
                                    "total", "vat_registered"}));
  EXPECT_EQ(keysOf(j["lines"][0]), (QStringList{"n", "q", "u", "t"}));
  EXPECT_TRUE(j["total"].is_number_float());
  EXPECT_EQ(DisplayFrame::fromJson(j), f);
  const DisplayFrame done = DisplayFrame::sample(DisplaySettings{}, QStringLiteral("https://x/logo.png"),
                                                 DisplayPhase::done, QStringLiteral("متجر"));
  EXPECT_EQ(DisplayFrame::fromJson(done.toJson()), done);
  EXPECT_EQ(done.pieces(), 4);
  EXPECT_TRUE(done.paid && done.change && done.qr && done.invoiceNo);
  EXPECT_FALSE(DisplayFrame::sample(DisplaySettings{}, std::nullopt, DisplayPhase::cart, {}).qr);
}

TEST(DisplayFrames, ReadLenientlyAboutAbsenceAndStrictlyAboutTypes) {
  const DisplayFrame f = DisplayFrame::fromJson(Json::parse(
      R"({"phase": "CART", "store": 12, "vat_registered": "false", "paid": null,
          "lines": [{"q": 2.7, "u": 10, "t": 27}, 5, "x"]})"));
  EXPECT_EQ(f.phase, DisplayPhase::idle);
  EXPECT_EQ(f.store, "12");
  EXPECT_TRUE(f.vatRegistered);
  EXPECT_FALSE(f.paid);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0].q, 2);
  EXPECT_EQ(f.total, 0);
  EXPECT_EQ(f.settings.thanksSeconds, 6);
  for (const char* bad : {R"({"total": "5"})", R"({"lines": {}})", R"({"logo": 3})", R"({"lines": [{"q": "2"}]})"})
    EXPECT_THROW(DisplayFrame::fromJson(Json::parse(bad)), TypeError) << bad;
}

TEST(DisplayFrames, CartFrameLinesDiscountAndLastItem) {
  Cart cart;
  Product abaya = product("a", 350);
  abaya.imagePath = QStringLiteral("t/p-1.jpg");
  cart.add(abaya);
  cart.setPrice(0, 320);
  cart.add(product("b", 45), 2);
  cart.add(product("c", 115));
  cart.remove(2);  // the last-added line is gone: the cart's last line names the item
  cart.add(product("c", 115));
  cart.setQuantity(1, 2);

  DisplaySettings settings;
  const auto photoOf = [](const Product& p) { return p.imagePath; };
  const DisplayFrame f = cartFrame(cart, QStringLiteral("Sara"), std::nullopt, false, photoOf, settings, QStringLiteral("S"));
  EXPECT_EQ(f.phase, DisplayPhase::cart);
  ASSERT_EQ(f.lines.size(), 3u);
  EXPECT_EQ(f.lines[0].l, 350);
  EXPECT_FALSE(f.lines[1].l);
  EXPECT_EQ(f.lines[1].t, 90);
  EXPECT_DOUBLE_EQ(f.discount, 30);
  EXPECT_DOUBLE_EQ(f.total, 525);
  EXPECT_EQ(f.last, "Pc");
  EXPECT_FALSE(f.photo);
  EXPECT_EQ(cartFrame(cart, {}, {}, true, photoOf, settings, {}).phase, DisplayPhase::paying);

  cart.remove(2);
  cart.remove(1);
  EXPECT_EQ(cartFrame(cart, {}, {}, false, photoOf, settings, {}).photo, "t/p-1.jpg");
  settings.showPhotos = false;
  EXPECT_FALSE(cartFrame(cart, {}, {}, false, photoOf, settings, {}).photo);

  cart.clear();
  const DisplayFrame idle = cartFrame(cart, QStringLiteral("Sara"), {}, false, photoOf, settings, {});
  EXPECT_EQ(idle.phase, DisplayPhase::idle);
  EXPECT_EQ(idle.cashier, "Sara");
}

TEST(DisplayFrames, DoneFramePaidAndChangeOnlyForOneCashPayment) {
  InvoiceDoc doc;
  doc.total = 99.5;
  doc.invoiceNo = QStringLiteral("INV-1");
  doc.qr = QStringLiteral("own");
  const auto frame = [&](const char* payments) {
    return doneFrame(doc, Json::parse(payments), {}, std::nullopt, DisplaySettings{}, {});
  };
  const DisplayFrame f = frame(R"([{"method": "cash", "received": 100}])");
  EXPECT_DOUBLE_EQ(*f.change, 0.5);
  EXPECT_EQ(f.qr, "own");
  EXPECT_DOUBLE_EQ(*frame(R"([{"method": "cash", "amount": 475, "received": 500}])").change, 25);
  EXPECT_FALSE(frame(R"([{"method": "cash", "amount": 475, "received": 475.003}])").paid);
  EXPECT_FALSE(frame(R"([{"method": "exchange", "amount": 5}, {"method": "cash", "amount": 1, "received": 9}])").paid);
  doc.zatca = ZatcaState{};
  EXPECT_FALSE(frame("[]").qr);  // a state without QR text wins over the document's own
}

TEST(CustomerDisplayController, DoneFrameReturnsToIdleUnlessAnotherFrameCame) {
  ScopedFakeClock fake;
  CustomerDisplay display;
  DisplayFrame done = DisplayFrame::sample(DisplaySettings{}, QStringLiteral("logo"), DisplayPhase::done, QStringLiteral("S"));
  display.show(done);
  fake.clock.advance(std::chrono::seconds(5));
  settle();
  EXPECT_EQ(display.current()->phase, DisplayPhase::done);
  fake.clock.advance(std::chrono::seconds(1));
  settle();
  ASSERT_EQ(display.current()->phase, DisplayPhase::idle);
  EXPECT_EQ(display.current()->logo, "logo");
  EXPECT_EQ(display.current()->total, 0);
  EXPECT_FALSE(display.current()->cashier);

  display.show(done);
  fake.clock.advance(std::chrono::seconds(2));
  display.show(DisplayFrame::sample(DisplaySettings{}, {}, DisplayPhase::cart, {}));
  fake.clock.advance(std::chrono::seconds(10));
  settle();
  EXPECT_EQ(display.current()->phase, DisplayPhase::cart);
}

TEST(CustomerDisplayController, KeepsTheSixLatestPictures) {
  CustomerDisplay display;
  for (int i = 1; i <= 7; ++i) display.photo(QStringLiteral("p%1").arg(i), QByteArray("x"));
  EXPECT_FALSE(display.hasPhoto(QStringLiteral("p1")));
  EXPECT_TRUE(display.hasPhoto(QStringLiteral("p2")));
  EXPECT_TRUE(display.hasPhoto(QStringLiteral("p7")));
  const Json message = CustomerDisplay::frameMessage(DisplayFrame{});
  EXPECT_EQ(message["type"], "frame");
  EXPECT_EQ(message["colors"]["brand"], "#0D3A2D");
}
