// The till's cart: halala totals, stock refusals, discounts, the saved form, quotes brought back,
// catalogue refreshes and the client identifier of a retried sale.

#include "sale/cart.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace dm;

namespace {

// The defaults (stock of 100, 15 % VAT, a good rather than a service) leave a test to state only
// what it is about. The name repeats the id, so a product is told apart by its id alone.
Product product(const char* id, double price, double stock = 100, double rate = 15, bool service = false) {
  Product p;
  p.id = QString::fromLatin1(id);
  p.name = p.id;
  p.price = price;
  p.quantity = stock;
  p.vatRate = rate;
  p.isService = service;
  return p;
}

// Carries a VAT number and an address. The business switch holds with this customer, while one
// with nothing but an id turns it off.
Customer business() {
  Customer c;
  c.id = QStringLiteral("c1");
  c.vatNumber = QStringLiteral("300000000000003");
  c.address = QStringLiteral("Riyadh");
  return c;
}

}  // namespace

// Prices include VAT, and the net amount is rounded line by line. Three lines of 0.10 at 15 % are
// 0.10 / 1.15 = 0.087, so 0.09 net each and 0.27 together; with 0.04 VAT that makes 0.31. The
// charged total stays 0.30, and rounding() holds the difference of -0.01. In the third case the
// line at rate 0 adds its full 9.00 to the net 8.69 of the other.
TEST(Cart, TotalsFromHalalas) {
  const struct {
    std::vector<std::pair<Product, int>> lines;
    double total, subtotal, vat, rounding;
  } cases[] = {
      {{{product("a", 10), 3}}, 30.00, 26.09, 3.91, 0.00},
      {{{product("a", 0.10), 1}, {product("b", 0.10), 1}, {product("c", 0.10), 1}}, 0.30, 0.27, 0.04, -0.01},
      {{{product("a", 9.99), 1}, {product("b", 4.50, 100, 0), 2}}, 18.99, 17.69, 1.30, 0.00},
  };
  for (const auto& c : cases) {
    Cart cart;
    for (const auto& [p, q] : c.lines) cart.add(p, q);
    EXPECT_DOUBLE_EQ(cart.total(), c.total);
    EXPECT_DOUBLE_EQ(cart.subtotal(), c.subtotal);
    EXPECT_DOUBLE_EQ(cart.vat(), c.vat);
    EXPECT_DOUBLE_EQ(cart.rounding(), c.rounding);
  }
  // Without VAT registration the product's rate of 15 is ignored: the whole 3 x 10 is subtotal,
  // and nothing is left to round.
  Cart unregistered;
  unregistered.setVatRegistered(false);
  unregistered.add(product("a", 10), 3);
  EXPECT_DOUBLE_EQ(unregistered.subtotal(), 30);
  EXPECT_DOUBLE_EQ(unregistered.vat(), 0);
  EXPECT_DOUBLE_EQ(unregistered.rounding(), 0);
}

// A refused add or increment answers with the stock on hand and leaves the quantity alone; an
// accepted one gives a result that tests false. Callers have to tell a refusal at stock 0, which
// answers 0.0, from an accepted add.
TEST(Cart, StockRefusalsLeaveTheCartAsItWas) {
  Cart cart;
  QSignalSpy changed(&cart, &Cart::changed);
  EXPECT_EQ(cart.add(product("a", 5, 0)), 0.0);
  EXPECT_TRUE(cart.isEmpty());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(cart.add(product("b", 5, 2), 2));
  // Stock is compared with what the cart would hold afterwards, not with the added amount: 2 are
  // in the cart already, so one more of a stock of 2 is refused.
  EXPECT_EQ(cart.add(product("b", 5, 2)), 2.0);
  EXPECT_EQ(cart.increment(0), 2.0);
  EXPECT_EQ(cart.lines()[0].quantity, 2);
  EXPECT_FALSE(cart.add(product("s", 5, 0, 15, true), 7));  // services are never limited
  EXPECT_EQ(cart.lastAddedId(), "s");
  EXPECT_EQ(cart.pieces(), 9);
  // Quantity 0 removes the line instead of keeping an empty one. The decrements below end the same
  // way: 2 becomes 1, then the line goes.
  cart.setQuantity(1, 0);
  EXPECT_EQ(cart.lines().size(), 1u);
  cart.decrement(0);
  cart.decrement(0);
  EXPECT_TRUE(cart.isEmpty());
}

// Discounts are worked out from list prices, not from the prices a former discount left. Otherwise
// the total could not come back to 40 after a discount had brought it to 0.
TEST(Cart, DiscountsApplyToListPrices) {
  Cart cart;
  cart.add(product("a", 10), 2);
  cart.add(product("b", 20));
  // An entered price is rounded to the halala, so 9.999 is stored as 10.00.
  cart.setPrice(0, 9.999);
  EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 10.00);
  // Percentages are held between 0 and 100: 150 acts as 100 and makes the cart free, -5 acts as 0
  // and brings back the list total.
  cart.applyDiscountPercent(150);
  EXPECT_DOUBLE_EQ(cart.total(), 0);
  cart.applyDiscountPercent(-5);
  EXPECT_DOUBLE_EQ(cart.total(), 40);
  // An amount is turned into a percentage of the list total, which is also the result: 10 of 40 is
  // 25 %, so the 20.00 line drops to 15.00.
  EXPECT_DOUBLE_EQ(cart.applyDiscountAmount(10), 25);
  EXPECT_DOUBLE_EQ(cart.lines()[1].unitPrice, 15);
  cart.clearDiscount();
  EXPECT_DOUBLE_EQ(cart.total(), 40);
  // An empty cart has no total to take a share of, and the answer is 0 rather than a division by
  // zero.
  Cart empty;
  EXPECT_DOUBLE_EQ(empty.applyDiscountAmount(10), 0);
}

// The discount dialog's "total after discount" is the total the sale then charges, to the halala,
// also where rounding each line differs from rounding the discounted list total.
TEST(Cart, TheDiscountPreviewIsTheChargedTotal) {
  const struct {
    std::vector<std::pair<Product, int>> lines;
    // The unit price is rounded before it is multiplied. At 12.5 % off, 6.50 becomes 5.6875, so
    // 5.69, and three make 17.07; 9.75 becomes 8.53; together 25.60. In the 5 % case 1.19 + 7.13 +
    // 30.40 gives 38.72.
    double percent, after;
  } cases[] = {
      {{{product("a", 1.25), 1}, {product("b", 7.50), 1}, {product("c", 32.00), 1}}, 5, 38.72},  // 40.75 x 0.95 = 38.71
      {{{product("a", 6.50), 3}, {product("b", 9.75), 1}}, 12.5, 25.60},    // 29.25 x 0.875 = 25.59
      {{{product("a", 10), 2}}, 150, 0},
      {{{product("a", 10), 2}}, -5, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    Cart cart;
    for (const auto& [p, q] : c.lines) cart.add(p, q);
    // Read before the discount is applied, so the preview has to come from the untouched cart.
    const double preview = cart.totalAfterDiscount(c.percent);
    EXPECT_DOUBLE_EQ(preview, c.after);
    cart.applyDiscountPercent(c.percent);
    EXPECT_DOUBLE_EQ(cart.total(), preview);
  }
}

TEST(Cart, SavedFormAndRestoreOverTheCurrentProducts) {
  Cart cart;
  cart.add(product("a", 10), 2);
  cart.add(product("b", 20));
  cart.setPrice(1, 18.5);
  // A price is saved as "p" where it was changed from the product's own; "a" has none and will
  // take the price current at restore.
  EXPECT_EQ(cart.toJson(), Json::parse(R"([{"id":"a","q":2},{"id":"b","q":1,"p":18.5}])"));

  const Json saved = Json::parse(
      R"([{"id":"a","q":5},{"id":"b","q":1,"p":18.5},{"id":"c","q":2},{"id":"gone","q":1},7,{"id":"a","q":0.5}])");
  Cart back;
  QSignalSpy changed(&back, &Cart::changed);
  // The stock now on hand limits what comes back: 5 of "a" meet 3.7 and become 3, whole pieces
  // only. "c" has less than one piece left, "gone" is no longer a product, and the entry 7 is not
  // an object at all.
  const std::vector<Product> now = {product("a", 11, 3.7), product("b", 21), product("c", 1, 0.5)};
  EXPECT_EQ(back.restoreJson(saved, now), 2);
  // The whole restore is announced once, not line by line.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(back.lines()[0].quantity, 3);
  EXPECT_DOUBLE_EQ(back.lines()[0].unitPrice, 11);
  EXPECT_DOUBLE_EQ(back.lines()[1].unitPrice, 18.5);
  EXPECT_EQ(back.restoreJson(saved, now), 0);  // only into an empty cart
}

TEST(Cart, QuotesAndRefreshes) {
  Cart cart;
  const Json quote = Json::parse(R"({"id":"q1","quote_no":"Q-7","lines":[
      {"product_id":"a","quantity":4,"unit_price":9},{"product_id":"gone","quantity":1},{"product_id":"b","quantity":1.5}]})");
  EXPECT_EQ(cart.loadQuote(quote, {product("a", 10, 2), product("b", 20)}, business()), 2);
  ASSERT_EQ(cart.lines().size(), 2u);
  // The quote asks for 4, but the stock of 2 caps it.
  EXPECT_EQ(cart.lines()[0].quantity, 2);
  EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 9);
  EXPECT_EQ(cart.lines()[1].quantity, 2);  // 1.5 rounds away from zero
  EXPECT_EQ(cart.quoteNo(), "Q-7");
  // Loading a quote with a business customer does not turn the business switch on.
  EXPECT_FALSE(cart.business());

  // Untouched prices follow the catalogue; edited ones stay.
  cart.refreshProducts({product("a", 12, 2), product("b", 25)});
  // The quoted 9 differs from the list price of 10, so it counts as edited. "b" came without a
  // unit price, took the 20 of the catalogue and therefore moves on to 25.
  EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 9);
  EXPECT_DOUBLE_EQ(cart.lines()[1].unitPrice, 25);
}

TEST(Cart, CustomerBusinessAndUndo) {
  Cart cart;
  cart.setBusiness(true);
  // With no customer on the cart the switch does not take.
  EXPECT_FALSE(cart.business());
  cart.setCustomer(business());
  cart.setBusiness(true);
  EXPECT_TRUE(cart.business());
  cart.add(product("a", 10));
  // Taken while the business customer is set, so the restore below has to bring back the switch
  // together with the line.
  const CartSnapshot before = cart.snapshot();
  Customer walkIn;
  walkIn.id = QStringLiteral("w");
  cart.setCustomer(walkIn);
  EXPECT_FALSE(cart.business());
  cart.clear();
  cart.restore(before);
  EXPECT_TRUE(cart.business());
  EXPECT_EQ(cart.lines().size(), 1u);
}

// The client id marks one sale across its attempts. A notification without a change keeps it; an
// edit makes the cart a different sale and drops it.
TEST(Cart, ARetriedSaleKeepsItsClientId) {
  Cart cart;
  cart.add(product("a", 10));
  cart.setClientId(QStringLiteral("id-1"));
  cart.setBusy(true);
  cart.notifyListeners();  // the sale attempt changed nothing
  cart.setBusy(false);
  EXPECT_EQ(cart.clientId(), "id-1");
  cart.increment(0);
  EXPECT_FALSE(cart.clientId());
  EXPECT_EQ(cart.saleLines().front().quantity, 2);
}

TEST(Cart, LinesKeepTheirHandleWhileOthersComeAndGo) {
  Cart cart;
  cart.add(product("a", 10));
  cart.add(product("b", 20));
  cart.add(product("c", 30));
  // Copied before the removal, because the positions in lines() shift while the handle stays with
  // its line.
  const LineId b = cart.lines()[1].id;
  cart.remove(cart.lines()[0].id);
  cart.increment(b);  // still the line of "b", now first
  EXPECT_EQ(cart.line(b)->product.id, "b");
  EXPECT_EQ(cart.line(b)->quantity, 2);
  cart.remove(b);
  cart.setPrice(b, 1);  // a handle of a removed line acts on nothing
  EXPECT_FALSE(cart.line(b));
  ASSERT_EQ(cart.lines().size(), 1u);
  EXPECT_DOUBLE_EQ(cart.lines()[0].unitPrice, 30);
  cart.refreshProducts({product("c", 31)});
  cart.add(product("d", 5));
  EXPECT_NE(cart.lines()[1].id, b);  // handles are never reused
}

TEST(Cart, ABusyCartRefusesEveryChange) {
  // While a sale is being sent, the sent lines and the client id must stay what a retry repeats.
  Cart cart;
  cart.add(product("a", 10), 2);
  cart.setClientId(QStringLiteral("id-1"));
  cart.setBusy(true);
  // Attached after the setup, so its count covers nothing but the refused calls.
  QSignalSpy changed(&cart, &Cart::changed);
  const LineId a = cart.lines()[0].id;
  cart.add(product("b", 5));
  cart.increment(a);
  cart.decrement(a);
  cart.setQuantity(a, 7);
  cart.setPrice(a, 1);
  cart.applyDiscountPercent(50);
  cart.setCustomer(business());
  cart.refreshProducts({product("a", 99)});
  EXPECT_EQ(cart.restoreJson(Json::parse(R"([{"id":"a","q":1}])"), {product("a", 10)}), 0);
  cart.clear();
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(cart.toJson(), Json::parse(R"([{"id":"a","q":2}])"));
  EXPECT_EQ(cart.clientId(), "id-1");
  EXPECT_FALSE(cart.customer());
  // Once released, the same clear() works, which shows that the busy state was what held it back.
  cart.setBusy(false);
  cart.clear();
  EXPECT_TRUE(cart.isEmpty());
}
