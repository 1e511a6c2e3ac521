// The catalogue's rules without a window: the page's filter and grouping, the editor's problems
// and field map, the model's values, the stock change, the history's titles, the labels'
// counts and the starter prices.

#include "products/label_rules.h"
#include "products/model_form.h"
#include "products/product_filter.h"
#include "products/product_form.h"
#include "products/starter_rules.h"
#include "products/stock_rules.h"

#include <gtest/gtest.h>

using namespace dm;

namespace {

// Runs the catalogue's plain functions on values made in memory and compares whole results, so
// neither a store nor a screen is needed. product() makes an active record with stock per branch,
// and ids() turns the rows of catalogueRows() into short strings, so that grouping and order are
// checked in one list. The tests for the forms, stock, labels and starter prices pass text as a
// user would type it, Arabic digits included, and check what is read from it and what is refused.
ProductRecord product(const QString& id, const QString& name, double price, std::map<QString, double> stock = {},
                      std::optional<QString> model = std::nullopt) {
  ProductRecord p;
  p.id = id;
  p.name = name;
  p.price = price;
  p.isActive = true;
  for (const auto& [b, q] : stock) p.stock.insert(b, q);
  p.modelId = model;
  return p;
}

// A row holds an index into the records, so this must get the same list that catalogueRows() was
// given. A grouped row is shown by its model as "model:m", a plain one by its product's id.
QStringList ids(const ProductRecordList& records, const CatalogueRows& rows) {
  QStringList out;
  for (const ListRow& r : rows.rows) out << (r.modelId ? QStringLiteral("model:") + *r.modelId : records.at(r.record).id);
  return out;
}

TEST(ProductFilter, FiltersGroupsAndCounts) {
  std::vector<ProductRecord> given = {
      product("a", "Milk", 6.5, {{"b1", 6}, {"b2", 6}}, QStringLiteral("m")),
      product("b", "Tea", 3, {{"b1", 20}}),
      product("c", "Milk 2", 11.5, {{"b1", 2}}, QStringLiteral("m")),
      product("d", "Delivery", 15),
      product("e", "Orphan variant", 1, {}, QStringLiteral("unknown")),
      product("f", "Starter", 0),
  };
  // The mixed case matters: the searches for "xyz" and "abc" below tell apart a barcode matched as
  // stored from one lower-cased first.
  given[1].barcode = QStringLiteral("abc-XYZ");
  given[3].isService = true;
  given[5].isActive = false;
  given[5].isStarter = true;
  const ProductRecordList records(given);
  // The model of e is not in this set, so e has nothing to be grouped under and must keep a row of
  // its own.
  const QSet<QString> models{QStringLiteral("m")};

  CatalogueView view;
  CatalogueRows rows = catalogueRows(records, models, view);
  // The variants a and c share one row, which stands at a's place. The plain view also keeps the
  // inactive f.
  EXPECT_EQ(ids(records, rows), (QStringList{"model:m", "b", "d", "e", "f"}));
  // This counts products, not rows: six records pass although five rows are shown.
  EXPECT_EQ(rows.passing, 6);

  // Low over all branches: 12 in total is not low, 2 is; a service never is.
  view.stock = QStringLiteral("low");
  rows = catalogueRows(records, models, view);
  // The totals are a 12, b 20, c 2, e 0 and f 0, so c, e and f pass and an empty stock counts as
  // low here. The model row stays because one of its variants, c, passes.
  EXPECT_EQ(ids(records, rows), (QStringList{"model:m", "e", "f"}));
  EXPECT_EQ(rows.passing, 3);
  view.stockBranch = QStringLiteral("b1");
  // Counted in b1 alone, a has 6 instead of 12 and joins c, e and f; b still has 20.
  EXPECT_EQ(catalogueRows(records, models, view).passing, 4) << "6 in b1 is low";

  // A new view also drops the branch set above, which would otherwise carry over into the next
  // filter.
  view = CatalogueView();
  view.stock = QStringLiteral("inactive");
  EXPECT_EQ(ids(records, catalogueRows(records, models, view)), QStringList{"f"});

  // The search: lower-cased names, the barcode as stored; a model row stands where its first
  // passing variant does and counts it alone.
  view = CatalogueView();
  // searchText() prepares what the user typed: the outer spaces go and the case is folded, so this
  // finds "Milk 2" but not "Milk".
  view.query = searchText(QStringLiteral("  MILK 2 "));
  rows = catalogueRows(records, models, view);
  EXPECT_EQ(ids(records, rows), QStringList{"model:m"});
  EXPECT_EQ(rows.passing, 1);
  // The row points at c, index 2, the first variant that passes, and not at a, which is first in
  // the group.
  EXPECT_EQ(rows.rows[0].record, 2);
  view.query = QStringLiteral("xyz");
  EXPECT_TRUE(catalogueRows(records, models, view).rows.empty()) << "barcodes are not lower-cased";
  view.query = QStringLiteral("abc");
  EXPECT_EQ(ids(records, catalogueRows(records, models, view)), QStringList{"b"});

  // The group is independent of the view: it lists the indexes of both variants in list order,
  // whatever the last search left out.
  EXPECT_EQ(records.group(QStringLiteral("m")), (std::vector<int>{0, 2}));
  const PriceRange range = priceRange(records, records.group(QStringLiteral("m")));
  EXPECT_EQ(range.low, 6.5);
  EXPECT_EQ(range.high, 11.5);
  EXPECT_EQ(starterItems(records), std::vector<int>{5});
  // The bound is inclusive: 10 is still Low and 11 is Good. Zero has its own tone, Out, although
  // the "low" filter above takes in products with nothing in stock.
  EXPECT_EQ(stockTone(records.at(0), 11), StockTone::Good);
  EXPECT_EQ(stockTone(records.at(0), 10), StockTone::Low);
  EXPECT_EQ(stockTone(records.at(0), 0), StockTone::Out);
  // A service is recognised before its quantity is looked at, so 0 does not make it Out.
  EXPECT_EQ(stockTone(records.at(3), 0), StockTone::Service);
}

// A store's whole catalogue is searched a block at a time on several threads: the rows come back
// in list order, matches on block edges included, as one pass over the names would give them.
TEST(ProductFilter, ABigCatalogueSearchesInListOrder) {
  // The numbers are padded to five digits, as in "item 00007", and the names are already lower
  // case, so a plain contains() below gives the same matches as the search.
  std::vector<ProductRecord> given;
  for (int i = 0; i < 30000; ++i)
    given.push_back(product(QString::number(i), QStringLiteral("item %1").arg(i, 5, 10, QLatin1Char('0')), 1));
  const ProductRecordList records(given);
  // The queries differ in how their matches lie: "7" is scattered over the list, "40" is rarer,
  // "item 1" is one unbroken run from 10000 to 19999, and "zz" matches nothing.
  for (const QString& query : {QStringLiteral("7"), QStringLiteral("40"), QStringLiteral("item 1"), QStringLiteral("zz")}) {
    CatalogueView view;
    view.query = query;
    QStringList expected;
    for (const ProductRecord& r : given)
      if (r.name.contains(query)) expected << r.id;
    // With no models given, a row is a single product, so comparing the ids shows a match that is
    // lost, doubled or out of order.
    EXPECT_EQ(ids(records, catalogueRows(records, {}, view)), expected) << query.toStdString();
  }
}

TEST(ProductForm, ProblemsOfTheWholeForm) {
  // The draft holds the fields as typed text; the numbers are read from it only when the form is
  // checked.
  ProductDraft d;
  d.name = QStringLiteral("  ");
  d.price = QStringLiteral("-1");
  // Both letters are allowed in a barcode, as barcodeInput() below shows, so it is not the
  // characters that are refused here.
  d.barcode = QStringLiteral("ab");
  d.cost = QStringLiteral("x");
  d.reorder = QStringLiteral("3");
  // An opening quantity left empty is a problem of its own branch, while the Arabic digit five is
  // a valid number and gives none.
  d.opening = {{QStringLiteral("b1"), QString()}, {QStringLiteral("b2"), QStringLiteral("٥")}};
  d.vatCat = QStringLiteral("O");
  d.vatCode = QStringLiteral("VATEX-SA-OOS");
  d.vatNote = QStringLiteral(" ab ");
  ProductFormShown shown{true, true, true};
  // The comparison covers the order too, and the opening quantities come before the cost. A text
  // that is present but unusable, such as "-1" or "x", is reported as "required", just like an
  // empty one.
  const std::vector<Problem> want = {{"name", "required"},          {"price", "required"}, {"barcode", "required"},
                                     {"opening:b1", "required"},    {"cost", "required"},
                                     {"vat_note", "required"}};
  EXPECT_EQ(productProblems(d, shown), want);

  d = ProductDraft();
  d.name = QStringLiteral("Tea");
  d.price = QStringLiteral("0");
  d.barcode = QString(32, 'A');
  EXPECT_TRUE(productProblems(d, shown).empty()) << "a price of 0 and a 32-character barcode";
  d.barcode = QString(33, 'A');
  // One character more than the 32 accepted above is already a problem.
  EXPECT_EQ(productProblems(d, shown).size(), 1u);
  d.barcode.clear();
  d.price.clear();
  // The barcode may be left empty, but the price may not: an empty price is not read as 0.
  EXPECT_EQ(productProblems(d, shown), (std::vector<Problem>{{"price", "required"}}));
  // Prices, costs and quantities have bounds, the same as an imported sheet's.
  d.price = QStringLiteral("1e15");
  d.cost = QStringLiteral("10000000");
  d.opening = {{QStringLiteral("b1"), QStringLiteral("1000001")}};
  // "1e15" is read as a number and then refused for its size, so it gets a different problem from
  // a text that is no number. The quantity is one above the limit and the cost one hundredth above
  // it.
  EXPECT_EQ(productProblems(d, shown), (std::vector<Problem>{{"price", "price_too_large"},
                                                             {"opening:b1", "qty_too_large"},
                                                             {"cost", "price_too_large"}}));
  // The grouping commas are accepted, and the limit itself still passes.
  d.price = QStringLiteral("9,999,999.99");
  d.cost.clear();
  d.opening = {{QStringLiteral("b1"), QStringLiteral("1000000")}};
  EXPECT_TRUE(productProblems(d, shown).empty()) << "the largest price and quantity";
  d.opening.clear();
  d.price = QStringLiteral("12");
  d.vatCat = QStringLiteral("E");
  // Category E needs a reason and the draft has none. The problem is filed under "vat_reason", not
  // under the name of the draft's field.
  EXPECT_EQ(productProblems(d, shown), (std::vector<Problem>{{"vat_reason", "vat_reason_required"}}));
  shown.vat = false;
  // The draft still lacks its reason; only the flag has changed, so a hidden section cannot block
  // saving.
  EXPECT_TRUE(productProblems(d, shown).empty()) << "a store without VAT shows no VAT section";

  // The space, "#", "/" and the accented letter are dropped; digits, the hyphen and plain letters
  // stay. The two literals join into "628100-ab".
  EXPECT_EQ(barcodeInput(QStringLiteral("62 81#00-ab/ç")), u"6281" "00-ab");
  // Category O brings its reason along when none was chosen. E drops a code that does not belong
  // to it, and Z keeps the same code.
  EXPECT_EQ(reasonAfterCategory(QStringLiteral("O"), std::nullopt), u"VATEX-SA-OOS");
  EXPECT_EQ(reasonAfterCategory(QStringLiteral("E"), QStringLiteral("VATEX-SA-32")), std::nullopt);
  EXPECT_EQ(reasonAfterCategory(QStringLiteral("Z"), QStringLiteral("VATEX-SA-32")), u"VATEX-SA-32");
  // The code passed as the second argument is put at the head of the list, before VATEX-SA-32,
  // which leads the others.
  const auto reasons = reasonsFor(QStringLiteral("Z"), {QStringLiteral("VATEX-SA-EDU")});
  ASSERT_EQ(reasons.size(), 12u);
  EXPECT_EQ(reasons[0].code, u"VATEX-SA-EDU");
  EXPECT_EQ(reasons[1].code, u"VATEX-SA-32");
  EXPECT_TRUE(reasonLabel(reasons[0], true, false).startsWith(QStringLiteral("★ ")));
  EXPECT_TRUE(reasonLabel(reasons[0], true, false).endsWith(QStringLiteral(" · VATEX-SA-EDU")));
}

TEST(ProductForm, FieldMapInOrderWithWhatIsSent) {
  // Names go out as typed, spaces included, while the VAT note is trimmed. An empty barcode is
  // sent as an empty string, but an empty cost as null.
  ProductDraft d;
  d.name = QStringLiteral(" Tea ");
  d.nameEn = QStringLiteral(" ");
  d.barcode = QString();
  d.price = QStringLiteral("١٢٫٥");
  d.cost = QString();
  d.reorder = QStringLiteral("4");
  d.color = QStringLiteral("teal");
  d.vatCat = QStringLiteral("O");
  d.vatCode = QStringLiteral("VATEX-SA-OOS");
  d.vatNote = QStringLiteral("  outside Saudi Arabia ");
  struct Case {
    const char* what;
    bool service, vat;
    std::optional<QString> picture, stored;
    const char* json;
  };
  // The two paths are the picture now in the form and the one already stored. They are compared: a
  // new path is sent, an equal one is left out, and a removed picture is sent as null, since
  // leaving the key out means unchanged.
  const std::vector<Case> cases = {
      {"new goods, VAT store, a picture", false, true, QStringLiteral("t/p-1.jpg"), std::nullopt,
       R"({"name":" Tea ","name_en":" ","barcode":"","price":12.5,"cost":null,"category_id":null,"is_service":false,)"
       R"("is_active":true,"color":"teal","reorder_level":4.0,"image_path":"t/p-1.jpg","vat_category":"O",)"
       R"("vat_exemption_code":"VATEX-SA-OOS","vat_exemption_note":"outside Saudi Arabia"})"},
      {"a service in a store without VAT, picture unchanged", true, false, QStringLiteral("t/p-1.jpg"),
       QStringLiteral("t/p-1.jpg"),
       R"({"name":" Tea ","name_en":" ","barcode":"","price":12.5,"cost":null,"category_id":null,"is_service":true,)"
       R"("is_active":true,"color":"teal"})"},
      {"the picture removed", false, false, std::nullopt, QStringLiteral("t/p-1.jpg"),
       R"({"name":" Tea ","name_en":" ","barcode":"","price":12.5,"cost":null,"category_id":null,"is_service":false,)"
       R"("is_active":true,"color":"teal","reorder_level":4.0,"image_path":null})"},
  };
  for (const Case& c : cases) {
    d.service = c.service;
    // The dumped text is compared, so the order of the keys and the form of the numbers, such as
    // 4.0, are part of the check. A service has no reorder_level, and a store without VAT has none
    // of the three VAT keys.
    EXPECT_EQ(productFields(d, c.picture, c.stored, c.vat).dump(), c.json) << c.what;
  }
  d.vatCat = QStringLiteral("S");
  d.vatCode = reasonAfterCategory(d.vatCat, d.vatCode);
  // The draft still holds its note, yet both exemption fields are null: under category S the note
  // is not sent on.
  const Json standard = productFields(d, std::nullopt, std::nullopt, true);
  EXPECT_TRUE(standard["vat_exemption_code"].is_null());
  EXPECT_TRUE(standard["vat_exemption_note"].is_null());
}

TEST(ModelForm, ValuesCombinationsAndSuggestions) {
  // A comma, an Arabic comma and a line break all separate values, and the spaces around a value
  // go.
  QStringList values = addValues({}, QStringLiteral("52, 54،56\n"));
  EXPECT_EQ(values, (QStringList{"52", "54", "56"}));
  // Three values are offered: 54 is there already, the one of 31 characters is too long, and the
  // one of 30 just fits.
  values = addValues(values, QStringLiteral("54, ") + QString(31, 'x') + QStringLiteral(",") + QString(30, 'y'));
  EXPECT_EQ(values, (QStringList{"52", "54", "56", QString(30, 'y')}));
  // With no options there is still one combination, the product itself. Otherwise the sizes of the
  // lists are multiplied: 10 x 8 x 6 = 480.
  EXPECT_EQ(combinations({}), 1);
  EXPECT_EQ(combinations({QStringList(10, "a"), QStringList(8, "b"), QStringList(6, "c")}), 480);
  EXPECT_EQ(combinations({QStringList(20, "a"), QStringList(20, "b")}), 400);

  std::vector<ProductRecord> variants(3);
  variants[0].options = QStringList{"54", "أسود"};
  variants[1].options = QStringList{"52", "أسود"};
  variants[2].options = QStringList{"54", "كحلي"};
  // The values come in the order first met, not sorted, and the second 54 is not repeated.
  EXPECT_EQ(existingValues(variants, 0), (QStringList{"54", "52"}));
  EXPECT_EQ(existingValues(variants, 1), (QStringList{"أسود", "كحلي"}));
  // These variants have two options, so position 2 lies past the end of their lists and yields
  // nothing.
  EXPECT_TRUE(existingValues(variants, 2).isEmpty());

  EXPECT_EQ(suggestedValues(QStringLiteral(" المقاس ")).size(), 7);
  EXPECT_EQ(suggestedValues(QStringLiteral("الطول")).front(), u"130");
  EXPECT_TRUE(suggestedValues(QStringLiteral("الحجم")).isEmpty());
  // The first offered name not yet in use is proposed, whatever the order of those in use; with
  // all of them taken the result is empty.
  EXPECT_EQ(nextOptionName({QStringLiteral("المقاس"), QStringLiteral("اللون")}), u"الطول");
  EXPECT_EQ(nextOptionName({QStringLiteral("الخامة"), QStringLiteral("اللون")}), u"المقاس");
  EXPECT_EQ(nextOptionName(offeredOptionNames()), QString());
}

TEST(StockRules, DeltasReasonsAndHistoryTitles) {
  struct Case {
    const char* mode;
    const char* text;
    double current;
    std::optional<double> delta;
    bool savable;
  };
  // "out" gives the negative of the number, "count" the number minus the current stock, "in" the
  // number itself. Taking 6 from 5 has a delta but cannot be saved, and neither can a count that
  // changes nothing or only by 0.0004. Empty or negative text has no delta at all.
  const std::vector<Case> cases = {
      {"out", "5", 5, -5, true},          {"out", "6", 5, -6, false},       {"count", "5", 5, 0, false},
      {"count", "3", 5, -2, true},        {"count", "10.0004", 10, 0.0004, false}, {"in", "-1", 5, std::nullopt, false},
      {"in", "٢٫٥", 0, 2.5, true},        {"in", "", 5, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto delta = stockDelta(QString::fromUtf8(c.mode), QString::fromUtf8(c.text), c.current);
    // This must hold before the deltas are read below; a mismatch ends the test here.
    ASSERT_EQ(delta.has_value(), c.delta.has_value()) << c.mode << " " << c.text;
    if (delta) {
      // Compared with a tolerance because 10.0004 - 10 is not exactly 0.0004 in binary.
      EXPECT_NEAR(*delta, *c.delta, 1e-9) << c.mode << " " << c.text;
    }
    EXPECT_EQ(stockSavable(delta, c.current), c.savable) << c.mode << " " << c.text;
  }
  EXPECT_EQ(defaultReason(QStringLiteral("out")), u"damaged");
  EXPECT_EQ(defaultReason(QStringLiteral("count")), u"count");
  EXPECT_EQ(defaultReason(QStringLiteral("in")), u"received");

  StockMove m;
  // A known reason such as "damaged" has its own title; "other" or no reason falls back to the
  // plain one, and an unknown kind gets hist_other instead of failing.
  const std::vector<std::tuple<const char*, std::optional<QString>, const char*>> titles = {
      {"adjust", QStringLiteral("damaged"), "hist_adjust_damaged"}, {"adjust", QStringLiteral("other"), "hist_adjust"},
      {"adjust", std::nullopt, "hist_adjust"},                      {"transfer_in", std::nullopt, "hist_transfer_in"},
      {"opening", std::nullopt, "hist_opening"},                    {"spoiled", std::nullopt, "hist_other"},
  };
  for (const auto& [kind, reason, key] : titles) {
    m.kind = QString::fromUtf8(kind);
    m.reason = reason;
    EXPECT_EQ(historyTitleKey(m), QString::fromUtf8(key)) << kind;
  }
}

TEST(LabelRules, CountsTotalsAndCaps) {
  // In b1 the 2.5 becomes 3 labels, and over both branches 2.5 + 4 = 6.5 becomes 7: a half goes
  // up, since a label cannot be split.
  ProductRecord a = product("a", "Tea", 3.5, {{"b1", 2.5}, {"b2", 4}});
  a.barcode = QStringLiteral("6281100550013");
  ProductRecord service = product("s", "Delivery", 15, {{"b1", -3}});
  service.isService = true;
  service.barcode = QStringLiteral("SRV-1");
  ProductRecord none = product("n", "No code", 1, {{"b1", 9}});
  EXPECT_EQ(initialLabelCount(a, QStringLiteral("b1")), 3);
  EXPECT_EQ(initialLabelCount(a, std::nullopt), 7);
  // Stock below zero asks for no labels, but a service starts at 1 whatever its stock says.
  EXPECT_EQ(initialLabelCount(product("z", "Zero", 1, {{"b1", -2}}), QStringLiteral("b1")), 0);
  EXPECT_EQ(initialLabelCount(service, QStringLiteral("b1")), 1);

  const std::vector<ProductRecord> products{a, service, none};
  // The texts are matched to the products by position, and the total is not capped: 700 + 2.
  EXPECT_EQ(labelTotal(products, {"700", "2", "9"}), 702) << "a product without a barcode counts nothing";
  const std::vector<LabelItem> items = labelItems(products, {"700", "2", "9"}, std::nullopt);
  ASSERT_EQ(items.size(), 2u);
  // One product is held to 500 labels here, although labelTotal() above still counts the 700
  // entered.
  EXPECT_EQ(items[0].count, 500);
  EXPECT_EQ(items[1].count, 2);
  EXPECT_EQ(items[0].detail, QString());
  // Zero and empty counts leave the product out, and the 9 belongs to the one without a barcode,
  // so no item remains.
  EXPECT_TRUE(labelItems(products, {"0", "", "9"}, std::nullopt).empty());

  ProductRecord variant = product("v", "عباية · 54 · أسود", 280, {{"b1", 1}}, QStringLiteral("m"));
  variant.options = QStringList{"54", "أسود"};
  variant.barcode = QStringLiteral("2000000000015");
  // With a model name given, the label shows that name and moves the options to the second line,
  // so the variant's long name is not printed.
  const auto forModel = labelItems({variant}, {"1"}, QStringLiteral("عباية نيدا"));
  EXPECT_EQ(forModel[0].name, u"عباية نيدا");
  EXPECT_EQ(forModel[0].detail, u"54 · أسود");
  EXPECT_EQ(labelCaption(variant, true), u"54 · أسود");
}

TEST(StarterRules, VisibleItemsAndEnteredPrices) {
  std::vector<ProductRecord> items{product("1", "قلم", 0), product("2", "دفتر", 0), product("3", "Eraser", 0)};
  items[0].nameEn = QStringLiteral("Pen");
  items[1].barcode = QStringLiteral("pen-1");
  // The query is trimmed and matched without regard to case. It finds the English name "Pen",
  // while the barcode "pen-1" of the second item does not count.
  EXPECT_EQ(visibleStarterItems(items, QStringLiteral(" PEN ")), std::vector<int>{0}) << "not by barcode";
  EXPECT_EQ(visibleStarterItems(items, QString()).size(), 3u);
  // The texts belong to the items by position. A price of 0 and a text that is no number are both
  // left out, so those starters keep no entered price.
  const auto entered = enteredPrices(items, {"3.5", "0", "abc"});
  ASSERT_EQ(entered.size(), 1u);
  EXPECT_EQ(entered[0], (std::pair<QString, double>{"1", 3.5}));
  // The Arabic digits are read as 1.5; the blank and the negative price are skipped.
  EXPECT_EQ(enteredPrices(items, {"١٫٥", " ", "-2"}).size(), 1u);
}

}  // namespace
