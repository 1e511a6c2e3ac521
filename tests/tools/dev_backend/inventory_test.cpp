// The inventory procedures of the development backend: purchases with the screen's VAT rounding
// and their stock, cost, cancellation and returns; transfers, counts, purchase orders, the
// reorder list and its rule; suppliers' rules; who may act where; dates in Riyadh time.
#include "fixture.h"

#include <cmath>

namespace {

using namespace dm::devbackend::test;

// The tests compare against these ids, so they have to match rows the backend holds when a test
// starts. kBranch2 and kTenant are used the same way but are declared outside this file.
const std::string kBranch1 = "b0000001-0000-4000-8000-000000000001";
const std::string kJuice = "70000001-0000-4000-8000-000000000002";
const std::string kCoffee = "70000001-0000-4000-8000-000000000003";
const std::string kMilk = "70000001-0000-4000-8000-000000000004";
const std::string kTissues = "70000001-0000-4000-8000-000000000011";
const std::string kDelivery = "70000001-0000-4000-8000-000000000099";
const std::string kVatSupplier = "5a000001-0000-4000-8000-000000000001";
const std::string kPlainSupplier = "5a000001-0000-4000-8000-000000000002";
const std::string kOpenOrder = "5e000001-0000-4000-8000-000000000001";
const std::string kTransferOnTheRoad = "5f000001-0000-4000-8000-000000000003";
const std::string kStorekeeper = "storekeeper@demo.dunmora.test", kStorekeeperPassword = "Demo-Storekeeper-2026";
const std::string kCashier = "cashier@demo.dunmora.test", kCashierPassword = "Demo-Cashier-2026";

// Helpers shared by the tests below. stock() and moves() read the server's tables directly, while
// ok() and refused() go through the remote procedures, so a test can change something by a call
// and check its effect without trusting the reply.
struct Inventory : DevBackend {
  // Fetched once per test; ok() and refused() fall back on it when no token is passed, so a call
  // without a token argument acts as the owner.
  std::string owner;
  void SetUp() override {
    // The base fixture is set up before it is asked for a token.
    DevBackend::SetUp();
    owner = ownerToken();
  }
  // A missing row counts as 0, so a product the branch has no row for reads the same as one that
  // has run out.
  double stock(const std::string& branch, const std::string& product) {
    for (const Json& r : server().rows("branch_stock"))
      if (r["branch_id"] == branch && r["product_id"] == product) return r["quantity"].get<double>();
    return 0;
  }
  // Keeps the order of the table, which the tests rely on when they take back() as the latest
  // movement of a document.
  std::vector<Json> moves(const std::string& docId) {
    std::vector<Json> out;
    for (const Json& m : server().rows("stock_movements"))
      if (m["doc_id"] == docId) out.push_back(m);
    return out;
  }
  // The status check is an EXPECT, so after a refused call the test goes on with the error body;
  // the procedure name and the body in the message show which call it was.
  Json ok(const std::string& name, const Json& params, const std::string& token = "") {
    const Reply r = rpc(name, params, token.empty() ? owner : token);
    EXPECT_EQ(r.status, 200) << name << ": " << r.body;
    return r.json();
  }
  // The error code and message of a refused call.
  std::string refused(const std::string& name, const Json& params, const std::string& token = "") {
    const Reply r = rpc(name, params, token.empty() ? owner : token);
    EXPECT_GE(r.status, 400) << name << ": " << r.body;
    const Json j = r.json();
    // P0001 is PostgreSQL's code for an exception raised by a procedure, so there the message
    // holds the useful word, such as invalid_lines. Other codes, such as 42501 for missing
    // privilege, are returned themselves, and a body without a code gives an empty string.
    return j.value("code", "") == "P0001" ? j.value("message", "") : j.value("code", "");
  }
  // The supplier is Json rather than a string so that nullptr can be passed for a purchase without
  // one. An empty clientId is likewise sent as null, not as an empty string.
  Json purchase(const std::string& branch, const Json& supplier, const Json& lines, bool inclusive,
                const std::string& day, const std::string& clientId = "") {
    return Json{{"p_tenant", kTenant},
                {"p_branch", branch},
                {"p_supplier", supplier},
                {"p_lines", lines},
                {"p_supplier_invoice_no", nullptr},
                {"p_invoice_date", day},
                {"p_prices_include_vat", inclusive},
                {"p_note", nullptr},
                {"p_client_id", clientId.empty() ? Json(nullptr) : Json(clientId)}};
  }
  // Riyadh is three hours ahead of UTC all year. Shifting the clock first and then formatting as
  // UTC keeps the machine's own time zone out of it: 22:00 UTC on 9 March gives 10 March.
  std::string today() {
    const std::time_t t = std::time(nullptr) + 3 * 3600;
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::gmtime(&t));
    return buf;
  }
};

TEST_F(Inventory, PurchasesFollowTheScreensRoundingAtEveryStep) {
  // The cost is for one piece and every case buys two, so 57.50 stands for a line of 115.00.
  struct Case {
    const char* what;
    Json supplier;
    bool inclusive;
    double cost;
    double subtotal, vat, total;
  };
  // With VAT included, 115.00 / 1.15 leaves 100.00 and 15.00 of VAT; on top, 115.00 x 0.15 adds
  // 17.25. Where no VAT is claimed the whole 115.00 is cost, whichever way the prices are marked.
  // Binary floating point can't hold 0.285 exactly, so the last case catches rounding done on the
  // raw product.
  const Case cases[] = {
      {"VAT included", kVatSupplier, true, 57.50, 100.00, 15.00, 115.00},
      {"VAT on top", kVatSupplier, false, 57.50, 115.00, 17.25, 132.25},
      {"supplier without VAT claims none", kPlainSupplier, true, 57.50, 115.00, 0, 115.00},
      {"no supplier claims none", nullptr, false, 57.50, 115.00, 0, 115.00},
      // 1.90 x 15 / 100 is 0.285 as a decimal: half a halala up, as the screen rounds it.
      {"0.285 rounds up", kVatSupplier, false, 0.95, 1.90, 0.29, 2.19},
  };
  for (const Case& c : cases) {
    // The cases share the same expectations, so the trace is what tells a reader which of them
    // failed.
    SCOPED_TRACE(c.what);
    const Json lines = Json::array({{{"product_id", kJuice}, {"quantity", 2}, {"unit_cost", c.cost}}});
    const Json p = ok("record_purchase", purchase(kBranch1, c.supplier, lines, c.inclusive, today()));
    EXPECT_DOUBLE_EQ(p["subtotal"].get<double>(), c.subtotal);
    EXPECT_DOUBLE_EQ(p["vat_total"].get<double>(), c.vat);
    // The total is built from the rounded VAT: 1.90 + 0.29 is 2.19 in the last case.
    EXPECT_DOUBLE_EQ(p["total"].get<double>(), c.total);
    EXPECT_EQ(p["lines"][0]["product_id"], kJuice);
  }
}

TEST_F(Inventory, APurchaseAddsStockAtTheAverageCostAndIsUndoneOnlyWhileNothingWentBack) {
  const double before = stock(kBranch1, kJuice);  // 36 in B1, 18 in B2 at 5.25
  // Ten pieces at 10.00: a line of 100.00 + 15.00.
  const Json lines = Json::array({{{"product_id", kJuice}, {"quantity", 10}, {"unit_cost", 10}}});
  const Json p = ok("record_purchase", purchase(kBranch1, kVatSupplier, lines, false, today()));
  EXPECT_EQ(p["status"], "posted");
  // The number is fixed by the purchases already in the seed, and holds only while this is the
  // first purchase the test records.
  EXPECT_EQ(p["purchase_no"], "PUR-000005");
  EXPECT_EQ(p["supplier_name"], "شركة الواحة للتوزيع");
  EXPECT_EQ(p["supplier_vat"], "311234567800003");
  EXPECT_EQ(stock(kBranch1, kJuice), before + 10);
  const auto m = moves(p["id"]);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0]["kind"], "purchase");
  EXPECT_EQ(m[0]["delta"], 10);
  // (54 x 5.25 + 10 x 10) / 64, the cost without the VAT that is claimed back.
  for (const Json& row : server().rows("products")) {
    if (row["id"] != kJuice) continue;
    // A product has one cost across its branches, so the 54 pieces of B1 and B2 together are
    // averaged: 383.50 / 64 is about 5.9922. Averaging in the 115.00 with VAT would give about
    // 6.2266, far outside the tolerance.
    EXPECT_NEAR(row["cost"].get<double>(), (54 * 5.25 + 100) / 64, 1e-4);
  }

  // Four of the ten pieces go back: 46.00.
  const Json ret = Json{{"p_purchase", p["id"]},
                        {"p_lines", Json::array({{{"product_id", kJuice}, {"quantity", 4}}})},
                        {"p_reason", "damaged"},
                        {"p_note", "  "},
                        {"p_client_id", "6b1d3c2e-0000-4000-8000-000000000001"}};
  // Four pieces at 10.00 are 40.00, and their share of the VAT is 6.00.
  const Json after = ok("create_purchase_return", ret);
  EXPECT_DOUBLE_EQ(after["returned_total"].get<double>(), 46.0);
  ASSERT_EQ(after["returns"].size(), 1u);
  EXPECT_EQ(after["returns"][0]["vat_total"], 6.0);
  // A note of blanks only is stored as null.
  EXPECT_EQ(after["returns"][0]["note"], nullptr);
  EXPECT_EQ(after["lines"][0]["returned"], 4);
  EXPECT_EQ(stock(kBranch1, kJuice), before + 6);
  // Four pieces have already left stock, so a cancellation taking out all ten would count them
  // twice.
  EXPECT_EQ(refused("cancel_purchase", {{"p_purchase", p["id"]}, {"p_reason", nullptr}}), "purchase_has_returns");
  Json more = ret;
  // The id differs from that of the first return, so this call can't be taken for a repeat of it.
  more["p_client_id"] = "6b1d3c2e-0000-4000-8000-000000000002";
  more["p_lines"][0]["quantity"] = 7;  // only 6 are left to return
  EXPECT_EQ(refused("create_purchase_return", more), "invalid_quantity");
  // The quantity is still the impossible 7, so the expected code also fixes the order of the
  // checks: the reason comes before the quantity.
  more["p_reason"] = "lost";
  EXPECT_EQ(refused("create_purchase_return", more), "invalid_reason");

  // A purchase with no return leaves stock again when cancelled; costs stay.
  const Json second = ok("record_purchase", purchase(kBranch1, nullptr, lines, false, today()));
  // The spaces around the reason are there to be trimmed, as the cancel_reason check below shows.
  ok("cancel_purchase", {{"p_purchase", second["id"]}, {"p_reason", " wrong invoice "}});
  // Ten came in and ten went out again, which leaves the level after the first purchase's return.
  EXPECT_EQ(stock(kBranch1, kJuice), before + 6);
  const Json cancelled = ok("get_purchase", {{"p_purchase", second["id"]}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["cancel_reason"], "wrong invoice");
  // The display name of the caller, here the owner, since no token was passed.
  EXPECT_EQ(cancelled["cancelled_by"], "محمد العتيبي");
  EXPECT_EQ(moves(second["id"]).back()["kind"], "purchase_cancel");
  EXPECT_EQ(refused("cancel_purchase", {{"p_purchase", second["id"]}, {"p_reason", nullptr}}), "purchase_cancelled");
}

// The year comes from today(), so the limits move with the calendar. In 2026 the oldest day
// accepted is 2024-01-01 and 2023-12-31 is refused.
TEST_F(Inventory, PurchaseInputIsChecked) {
  const Json good = Json::array({{{"product_id", kJuice}, {"quantity", 1}, {"unit_cost", 3}}});
  const std::string year = today().substr(0, 4);
  const std::string oldest = std::to_string(std::stoi(year) - 2) + "-01-01";
  EXPECT_EQ(ok("record_purchase", purchase(kBranch1, nullptr, good, false, oldest))["invoice_date"], oldest);
  struct Case {
    const char* what;
    Json params;
    std::string code;
  };
  // Each case spoils one input of an otherwise good purchase, so the code can come from that input
  // alone. The date 2025-02-30 is well formed but not a day of the calendar, and the delivery
  // product is a service, which can't be bought into stock.
  const Case cases[] = {
      {"the day before the oldest", purchase(kBranch1, nullptr, good, false, std::to_string(std::stoi(year) - 3) + "-12-31"), "invalid_date"},
      {"a day after today", purchase(kBranch1, nullptr, good, false, std::to_string(std::stoi(year) + 1) + "-01-01"), "invalid_date"},
      {"no day", purchase(kBranch1, nullptr, good, false, "2025-02-30"), "invalid_date"},
      {"no lines", purchase(kBranch1, nullptr, Json::array(), false, today()), "invalid_lines"},
      {"a service", purchase(kBranch1, nullptr, Json::array({{{"product_id", kDelivery}, {"quantity", 1}, {"unit_cost", 1}}}), false, today()), "invalid_lines"},
      {"no pieces", purchase(kBranch1, nullptr, Json::array({{{"product_id", kJuice}, {"quantity", 0}, {"unit_cost", 1}}}), false, today()), "invalid_quantity"},
      {"a cost below 0", purchase(kBranch1, nullptr, Json::array({{{"product_id", kJuice}, {"quantity", 1}, {"unit_cost", -1}}}), false, today()), "invalid_quantity"},
      {"an unknown supplier", purchase(kBranch1, "5a000001-0000-4000-8000-000000000099", good, false, today()), "invalid_supplier"},
      {"an unknown branch", purchase("b0000001-0000-4000-8000-000000000099", nullptr, good, false, today()), "invalid_branch"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused("record_purchase", c.params), c.code) << c.what;
}

TEST_F(Inventory, MembersActOnlyWithThePermissionAndInTheirBranch) {
  const std::string keeper = token(kStorekeeper, kStorekeeperPassword);  // tied to B2
  const std::string cashier = token(kCashier, kCashierPassword);
  const Json good = Json::array({{{"product_id", kJuice}, {"quantity", 1}, {"unit_cost", 3}}});
  // The same purchase passes in B2 on the next line, so it is the branch that is refused here, not
  // the permission. The cashier is then refused in B2, where the storekeeper is allowed.
  EXPECT_EQ(refused("record_purchase", purchase(kBranch1, nullptr, good, false, today()), keeper), "42501");
  EXPECT_EQ(ok("record_purchase", purchase(kBranch2, nullptr, good, false, today()), keeper)["branch_id"], kBranch2);
  EXPECT_EQ(refused("record_purchase", purchase(kBranch2, nullptr, good, false, today()), cashier), "42501");
  EXPECT_EQ(refused("list_purchases", {{"p_tenant", kTenant}}, cashier), "42501");
  EXPECT_EQ(refused("start_count", {{"p_tenant", kTenant}, {"p_branch", kBranch1}}, keeper), "42501");
  // The transfer on the road goes from B1 to B2: B2 may receive it but not cancel it.
  EXPECT_EQ(refused("cancel_transfer", {{"p_transfer", kTransferOnTheRoad}}, keeper), "42501");
  // A branch-bound member's lists hold that branch only.
  for (const Json& row : ok("list_purchases", {{"p_tenant", kTenant}}, keeper)) EXPECT_EQ(row["branch_id"], kBranch2);
  // A null branch asks for all branches, yet a member tied to one must still get only that one.
  for (const Json& row : ok("low_stock", {{"p_tenant", kTenant}, {"p_branch", nullptr}}, keeper)) EXPECT_EQ(row["branch_id"], kBranch2);
  // A transfer belongs to both its ends, so it is listed when either of them is the member's
  // branch.
  for (const Json& row : ok("list_transfers", {{"p_tenant", kTenant}}, keeper))
    EXPECT_TRUE(row["from_branch"] == kBranch2 || row["to_branch"] == kBranch2);
}

TEST_F(Inventory, TransfersLeaveAtOnceArriveOnReceiptAndGoBackWhenCancelled) {
  const double b1 = stock(kBranch1, kJuice), b2 = stock(kBranch2, kJuice);
  // Builds a transfer of q pieces of juice from B1 to B2, with a blank note that has to come back
  // as null.
  const auto send = [&](double q) {
    return Json{{"p_tenant", kTenant},
                {"p_from", kBranch1},
                {"p_to", kBranch2},
                {"p_lines", Json::array({{{"product_id", kJuice}, {"quantity", q}}})},
                {"p_note", "  "},
                {"p_client_id", nullptr}};
  };
  const Json t = ok("send_transfer", send(2));
  EXPECT_EQ(t["status"], "in_transit");
  EXPECT_EQ(t["note"], nullptr);
  EXPECT_EQ(stock(kBranch1, kJuice), b1 - 2);
  // Pieces on the road are in neither branch: B1 has already given up two and B2 has gained none.
  EXPECT_EQ(stock(kBranch2, kJuice), b2);
  // Two were sent and one is reported, so the transfer closes as short rather than staying open
  // for the rest.
  const Json got = ok("receive_transfer",
                      {{"p_transfer", t["id"]}, {"p_lines", Json::array({{{"product_id", kJuice}, {"received", 1}}})}});
  EXPECT_EQ(got["status"], "received");
  EXPECT_EQ(got["short"], true);
  EXPECT_EQ(got["lines"][0]["received"], 1);
  EXPECT_EQ(stock(kBranch2, kJuice), b2 + 1);  // the missing piece is lost to both
  EXPECT_EQ(stock(kBranch1, kJuice), b1 - 2);
  // Null lines mean that everything arrived, but a received transfer is closed to that as well.
  EXPECT_EQ(refused("receive_transfer", {{"p_transfer", t["id"]}, {"p_lines", nullptr}}), "transfer_closed");
  EXPECT_EQ(refused("cancel_transfer", {{"p_transfer", t["id"]}}), "transfer_closed");
  std::vector<std::string> kinds;
  for (const Json& m : moves(t["id"])) kinds.push_back(m["kind"]);
  // One movement out and one in; the missing piece gets no movement of its own.
  EXPECT_EQ(kinds, (std::vector<std::string>{"transfer_out", "transfer_in"}));

  // Sending takes three pieces out of B1 and cancelling brings them back, so the level ends where
  // the first transfer left it.
  const Json back = ok("send_transfer", send(3));
  ok("cancel_transfer", {{"p_transfer", back["id"]}});
  EXPECT_EQ(stock(kBranch1, kJuice), b1 - 2);
  EXPECT_EQ(moves(back["id"]).back()["kind"], "transfer_cancel");

  // b1 is the stock from the start of the test and two pieces have gone since, so this asks for
  // three more than B1 holds.
  EXPECT_EQ(refused("send_transfer", send(b1 + 1)), "insufficient_stock");
  Json same = send(1);
  same["p_to"] = kBranch1;
  EXPECT_EQ(refused("send_transfer", same), "invalid_branch");
  // Everything arrived: no lines.
  const Json whole = ok("send_transfer", send(1));
  EXPECT_EQ(ok("receive_transfer", {{"p_transfer", whole["id"]}, {"p_lines", nullptr}})["short"], false);
}

TEST_F(Inventory, ACountSetsWhatWasCountedAndContinuesFromAnotherStart) {
  const Json count = ok("start_count", {{"p_tenant", kTenant}, {"p_branch", kBranch1}});
  EXPECT_EQ(count["status"], "open");
  const std::string id = count["id"];
  // Starting again in the same branch continues the open count.
  EXPECT_EQ(ok("start_count", {{"p_tenant", kTenant}, {"p_branch", kBranch1}})["id"], id);
  // Read before anything is saved, as the reference for the expected quantity and for the stock
  // after posting.
  const double juice = stock(kBranch1, kJuice), milk = stock(kBranch1, kMilk);
  // Juice is counted two short and milk two over; coffee is added only to be removed by the next
  // call.
  ok("save_count_lines", {{"p_count", id},
                          {"p_lines", Json::array({{{"product_id", kJuice}, {"quantity", juice - 2}},
                                                   {{"product_id", kMilk}, {"quantity", milk + 2}},
                                                   {{"product_id", kCoffee}, {"quantity", 1}}})},
                          {"p_remove", nullptr}});
  // An empty list of lines doesn't clear the count: the earlier lines stay and only the product
  // named in p_remove goes.
  ok("save_count_lines", {{"p_count", id}, {"p_lines", Json::array()}, {"p_remove", Json::array({kCoffee})}});
  const Json open = ok("get_count", {{"p_count", id}});
  ASSERT_EQ(open["lines"].size(), 2u);
  // The expected quantity is what the books held, not the counted juice - 2.
  EXPECT_EQ(open["lines"][0]["expected"], juice);
  const Json posted = ok("post_count", {{"p_count", id}});
  EXPECT_EQ(posted["status"], "posted");
  // Both figures are in pieces, and they stand side by side instead of cancelling out to 0.
  EXPECT_EQ(posted["short"], 2);
  EXPECT_EQ(posted["over"], 2);
  EXPECT_EQ(stock(kBranch1, kJuice), juice - 2);
  EXPECT_EQ(stock(kBranch1, kMilk), milk + 2);
  // One movement each for juice and milk; the removed coffee line leaves none.
  EXPECT_EQ(moves(id).size(), 2u);
  EXPECT_EQ(moves(id)[0]["kind"], "count");
  EXPECT_EQ(refused("save_count_lines", {{"p_count", id}, {"p_lines", Json::array()}, {"p_remove", nullptr}}), "count_closed");
  EXPECT_EQ(refused("cancel_count", {{"p_count", id}}), "count_closed");
}

TEST_F(Inventory, TheReorderListAndItsOrders) {
  // The seed: tissues at 0 in B1 without a supplier; coffee at 0, milk and large dates low in B2.
  const Json rows = ok("low_stock", {{"p_tenant", kTenant}, {"p_branch", nullptr}});
  // The key joins branch and product because the same product can be low in more than one branch.
  // References into a std::map stay valid while later lookups add entries, so tissues and coffee
  // can be held across them.
  std::map<std::string, Json> byKey;
  for (const Json& r : rows) byKey[r["branch_id"].get<std::string>() + "|" + r["product_id"].get<std::string>()] = r;
  const Json& tissues = byKey[kBranch1 + "|" + kTissues];
  EXPECT_EQ(tissues["supplier_id"], nullptr);
  EXPECT_EQ(tissues["on_hand"], 0);
  EXPECT_EQ(tissues["own_point"], true);
  EXPECT_EQ(tissues["suggested"], 11);  // up to one above its own point of 10
  const Json& coffee = byKey[kBranch2 + "|" + kCoffee];
  EXPECT_EQ(coffee["supplier_id"], kVatSupplier);
  EXPECT_EQ(coffee["supplier_phone"], "0551112233");
  EXPECT_EQ(coffee["unit_cost"], 20);
  EXPECT_EQ(byKey[kBranch2 + "|" + kMilk]["suggested"], 7);
  // Asked with count() because operator[] would add the entry it is looking for.
  EXPECT_EQ(byKey.count(kBranch1 + "|" + kMilk), 0u);

  // One order per supplier of the lines; on order lowers the suggestion.
  const Json made = ok("create_purchase_orders",
                       {{"p_tenant", kTenant},
                        {"p_branch", kBranch2},
                        {"p_lines", Json::array({{{"product_id", kMilk}, {"quantity", 5}, {"supplier_id", kVatSupplier}, {"unit_cost", nullptr}},
                                                 {{"product_id", kCoffee}, {"quantity", 6}, {"supplier_id", kVatSupplier}, {"unit_cost", 20}},
                                                 {{"product_id", kTissues}, {"quantity", 3}, {"supplier_id", nullptr}, {"unit_cost", nullptr}}})},
                        {"p_note", nullptr},
                        {"p_client_id", "6b1d3c2e-0000-4000-8000-0000000000a1"}});
  // Three lines make two orders: milk and coffee share a supplier, and the tissues without one get
  // an order of their own.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]["lines"].size(), 2u);
  EXPECT_EQ(made[0]["supplier_phone"], "0551112233");
  EXPECT_EQ(made[1]["supplier_name"], nullptr);
  for (const Json& r : ok("low_stock", {{"p_tenant", kTenant}, {"p_branch", kBranch2}}))
    if (r["product_id"] == kMilk) {
      // Five pieces are now on order, so the earlier suggestion of 7 drops to 2.
      EXPECT_EQ(r["suggested"], 2);
    }
  // The two orders just made and the one from the seed.
  EXPECT_EQ(ok("list_purchase_orders", {{"p_tenant", kTenant}}).size(), 3u);

  // Receiving the seeded order records a purchase into its branch and closes it.
  const double labneh = stock(kBranch1, "70000001-0000-4000-8000-000000000006");
  const Json received = ok("receive_purchase_order",
                           {{"p_order", kOpenOrder},
                            {"p_lines", Json::array({{{"product_id", "70000001-0000-4000-8000-000000000006"}, {"quantity", 10}, {"unit_cost", 5.5}}})},
                            {"p_supplier_invoice_no", "W-1"},
                            {"p_invoice_date", today()},
                            {"p_prices_include_vat", false},
                            {"p_note", nullptr},
                            {"p_client_id", "6b1d3c2e-0000-4000-8000-0000000000a2"}});
  // The call passes neither branch nor supplier; both are taken from the order.
  EXPECT_EQ(received["branch_id"], kBranch1);
  EXPECT_EQ(received["supplier_id"], kVatSupplier);
  EXPECT_EQ(received["order_id"], kOpenOrder);
  EXPECT_EQ(stock(kBranch1, "70000001-0000-4000-8000-000000000006"), labneh + 10);
  EXPECT_EQ(refused("cancel_purchase_order", {{"p_order", kOpenOrder}}), "order_closed");
  ok("cancel_purchase_order", {{"p_order", made[1]["id"]}});
  // Of the three listed before, one has been received and one cancelled, and neither is listed any
  // more.
  EXPECT_EQ(ok("list_purchase_orders", {{"p_tenant", kTenant}}).size(), 1u);
}

TEST_F(Inventory, SuppliersKeepTheirRules) {
  // Suppliers are written through the REST table endpoint, not a procedure. The Prefer header asks
  // for the new row in the reply, and the Accept header for a single object instead of an array,
  // which is why the id can be read straight from the body.
  const auto insert = [&](const Json& row, const std::string& token) {
    return call("POST", "/rest/v1/suppliers?select=id", row, token,
                {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
  };
  // This number differs from the accepted one further down only in its last digit, 2 instead of 3.
  // The body has to name the constraint, so a refusal for another cause doesn't pass.
  Reply r = insert({{"tenant_id", kTenant}, {"name", "مورد"}, {"vat_number", "311111111111112"}}, owner);
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("suppliers_vat_number_check"), std::string::npos) << r.body;
  // The same kind of number in Arabic-Indic digits: a check that took any Unicode digit would let
  // it through.
  r = insert({{"tenant_id", kTenant}, {"name", "مورد"}, {"vat_number", "٣١١١١١١١١١١١١١٣"}}, owner);
  EXPECT_EQ(r.status, 400) << r.body;
  r = insert({{"tenant_id", kTenant}, {"name", "مورد"}, {"vat_number", "311111111111113"}}, owner);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_TRUE(r.json()["id"].is_string());
  // No VAT number is given here, so the refusal is about the cashier and not about the row.
  EXPECT_EQ(insert({{"tenant_id", kTenant}, {"name", "x"}}, token(kCashier, kCashierPassword)).status, 403);
  // The list reads from the end of the alphabet.
  const Reply list = call("GET", "/rest/v1/suppliers?select=name,is_active&tenant_id=eq." + kTenant + "&order=name.desc.nullslast", nullptr, owner);
  std::vector<std::string> names;
  for (const Json& s : list.json()) names.push_back(s["name"]);
  // Ascending when read from the back means descending from the front. The strings compare byte by
  // byte, which for UTF-8 is the order of the code points.
  EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend())) << list.body;
  // Only one insert above went through, so the seed accounts for the other three and the refused
  // rows left nothing behind.
  EXPECT_EQ(names.size(), 4u);
}

TEST_F(Inventory, ThePeriodsPurchasesAfterReturns) {
  // The seed's standing purchases of February 2025: 186.30, 220.00 and 230.00 less 46.00 returned.
  const Json p = ok("period_purchases", {{"p_tenant", kTenant}, {"p_branch", nullptr}, {"p_from", "2025-02-01"}, {"p_to", "2025-02-28"}});
  // A return lowers the totals but not the count: the purchase with 46.00 returned is still one of
  // the three.
  EXPECT_EQ(p["count"], 3);
  // 186.30 + 220.00 + 184.00, the last being 230.00 less the 46.00 returned.
  EXPECT_DOUBLE_EQ(p["total"].get<double>(), 590.30);
  // The purchase of 220.00 adds no VAT, and the 6.00 taken off is the VAT within the 46.00
  // returned.
  EXPECT_DOUBLE_EQ(p["vat"].get<double>(), 24.30 + 30.00 - 6.00);
  // The same period narrowed to one branch, where null above took in all of them.
  const Json b2 = ok("period_purchases", {{"p_tenant", kTenant}, {"p_branch", kBranch2}, {"p_from", "2025-02-01"}, {"p_to", "2025-02-28"}});
  EXPECT_EQ(b2["count"], 1);
}

}  // namespace
