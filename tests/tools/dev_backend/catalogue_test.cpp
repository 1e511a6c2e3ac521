// Generated catalogues, customers and sales history, embedded reads over them, and bodies that no
// reader may trust.
#include "fixture.h"

#include <chrono>
#include <map>
#include <set>

namespace {

using namespace dm::devbackend::test;
using dm::devbackend::Options;

// In these tests this is the store with a single branch, while the demo store has two; the
// expected stock counts follow from that.
const std::string kStore2 = "d0000002-0000-4000-8000-000000000001";
const std::string kBranch1 = "b0000001-0000-4000-8000-000000000001";

// Any leading digit will do here. The check digit is summed with the rest, at weights 1 and 3 in
// turn: 6289000000003 gives 6 + 2×3 + 8 + 9×3 + 3 = 50, a multiple of 10.
bool validEan13(const std::string& code) {
  if (code.size() != 13 || code.find_first_not_of("0123456789") != std::string::npos) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 13; ++i) sum += (code[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return sum % 10 == 0;
}

// The rows are copied in table order, which the embed tests rely on when they compare whole
// arrays. A row without the column is treated as holding null.
std::vector<Json> rowsOf(const Json& rows, const std::string& column, const Json& value) {
  std::vector<Json> out;
  for (const Json& r : rows)
    if (r.value(column, Json()) == value) out.push_back(r);
  return out;
}

// The replies give the counts first, then the tables are read to check what was really stored. The
// totals hold for both calls together, so the second must come before the tables are read.
TEST_F(DevBackend, GeneratedProductsHaveUniqueBarcodesCategoriesAndStockInEveryBranch) {
  Reply r = call("POST", "/__dev/seed_products", {{"count", 300}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["products"], 300);
  // 300 products times the demo store's two branches.
  EXPECT_EQ(r.json()["stock_rows"], 600);
  EXPECT_EQ(r.json()["categories"], 5);
  // A second call adds as many again, clashing with nothing made before.
  ASSERT_EQ(call("POST", "/__dev/seed_products", {{"count", 300}}).status, 200);

  // Copies taken once, after both calls, so every check below looks at the same state.
  const Json products = server().rows("products"), stock = server().rows("branch_stock");
  std::set<std::string> categories, barcodes, ids, usedCategories;
  for (const Json& c : rowsOf(server().rows("product_categories"), "tenant_id", kTenant)) categories.insert(c["id"]);
  int generated = 0;
  for (const Json& p : rowsOf(products, "tenant_id", kTenant)) {
    ids.insert(p["id"]);
    if (p["barcode"].is_string()) barcodes.insert(p["barcode"]);
    // Seeded products count towards the ids and barcodes above, but the checks from here on are
    // for generated ones, known by how their English name starts.
    if (p["name_en"].get<std::string>().rfind("Generated product", 0) != 0) continue;
    ++generated;
    EXPECT_TRUE(validEan13(p["barcode"])) << p["barcode"];
    EXPECT_TRUE(categories.count(p["category_id"])) << p.dump();
    usedCategories.insert(p["category_id"]);
    std::set<std::string> branches;
    for (const Json& s : rowsOf(stock, "product_id", p["id"])) {
      branches.insert(s["branch_id"]);
      EXPECT_EQ(s["tenant_id"], kTenant);
      EXPECT_GE(s["quantity"].get<int>(), 0);
    }
    // Comparing sets of branches shows that no branch is left out and that no stock row names a
    // foreign one.
    EXPECT_EQ(branches, (std::set<std::string>{kBranch1, kBranch2})) << p["id"];
  }
  EXPECT_EQ(generated, 600);
  // 16 seeded products and 2 × 300 generated ones.
  EXPECT_EQ(ids.size(), 616u);
  EXPECT_EQ(barcodes.size(), 615u);  // one seeded service has no barcode
  // Equality means that each of the store's categories received at least one generated product.
  EXPECT_EQ(usedCategories, categories);

  // A store without categories gets some; its one branch gets the stock. (The second store's
  // starter items and their categories are taken away first.)
  server().withState([](dm::devbackend::State& s) {
    s.remove("products", [](const Json& p) { return p["tenant_id"] == kStore2; });
    s.remove("product_categories", [](const Json& c) { return c["tenant_id"] == kStore2; });
  });
  r = call("POST", "/__dev/seed_products", {{"count", 10}, {"tenant_id", kStore2}});
  ASSERT_EQ(r.status, 200) << r.body;
  // With its categories gone, the store must be given five new ones, and 10 products in one branch
  // make 10 stock rows.
  EXPECT_EQ(r.json()["categories"], 5);
  EXPECT_EQ(r.json()["stock_rows"], 10);
  EXPECT_EQ(rowsOf(server().rows("product_categories"), "tenant_id", kStore2).size(), 5u);

  // A count of zero, one too large, one that is not a number, and a store that does not exist.
  for (const Json& bad : {Json{{"count", 0}}, Json{{"count", 2'000'000}}, Json{{"count", "many"}},
                          Json{{"count", 5}, {"tenant_id", "no-such-store"}}})
    EXPECT_EQ(call("POST", "/__dev/seed_products", bad).status, 400) << bad.dump();
}

TEST_F(DevBackend, EmbeddedRowsOfALargeCatalogueBelongToTheirParents) {
  server().generateProducts(40);
  const std::string t = ownerToken();
  // Taken after the products are generated and valid to the end of the test, since nothing below
  // writes stock.
  const Json stock = server().rows("branch_stock");

  // Every product with exactly its own stock rows, in table order.
  Reply r =
      call("GET", "/rest/v1/products?select=id,branch_stock(branch_id,quantity)&barcode=like.6289*&order=barcode.asc",
           nullptr, t);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json all = r.json();
  // The barcode pattern picks out the 40 generated products and leaves the seeded ones aside.
  ASSERT_EQ(all.size(), 40u);
  for (const Json& p : all) {
    // The expected children are built by a plain scan of the whole table, independent of however
    // the server finds them, and with only the two columns that were selected.
    Json expected = Json::array();
    for (const Json& s : rowsOf(stock, "product_id", p["id"]))
      expected.push_back({{"branch_id", s["branch_id"]}, {"quantity", s["quantity"]}});
    EXPECT_EQ(p["branch_stock"], expected) << p["id"];
  }

  // An inner embed keeps only parents with a matching child, and only those children.
  r = call("GET",
           "/rest/v1/products?select=id,branch_stock!inner(quantity)&barcode=like.6289*&branch_stock.quantity=gt.200",
           nullptr, t);
  ASSERT_EQ(r.status, 200) << r.body;
  // An index into the filtered answer that moves only when a parent is expected there. Both
  // answers must list products alike for this to work, although the second request names no order.
  std::size_t parents = 0;
  for (const Json& p : all) {
    Json expected = Json::array();
    for (const Json& s : rowsOf(stock, "product_id", p["id"]))
      if (s["quantity"].get<int>() > 200) expected.push_back({{"quantity", s["quantity"]}});
    // A product with no stock row above 200 must be missing from the answer, so the index stays
    // where it is.
    if (expected.empty()) continue;
    // Stops the test before an index past the end is read, should the answer be too short.
    ASSERT_LT(parents, r.json().size());
    EXPECT_EQ(r.json()[parents]["id"], p["id"]);
    EXPECT_EQ(r.json()[parents]["branch_stock"], expected);
    ++parents;
  }
  // Without this the loop would pass even if no product had a matching child; the size check after
  // it shows that no extra parent came back.
  EXPECT_GT(parents, 0u);
  EXPECT_EQ(r.json().size(), parents);

  // Many-to-one through an alias, from the child's side.
  const Json first = all[0];
  // The product has a stock row in each branch, so the branch filter is needed to get a single
  // row.
  r = call("GET",
           "/rest/v1/branch_stock?select=quantity,item:products(id)&product_id=eq." + first["id"].get<std::string>() +
               "&branch_id=eq." + kBranch1,
           nullptr, t);
  ASSERT_EQ(r.json().size(), 1u) << r.body;
  // Seen from the child the parent is one object and not an array, and it stands under the alias
  // "item".
  EXPECT_EQ(r.json()[0]["item"], Json({{"id", first["id"]}}));

  // A whole row with its children comes back as stored, characters that need escaping included.
  const std::string name = "قهوة \"عربية\" \\ 1\n\t\x01 ☕";
  ASSERT_EQ(call("PATCH", "/rest/v1/products?id=eq." + first["id"].get<std::string>(), {{"name", name}}, t).status,
            204);
  // This Accept header asks for a single object, so the answer is compared with a row and not with
  // an array of one.
  r = call("GET", "/rest/v1/products?select=*,branch_stock(*)&id=eq." + first["id"].get<std::string>(), nullptr, t,
           {{"Accept", "application/vnd.pgrst.object+json"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The product is read again because its name has just changed; the stock copy from the start
  // still holds. Assigning the vector makes a JSON array of the whole child rows.
  Json expected = rowsOf(server().rows("products"), "id", first["id"])[0];
  EXPECT_EQ(expected["name"], name);
  expected["branch_stock"] = rowsOf(stock, "product_id", first["id"]);
  EXPECT_EQ(r.json(), expected);
}

TEST(DevBackendOptions, ProductsOptionSeedsTheDemoStoreAndResetKeepsThem) {
  Options options;
  options.products = 50;
  // This server is never started: the rows are read from its state directly and no request is
  // sent.
  Server server(options);
  const auto generated = [&] {
    int n = 0;
    for (const Json& p : server.rows("products"))
      n += p["barcode"].is_string() && p["barcode"].get<std::string>().rfind("6289", 0) == 0;
    return n;
  };
  EXPECT_EQ(generated(), 50);
  // The seed has 30 stock rows for this store, and 50 products in two branches add 100.
  EXPECT_EQ(rowsOf(server.rows("branch_stock"), "tenant_id", kTenant).size(), 30u + 100u);
  // Reset must build the generated products again, exactly once: neither 0 nor 100 of them may be
  // left.
  server.reset();
  EXPECT_EQ(generated(), 50);
  options.products = -1;
  // The braces matter: Server(options) as a statement would declare a variable named options
  // instead of building a server from it.
  EXPECT_THROW(Server{options}, std::invalid_argument);
}

// The data is checked in layers, each needing the one before: the customers first, then the
// documents against their lines and payments, then the customers' balances against the documents,
// and at last the statements as served over HTTP.
TEST(DevBackendOptions, GeneratedCustomersAndAYearOfSalesAgreeWithEachOther) {
  Options options;
  options.customers = 300;
  options.invoices = 3000;
  Server server(options);
  server.start();

  // Customers: unique ids and numbers, Arabic and English names, the companies with VAT numbers.
  std::map<std::string, Json> customers;
  std::set<std::string> phones;
  int english = 0, withVat = 0;
  for (const Json& c : server.rows("customers")) {
    // Skips the seeded customers; generated ones are known by the start of their id.
    if (c["id"].get<std::string>().rfind("c7000000-", 0) != 0) continue;
    EXPECT_EQ(c["tenant_id"], kTenant);
    EXPECT_FALSE(c["name"].get<std::string>().empty());
    // A first byte below 0x80 is ASCII, so the name is not Arabic, whose letters start with higher
    // bytes in UTF-8. The cast is needed where char is signed: 0xD9 would be -39 and pass as
    // English.
    english += (static_cast<unsigned char>(c["name"].get<std::string>()[0]) < 0x80);
    if (c["phone"].is_string()) {
      EXPECT_TRUE(phones.insert(c["phone"]).second) << c["phone"];
    }
    if (c["vat_number"].is_string()) {
      ++withVat;
      const std::string vat = c["vat_number"];
      EXPECT_TRUE(vat.size() == 15 && vat.front() == '3' && vat.back() == '3') << vat;
    }
    customers[c["id"]] = c;
  }
  EXPECT_EQ(customers.size(), 300u);
  EXPECT_GT(english, 0);
  EXPECT_GT(withVat, 0);
  // A phone may be missing, but enough customers must have one for the uniqueness check to mean
  // something.
  EXPECT_GT(phones.size(), 250u);

  // A year of documents, about as many as asked, each adding up to its lines and its payments.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // The first two are keyed by invoice id, the last by customer id. A key not yet seen starts at
  // 0, so a document without lines or payments is compared as zero.
  std::map<std::string, double> lineTotals, paid, owed;
  const auto generated = [](const Json& row) { return row["invoice_id"].get<std::string>().rfind("1ab00000-", 0) == 0; };
  for (const Json& l : server.rows("invoice_lines"))
    if (generated(l)) lineTotals[l["invoice_id"]] += l["line_total"].get<double>();
  for (const Json& p : server.rows("invoice_payments"))
    if (generated(p)) paid[p["invoice_id"]] += p["amount"].get<double>();
  std::set<std::string> numbers;
  std::size_t documents = 0;
  std::int64_t earliest = now;
  for (const Json& inv : server.rows("invoices")) {
    if (inv["tenant_id"] != kTenant || inv["id"].get<std::string>().rfind("1ab00000-", 0) != 0) continue;
    ++documents;
    numbers.insert(inv["invoice_no"]);
    earliest = std::min(earliest, *dm::devbackend::State::parseIsoMs(inv["issued_at"]));
    const double total = inv["total"];
    // The sums are made of doubles, so they may be off by a hundredth; the extra thousandth
    // absorbs the rounding of the comparison itself.
    EXPECT_NEAR(lineTotals[inv["id"]], total, 0.011) << inv["invoice_no"];
    // This holds for sales on account too, so the part left owing must have a payment row of its
    // own.
    EXPECT_NEAR(paid[inv["id"]], total, 0.011) << inv["invoice_no"];
    if (inv["original_invoice_no"].is_string()) {
      // Only numbers met so far are in the set, so a document must come after the one it refers to
      // in the table.
      EXPECT_TRUE(numbers.count(inv["original_invoice_no"])) << inv.dump();
    }
    // Added with its sign as stored; the total per customer is compared with the balance further
    // down.
    if (inv["customer_id"].is_string()) owed[inv["customer_id"]] += inv["credit_amount"].get<double>();
  }
  // A number used twice would make the set smaller than the count of documents.
  EXPECT_EQ(numbers.size(), documents);
  EXPECT_GT(documents, 2700u);
  EXPECT_LT(documents, 3300u);
  // 86,400,000 is a day in milliseconds. The LL is needed because 360 days come to 31,104,000,000,
  // more than a 32-bit int can hold.
  EXPECT_LT(earliest, now - 360LL * 86'400'000);

  // What customers owe is what their sales on account left, as their statements tell.
  httplib::Client cli("127.0.0.1", server.port());
  // This server is not the fixture's own, so the owner signs in by hand to get a token for it.
  const auto signIn = cli.Post("/auth/v1/token?grant_type=password", {{"apikey", server.publicKey()}},
                               Json{{"email", kOwnerEmail}, {"password", kOwnerPassword}}.dump(), "application/json");
  ASSERT_TRUE(signIn);
  const httplib::Headers headers{{"apikey", server.publicKey()},
                                 {"Authorization", "Bearer " + Json::parse(signIn->body)["access_token"].get<std::string>()}};
  int indebted = 0;
  for (const auto& [id, c] : customers) {
    EXPECT_NEAR(c["balance"].get<double>(), owed[id], 0.011) << id;
    // The order of the two conditions matters: a customer who owes nothing is skipped before the
    // counter moves. The first three debtors go on to the statement, and later ones are counted
    // only, which saves requests.
    if (c["balance"].get<double>() <= 0 || ++indebted > 3) continue;
    const auto r = cli.Post("/rest/v1/rpc/customer_statement", headers, Json{{"p_customer", id}}.dump(), "application/json");
    ASSERT_TRUE(r);
    // A statement lists the effect of each entry, and together they must come to the balance.
    double effects = 0;
    for (const Json& m : Json::parse(r->body)) effects += m["effect"].get<double>();
    EXPECT_NEAR(effects, c["balance"].get<double>(), 0.011) << r->body;
  }
  // More than three debtors were found, so three statements were really checked.
  EXPECT_GT(indebted, 3);
}

TEST_F(DevBackend, MalformedOrTooDeepBodiesAreRefusedWithAJsonError) {
  const std::string t = ownerToken();
  // Depth counts the arrays inside the outer object: a depth of 2 gives {"p":[[]]}. The brackets
  // are balanced, so these bodies are valid JSON and only their depth can be the reason for
  // refusal.
  const auto nested = [](std::size_t depth) {
    return "{\"p\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // Each service words its errors in its own way, so an endpoint carries the key to look under and
  // the value expected there.
  struct Endpoint {
    std::string method, path, key;
    Json value;
  };
  const Endpoint endpoints[] = {
      {"POST", "/rest/v1/rpc/my_tenants", "code", "PGRST102"},
      {"POST", "/rest/v1/roles", "code", "PGRST102"},
      {"POST", "/auth/v1/signup", "error_code", "bad_json"},
      {"POST", "/functions/v1/create-staff", "error", "invalid_json"},
      {"DELETE", "/storage/v1/object/store-logos", "statusCode", "400"},
      {"POST", "/__dev/script", "message", "the body is not a JSON object"},
  };
  const std::pair<std::string, std::string> bodies[] = {
      {"malformed", R"({"p_tenant": )"}, {"just too deep", nested(129)}, {"very deep", nested(100'000)}};
  // A plain client sends the bodies byte for byte, which the malformed one needs, as it cannot be
  // held as a Json value.
  httplib::Client cli("127.0.0.1", server().port());
  const httplib::Headers headers{{"apikey", server().publicKey()}, {"Authorization", "Bearer " + t}};
  for (const auto& e : endpoints) {
    for (const auto& [kind, body] : bodies) {
      // Names the endpoint and the kind of body in any failure, as the checks below are shared by
      // all pairs.
      SCOPED_TRACE(e.method + " " + e.path + ", " + kind);
      const auto r = e.method == "POST" ? cli.Post(e.path, headers, body, "application/json")
                                        : cli.Delete(e.path, headers, body, "application/json");
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 400);
      // The error answer must itself be a JSON object, whichever service refused the body.
      const Json answer = dm::parseJsonOrDiscarded(r->body);
      ASSERT_TRUE(answer.is_object()) << r->body;
      EXPECT_EQ(answer.value(e.key, Json()), e.value) << r->body;
    }
  }
  // The log keeps a deep body by its size only; the server goes on serving.
  EXPECT_EQ(server().requestLog()[2]["body"], "<" + std::to_string(nested(129).size()) + " bytes>");
  EXPECT_EQ(rpc("my_tenants", nullptr, t).status, 200);
}

}  // namespace

namespace {

// What a product added by hand gets from the table: the product editor sends no rate, only a
// category, and leaves the flags it does not show to the table's defaults.
TEST_F(DevBackend, AProductTakesTheTableDefaultsAndItsRateFollowsItsCategory) {
  const std::string owner = ownerToken();
  const httplib::Headers back{{"Prefer", "return=representation"}};
  // No rate, category or flag is named, so whatever the stored row says about them comes from the
  // defaults.
  const Json base{{"tenant_id", kTenant}, {"name", "x"}, {"price", 10}};
  const Reply plain = call("POST", "/rest/v1/products", base, owner, back);
  ASSERT_EQ(plain.status, 201) << plain.body;
  const Json made = plain.json()[0];
  EXPECT_EQ(made["vat_rate"], 15);
  EXPECT_EQ(made["vat_category"], "S");
  EXPECT_EQ(made["is_active"], true);
  EXPECT_EQ(made["is_service"], false);
  EXPECT_EQ(made["options"], Json::array());

  // Each case serves twice: laid over the base row for an insert, and alone as an update of the
  // product made above.
  const struct {
    Json written;
    double rate;
  } cases[] = {
      {{{"vat_category", "Z"}, {"vat_exemption_code", "VATEX-SA-36"}}, 0},
      {{{"vat_category", "E"}}, 0},
      {{{"vat_category", "S"}}, 15},
      {{{"vat_category", "S"}, {"vat_rate", 5}}, 5},  // a rate named with it stands
  };
  const std::string one = "/rest/v1/products?id=eq." + made["id"].get<std::string>();
  for (const auto& c : cases) {
    Json row = base;
    row.update(c.written);
    const Reply added = call("POST", "/rest/v1/products", row, owner, back);
    ASSERT_EQ(added.status, 201) << added.body;
    EXPECT_EQ(added.json()[0]["vat_rate"].get<double>(), c.rate) << c.written.dump();
    // The updates run one after another on the same product, so the order tells something: the
    // third case finds the rate at 0, left by category E, and must bring it back to 15. The fourth
    // then shows that a named rate wins over the category's.
    const Reply changed = call("PATCH", one, c.written, owner, back);
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(changed.json()[0]["vat_rate"].get<double>(), c.rate) << c.written.dump();
  }
  // A column the table does not have is refused by name, not silently dropped.
  Json unknown = base;
  unknown["vat"] = 15;
  EXPECT_EQ(call("POST", "/rest/v1/products", unknown, owner).json()["code"], "PGRST204");
}

}  // namespace
