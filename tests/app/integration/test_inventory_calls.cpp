// Inventory's calls against the development backend: every request as the backend receives it
// (all "p_" parameters present, nulls as null, lines as the screens build them), suppliers over
// the REST gateway, and a purchase whose answer is lost, sent again with its client id.

#include "app_fixture.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "core/format.h"
#include "data/inventory_api.h"

#include <functional>

using namespace dm;
using dm::test::AppFixture;

namespace {

// These ids have to match the backend's own rows: in most calls below the real procedures run, and
// they need an existing store, branches and products.
const QString kTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");
const QString kB1 = QStringLiteral("b0000001-0000-4000-8000-000000000001");
const QString kB2 = QStringLiteral("b0000001-0000-4000-8000-000000000002");
const QString kJuice = QStringLiteral("70000001-0000-4000-8000-000000000002");
const QString kWater = QStringLiteral("70000001-0000-4000-8000-000000000001");

struct InventoryCalls : AppFixture {
  reactive::Container* c = nullptr;
  // The base fixture is set up first, as the app is started on top of it. A failed landing here
  // keeps the test body from running.
  void SetUp() override {
    AppFixture::SetUp();
    c = &startApp();
    signIn(*c, "owner@demo.dunmora.test", "Demo-Owner-2026");
    ASSERT_TRUE(landsOn(*c, "/home"));
  }
  InventoryApi inventory() const { return InventoryApi(c->read(apiProvider)); }
  // The body of the last call of a procedure.
  Json body(const std::string& procedure) {
    // Overwritten by each later match, so it is the latest call that is checked. A check therefore
    // follows its call before the same procedure is called again. Without a call the body is null.
    Json found;
    for (const Json& r : server->requestLog())
      if (r.value("path", "") == "/rest/v1/rpc/" + procedure) found = r["body"];
    return found;
  }
  int calls(const std::string& procedure) {
    int n = 0;
    // The comparison adds 1 for an exact match of the path, so a procedure whose name merely
    // begins the same is not counted.
    for (const Json& r : server->requestLog()) n += r.value("path", "") == "/rest/v1/rpc/" + procedure;
    return n;
  }
  // Quantity of the first row for this branch and product. No row and a quantity of 0 look the
  // same, which suits comparisons of before and after.
  double stock(const QString& branch, const QString& product) {
    for (const Json& r : server->rows("branch_stock"))
      if (r["branch_id"] == str(branch) && r["product_id"] == str(product)) return r["quantity"].get<double>();
    return 0;
  }
};

// The store's id once more as a std::string, for the expected bodies.
const std::string tenant = "d0000001-0000-4000-8000-000000000001";

TEST_F(InventoryCalls, EveryRequestCarriesEachParameterInItsShape) {
  const InventoryApi api = inventory();
  // The date is read once and used for both the calls and the expected text, so a run across
  // midnight still compares the same day.
  const QDate day = QDateTime::currentDateTime().date();
  const std::string today = str(day.toString(Qt::ISODate));

  // Counts.
  test::run(api.counts(kTenant));
  EXPECT_EQ(body("list_counts"), Json::parse(R"({"p_tenant":")" + tenant + R"("})"));
  // The counts run through the backend's real procedures, so the order matters: a count is
  // started, gets its lines and is then posted, with the id from this reply in between.
  const Json count = test::run(api.startCount(kTenant, kB1));
  EXPECT_EQ(body("start_count"), (Json{{"p_tenant", tenant}, {"p_branch", str(kB1)}}));
  const QString countId = qstr(count["id"]);
  test::run(api.stockCount(countId));
  EXPECT_EQ(body("get_count"), (Json{{"p_count", str(countId)}}));
  // Nothing to remove goes out as null, while the next call shows that no lines go out as an empty
  // array. The two parameters treat emptiness differently.
  test::run(api.saveCountLines(countId, {{kJuice, 3}}, {}));
  EXPECT_EQ(body("save_count_lines"),
            (Json{{"p_count", str(countId)}, {"p_lines", Json::array({{{"product_id", str(kJuice)}, {"quantity", 3.0}}})}, {"p_remove", nullptr}}));
  test::run(api.saveCountLines(countId, {}, {kJuice}));
  EXPECT_EQ(body("save_count_lines"),
            (Json{{"p_count", str(countId)}, {"p_lines", Json::array()}, {"p_remove", Json::array({str(kJuice)})}}));
  test::run(api.postCount(countId));
  EXPECT_EQ(body("post_count"), (Json{{"p_count", str(countId)}}));
  // The first count has been posted, so a fresh one is started for the cancellation.
  const Json again = test::run(api.startCount(kTenant, kB1));
  test::run(api.cancelCount(qstr(again["id"])));
  EXPECT_EQ(body("cancel_count"), (Json{{"p_count", again["id"]}}));

  // Transfers: quantities of 0 stay home; a receipt without a map sends null.
  test::run(api.transfers(kTenant));
  EXPECT_EQ(body("list_transfers"), (Json{{"p_tenant", tenant}}));
  // Water with 0 is left out of the lines and juice with 2 stays. The reply's id is needed to
  // receive the transfer afterwards.
  const Json sent = test::run(api.sendTransfer(kTenant, kB1, kB2, {{kWater, 0}, {kJuice, 2}}, std::nullopt, QStringLiteral("6b1d3c2e-0000-4000-8000-000000000101")));
  EXPECT_EQ(body("send_transfer"), (Json{{"p_tenant", tenant},
                                         {"p_from", str(kB1)},
                                         {"p_to", str(kB2)},
                                         {"p_lines", Json::array({{{"product_id", str(kJuice)}, {"quantity", 2.0}}})},
                                         {"p_note", nullptr},
                                         {"p_client_id", "6b1d3c2e-0000-4000-8000-000000000101"}}));
  test::run(api.receiveTransfer(qstr(sent["id"]), std::nullopt));
  EXPECT_EQ(body("receive_transfer"), (Json{{"p_transfer", sent["id"]}, {"p_lines", nullptr}}));
  // A second transfer, since the first has already been received. It needs a client id of its own:
  // with the same one the backend would take it for the first transfer sent again.
  const Json other = test::run(api.sendTransfer(kTenant, kB1, kB2, {{kJuice, 1}}, QStringLiteral("رف"), QStringLiteral("6b1d3c2e-0000-4000-8000-000000000102")));
  test::run(api.cancelTransfer(qstr(other["id"])));
  EXPECT_EQ(body("cancel_transfer"), (Json{{"p_transfer", other["id"]}}));

  // Purchases and a return.
  test::run(api.purchases(kTenant));
  EXPECT_EQ(body("list_purchases"), (Json{{"p_tenant", tenant}}));
  const Json lines = Json::array({{{"product_id", str(kJuice)}, {"quantity", 10.0}, {"unit_cost", 10.0}}});
  // The lines go out as built here, the day as an ISO date. Supplier and note are absent and still
  // appear in the body as nulls.
  const Json p = test::run(api.recordPurchase(kTenant, kB1, std::nullopt, lines, QStringLiteral("F-1"), day, false, std::nullopt,
                                              QStringLiteral("6b1d3c2e-0000-4000-8000-000000000103")));
  EXPECT_EQ(body("record_purchase"), (Json{{"p_tenant", tenant},
                                           {"p_branch", str(kB1)},
                                           {"p_supplier", nullptr},
                                           {"p_lines", lines},
                                           {"p_supplier_invoice_no", "F-1"},
                                           {"p_invoice_date", today},
                                           {"p_prices_include_vat", false},
                                           {"p_note", nullptr},
                                           {"p_client_id", "6b1d3c2e-0000-4000-8000-000000000103"}}));
  test::run(api.purchase(qstr(p["id"])));
  EXPECT_EQ(body("get_purchase"), (Json{{"p_purchase", p["id"]}}));
  // Returns 4 of the 10 bought above. The amounts are turned into lines with product and quantity
  // but no cost.
  test::run(api.createPurchaseReturn(qstr(p["id"]), {{kJuice, 4}}, QStringLiteral("wrong"), QStringLiteral("two broken"),
                                     QStringLiteral("6b1d3c2e-0000-4000-8000-000000000104")));
  EXPECT_EQ(body("create_purchase_return"), (Json{{"p_purchase", p["id"]},
                                                  {"p_lines", Json::array({{{"product_id", str(kJuice)}, {"quantity", 4.0}}})},
                                                  {"p_reason", "wrong"},
                                                  {"p_note", "two broken"},
                                                  {"p_client_id", "6b1d3c2e-0000-4000-8000-000000000104"}}));
  // The purchase to cancel is a new one without a return against it. It also passes the values the
  // first left out, a note and prices with VAT, and leaves out the invoice number.
  const Json plain = test::run(api.recordPurchase(kTenant, kB1, std::nullopt, lines, std::nullopt, day, true, QStringLiteral("n"),
                                                  QStringLiteral("6b1d3c2e-0000-4000-8000-000000000105")));
  test::run(api.cancelPurchase(qstr(plain["id"]), std::nullopt));
  EXPECT_EQ(body("cancel_purchase"), (Json{{"p_purchase", plain["id"]}, {"p_reason", nullptr}}));

  // Reorder and orders: "p_branch" and "p_note" always null.
  test::run(api.lowStock(kTenant));
  EXPECT_EQ(body("low_stock"), (Json{{"p_tenant", tenant}, {"p_branch", nullptr}}));
  test::run(api.purchaseOrders(kTenant));
  EXPECT_EQ(body("list_purchase_orders"), (Json{{"p_tenant", tenant}}));
  // Supplier and unit cost are explicit nulls in the line and must reach the backend that way.
  const Json orderLines = Json::array({{{"product_id", str(kJuice)}, {"quantity", 5.0}, {"supplier_id", nullptr}, {"unit_cost", nullptr}}});
  const auto orders = test::run(api.createPurchaseOrders(kTenant, kB1, orderLines, QStringLiteral("6b1d3c2e-0000-4000-8000-000000000106")));
  // One line gives one order. The check stops the test before the first entry is read below.
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(body("create_purchase_orders"), (Json{{"p_tenant", tenant},
                                                  {"p_branch", str(kB1)},
                                                  {"p_lines", orderLines},
                                                  {"p_note", nullptr},
                                                  {"p_client_id", "6b1d3c2e-0000-4000-8000-000000000106"}}));
  // The unit cost left open in the order is given on receipt, for the same 5 pieces that were
  // ordered.
  const Json received = Json::array({{{"product_id", str(kJuice)}, {"quantity", 5.0}, {"unit_cost", 4.0}}});
  test::run(api.receivePurchaseOrder(qstr(orders[0]["id"]), received, std::nullopt, day, false, std::nullopt,
                                     QStringLiteral("6b1d3c2e-0000-4000-8000-000000000107")));
  EXPECT_EQ(body("receive_purchase_order"), (Json{{"p_order", orders[0]["id"]},
                                                  {"p_lines", received},
                                                  {"p_supplier_invoice_no", nullptr},
                                                  {"p_invoice_date", today},
                                                  {"p_prices_include_vat", false},
                                                  {"p_note", nullptr},
                                                  {"p_client_id", "6b1d3c2e-0000-4000-8000-000000000107"}}));
  // The first order has been received, so another one is placed to be cancelled.
  const auto more = test::run(api.createPurchaseOrders(kTenant, kB1, orderLines, QStringLiteral("6b1d3c2e-0000-4000-8000-000000000108")));
  test::run(api.cancelPurchaseOrder(qstr(more[0]["id"])));
  EXPECT_EQ(body("cancel_purchase_order"), (Json{{"p_order", more[0]["id"]}}));

  // The reports' figure and the product history.
  test::run(api.periodPurchases(kTenant, kB2, QDate(2025, 2, 1), QDate(2025, 2, 28)));
  EXPECT_EQ(body("period_purchases"), (Json{{"p_tenant", tenant}, {"p_branch", str(kB2)}, {"p_from", "2025-02-01"}, {"p_to", "2025-02-28"}}));
  // The answer is scripted here, as it is the request that counts. The page size of 50 in the body
  // is not passed by the caller.
  server->script(Json{{"procedure", "stock_history"}, {"reply", {{"rows", Json::array()}, {"more", false}}}});
  test::run(StockHistoryApi(c->read(apiProvider)).stockHistory(kTenant, kJuice, kB1, std::nullopt));
  EXPECT_EQ(body("stock_history"),
            (Json{{"p_tenant", tenant}, {"p_product", str(kJuice)}, {"p_branch", str(kB1)}, {"p_before", nullptr}, {"p_limit", 50}}));

  // Twenty procedures and the history, and the suppliers' table below.
  for (const char* name : {"list_counts", "start_count", "get_count", "save_count_lines", "post_count", "cancel_count",
                           "list_transfers", "send_transfer", "receive_transfer", "cancel_transfer", "list_purchases",
                           "get_purchase", "record_purchase", "receive_purchase_order", "cancel_purchase",
                           "create_purchase_return", "low_stock", "list_purchase_orders", "create_purchase_orders",
                           "cancel_purchase_order", "period_purchases", "stock_history"})
    EXPECT_GE(calls(name), 1) << name;
}

TEST_F(InventoryCalls, SuppliersAreReadFromTheEndOfTheAlphabetAndSavedThroughTheTable) {
  const InventoryApi api = inventory();
  const auto before = test::run(api.suppliers(kTenant));
  ASSERT_EQ(before.size(), 3u);
  // Neighbours must not rise, so the list runs from the end of the alphabet to its start. The
  // names are compared as std::string, byte by byte.
  for (std::size_t i = 1; i < before.size(); ++i) EXPECT_GE(before[i - 1]["name"].get<std::string>(), before[i]["name"].get<std::string>());
  Json read;
  for (const Json& r : server->requestLog())
    if (r.value("path", "") == "/rest/v1/suppliers") read = r;
  // The reading request is the last one to the table at this point, because nothing has been saved
  // yet. After the inserts below the method has to be checked as well.
  const std::string query = read["query"];
  EXPECT_NE(query.find("select=id,name,vat_number,phone,address,note,is_active"), std::string::npos) << query;
  EXPECT_NE(query.find("order=name.desc.nullslast"), std::string::npos) << query;

  const Json fields = {{"name", "مورد جديد"}, {"vat_number", nullptr}, {"phone", "0500000000"}, {"address", nullptr}, {"note", nullptr}};
  // Without an id a supplier is inserted and the new id returned. With an id, as further down, the
  // row is updated and the same id comes back.
  const QString id = test::run(api.saveSupplier(kTenant, std::nullopt, fields));
  EXPECT_FALSE(id.isEmpty());
  Json inserted;
  for (const Json& r : server->requestLog())
    if (r.value("path", "") == "/rest/v1/suppliers" && r.value("method", "") == "POST") inserted = r["body"];
  // Looks at the first key as the log holds it, so it depends on the key order surviving the way
  // to the backend.
  EXPECT_EQ(inserted.begin().key(), "tenant_id");  // the store first, then the fields given
  EXPECT_EQ(test::run(api.saveSupplier(kTenant, id, Json{{"is_active", false}})), id);
  // A VAT number of the wrong form is refused by the table's check, which the message names.
  try {
    test::run(api.saveSupplier(kTenant, std::nullopt, Json{{"name", "x"}, {"vat_number", "123"}}));
    ADD_FAILURE() << "a wrong VAT number was saved";
  } catch (...) {
    // L10n(false) gives the English texts, so the message can be compared word for word.
    EXPECT_EQ(friendlyError(L10n(false), std::current_exception()), "The VAT number is not valid.");
  }
}

TEST_F(InventoryCalls, APurchaseWhoseAnswerIsLostIsRecordedOnceWhenSentAgain) {
  const InventoryApi api = inventory();
  const double before = stock(kB1, kJuice);
  const Json lines = Json::array({{{"product_id", str(kJuice)}, {"quantity", 2.0}, {"unit_cost", 4.0}}});
  // One id for both attempts. It is what lets the backend recognise the second as the same
  // purchase; a new id would record another.
  const QString clientId = uuidV4();
  const QDate day = QDateTime::currentDateTime().date();
  // The server carries out the purchase and then cuts the connection, so the caller sees a failure
  // although the stock has moved.
  server->dropReplyAfterRunning("record_purchase");
  EXPECT_ANY_THROW(test::run(api.recordPurchase(kTenant, kB1, std::nullopt, lines, std::nullopt, day, true, std::nullopt, clientId)));
  EXPECT_EQ(stock(kB1, kJuice), before + 2);  // it ran
  // The repeated call succeeds and returns the purchase already recorded. The stock stays at
  // before + 2, not + 4, and the returned id occurs once in the table.
  const Json again = test::run(api.recordPurchase(kTenant, kB1, std::nullopt, lines, std::nullopt, day, true, std::nullopt, clientId));
  EXPECT_EQ(stock(kB1, kJuice), before + 2);
  int recorded = 0;
  for (const Json& row : server->rows("purchases")) recorded += row["id"] == again["id"];
  EXPECT_EQ(recorded, 1);
  EXPECT_EQ(server->rows("purchases").size(), 5u);  // the seed's four and this one
}

// Every other write that carries a client id: the answer is lost after the server ran it, the
// same call goes again, and one document stands (with its stock moved once).
TEST_F(InventoryCalls, EveryWriteWhoseAnswerIsLostTakesEffectOnceWhenSentAgain) {
  const InventoryApi api = inventory();
  const QDate day = QDateTime::currentDateTime().date();
  const QString milk = QStringLiteral("70000001-0000-4000-8000-000000000004");
  const QString bought = QStringLiteral("5b000001-0000-4000-8000-000000000001");  // 24 milk in B1
  const QString order = QStringLiteral("5e000001-0000-4000-8000-000000000001");   // open in B1
  const QString labneh = QStringLiteral("70000001-0000-4000-8000-000000000006");  // ordered there
  // One write to be repeated: the procedure whose answer is lost, the table that gains a row, and
  // the branch and product whose stock is watched. "moved" is the signed change expected, and
  // "call" does the write with the client id it is given.
  struct Case {
    const char* procedure;
    const char* table;
    QString branch, product;
    double moved;
    std::function<void(const QString&)> call;
  };
  // The calls capture the test's locals by reference, so the list must stay within this function.
  // Sending or returning goods lowers the stock of B1, receiving an order raises it by 12 and adds
  // a row to the purchases.
  const std::vector<Case> cases{
      {"send_transfer", "stock_transfers", kB1, kJuice, -2,
       [&](const QString& id) { test::run(api.sendTransfer(kTenant, kB1, kB2, {{kJuice, 2}}, std::nullopt, id)); }},
      {"create_purchase_return", "purchase_returns", kB1, milk, -3,
       [&](const QString& id) {
         test::run(api.createPurchaseReturn(bought, {{milk, 3}}, QStringLiteral("damaged"), std::nullopt, id));
       }},
      {"create_purchase_orders", "purchase_orders", kB1, kJuice, 0,
       [&](const QString& id) {
         const Json lines = Json::array(
             {{{"product_id", str(kJuice)}, {"quantity", 4.0}, {"supplier_id", nullptr}, {"unit_cost", nullptr}}});
         test::run(api.createPurchaseOrders(kTenant, kB1, lines, id));
       }},
      {"receive_purchase_order", "purchases", kB1, labneh, 12,
       [&](const QString& id) {
         const Json lines = Json::array({{{"product_id", str(labneh)}, {"quantity", 12.0}, {"unit_cost", 5.5}}});
         test::run(api.receivePurchaseOrder(order, lines, std::nullopt, day, true, std::nullopt, id));
       }},
  };
  for (const Case& k : cases) {
    // Puts the procedure's name into the failure messages, as the checks below are shared by the
    // four cases.
    SCOPED_TRACE(k.procedure);
    // Measured anew for each case, because the cases run against the same backend and the juice
    // stock has already been lowered by the transfer when the order is placed.
    const std::size_t rows = server->rows(k.table).size();
    const double before = stock(k.branch, k.product);
    // A new id for each case, used for both of its attempts. The first must fail yet add its row;
    // the second must succeed without adding another.
    const QString id = uuidV4();
    server->dropReplyAfterRunning(k.procedure);
    EXPECT_ANY_THROW(k.call(id));
    EXPECT_EQ(server->rows(k.table).size(), rows + 1);  // it ran
    k.call(id);
    EXPECT_EQ(server->rows(k.table).size(), rows + 1);
    // Checked after the second attempt: a transfer of 2 carried out twice would leave before - 4
    // instead of before - 2.
    EXPECT_EQ(stock(k.branch, k.product), before + k.moved);  // moved once (an order moves nothing)
  }
}

}  // namespace
