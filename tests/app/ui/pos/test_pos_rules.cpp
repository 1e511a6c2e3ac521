// The till's rules as tables: payments and quick amounts, quantity, price and discount entries,
// scans, pay guards and invoice types, the branch the till sells at, layout widths, grid places
// and variants, the quote message, the receipt's key capture and the customer search.

#include "core/format.h"
#include "core/l10n.h"
#include "ui/pos/customer_picker.h"
#include "ui/pos/discount_dialog.h"
#include "ui/pos/invoice_dialog.h"
#include "ui/pos/open_drawer_dialog.h"
#include "ui/pos/pay_dialog.h"
#include "ui/pos/pos_page.h"
#include "ui/pos/pos_rules.h"
#include "sale/pay_rules.h"
#include "ui/pos/price_dialog.h"
#include "ui/pos/product_grid.h"
#include "ui/pos/quantity_dialog.h"
#include "ui/pos/quotes.h"
#include "ui/pos/variant_picker.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace dm {
namespace {

// Checks the till's rules as plain functions, with no till open and no backend. Two small builders
// make the products and store members, and many tests list inputs beside expected results and run
// them through one loop, so a new case is a new row. The grid tests chain three steps: a
// ProductIndex is built over a list, filterProducts returns positions in that list, and gridPlaces
// folds those positions into places and model cards. The shown language is one shared Language
// instance, so the tests that switch it to English put Arabic back before they end.
Product product(const char* id, double price = 10, double stock = 100, bool service = false) {
  Product p;
  p.id = QString::fromLatin1(id);
  p.name = p.id;
  p.price = price;
  p.quantity = stock;
  p.isService = service;
  p.vatRate = 15;
  return p;
}

// Each grant is a permission name with an optional number, which priceRule reads as a limit:
// pos.edit_price with 10 lets a price of 100 fall to 90. VAT registration is turned off because
// payGuard stops a registered store that lacks its tax details, which would hide the drawer and
// exchange cases.
StoreContext member(std::initializer_list<std::pair<const char*, std::optional<double>>> grants, bool owner = false) {
  StoreContext s;
  for (const auto& [k, v] : grants) s.permissions.insert(QString::fromLatin1(k), v);
  s.isOwner = owner;
  s.vatRegistered = false;  // tax-ready without details
  return s;
}

TEST(PayRules, PaymentMapsOfEachMethod) {
  const auto maps = [](PayEntry e, double total, bool customer = false) { return paymentMaps(e, total, customer); };
  // An entry holds the method, the cash received, the cash part of a split and a reference.
  // Received cash is rounded to two decimals before it is compared, so 99.996 counts as 100.00
  // while 99.99 is refused with nullopt. A split's cash part is kept between zero and the total:
  // 150 of 100 becomes all cash, -5 becomes all mada, and 30 leaves 70 for mada. References are
  // trimmed, and credit needs a customer.
  const struct {
    PayEntry entry;
    double total;
    bool customer;
    std::optional<Json> expected;
  } cases[] = {
      {{"cash", "", "", ""}, 57.5, false, Json::parse(R"([{"method":"cash","amount":57.5,"received":57.5}])")},
      {{"cash", "99.996", "", ""}, 100, false, Json::parse(R"([{"method":"cash","amount":100.0,"received":100.0}])")},
      {{"cash", "99.99", "", ""}, 100, false, std::nullopt},
      {{"cash", "abc", "", ""}, 100, false, std::nullopt},
      {{"cash", "١٢٠٫٥", "", ""}, 100, false, Json::parse(R"([{"method":"cash","amount":100.0,"received":120.5}])")},
      {{"split", "", "", ""}, 100, false, Json::parse(R"([{"method":"mada","amount":100.0}])")},
      {{"split", "", "150", ""}, 100, false, Json::parse(R"([{"method":"cash","amount":100.0}])")},
      {{"split", "", "-5", ""}, 100, false, Json::parse(R"([{"method":"mada","amount":100.0}])")},
      {{"split", "", "30", " 123 "},
       100,
       false,
       Json::parse(R"([{"method":"cash","amount":30.0},{"method":"mada","amount":70.0,"reference":"123"}])")},
      {{"mada", "", "", "  "}, 20, false, Json::parse(R"([{"method":"mada","amount":20.0}])")},
      {{"stcpay", "", "", "A1"}, 20, false, Json::parse(R"([{"method":"stcpay","amount":20.0,"reference":"A1"}])")},
      {{"credit", "", "", ""}, 20, false, std::nullopt},
      {{"credit", "", "", ""}, 20, true, Json::parse(R"([{"method":"credit","amount":20.0}])")},
  };
  for (const auto& c : cases) EXPECT_EQ(maps(c.entry, c.total, c.customer), c.expected) << c.entry.method.toStdString();
  EXPECT_DOUBLE_EQ(changeOf({"cash", "١٢٠٫٥", "", ""}, 100), 20.5);
  EXPECT_DOUBLE_EQ(changeOf({"cash", "", "", ""}, 100), 0);
}

TEST(PayRules, QuickAmountsAndOfferedMethods) {
  // The exact total comes first, then those of 50, 100 and 500 that are above it: 57.5 drops the
  // 50, and a total of 100 is not listed twice.
  EXPECT_EQ(quickAmounts(57.5), (std::vector<double>{57.5, 100, 500}));
  EXPECT_EQ(quickAmounts(100), (std::vector<double>{100, 500}));
  EXPECT_EQ(quickAmounts(0.3), (std::vector<double>{0.3, 50, 100, 500}));

  StoreContext store;
  store.paymentMethods[QStringLiteral("mada")] = false;
  PayRequest r;
  r.offers = [&](const QString& m) { return store.offers(m); };
  EXPECT_EQ(offeredMethods(r),
            (QStringList{"cash", "credit_card", "applepay", "stcpay", "tabby", "tamara", "transfer"}));
  r.allowCredit = true;
  EXPECT_TRUE(offeredMethods(r).contains(QStringLiteral("credit")));
  r.offers = [](const QString&) { return false; };  // everything off: cash stays
  EXPECT_EQ(offeredMethods(r), (QStringList{"cash"}));
}

TEST(EntryRules, QuantityPriceAndDiscount) {
  // Zero is a real quantity here, while nullopt means the text was refused. Whole numbers up to
  // 9999 pass after trimming; a minus sign, decimals and Arabic digits do not, unlike the cash
  // amounts above.
  const struct {
    const char* text;
    std::optional<int> quantity;
  } quantities[] = {{"0", 0},
                    {" 12 ", 12},
                    {"9999", 9999},
                    {"10000", std::nullopt},
                    {"-1", std::nullopt},
                    {"2.5", std::nullopt},
                    {"ab", std::nullopt},
                    {"١٢", std::nullopt}};
  for (const auto& q : quantities) EXPECT_EQ(quantityFrom(QString::fromUtf8(q.text)), q.quantity) << q.text;

  const Product hundred = product("p", 100);
  const PriceRule limited = priceRule(member({{"pos.edit_price", 10}}), hundred);
  EXPECT_DOUBLE_EQ(limited.lowest, 90);
  // The price is rounded to two decimals before it meets the floor of 90, so 89.997 becomes 90.00
  // and passes but 89.99 is price_over. The floor only stops reductions: 150 is accepted. Zero
  // counts as no price and gives required.
  const struct {
    const char* text;
    std::optional<double> price;
    const char* error;
  } prices[] = {{"89.997", 90.0, ""},
                {"89.99", std::nullopt, "price_over"},
                {"0", std::nullopt, "required"},
                {"", std::nullopt, "required"},
                {"150", 150.0, ""}};
  for (const auto& p : prices) {
    const PriceCheck check = checkPrice(QString::fromLatin1(p.text), limited);
    EXPECT_EQ(check.price, p.price) << p.text;
    EXPECT_EQ(check.error, QString::fromLatin1(p.error)) << p.text;
  }
  // Ownership overrides the grant: the same limit of 10 is passed, yet no limit is set and a price
  // of 1 is accepted.
  const PriceRule owner = priceRule(member({{"pos.edit_price", 10}}, true), hundred);
  EXPECT_FALSE(owner.limit);
  EXPECT_EQ(checkPrice(QStringLiteral("1"), owner).price, 1.0);

  // An amount is turned into a percentage of the base, so 20 of 200 is 10 % and sits exactly on
  // the limit; a base of 0 gives no percentage. The percentage is still returned beside an error,
  // as for 10.01, so a caller must look at error as well. The limit has a small tolerance, which
  // lets 10.00005 through, and at 101 disc_too_much takes the place of disc_over_limit.
  const struct {
    const char* text;
    DiscountMode mode;
    double base;
    std::optional<double> percent;
    const char* error;
  } discounts[] = {
      {"10.00005", DiscountMode::Percent, 200, 10.00005, ""},
      {"10.01", DiscountMode::Percent, 200, 10.01, "disc_over_limit"},
      {"101", DiscountMode::Percent, 200, 101, "disc_too_much"},
      {"20", DiscountMode::Amount, 200, 10, ""},
      {"20", DiscountMode::Amount, 0, std::nullopt, ""},
      {"-1", DiscountMode::Percent, 200, std::nullopt, ""},
      {"15", DiscountMode::Amount, 200, 7.5, ""},
  };
  for (const auto& d : discounts) {
    const DiscountEval e = evalDiscount(QString::fromLatin1(d.text), d.mode, d.base, 10.0);
    EXPECT_EQ(e.percent.has_value(), d.percent.has_value()) << d.text;
    if (e.percent && d.percent) {
      EXPECT_NEAR(*e.percent, *d.percent, 1e-9) << d.text;
    }
    EXPECT_EQ(e.error, QString::fromLatin1(d.error)) << d.text;
  }
  EXPECT_EQ(openingAmount(QString()), 0.0);
  EXPECT_EQ(openingAmount(QStringLiteral("500")), 500.0);
  // EXPECT_FALSE on an optional tests that it holds nothing; an opening amount of 0.0 would still
  // count as true. A drawer may therefore open with 0, but not with a negative or unreadable
  // amount.
  EXPECT_FALSE(openingAmount(QStringLiteral("-5")));
  EXPECT_FALSE(openingAmount(QStringLiteral("abc")));
}

TEST(TillRules, ScansGuardsAndInvoiceTypes) {
  // A count is plain digits before * or ×, with spaces allowed around the sign. A number as long
  // as 12345 or an Arabic digit is no count, so the whole text stays the code with quantity 1. A
  // count of 0 is raised to 1, and its prefix is still dropped.
  const struct {
    const char* text;
    int quantity;
    const char* code;
  } scans[] = {{"3*6281034120015", 3, "6281034120015"},
               {"3 × 6281034120015", 3, "6281034120015"},
               {"3 *  milk", 3, "milk"},
               {"0*abc", 1, "abc"},
               {"12345*abc", 1, "12345*abc"},
               {"٣*abc", 1, "٣*abc"},
               {"milk", 1, "milk"}};
  for (const auto& s : scans) {
    const ScanCode c = scanCode(QString::fromUtf8(s.text));
    EXPECT_EQ(c.quantity, s.quantity) << s.text;
    EXPECT_EQ(c.code, QString::fromUtf8(s.code)) << s.text;
  }

  CashSummary closed;
  closed.enabled = true;
  CashSummary untracked;
  const ExchangeCredit fifty{50, QStringLiteral("cn"), QStringLiteral("CN-1")};
  StoreContext notReady = member({{"cash.open", std::nullopt}});
  notReady.vatRegistered = true;
  // A guard of nullopt lets the sale go on; otherwise it is the key of the message to show. With
  // the drawer closed, the message depends on whether the member may open one. A total is rounded
  // before it is held against the credit of 50: 49.996 becomes 50.00 and passes, 49.99 is short.
  const struct {
    StoreContext store;
    std::optional<CashSummary> summary;
    std::optional<ExchangeCredit> credit;
    double total;
    std::optional<QString> guard;
  } guards[] = {
      {member({{"cash.open", std::nullopt}}), closed, std::nullopt, 10, QStringLiteral("drawer_closed_msg")},
      {member({}), closed, std::nullopt, 10, QStringLiteral("drawer_closed_noperm")},
      {member({}), untracked, std::nullopt, 10, std::nullopt},
      {member({}), std::nullopt, std::nullopt, 10, std::nullopt},  // not loaded yet: no block
      {notReady, std::nullopt, std::nullopt, 10, QStringLiteral("err_store_tax_details")},
      {member({}), std::nullopt, fifty, 49.99, QStringLiteral("exchange_short")},
      {member({}), std::nullopt, fifty, 49.996, std::nullopt},
  };
  for (const auto& g : guards) EXPECT_EQ(payGuard(g.store, g.summary, g.credit, g.total), g.guard) << g.total;
  EXPECT_DOUBLE_EQ(amountDue(80, fifty), 30);
  EXPECT_DOUBLE_EQ(amountDue(80, std::nullopt), 80);

  Customer saudi;
  Customer abroad;
  abroad.country = QStringLiteral("AE");
  // The business flag decides before the country does: without it even a customer in AE gets a
  // simplified invoice.
  EXPECT_EQ(invoiceType(false, abroad), "simplified");
  EXPECT_EQ(invoiceType(true, saudi), "standard");
  EXPECT_EQ(invoiceType(true, abroad), "export");
}

TEST(TillRules, TheBranchTheTillSellsAt) {
  const auto branch = [](const char* id, bool active) {
    BranchInfo b;
    b.id = QString::fromLatin1(id);
    b.isActive = active;
    return b;
  };
  const std::vector<BranchInfo> branches = {branch("b1", true), branch("b2", false), branch("b3", true)};
  StoreContext own;
  own.branchId = QStringLiteral("b3");
  StoreContext closedOwn;
  closedOwn.branchId = QStringLiteral("b2");
  const StoreContext free;
  // The member's own branch wins over a chosen one, and when it is inactive or not in the list no
  // other is offered. Without an own branch, the chosen one is used if active, else the first
  // active one: b2 is off, so b1 is taken.
  const struct {
    StoreContext store;
    std::vector<BranchInfo> branches;
    std::optional<QString> chosen;
    std::optional<QString> expected;
  } cases[] = {
      {own, branches, QStringLiteral("b1"), QStringLiteral("b3")},
      {closedOwn, branches, std::nullopt, std::nullopt},  // never another branch
      {free, branches, QStringLiteral("b3"), QStringLiteral("b3")},
      {free, branches, QStringLiteral("b2"), QStringLiteral("b1")},  // deactivated since
      {free, branches, std::nullopt, QStringLiteral("b1")},
      {free, {branch("b2", false)}, std::nullopt, std::nullopt},
      {own, {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto b = choosePosBranch(c.store, c.branches, c.chosen);
    EXPECT_EQ(b ? std::optional<QString>(b->id) : std::nullopt, c.expected);
  }
}

TEST(TillRules, WidthsColumnsStockAndMessages) {
  EXPECT_TRUE(isCompact(639));
  EXPECT_FALSE(isCompact(640));
  EXPECT_FALSE(isWide(839));
  EXPECT_TRUE(isWide(840));
  EXPECT_EQ(gridColumns(620, false).count, 3);  // three at most 200 wide with 10 between
  EXPECT_EQ(gridColumns(620, false).tileWidth, 200);
  // Three tiles fill 3 × 200 + 2 × 10 = 620. One pixel more would need tiles above 200, so a
  // fourth column is added and the tiles shrink to (621 - 30) / 4, about 147.
  EXPECT_EQ(gridColumns(621, false).count, 4);
  EXPECT_LE(gridColumns(621, false).tileWidth, 200);
  EXPECT_EQ(gridColumns(370, true).count, 2);
  EXPECT_EQ(gridColumns(50, true).count, 1);

  // Being a service is decided before stock, so 0 does not make it Out. For goods, zero and below
  // is Out, 10 is still Low, and 10.5 is Normal.
  const struct {
    double stock;
    bool service;
    StockState state;
  } states[] = {{0, true, StockState::Service}, {0, false, StockState::Out},       {-2, false, StockState::Out},
                {10, false, StockState::Low},   {10.5, false, StockState::Normal}, {0.5, false, StockState::Low}};
  for (const auto& s : states) EXPECT_EQ(stockState(product("p", 1, s.stock, s.service)), s.state) << s.stock;

  // QMargins takes left, top, right, bottom. With the first flag on, one side is widened to 396;
  // with it off the sides stay at 12 and the third flag alone lifts the bottom from 12 to 78.
  EXPECT_EQ(snackMargins(true, true, true), QMargins(396, 0, 16, 16));
  EXPECT_EQ(snackMargins(true, false, false), QMargins(16, 0, 396, 16));
  EXPECT_EQ(snackMargins(false, true, true), QMargins(12, 0, 12, 78));
  EXPECT_EQ(snackMargins(false, true, false), QMargins(12, 0, 12, 12));
}

TEST(GridRules, ModelsFoldTheirVariants) {
  std::vector<Product> list = {product("a", 5), product("s1", 80, 4), product("b", 7), product("s2", 70, 0),
                               product("x", 9)};
  list[1].modelId = list[3].modelId = QStringLiteral("m");
  list[4].modelId = QStringLiteral("unknown");
  list[3].imagePath = QStringLiteral("v2.jpg");
  ProductModelInfo m;
  m.id = QStringLiteral("m");
  m.name = QStringLiteral("Shirt");
  const QHash<QString, ProductModelInfo> models{{m.id, m}};
  const ProductIndex index(list);
  const GridData data = gridPlaces(index, filterProducts(index, std::nullopt, {}), models);
  ASSERT_EQ(data.places.size(), 4u);  // a, the model (in place of s1), b, x
  EXPECT_EQ(data.places[1].group, 0);
  // The card is a made-up product that draws on both variants: price 70 and the picture come from
  // s2 even though it is out of stock, and the quantity 4 from s1.
  const Product& card = data.groups[0].card;
  EXPECT_EQ(card.id, "model:m");
  EXPECT_DOUBLE_EQ(card.price, 70);
  EXPECT_DOUBLE_EQ(card.quantity, 4);
  EXPECT_EQ(card.imagePath, "v2.jpg");
  EXPECT_TRUE(data.photos);
  EXPECT_EQ(data.places[3].product, 4);  // a variant of an unknown model stands alone

  // A search matching one variant: the model card stands for it alone.
  const GridData one = gridPlaces(index, filterProducts(index, std::nullopt, QStringLiteral("s1")), models);
  ASSERT_EQ(one.groups.size(), 1u);
  // The card is built from the matching variants only, so s2's price of 70 and its picture no
  // longer count.
  EXPECT_DOUBLE_EQ(one.groups[0].card.price, 80);
  EXPECT_FALSE(one.photos);

  // Services only: no stock; a mix with no stock left: out.
  std::vector<Product> services = {product("v1", 1, 0, true), product("v2", 1, 0, true)};
  services[0].modelId = services[1].modelId = QStringLiteral("m");
  const ProductIndex si(services);
  EXPECT_EQ(stockState(modelCard(m, si, {0, 1})), StockState::Service);
  services[1].isService = false;
  const ProductIndex mixed(services);
  EXPECT_EQ(stockState(modelCard(m, mixed, {0, 1})), StockState::Out);
}

TEST(GridRules, FilterByCategoryNameEnglishNameAndBarcode) {
  std::vector<Product> list = {product("1"), product("2"), product("3")};
  list[0].name = QStringLiteral("حليب طازج");
  list[1].nameEn = QStringLiteral("Fresh MILK");
  list[2].barcode = QStringLiteral("ABC123");
  list[2].categoryId = QStringLiteral("c");
  const ProductIndex index(list);
  // The query is trimmed and lower-cased and the names are compared in lower case, so " milk "
  // finds Fresh MILK. Barcodes are compared as stored, which is why ABC finds nothing against
  // ABC123 while 123 does.
  EXPECT_EQ(filterProducts(index, std::nullopt, QStringLiteral(" milk ")), std::vector<int>{1});
  EXPECT_EQ(filterProducts(index, std::nullopt, QStringLiteral("حليب")), std::vector<int>{0});
  EXPECT_EQ(filterProducts(index, std::nullopt, QStringLiteral("ABC")), std::vector<int>{});  // lower-cased query
  EXPECT_EQ(filterProducts(index, std::nullopt, QStringLiteral("123")), std::vector<int>{2});
  EXPECT_EQ(filterProducts(index, QStringLiteral("c"), {}), std::vector<int>{2});
  // A ProductFilter builds on its last query: fr extends f, so narrowing the earlier result is
  // enough. 1 does not, and narrowing from position 1 would miss the barcode at position 2, so the
  // search starts again from the whole list.
  ProductFilter f;
  auto shared = std::make_shared<const ProductIndex>(list);
  EXPECT_EQ(f.apply(shared, std::nullopt, QStringLiteral("f")).size(), 1u);
  EXPECT_EQ(f.apply(shared, std::nullopt, QStringLiteral("fr")), std::vector<int>{1});  // narrowed
  EXPECT_EQ(f.apply(shared, std::nullopt, QStringLiteral("1")), std::vector<int>{2});   // a new query: the whole list
}

// A branch's list is indexed in slices joined end to end: matches, ids and barcodes near the
// joins and in the last slice land on the right products, and a repeated key keeps the first.
TEST(GridRules, ALongListIsIndexedAsAShortOne) {
  std::vector<Product> list;
  for (int i = 0; i < 40'000; ++i) {
    list.push_back(product(std::to_string(i).c_str()));
    list.back().name = QStringLiteral("Item %1").arg(i);
    list.back().barcode = QString::number(628'000'000 + i);
  }
  // The last product now repeats an id and a barcode from earlier slices. The loop looks up both
  // 20,000 and 4,999, so a later entry that replaced an earlier one would show there.
  list[39'999].id = list[20'000].id;
  list[39'999].barcode = list[4'999].barcode;
  const ProductIndex index(list);
  for (const int i : {0, 4'999, 5'000, 19'999, 20'000, 39'998}) {
    EXPECT_EQ(filterProducts(index, std::nullopt, QStringLiteral("item %1").arg(i)).front(), i);
    EXPECT_EQ(index.searchText(i), QStringLiteral("item %1\n\n%2").arg(i).arg(628'000'000 + i));
    EXPECT_EQ(index.byId(list[size_t(i)].id), &index.at(i));
    EXPECT_EQ(index.byBarcode(QString::number(628'000'000 + i)), &index.at(i));
  }
  EXPECT_EQ(filterProducts(index, std::nullopt, QStringLiteral("628039999")), std::vector<int>{});
  EXPECT_EQ(filterProducts(index, std::nullopt, QStringLiteral("item 3999")).size(), 11u);  // 3999 and 39990-39999
}

TEST(VariantRules, GroupsAndLabels) {
  std::vector<Product> v = {product("sr"), product("sb"), product("mr")};
  v[0].options = QStringList{"S", "red"};
  v[1].options = QStringList{"S", "blue"};
  v[2].options = QStringList{"M", "red"};
  const auto groups = groupVariants(v);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].value, "S");
  EXPECT_EQ(groups[0].variants.size(), 2u);
  ProductModelInfo sizeColour;
  sizeColour.optionNames = QStringList{"Size", "Colour"};
  // With two option names the first value is already the group's, so the label shows only what
  // follows; with one name the label shows every value the variant has.
  EXPECT_EQ(variantLabel(sizeColour, v[1]), "blue");
  ProductModelInfo size;
  size.optionNames = QStringList{"Size"};
  Product one = product("one");
  one.options = QStringList{"XL"};
  EXPECT_EQ(variantLabel(size, one), "XL");
  EXPECT_EQ(variantButtonText(sizeColour, one), "XL");  // nothing after the first value
  Product bare = product("bare");
  EXPECT_EQ(groupVariants({bare}).front().value, "");
}

// In English each option name and value shows its English form where the store gave one, else
// as written; in Arabic always as written.
TEST(VariantRules, OptionsInTheScreensLanguage) {
  ProductModelInfo milk;
  milk.optionNames = QStringList{QStringLiteral("الحجم"), QStringLiteral("اللون")};
  // English forms are matched by position, so a shorter list or an empty entry falls back to the
  // written form for that position alone.
  milk.optionNamesEn = QStringList{QStringLiteral("Size")};  // no English for the colour
  Product litre = product("l1");
  litre.options = QStringList{QStringLiteral("١ لتر"), QStringLiteral("أبيض")};
  litre.optionsEn = QStringList{QStringLiteral("1 L"), QString()};
  // The language outlives the test. Only EXPECT checks stand between here and the switch back to
  // Arabic, as a failing ASSERT would return first and leave English on.
  Language::instance().set(QStringLiteral("en"));
  EXPECT_EQ(shownOptionNames(milk), (QStringList{QStringLiteral("Size"), QStringLiteral("اللون")}));
  EXPECT_EQ(shownOptions(litre), (QStringList{QStringLiteral("1 L"), QStringLiteral("أبيض")}));
  EXPECT_EQ(variantButtonText(milk, litre), QStringLiteral("أبيض"));
  milk.optionNames.removeLast();
  EXPECT_EQ(variantLabel(milk, litre), QStringLiteral("1 L · أبيض"));
  Language::instance().set(QStringLiteral("ar"));
  EXPECT_EQ(shownOptionNames(milk), QStringList{QStringLiteral("الحجم")});
  EXPECT_EQ(variantLabel(milk, litre), QStringLiteral("١ لتر · أبيض"));
}

TEST(QuoteRules, MessageAndChatLink) {
  Language::instance().set(QStringLiteral("en"));
  // Amounts arrive as numbers or as strings and both read the same. Whole quantities are shown
  // bare and others with two decimals, so 2 stays 2 and 1.5 becomes 1.50.
  const Json quote = Json::parse(R"({"quote_no":"QT-B1-000004","seller":{"name":"Al Nakhla"},"total":"1251.5",
      "valid_until":"2026-02-01","customer":{"name":"Khalid","phone":"٠٥٥١٢٣٤٥٦٧"},
      "lines":[{"name":"Shirt","quantity":2,"line_total":1250},{"name":"Bag","quantity":1.5,"line_total":"1.5"}]})");
  EXPECT_EQ(quoteMessage(quote), QStringLiteral("Hello, quotation from Al Nakhla, number QT-B1-000004:\n"
                                                "• Shirt × 2 = 1,250.00\n• Bag × 1.50 = 1.50\n"
                                                "Total: 1,251.50 SAR\nValid until 2026-02-01."));
  const QUrl link = quoteChatLink(quote);
  // The chat link needs the international form of the phone: Arabic digits become plain ones and
  // the leading 0 gives way to 966.
  EXPECT_TRUE(link.path().endsWith(QStringLiteral("/966551234567")));
  EXPECT_EQ(QUrlQuery(link).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), quoteMessage(quote));
  Json noPhone = quote;
  noPhone["customer"] = nullptr;
  EXPECT_TRUE(quoteChatLink(noPhone).path().endsWith(u'/'));
  Language::instance().set(QStringLiteral("ar"));
}

TEST(InvoiceDialogRules, KeysChangeFlagsAndCustomers) {
  // Only single plain letters, digits, * and - are captured, as the start of a scan over the
  // receipt; * is needed for counted scans.
  for (const char* key : {"a", "Z", "7", "*", "-"}) EXPECT_TRUE(capturedKey(QString::fromLatin1(key))) << key;
  for (const char* key : {"é", "ab", "", " ", "+", "\r"}) EXPECT_FALSE(capturedKey(QString::fromUtf8(key))) << key;
  InvoiceDoc doc;
  Payment cash;
  cash.change = 42.5;
  Payment card;
  doc.payments = {cash, card};
  EXPECT_DOUBLE_EQ(changeSum(doc), 42.5);
  EXPECT_EQ(reviewFlagText(QStringLiteral("price")), t(QStringLiteral("flag_price")));
  EXPECT_EQ(reviewFlagText(QStringLiteral("made_up")), "made_up");

  Customer a;
  a.name = QStringLiteral("Sara");
  a.phone = QStringLiteral("0551234567");
  Customer b;
  b.name = QStringLiteral("sam");
  const std::vector<Customer> all = {a, b};
  // The search text is trimmed and looked for in the phone as well as the name. Unlike the product
  // filter it keeps its case, so S finds the capitalised name only, and no text returns everyone.
  EXPECT_EQ(matchCustomers(all, QStringLiteral(" 05 ")).size(), 1u);
  EXPECT_EQ(matchCustomers(all, QStringLiteral("S")).size(), 1u);  // case-sensitive
  EXPECT_EQ(matchCustomers(all, {}).size(), 2u);
}

}  // namespace
}  // namespace dm
