// The till's procedures of the development backend: the online sale and its refusals, the cash
// drawer, documents and their list, the simulated e-invoicing worker and price quotes.
#include "fixture.h"

#include <openssl/evp.h>

namespace {

using namespace dm::devbackend::test;

// The ids point at rows the server already holds, and the prices and quantities noted beside them
// are what the expected numbers in the tests are worked from.
const std::string kBranch1 = "b0000001-0000-4000-8000-000000000001";
const std::string kJuice = "70000001-0000-4000-8000-000000000002";     // 7.50, 36 in B1
const std::string kDates3 = "70000001-0000-4000-8000-000000000009";    // 95.00, 6 in B1, 2 in B2
const std::string kTissues = "70000001-0000-4000-8000-000000000011";   // none in B1
const std::string kDelivery = "70000001-0000-4000-8000-000000000099";  // a service
const std::string kMedicine = "70000001-0000-4000-8000-000000000104";  // zero-rated
const std::string kWalkIn = "c5000001-0000-4000-8000-000000000001";
const std::string kCompany = "c5000001-0000-4000-8000-000000000003";  // VAT number and address
const std::string kForeign = "c5000010-0000-4000-8000-000000000001";
const std::string kOpenQuote = "9e000001-0000-4000-8000-000000000001";
const std::string kExpiredQuote = "9e000001-0000-4000-8000-000000000002";
const std::string kSoldQuote = "9e000001-0000-4000-8000-000000000003";

// Builds the requests and also reads the server's rows directly, so a test can compare what a call
// answered with what was stored. The choice of login decides the outcome: the first cashier is
// tied to B1, the second is refused there, has a price limit and may not sell on credit, and the
// manager may sell on credit in B2.
class Sales : public DevBackend {
protected:
  std::string cashier() { return token("cashier@demo.dunmora.test", "Demo-Cashier-2026"); }
  std::string cashier2() { return token("cashier2@demo.dunmora.test", "Demo-Cashier2-2026"); }
  std::string manager() { return token("manager@demo.dunmora.test", "Demo-Manager-2026"); }

  // The client id makes a call repeatable: two calls with the same id stand for one sale, so tests
  // that want separate sales must pass different ids. Without a customer the field is sent as JSON
  // null, not left out.
  Json sale(const std::string& branch, Json lines, Json payments, const std::string& clientId,
            const std::string& type = "simplified", Json customer = nullptr) {
    return {{"p_tenant", kTenant},
            {"p_branch", branch},
            {"p_lines", std::move(lines)},
            {"p_payments", std::move(payments)},
            {"p_customer", std::move(customer)},
            {"p_client_id", clientId},
            {"p_type", type}};
  }
  static Json line(const std::string& product, int q, double price) {
    return {{"product_id", product}, {"quantity", q}, {"unit_price", price}};
  }
  // The object check comes first because value() throws on other JSON types. An object without a
  // message gives an empty string, so a sale that goes through by mistake fails the comparison
  // with a refusal code.
  std::string code(const Reply& r) { return r.json().is_object() ? r.json().value("message", "") : r.body; }
  // Reads the stored quantity, not an answer of the API. A result of -1 means the product has no
  // row in that branch, which is different from a row standing at 0.
  double stock(const std::string& product, const std::string& branch) {
    for (const Json& s : server().rows("branch_stock"))
      if (s["product_id"] == product && s["branch_id"] == branch) return s["quantity"].get<double>();
    return -1;
  }
  // An ASSERT inside a helper ends only the helper, so the calling test runs on after a failed
  // opening and its later checks fail as well.
  void openDrawer(const std::string& t, double amount) {
    const Reply r = rpc("open_cash_session", {{"p_tenant", kTenant}, {"p_branch", kBranch1}, {"p_amount", amount}}, t);
    ASSERT_EQ(r.status, 200) << r.body;
  }
};

// Base64 turns four characters into three bytes, so a buffer as long as the text is large enough.
// EVP_DecodeBlock counts the bytes that stand for "=" padding as zeros in its result, which is why
// trailing zeros are cut off; this suits text records, which do not end in a zero byte.
std::string decode64(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  // The decoder returns -1 for malformed input; the clamp turns that into an empty string instead
  // of a huge size.
  out.resize(std::size_t(std::max(0, n)));
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

TEST_F(Sales, ACashSaleTakesStockFillsTheDrawerAndIsMadeOnce) {
  const std::string t = cashier();
  // Three waters at 1.25 make 3.75, and the delivery adds 15, so 18.75 is due. The payment's
  // amount is the part that settles the sale, while "received" is the money handed over.
  const Json params =
      sale(kBranch1, {line(kWater, 3, 1.25), line(kDelivery, 1, 15)},
           {{{"method", "cash"}, {"amount", 18.75}, {"received", 100}}}, "11111111-1111-4111-8111-111111111111");
  // B1 tracks its drawer: no sale before it is opened.
  EXPECT_EQ(code(rpc("create_sale", params, t)), "drawer_closed");
  // The refused call carried the same client id as the sale that follows, so its success also
  // shows that a refusal does not use the id up.
  openDrawer(t, 500);
  // The second opening names another amount, 1, so the expected cash further down also proves that
  // the first float of 500 was kept.
  EXPECT_EQ(code(rpc("open_cash_session", {{"p_tenant", kTenant}, {"p_branch", kBranch1}, {"p_amount", 1}}, t)),
            "drawer_already_open");

  const double before = stock(kWater, kBranch1);
  const Reply r = rpc("create_sale", params, t);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json doc = r.json();
  // The branch's own series goes on after the documents it already holds.
  const std::string no = doc["invoice_no"];
  // A search from the end limited to position 0 can match only at the start, so this is a prefix
  // test.
  EXPECT_EQ(no.rfind("INV-B1-", 0), 0u) << no;
  for (const Json& other : server().rows("invoices")) {
    if (other["id"] != doc["id"]) {
      EXPECT_NE(other["invoice_no"], no);
    }
  }
  EXPECT_EQ(doc["total"], 18.75);
  // Prices include 15 % VAT: 18.75 / 1.15 is 16.304, rounded to 16.30, and the remaining 2.45 is
  // the tax. The two parts must add up to the total again.
  EXPECT_EQ(doc["subtotal"], 16.3);
  EXPECT_EQ(doc["vat_total"], 2.45);
  EXPECT_EQ(doc["cashier_name"], "عبدالله الشهري");
  // Change is 100 received less 18.75 due.
  EXPECT_EQ(doc["payments"][0]["change"], 81.25);
  EXPECT_EQ(doc["zatca"], Json());  // the demo store has no e-invoicing environment
  EXPECT_EQ(stock(kWater, kBranch1), before - 3);
  EXPECT_EQ(stock(kDelivery, kBranch1), -1);  // a service has no stock

  // The QR holds the seller, the VAT number, the time, the total and the VAT as TLV records.
  const std::string tlv = decode64(doc["qr"]);
  // The tag and the length are read by index next, so a shorter result has to end the test here.
  ASSERT_GE(tlv.size(), 2u);
  EXPECT_EQ(tlv[0], 1);
  // The second byte is the length in bytes, not letters. This name has eleven two-byte Arabic
  // letters and a space, so the length is 23 and the value starts at offset 2.
  EXPECT_EQ(tlv.substr(2, std::size_t(tlv[1])), "أسواق النخلة");
  EXPECT_NE(tlv.find("310123456700003"), std::string::npos);
  EXPECT_NE(tlv.find("18.75"), std::string::npos);
  EXPECT_NE(tlv.find("2.45"), std::string::npos);

  // The same client id again answers the same invoice and changes nothing.
  const Reply again = rpc("create_sale", params, t);
  EXPECT_EQ(again.json()["id"], doc["id"]);
  EXPECT_EQ(stock(kWater, kBranch1), before - 3);
  // Comparing ids alone would miss a second invoice stored behind the same answer, so the stored
  // rows with this client id are counted too.
  int mine = 0;
  for (const Json& inv : server().rows("invoices")) mine += inv.value("client_id", "") == params["p_client_id"];
  EXPECT_EQ(mine, 1);

  const Json summary = rpc("cash_summary", {{"p_tenant", kTenant}, {"p_branch", kBranch1}}, t).json();
  EXPECT_EQ(summary["enabled"], true);
  EXPECT_EQ(summary["open"], true);
  EXPECT_EQ(summary["cash_in"], 18.75);
  // The float of 500 plus the 18.75 kept from the sale; the 100 received does not count, since
  // 81.25 went back as change.
  EXPECT_EQ(summary["expected"], 518.75);
  const Reply closed = rpc("close_cash_session", {{"p_session", summary["session_id"]}, {"p_counted", 520}}, t);
  // Counted less expected, 520 - 518.75, so a surplus is positive.
  EXPECT_EQ(closed.json()["difference"], 1.25);
  EXPECT_EQ(code(rpc("close_cash_session", {{"p_session", summary["session_id"]}, {"p_counted", 520}}, t)),
            "drawer_closed");
  // B2 does not track a drawer, which is why the other tests can take cash there without opening
  // one. The manager asks because the cashier is tied to B1.
  EXPECT_EQ(rpc("cash_summary", {{"p_tenant", kTenant}, {"p_branch", kBranch2}}, manager()).json()["enabled"], false);
}

TEST_F(Sales, RefusalsCarryTheirCodes) {
  const std::string m = manager();
  const std::string c2 = cashier2();
  const Json cash = {{{"method", "cash"}, {"amount", 7.5}}};
  // Each row is built to meet one refusal. Three dates are asked of the two in B2, yet 3 x 95 =
  // 285 is paid in full, so only stock can fail. At 6.74 the price is one hundredth under the
  // limit and the payment matches it. The empty cart still carries a payment of 7.50 and must be
  // reported as empty, not as a mismatch.
  const struct {
    Json params;
    std::string token, code;
  } cases[] = {
      {sale(kBranch2, {line(kDates3, 3, 95)}, {{{"method", "mada"}, {"amount", 285}}}, "c1"), m, "insufficient_stock"},
      {sale(kBranch2, {line(kJuice, 1, 6.74)}, {{{"method", "cash"}, {"amount", 6.74}}}, "c2"), c2,
       "price_below_limit"},
      {sale(kBranch2, {line(kJuice, 1, 7.5)}, {{{"method", "cash"}, {"amount", 7}}}, "c3"), m, "payment_mismatch"},
      {sale(kBranch2, {line(kJuice, 1, 7.5)}, {{{"method", "credit"}, {"amount", 7.5}}}, "c4", "simplified", kWalkIn),
       c2, "credit_forbidden"},
      {sale(kBranch2, {line(kJuice, 1, 7.5)}, cash, "c5", "standard", kWalkIn), m, "b2b_vat_required"},
      {sale(kBranch2, {line(kJuice, 1, 7.5)}, cash, "c6", "export", kCompany), m, "export_foreign_buyer"},
      {sale(kBranch2, {line(kJuice, 1, 7.5)},
            {{{"method", "exchange"}, {"amount", 7.5}, {"reference", "1a000001-0000-4000-8000-000000000001"}}}, "c7"),
       m, "invalid_exchange"},
      {sale(kBranch1, {line(kJuice, 1, 7.5)}, cash, "c8"), c2, "forbidden_branch"},
      {sale(kBranch2, Json::array(), cash, "c9"), m, "empty_cart"},
  };
  // The request is printed on failure because the loop gives no other hint which row went wrong.
  for (const auto& c : cases) EXPECT_EQ(code(rpc("create_sale", c.params, c.token)), c.code) << c.params.dump();
  // Within the limit (10 % of 7.50 is 6.75) the limited cashier sells; a refused call kept nothing.
  EXPECT_EQ(
      rpc("create_sale", sale(kBranch2, {line(kJuice, 1, 6.75)}, {{{"method", "cash"}, {"amount", 6.75}}}, "c2"), c2)
          .status,
      200);
}

TEST_F(Sales, CreditBusinessZeroRatedAndTheStampWorker) {
  const std::string m = manager();
  // On credit: the customer's balance grows.
  const Reply credit = rpc(
      "create_sale",
      sale(kBranch2, {line(kJuice, 2, 7.5)}, {{{"method", "credit"}, {"amount", 15}}}, "d1", "simplified", kWalkIn), m);
  ASSERT_EQ(credit.status, 200) << credit.body;
  // The sale comes before e-invoicing is switched on below, so it needs no stamp. Two juices at
  // 7.50 make the 15 that the customer then owes.
  EXPECT_EQ(credit.json()["credit_amount"], 15);
  for (const Json& c : server().rows("customers"))
    if (c["id"] == kWalkIn) {
      EXPECT_EQ(c["balance"], 15);
    }

  // A zero-rated line carries its category and code; a foreign buyer makes an export invoice.
  server().withState([](dm::devbackend::State& s) { (*s.findById("tenants", kTenant))["zatca_env"] = "simulation"; });
  const Reply exportSale = rpc("create_sale",
                               sale(kBranch2, {line(kMedicine, 2, 12.5), line(kJuice, 1, 7.5)},
                                    {{{"method", "transfer"}, {"amount", 32.5}}}, "d2", "export", kForeign),
                               m);
  ASSERT_EQ(exportSale.status, 200) << exportSale.body;
  const Json doc = exportSale.json();
  EXPECT_EQ(doc["invoice_type"], "export");
  EXPECT_EQ(doc["export"], true);
  EXPECT_EQ(doc["buyer"]["country"], "AE");
  EXPECT_EQ(doc["buyer"]["id_value"], "100234567800003");
  EXPECT_EQ(doc["lines"][0]["vat_category"], "Z");
  EXPECT_EQ(doc["lines"][0]["vat_exemption_code"], "VATEX-SA-36");
  // Only the juice is taxed: 7.50 x 15 / 115 is 0.978, rounded to 0.98. Taxing the two medicines
  // at 12.50 as well would give 4.24.
  EXPECT_EQ(doc["vat_total"], 0.98);
  EXPECT_EQ(doc["zatca"]["status"], "pending");
  EXPECT_EQ(doc["zatca"]["standard"], true);

  // The worker clears it a second after it was issued; the reads see it.
  const std::string id = doc["id"];
  EXPECT_EQ(rpc("invoice_zatca", {{"p_invoice", id}}, m).json()["status"], "pending");
  // Moving the server's clock replaces a real wait, and two seconds are past the worker's delay of
  // one.
  server().advanceClock(2);
  EXPECT_EQ(rpc("invoice_zatca", {{"p_invoice", id}}, m).json()["status"], "cleared");
  EXPECT_EQ(rpc("get_invoice", {{"p_invoice", id}}, m).json()["zatca"]["status"], "cleared");
  // An invoice this test did not make stays pending after the same two seconds, so the passing of
  // time alone does not clear every document.
  EXPECT_EQ(rpc("invoice_zatca", {{"p_invoice", "1a000001-0000-4000-8000-000000000006"}}, m).json()["status"],
            "pending");
}

TEST_F(Sales, InvoiceListFollowsBranchFilterAndSearch) {
  const std::string c = cashier();
  const std::string c2 = cashier2();
  const Reply made =
      rpc("create_sale", sale(kBranch2, {line(kJuice, 1, 7.5)}, {{{"method", "mada"}, {"amount", 7.5}}}, "e1"), c2);
  ASSERT_EQ(made.status, 200) << made.body;
  // Keeps the order of the answer, because the checks below compare positions as well as contents.
  const auto numbers = [&](const Json& params, const std::string& t) {
    std::vector<std::string> out;
    for (const Json& row : rpc("list_invoices", params, t).json()) out.push_back(row["invoice_no"]);
    return out;
  };
  // The cashier tied to B1 sees B1's documents even when asking for every branch.
  const Json all = {
      {"p_tenant", kTenant}, {"p_branch", nullptr}, {"p_filter", "all"}, {"p_search", ""}, {"p_limit", 120}};
  for (const std::string& no : numbers(all, c)) EXPECT_EQ(no.find("INV-B2"), std::string::npos) << no;
  // Another cashier sees only B2's, the sale just made first.
  const std::vector<std::string> b2 = numbers(all, c2);
  ASSERT_FALSE(b2.empty());
  EXPECT_EQ(b2.front(), made.json()["invoice_no"]);
  // The branch part is matched without the leading "INV", so numbers with another prefix also
  // count as B2's.
  for (const std::string& no : b2) EXPECT_NE(no.find("-B2-"), std::string::npos) << no;
  Json review = all;
  review["p_filter"] = "review";
  // The whole vector is compared, so this fixes both which documents need review and that the
  // newest comes first.
  EXPECT_EQ(numbers(review, c), (std::vector<std::string>{"INV-B1-T1-000003", "INV-B1-T1-000002"}));
  Json search = all;
  search["p_search"] = "000003";
  const std::vector<std::string> found = numbers(search, c);
  EXPECT_NE(std::find(found.begin(), found.end(), "INV-B1-T1-000003"), found.end());
  for (const std::string& no : found) EXPECT_NE(no.find("000003"), std::string::npos) << no;
  // Row 0 is the sale made above, paid by one method, so the list shows just that one.
  const Json row = rpc("list_invoices", all, c2).json()[0];
  EXPECT_EQ(row["methods"], Json::array({"mada"}));
  // The id is not even a UUID, and the answer is still the ordinary "not found" code.
  EXPECT_EQ(code(rpc("get_invoice", {{"p_invoice", "nope"}}, c)), "invoice_not_found");
}

TEST_F(Sales, QuotesAreMadeListedLinkedAndClosed) {
  const std::string c = cashier();
  const Json params = {
      {"p_tenant", kTenant},   {"p_branch", kBranch1}, {"p_lines", {line(kJuice, 2, 7), line(kWater, 1, 1.25)}},
      {"p_customer", kWalkIn}, {"p_note", nullptr},    {"p_client_id", "f1"}};
  const Reply made = rpc("create_quote", params, c);
  ASSERT_EQ(made.status, 200) << made.body;
  const Json q = made.json();
  EXPECT_EQ(q["quote_no"], "QT-B1-000004");
  // Two juices at the quoted 7 and one water at 1.25. The quote keeps the price it was given, not
  // the 7.50 of the product.
  EXPECT_EQ(q["total"], 15.25);
  EXPECT_EQ(q["customer"]["phone"], "0551234567");
  EXPECT_EQ(q["seller"]["name"], "أسواق النخلة");
  EXPECT_EQ(q["expired"], false);
  EXPECT_EQ(rpc("create_quote", params, c).json()["id"], q["id"]);  // the same client id, the same quote

  std::vector<std::string> open;
  for (const Json& row :
       rpc("list_quotes", {{"p_tenant", kTenant}, {"p_status", "open"}, {"p_customer", nullptr}}, c).json())
    open.push_back(row["id"]);
  // An expired quote still has the status "open"; expiry is a separate flag on the quote. The new
  // quote leads the list and the sold one is missing.
  EXPECT_EQ(open, (std::vector<std::string>{q["id"], kOpenQuote, kExpiredQuote}));
  EXPECT_EQ(rpc("get_quote", {{"p_quote", kExpiredQuote}}, c).json()["expired"], true);

  EXPECT_EQ(code(rpc("cancel_quote", {{"p_quote", kSoldQuote}}, c)), "quote_closed");
  EXPECT_EQ(rpc("link_quote_invoice", {{"p_quote", q["id"]}, {"p_invoice", "1a000001-0000-4000-8000-000000000002"}}, c)
                .status,
            200);
  EXPECT_EQ(rpc("get_quote", {{"p_quote", q["id"]}}, c).json()["status"], "sold");
  // Linking an invoice closes the quote just as for the one that was sold from the start, while an
  // open quote can still be cancelled.
  EXPECT_EQ(code(rpc("cancel_quote", {{"p_quote", q["id"]}}, c)), "quote_closed");
  EXPECT_EQ(rpc("cancel_quote", {{"p_quote", kOpenQuote}}, c).status, 200);

  // A store without the module refuses quotes.
  server().withState([](dm::devbackend::State& s) { (*s.findById("tenants", kTenant))["modules"] = Json::object(); });
  // This has to stay the last step, since the store has no modules from here on.
  EXPECT_EQ(code(rpc("list_quotes", {{"p_tenant", kTenant}, {"p_status", "open"}, {"p_customer", nullptr}}, c)),
            "quotes_off");
}

}  // namespace
