// The catalogue's procedures and table rules as the screens meet them: stock changes with their
// movements and history pages, store barcodes, imports, product models, starter items, the
// barcode conflict's name, the write permission and the picture limit.
#include "fixture.h"

#include <map>
#include <set>

namespace {

using namespace dm::devbackend::test;

// These ids belong to rows of the seed, so a change there changes the numbers expected below. The
// demo store has this branch and kBranch2, the coffee is the product with a long movement history,
// and kStore2 is the store whose starter items the multi account prices.
const std::string kBranch1 = "b0000001-0000-4000-8000-000000000001";
const std::string kCoffee = "70000001-0000-4000-8000-000000000003";
const std::string kStore2 = "d0000002-0000-4000-8000-000000000001";

// A row without the column counts as null, so asking for null finds absent and null values alike.
// Each comparison adds 0 or 1 to the count.
int countWhere(const Json& rows, const std::string& column, const Json& value) {
  int n = 0;
  for (const Json& r : rows) n += r.value(column, Json()) == value;
  return n;
}

// The length is tested first, so code[0] is read only from a 13-character string. Weights run 1,
// 3, 1, 3 from the left and the check digit is part of the sum, which must end in 0: 2000000000015
// gives 2 + 1×3 + 5 = 10. The leading 2 is what sets a store's own code apart from other EAN-13
// codes.
bool validStoreEan(const std::string& code) {
  if (code.size() != 13 || code[0] != '2' || code.find_first_not_of("0123456789") != std::string::npos) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 13; ++i) sum += (code[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return sum % 10 == 0;
}

// The steps share one server state, so their order matters: the owner's change sets the balance
// that the refusals start from, and the last history read relies on nothing else having been
// written for water in B1.
TEST_F(DevBackend, StockChangesLeaveMovementsAndHistoryPagesByIdDescending) {
  const std::string owner = ownerToken();
  Reply r = rpc("adjust_stock", {{"p_tenant", kTenant}, {"p_branch", kBranch1}, {"p_product", kWater}, {"p_delta", -5},
                                 {"p_reason", "damaged"}, {"p_note", nullptr}}, owner);
  ASSERT_EQ(r.status, 200) << r.body;
  // The procedure answers with the new balance, not the change: the seed holds 240 of water in B1,
  // and 240 - 5 = 235.
  EXPECT_EQ(r.json(), 235);
  // Below zero, an unknown reason, nothing to change: refused, and nothing written.
  for (const Json& bad : {Json{{"p_delta", -1000}, {"p_reason", "damaged"}}, Json{{"p_delta", 1}, {"p_reason", "stolen"}},
                          Json{{"p_delta", 0.0001}, {"p_reason", "count"}}}) {
    // The common parameters come without a delta or a reason; each bad case brings its own through
    // update(). The first would take 235 down to -765. That the refusals wrote nothing is proved
    // further down, where the history of water in B1 holds a single row.
    Json params = {{"p_tenant", kTenant}, {"p_branch", kBranch1}, {"p_product", kWater}, {"p_note", nullptr}};
    params.update(bad);
    EXPECT_EQ(rpc("adjust_stock", params, owner).status, 400) << bad.dump();
  }
  // The stock keeper of B2 works in B2 only; the cashier may not change stock at all.
  const std::string keeper = token("stock@demo.dunmora.test", "Demo-Stock-2026");
  const Json inB1 = {{"p_tenant", kTenant}, {"p_branch", kBranch1}, {"p_product", kWater}, {"p_delta", 1},
                     {"p_reason", "received"}, {"p_note", "x"}};
  EXPECT_EQ(rpc("adjust_stock", inB1, keeper).status, 403);
  // Only the branch differs from the refused call, so the branch alone explains the 403 there and
  // the success here. The answer 121 is the 120 seeded in B2 plus 1.
  Json inB2 = inB1;
  inB2["p_branch"] = kBranch2;
  EXPECT_EQ(rpc("adjust_stock", inB2, keeper).json(), 121);
  EXPECT_EQ(rpc("adjust_stock", inB2, token("cashier@demo.dunmora.test", "Demo-Cashier-2026")).status, 403);

  // 120 seeded movements of the coffee: 50, 50, 20, newest first, each page older than the last.
  std::set<long long> seen;
  // A null cursor asks for the newest page; later calls pass the last id they saw.
  Json before = nullptr;
  std::vector<std::size_t> pages;
  // Three pages are expected; the fourth turn is a bound. If "more" stayed true, a fourth size
  // would land in pages and fail the comparison, where an open loop might never end.
  for (int i = 0; i < 4; ++i) {
    r = rpc("stock_history", {{"p_tenant", kTenant}, {"p_product", kCoffee}, {"p_branch", nullptr}, {"p_before", before},
                              {"p_limit", 50}}, keeper);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json page = r.json();
    pages.push_back(page["rows"].size());
    // Starting one above the first id lets the first row pass the strict "less than" check: with
    // ids 120, 119 the checks are 120 < 121 and then 119 < 120. The order is checked within a
    // page, while the seen set catches a row that two pages share.
    long long last = page["rows"].empty() ? 0 : page["rows"][0]["id"].get<long long>() + 1;
    for (const Json& m : page["rows"]) {
      EXPECT_LT(m["id"].get<long long>(), last);
      last = m["id"];
      EXPECT_TRUE(seen.insert(last).second);
      EXPECT_TRUE(m["branch_name"].is_string());
    }
    if (page["more"] != true) break;
    // The id of the page's oldest row becomes the next cursor, and it must be exclusive: if the
    // row came back on the next page, its second insert into seen would fail.
    before = last;
  }
  EXPECT_EQ(pages, (std::vector<std::size_t>{50, 50, 20}));
  // The branch filter leaves out the keeper's change in B2. One row also shows that the seeded 240
  // has no movement of its own.
  r = rpc("stock_history", {{"p_tenant", kTenant}, {"p_product", kWater}, {"p_branch", kBranch1}, {"p_before", nullptr},
                            {"p_limit", 50}}, owner);
  ASSERT_EQ(r.json()["rows"].size(), 1u);
  const Json move = r.json()["rows"][0];
  EXPECT_EQ(move["kind"], "adjust");
  EXPECT_EQ(move["reason"], "damaged");
  EXPECT_EQ(move["delta"], -5);
  // A movement carries the balance that stood after it, so the history can be shown without adding
  // up deltas.
  EXPECT_EQ(move["balance"], 235);
  // The author is given as a person's name, taken from the caller's token: no parameter of
  // adjust_stock named one.
  EXPECT_EQ(move["by"], "محمد العتيبي");
}

// Here stock is written straight to the table instead of through adjust_stock. The new product's
// id ties the steps together: its first stock row must leave a movement, and the same product then
// takes the clashing barcode.
TEST_F(DevBackend, RestStockWritesRecordOpeningAndNeedTheCatalogueRight) {
  const std::string owner = ownerToken();
  // Without the representation header the insert would send no row back, and the id is needed for
  // every step that follows.
  Reply r = call("POST", "/rest/v1/products?select=id", {{"tenant_id", kTenant}, {"name", "جديد"}, {"price", 3}}, owner,
                 {{"Prefer", "return=representation"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string id = r.json()[0]["id"];
  // The insert names no kind or reason. The movement of kind "opening" read next is the table's
  // own doing, with the inserted quantity, 5, as its balance.
  r = call("POST", "/rest/v1/branch_stock",
           {{"tenant_id", kTenant}, {"branch_id", kBranch1}, {"product_id", id}, {"quantity", 5}}, owner);
  ASSERT_EQ(r.status, 201) << r.body;
  r = rpc("stock_history", {{"p_tenant", kTenant}, {"p_product", id}, {"p_branch", nullptr}, {"p_before", nullptr},
                            {"p_limit", 50}}, owner);
  ASSERT_EQ(r.json()["rows"].size(), 1u);
  EXPECT_EQ(r.json()["rows"][0]["kind"], "opening");
  EXPECT_EQ(r.json()["rows"][0]["balance"], 5);

  // The same barcode twice in a store is the conflict the screens name; the stock keeper
  // writes no products; a category in use by a model is let go of, not refused.
  r = call("PATCH", "/rest/v1/products?id=eq." + id, {{"barcode", "6281034120015"}}, owner);
  EXPECT_EQ(r.status, 409);
  // The status alone would not tell which rule was broken, so the body must also carry the
  // constraint's name.
  EXPECT_NE(r.body.find("products_barcode_unique"), std::string::npos) << r.body;
  const std::string keeper = token("stock@demo.dunmora.test", "Demo-Stock-2026");
  EXPECT_EQ(call("POST", "/rest/v1/products", {{"tenant_id", kTenant}, {"name", "x"}, {"price", 1}}, keeper).status, 403);
  r = call("DELETE", "/rest/v1/product_categories?id=eq.c0000001-0000-4000-8000-000000000004", nullptr, owner);
  EXPECT_EQ(r.status, 204) << r.body;
  // The model must outlive its category with a null in category_id; the rows are read from the
  // server's state, past any access rule.
  for (const Json& m : server().rows("product_models")) {
    if (m["id"] == "6d000001-0000-4000-8000-000000000002") {
      EXPECT_TRUE(m["category_id"].is_null());
    }
  }

  // Pictures: 512 KiB go in, one byte more does not.
  httplib::Client cli("127.0.0.1", server().port());
  // The picture goes out as raw bytes with an image type, so a plain client is used and the key
  // and token are set by hand.
  const httplib::Headers h{{"apikey", server().publicKey()}, {"Authorization", "Bearer " + owner}};
  // 524288 is 512 × 1024, the largest size let in. The object's path starts with the store's id.
  auto up = cli.Post("/storage/v1/object/product-images/" + kTenant + "/p-1.jpg", h, std::string(524288, 'j'), "image/jpeg");
  // An httplib result is empty when no answer came, so it is tested before it is dereferenced.
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200) << up->body;
  up = cli.Post("/storage/v1/object/product-images/" + kTenant + "/p-2.jpg", h, std::string(524289, 'j'), "image/jpeg");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 413) << up->body;
}

TEST_F(DevBackend, StoreBarcodesAreUniqueEan13InTheStoreRange) {
  const std::string owner = ownerToken();
  std::set<std::string> codes;
  // Three calls must give three different codes; the set would shrink if one came twice. Each
  // answer is a bare JSON string, which converts to std::string here.
  for (const std::string& product : {kWater, kCoffee, std::string("70000001-0000-4000-8000-000000000099")}) {
    const Reply r = rpc("assign_store_barcode", {{"p_product", product}}, owner);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(validStoreEan(r.json())) << r.body;
    codes.insert(r.json());
  }
  EXPECT_EQ(codes.size(), 3u);
  EXPECT_EQ(rpc("assign_store_barcode", {{"p_product", kWater}}, token("stock@demo.dunmora.test", "Demo-Stock-2026")).status,
            403);
}

TEST_F(DevBackend, ImportsMatchByBarcodeElseNameAndReplaceStock) {
  const std::string owner = ownerToken();
  // One row for each way in: a new product with a barcode and a category, a seeded product found
  // by its name alone, and a variant that brings its model and options. Two of the three carry a
  // quantity, hence "stock" is 2.
  const Json rows = Json::array(
      {{{"name", "قلم"}, {"barcode", "IMP-1"}, {"price", 2.5}, {"category", "قرطاسية"}, {"quantity", 7}},
       {{"name", "مياه نوفا ٣٣٠ مل"}, {"price", 1.5}},
       {{"name", "عباية · 54 · أسود"}, {"model", "عباية"}, {"option_names", {"المقاس", "اللون"}},
        {"options", {"54", "أسود"}}, {"price", 280}, {"quantity", 4}}});
  Reply r = rpc("import_products", {{"p_tenant", kTenant}, {"p_branch", kBranch1}, {"p_rows", rows}}, owner);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), (Json{{"created", 2}, {"updated", 1}, {"stock", 2}}));
  // The same rows again must create nothing: the first is now found by its barcode and the other
  // two by name, so 2 created and 1 updated become 0 and 3.
  r = rpc("import_products", {{"p_tenant", kTenant}, {"p_branch", kBranch1}, {"p_rows", rows}}, owner);
  EXPECT_EQ(r.json(), (Json{{"created", 0}, {"updated", 3}, {"stock", 2}}));
  EXPECT_EQ(countWhere(server().rows("products"), "barcode", "IMP-1"), 1);
  // The category and the model were named in both imports, so a count of one shows that the second
  // import reused them.
  EXPECT_EQ(countWhere(server().rows("product_categories"), "name", "قرطاسية"), 1);
  EXPECT_EQ(countWhere(server().rows("product_models"), "name", "عباية"), 1);
  for (const Json& p : server().rows("products")) {
    if (p["id"] == kWater) {
      EXPECT_EQ(p["price"], 1.5);
    }
  }

  // The names all differ and each row has a price, so the number of rows is what gets the call
  // refused. No row has a quantity, which is why no branch is named.
  Json many = Json::array();
  for (int i = 0; i < 501; ++i) many.push_back({{"name", "n" + std::to_string(i)}, {"price", 1}});
  EXPECT_EQ(rpc("import_products", {{"p_tenant", kTenant}, {"p_branch", nullptr}, {"p_rows", many}}, owner).status, 400);
}

TEST_F(DevBackend, ProductModelsFormTheMissingCombinations) {
  const std::string owner = ownerToken();
  // The name is sent with spaces around it, and the product names expected below have none, so
  // trimming is tested by every save. A null model asks for a new one; an id extends that model.
  const auto save = [&](Json model, Json options, bool barcodes = true) {
    return rpc("save_product_model", {{"p_tenant", kTenant}, {"p_model", model}, {"p_name", " عباية نيدا "},
                                      {"p_name_en", nullptr}, {"p_category", nullptr}, {"p_options", options},
                                      {"p_price", 250}, {"p_cost", nullptr}, {"p_barcodes", barcodes}}, owner);
  };
  // Two sizes by one colour make two products.
  Reply r = save(nullptr, {{{"name", "المقاس"}, {"values", {"52", "54"}}}, {{"name", "اللون"}, {"values", {"أسود"}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["created"], 2);
  const std::string model = r.json()["model_id"];
  std::vector<std::string> names;
  for (const Json& p : server().rows("products"))
    if (p.value("model_id", Json()) == model) {
      names.push_back(p["name"]);
      EXPECT_TRUE(validStoreEan(p["barcode"])) << p.dump();
    }
  // A product's name is the trimmed model name followed by its value of each option, in the order
  // the options were sent.
  EXPECT_EQ(names, (std::vector<std::string>{"عباية نيدا · 52 · أسود", "عباية نيدا · 54 · أسود"}));

  // Three sizes by two colours are six combinations; two exist already, so four are created and
  // the model then has six.
  r = save(model, {{{"name", "المقاس"}, {"values", {"52", "54", "56"}}}, {{"name", "اللون"}, {"values", {"أسود", "كحلي"}}}});
  EXPECT_EQ(r.json()["created"], 4);
  EXPECT_EQ(r.json()["model_id"], model);
  EXPECT_EQ(countWhere(server().rows("products"), "model_id", model), 6);

  // The first case drops the colour option, the second drops the value 52 while adding 56. Both
  // would leave existing products without a place in the model. Json::array is spelled out because
  // braces around a single element may be read as the element itself.
  const std::vector<std::pair<Json, std::string>> refusals = {
      {Json::array({{{"name", "المقاس"}, {"values", {"52"}}}}), "model_options_fixed"},
      {Json::array({{{"name", "المقاس"}, {"values", {"54", "56"}}}, {{"name", "اللون"}, {"values", {"أسود"}}}}),
       "model_options_fixed"},
  };
  for (const auto& [options, code] : refusals) {
    r = save(model, options);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["message"], code) << options.dump();
  }
  // The three options have 10, 8 and 6 values, and 10 × 8 × 6 = 480 combinations. Each list is
  // well formed by itself, so it is the product of their sizes that is refused.
  Json tooMany = Json::array();
  for (int o = 0; o < 3; ++o) {
    Json values = Json::array();
    for (int v = 0; v < (o == 0 ? 10 : o == 1 ? 8 : 6); ++v) values.push_back(std::to_string(v));
    tooMany.push_back({{"name", "o" + std::to_string(o)}, {"values", values}});
  }
  EXPECT_EQ(save(nullptr, tooMany).json()["message"], "model_too_many");
  EXPECT_EQ(save(nullptr, Json::array({{{"name", "x"}, {"values", Json::array()}}})).json()["message"],
            "model_options_invalid");
  // The module is switched off last, since no save after this can succeed. The options sent next
  // are valid, which leaves the module as the reason for the refusal.
  server().withState([](dm::devbackend::State& s) { (*s.findById("tenants", kTenant))["modules"]["variants"] = false; });
  EXPECT_EQ(save(nullptr, Json::array({{{"name", "x"}, {"values", {"1"}}}})).json()["message"], "variants_off");
}

TEST_F(DevBackend, StarterItemsArePricedOrDiscarded) {
  const std::string multi = token("multi@demo.dunmora.test", "Demo-Multi-2026");
  // Counts the starter items still waiting for a price: flagged as starters and not active. It
  // reads the rows anew at each call, so it follows the steps below, and a row without is_active
  // counts as active.
  const auto starters = [&] {
    int n = 0;
    for (const Json& p : server().rows("products"))
      n += p["tenant_id"] == kStore2 && p.value("is_starter", false) == true && p.value("is_active", true) == false;
    return n;
  };
  EXPECT_EQ(starters(), 9);
  // Three items, one success: the second has no price above zero and the third belongs to another
  // store. Both are passed over without failing the call, so the answer is 1 and 9 - 1 = 8 items
  // still wait.
  Reply r = rpc("activate_starter_products",
                {{"p_tenant", kStore2},
                 {"p_items", {{{"id", "7b000008-0000-4000-8000-000000000001"}, {"price", 3.5}},
                              {{"id", "7b000008-0000-4000-8000-000000000002"}, {"price", 0}},
                              {{"id", kWater}, {"price", 9}}}}},
                multi);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), 1);
  EXPECT_EQ(starters(), 8);
  r = rpc("discard_starter_products", {{"p_tenant", kStore2}}, multi);
  EXPECT_EQ(r.json(), 8);
  EXPECT_EQ(starters(), 0);
  // Discarding takes the waiting items only; the one priced before is still there.
  EXPECT_EQ(countWhere(server().rows("products"), "id", "7b000008-0000-4000-8000-000000000001"), 1);
}

}  // namespace

namespace {

TEST_F(DevBackend, ProductCostsComeWholeOrInPagesOfIdsAndOnlyToManagers) {
  // The generated products make the list longer than one page of seven, so the cursor is really
  // used.
  server().generateProducts(30);
  const std::string owner = ownerToken();
  // The expected answer comes from the table itself: this store's products that have a cost. A
  // product without one must be absent from the reply, not listed with null.
  std::map<std::string, Json> costs;
  for (const Json& p : server().rows("products"))
    if (p["tenant_id"] == kTenant && !p["cost"].is_null()) costs[p["id"]] = p["cost"];

  std::map<std::string, Json> whole;
  for (const Json& c : rpc("product_costs", {{"p_tenant", kTenant}}, owner).json()) whole[c["product_id"]] = c["cost"];
  EXPECT_EQ(whole, costs);

  // Pages of seven after the last id seen: every cost once, in the order of ids.
  std::vector<std::string> paged;
  Json after = nullptr;
  // Twenty pages of seven is far more than this store needs; the bound stops a cursor that does
  // not move.
  for (int guard = 0; guard < 20; ++guard) {
    const Json page = rpc("product_costs", {{"p_tenant", kTenant}, {"p_limit", 7}, {"p_after", after}}, owner).json();
    ASSERT_LE(page.size(), 7u);
    for (const Json& c : page) {
      paged.push_back(c["product_id"]);
      EXPECT_EQ(c["cost"], costs[c["product_id"]]);
    }
    // A short page is the last. When the count is an exact multiple of seven, one more call
    // returns an empty page and ends the loop here.
    if (page.size() < 7) break;
    after = page.back()["product_id"];
  }
  std::vector<std::string> ids;
  // A std::map is walked in the order of its keys, so comparing the two lists checks order,
  // completeness and the absence of repeats at once.
  for (const auto& [id, cost] : costs) ids.push_back(id);
  EXPECT_EQ(paged, ids);

  // A caller without the right gets an empty list and not a 403, unlike the procedures that write.
  EXPECT_EQ(rpc("product_costs", {{"p_tenant", kTenant}}, token("cashier@demo.dunmora.test", "Demo-Cashier-2026")).json(),
            Json::array());
}

}  // namespace
