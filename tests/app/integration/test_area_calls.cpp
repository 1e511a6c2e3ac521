// The area calls against the development backend: the till's cached reads, documents and
// customers, the back office's catalogue and settings writes, the stamp wait, the kept store
// logo, print settings and taking exchange credit to the till.

#include "app_fixture.h"

#include "core/failure.h"
#include "core/format.h"
#include "data/inventory_api.h"
#include "data/management_api.h"
#include "data/report_api.h"
#include "data/sales_api.h"
#include "data/zatca_api.h"
#include "dm/clock.h"
#include "print/print_settings.h"
#include "print/printing.h"
#include "ui/invoices/return_flow.h"

#include <QBuffer>
#include <QImage>

using namespace dm;
using dm::test::AppFixture;

namespace {

// Both ids have to name rows the development backend holds, since the first test needs a non-empty
// product list for this store and branch.
const QString kTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");
const QString kB1 = QStringLiteral("b0000001-0000-4000-8000-000000000001");

// Walks the whole log and lets later matches overwrite earlier ones, so the last request to the
// path wins. Without a match the result stays a null Json, which the printing test uses to show
// that no request went out.
Json lastRequest(devbackend::Server& s, const std::string& path) {
  Json found;
  for (const auto& r : s.requestLog())
    if (r.value("path", "") == path) found = r;
  return found;
}

// Builds the fields of a small invoice for scripted replies. Without a second argument the "zatca"
// key is left out altogether instead of being sent as null.
Json documentReply(const char* id, Json zatca = nullptr) {
  Json d = {{"id", id}, {"kind", "invoice"}, {"invoice_no", "INV-B1-000009"}, {"branch_id", "b1"}, {"total", 10}};
  if (!zatca.is_null()) d["zatca"] = zatca;
  return d;
}

struct AreaCalls : AppFixture {
  // Null until signInOwner has run. The api() helper and the provider reads below go through it,
  // so a test signs in before anything else.
  reactive::Container* c = nullptr;
  void signInOwner() {
    c = &startApp();
    signIn(*c, "owner@demo.dunmora.test", "Demo-Owner-2026");
    // An ASSERT inside a helper leaves the helper alone, and the test body goes on after it.
    ASSERT_TRUE(landsOn(*c, "/home"));
  }
  Api api() const { return c->read(apiProvider); }
};

TEST_F(AreaCalls, TillListsComeThroughTheCacheAndAnswerOffline) {
  signInOwner();
  const SalesApi sales(api());
  const auto products = test::run(sales.products(kTenant, kB1));
  ASSERT_FALSE(products->empty());
  // Read straight after the call, while the products request is still the last one to that path.
  // The checks below search for parts of the query, so the order of its parameters and further
  // ones do not matter.
  const std::string query = lastRequest(*server, "/rest/v1/products")["query"];
  EXPECT_NE(query.find("branch_stock.branch_id=eq." + str(kB1)), std::string::npos) << query;
  EXPECT_NE(query.find("is_active=eq.true"), std::string::npos) << query;
  EXPECT_NE(query.find("order=created_at.asc"), std::string::npos) << query;

  const auto categories = test::run(sales.categories(kTenant));
  ASSERT_GE(categories.size(), 2u);
  const auto customers = test::run(sales.customers(kTenant));
  ASSERT_FALSE(customers->empty());
  // Compares neighbours from the second entry on, which proves the list is sorted by name. Equal
  // names are allowed.
  for (size_t i = 1; i < customers->size(); ++i) EXPECT_LE((*customers)[i - 1].name, (*customers)[i].name);

  // The network drops: the stored answers come back, and the system knows it is offline.
  server->script(Json{{"procedure", "rest:products"}, {"drop", true}});
  // The drops are scripted after the first reads, because those reads are what filled the store.
  // Dropped earlier, there would be no answer to fall back on.
  server->script(Json{{"procedure", "rest:customers"}, {"drop", true}});
  EXPECT_EQ(test::run(sales.products(kTenant, kB1))->size(), products->size());
  EXPECT_EQ(test::run(sales.customers(kTenant))->size(), customers->size());
  // No test code sets this flag: it turns false because the requests above found no connection.
  EXPECT_FALSE(LocalStore::online().value());
  // The key carries both store and branch, so two branches keep separate product lists. It goes
  // through the api's cacheKey first and is looked up among the large entries.
  EXPECT_TRUE(test::run(LocalStore::getLarge(api().cacheKey(QStringLiteral("products.") + kTenant + u'.' + kB1))));
}

TEST_F(AreaCalls, DocumentsAndNotesSendTheirShapes) {
  signInOwner();
  const SalesApi sales(api());
  // A scripted reply stands in for the procedure's own answer. An array where one document is
  // expected ends in a TypeError instead of an empty document.
  server->script(Json{{"procedure", "get_invoice"}, {"reply", Json::array()}});
  EXPECT_THROW(test::run(sales.invoice(QStringLiteral("x"))), TypeError);

  server->script(Json{{"procedure", "create_return"}, {"reply", documentReply("cn1")}});
  // The order given is the order sent: l2 comes before l3 in the body, and l1 disappears because
  // its quantity is 0. The note of three blanks passed below becomes null.
  const OrderedAmounts quantities = {{QStringLiteral("l2"), 1}, {QStringLiteral("l1"), 0}, {QStringLiteral("l3"), 2}};
  test::run(sales.createReturn(QStringLiteral("cid"), QStringLiteral("inv"), QStringLiteral("cash"), quantities,
                               QStringLiteral("damaged"), QStringLiteral("   ")));
  EXPECT_EQ(lastRequest(*server, "/rest/v1/rpc/create_return")["body"],
            Json::parse(R"({"p_invoice":"inv","p_lines":[{"line_id":"l2","quantity":1.0},{"line_id":"l3","quantity":2.0}],
                            "p_method":"cash","p_client_id":"cid","p_reason":"damaged","p_reason_note":null})"));

  server->script(Json{{"procedure", "create_debit_note"}, {"reply", documentReply("dn1")}});
  // The one line has quantity 0, so nothing is left to send and p_lines is an empty array, not
  // null. The note " n " arrives trimmed as "n", and the blank reference as null.
  test::run(sales.createDebitNote({{QStringLiteral("l1"), 0}}, QStringLiteral("cid"), QStringLiteral("inv"),
                                  QStringLiteral("cash"), QStringLiteral("price"), QStringLiteral(" n "),
                                  QStringLiteral(" ")));
  const Json debit = lastRequest(*server, "/rest/v1/rpc/create_debit_note")["body"];
  EXPECT_EQ(debit["p_lines"], Json::array());
  EXPECT_EQ(debit["p_reason_note"], "n");
  EXPECT_TRUE(debit["p_reference"].is_null());

  // A null answer to a list call reads as an empty list, not as a failure. The call passes no
  // branch, which goes out as an explicit null, and no limit, which goes out as 120.
  server->script(Json{{"procedure", "list_invoices"}, {"reply", nullptr}});
  EXPECT_TRUE(test::run(sales.invoices(kTenant, std::nullopt, QStringLiteral("all"), QString())).empty());
  const Json list = lastRequest(*server, "/rest/v1/rpc/list_invoices")["body"];
  EXPECT_TRUE(list["p_branch"].is_null());
  EXPECT_EQ(list["p_limit"], 120);
}

TEST_F(AreaCalls, ExchangeCreditIsSpentWholeAndTakenToTheTill) {
  signInOwner();
  // Written straight into the backend's tables, so no sale has to be made first. The three amounts
  // are a number, a text and a null, the forms the sum has to cope with.
  server->withState([](devbackend::State& s) {
    for (const Json& amount : {Json(20), Json("5.5"), Json()})
      s.tables["invoice_payments"].push_back(Json{{"id", str(uuidV4())}, {"invoice_id", "1a000001-0000-4000-8000-000000000001"},
                                                  {"tenant_id", str(kTenant)}, {"method", "exchange"},
                                                  {"amount", amount}, {"reference", "cn-used"}});
  });
  const SalesApi sales(api());
  // 20 + 5.5 + nothing for the null amount = 25.5. A note without payment rows gives 0.
  EXPECT_DOUBLE_EQ(test::run(sales.exchangeUsed(QStringLiteral("cn-used"))), 25.5);
  EXPECT_DOUBLE_EQ(test::run(sales.exchangeUsed(QStringLiteral("cn-new"))), 0);

  // The total equals what the rows above have already used: 25.5 - 25.5 leaves 0, so no credit
  // reaches the provider.
  InvoiceDoc note;
  note.id = QStringLiteral("cn-used");
  note.total = 25.5;
  test::run(useExchangeCredit(root.get(), *c, note));
  EXPECT_FALSE(c->read(exchangeCreditProvider));
  // The same total under an id without uses leaves the full 25.5. The credit then holds amount,
  // note id and note number, and the app moves to the till.
  note.id = QStringLiteral("cn-new");
  note.invoiceNo = QStringLiteral("CN-7");
  test::run(useExchangeCredit(root.get(), *c, note));
  EXPECT_EQ(c->read(exchangeCreditProvider), (ExchangeCredit{25.5, QStringLiteral("cn-new"), QStringLiteral("CN-7")}));
  EXPECT_TRUE(landsOn(*c, "/pos"));
}

TEST_F(AreaCalls, CustomersAreWrittenWithBlanksAsNull) {
  signInOwner();
  // Blanks around the name and phone are to be cut, and the VAT number of blanks alone is to
  // become no value. The country is not set here, yet the saved customer reads "SA".
  CustomerInput in;
  in.name = QStringLiteral("  عميل جديد ");
  in.phone = QStringLiteral(" 0551112222 ");
  in.vatNumber = QStringLiteral("  ");
  const Customer added = test::run(SalesApi(api()).addCustomer(kTenant, in));
  EXPECT_EQ(added.name, "عميل جديد");
  EXPECT_EQ(added.phone, "0551112222");
  EXPECT_FALSE(added.vatNumber);
  EXPECT_EQ(added.country, "SA");

  in.name = QStringLiteral("اسم آخر");
  test::run(ManagementApi(api()).updateCustomer(added.id, in));
  // The update sends blank fields as explicit nulls and includes postal_code although the test
  // never filled it. In a partial update a key left out would keep the row's old value, so a
  // cleared field has to be present.
  const Json patch = lastRequest(*server, "/rest/v1/customers")["body"];
  EXPECT_EQ(patch["name"], "اسم آخر");
  EXPECT_TRUE(patch["vat_number"].is_null());
  EXPECT_TRUE(patch.contains("postal_code"));
}

TEST_F(AreaCalls, CatalogueRecordsStockAndCategories) {
  signInOwner();
  const ManagementApi m(api());
  // The costs procedure failing leaves every product without a cost.
  server->script(Json{{"procedure", "product_costs"}, {"error", {{"code", "P0001"}, {"message", "boom"}}}});
  // Costs come from a procedure of their own, so its error must not fail the product list: the
  // records arrive with cost empty.
  const auto records = test::run(m.productRecords(kTenant));
  ASSERT_FALSE(records->empty());
  for (const auto& r : *records) EXPECT_FALSE(r.cost) << r.name.toStdString();
  // The cost comes as text and is still read as the number 0.9. It is matched by product id, and
  // front() is the same product in both reads as long as the list keeps its order.
  server->script(Json{{"procedure", "product_costs"},
                      {"reply", Json::array({{{"product_id", str(records->front().id)}, {"cost", "0.9"}}})}});
  EXPECT_EQ(test::run(m.productRecords(kTenant))->front().cost, 0.9);

  // A product without a stock row in a branch gets one, then the same row is updated.
  const QString product = records->front().id;
  const QString branch = QStringLiteral("b0000001-0000-4000-8000-000000000002");
  // Removes the rows for this product and branch, so that the first setStock has to insert one and
  // the second finds it there.
  server->withState([&](devbackend::State& s) {
    auto& rows = s.tables["branch_stock"];
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const Json& r) { return r["product_id"] == str(product) && r["branch_id"] == str(branch); }),
               rows.end());
  });
  // Asks the backend for its rows again on each call, so the count reflects the writes made since
  // the lambda was defined.
  const auto stockRows = [&] {
    int n = 0;
    for (const Json& r : server->rows("branch_stock"))
      if (r["product_id"] == str(product) && r["branch_id"] == str(branch)) ++n;
    return n;
  };
  // The quantity replaces the old one and is not added to it: 7 and then 9 leave a single row with
  // 9, not 16.
  test::run(m.setStock(kTenant, branch, product, 7));
  test::run(m.setStock(kTenant, branch, product, 9));
  EXPECT_EQ(stockRows(), 1);
  EXPECT_EQ(test::run(m.productRecords(kTenant))->front().stockIn(branch), 9);

  // Stored with the name trimmed, the English name null and a sort of 100, though the call passes
  // no number.
  test::run(m.saveCategory(kTenant, QStringLiteral(" عطور "), std::nullopt, QStringLiteral("  ")));
  bool found = false;
  for (const Json& r : server->rows("product_categories"))
    if (r["name"] == "عطور") {
      found = true;
      EXPECT_TRUE(r["name_en"].is_null());
      EXPECT_EQ(r["sort"], 100);
    }
  EXPECT_TRUE(found);
  // 524289 is 512 * 1024 + 1, one byte more than the catalogue test uploads with success.
  EXPECT_THROW(test::run(m.uploadProductImage(kTenant, QByteArray(524289, 'x'))), LocalFailure);
}

TEST_F(AreaCalls, StoreSettingsWrites) {
  signInOwner();
  const ManagementApi m(api());
  // " a " is trimmed to "a", while the empty and the blank term are dropped. When no term is left,
  // as in the next save, null is sent instead of an empty array, and it reads back as an empty
  // list.
  test::run(m.saveInvoiceTerms(kTenant, {QStringLiteral(" a "), QString(), QStringLiteral("   ")}));
  EXPECT_EQ(lastRequest(*server, "/rest/v1/tenants")["body"], Json::parse(R"({"invoice_terms":["a"]})"));
  test::run(m.saveInvoiceTerms(kTenant, {QStringLiteral(" ")}));
  EXPECT_EQ(lastRequest(*server, "/rest/v1/tenants")["body"], Json::parse(R"({"invoice_terms":null})"));
  EXPECT_EQ(test::run(m.storeSettings(kTenant)).invoiceTerms, QStringList());

  // The code " b3 " is trimmed and put in capitals, so the row is looked up as "B3". The row is
  // active although the given fields do not say so, and the blank phone is null.
  test::run(m.saveBranch(kTenant, Json{{"name", " فرع ثالث "}, {"code", " b3 "}, {"phone", "  "}}, std::nullopt));
  bool found = false;
  for (const Json& r : server->rows("branches"))
    if (r["code"] == "B3") {
      found = true;
      EXPECT_EQ(r["is_active"], true);
      EXPECT_TRUE(r["phone"].is_null());
      EXPECT_EQ(r["name"], "فرع ثالث");
    }
  EXPECT_TRUE(found);

  // Local refusals come before any upload.
  server->clearLog();
  // The length of 8 takes in the literal's closing zero byte, where a PNG signature ends in a line
  // feed, so these bytes only resemble a PNG.
  EXPECT_THROW(test::run(m.uploadLogo(kTenant, QByteArray("\x89PNG\r\n\x1a", 8), std::nullopt)), LocalFailure);
  // Starts like a JPEG, as the accepted upload below does, so the size is what differs: 3 + 524286
  // = 524289 bytes.
  EXPECT_THROW(test::run(m.uploadLogo(kTenant, QByteArray("\xFF\xD8\xFF", 3) + QByteArray(524286, 'x'), std::nullopt)),
               LocalFailure);
  EXPECT_TRUE(server->requestLog().empty());

  // No file name or type is passed, yet the path ends in .jpg, so the ending follows from the
  // first bytes. The size read back is 3 + 100 = 103.
  const QString path = test::run(m.uploadLogo(kTenant, QByteArray("\xFF\xD8\xFF", 3) + QByteArray(100, 'x'), std::nullopt));
  EXPECT_TRUE(path.startsWith(kTenant + QStringLiteral("/logo-")) && path.endsWith(QStringLiteral(".jpg")));
  EXPECT_TRUE(m.logoUrl(path).contains(QStringLiteral("/storage/v1/object/public/store-logos/")));
  EXPECT_EQ(test::run(m.downloadLogo(path)).size(), 103);
}

TEST_F(AreaCalls, PrintLogoIsKeptForOfflinePrinting) {
  signInOwner();
  const ManagementApi m(api());
  // A picture really encoded as PNG, since the upload looks at the bytes. The buffer writes into
  // png, so it has to be open for writing before the save.
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  const QString path = test::run(m.uploadLogo(kTenant, png, std::nullopt));
  // The store context was read before the upload and may hold the old logo path, so it is dropped
  // before the logo is asked for.
  c->invalidate(storeContextProvider);
  EXPECT_EQ(test::run(c->future(printLogoProvider)), png);
  // The kept copy is filed under the logo's path, so another path has an entry of its own.
  EXPECT_TRUE(LocalStore::getJson(QStringLiteral("logo.") + path));

  // Offline: the kept copy.
  server->script(Json{{"procedure", "storage:store-logos"}, {"drop", true}});
  // Without this the provider would hand back the value it already holds, and the dropped download
  // would not be tried at all.
  c->invalidate(printLogoProvider);
  EXPECT_EQ(test::run(c->future(printLogoProvider)), png);
}

TEST_F(AreaCalls, ReadyToPrintReadsAWaitingDocumentAgain) {
  signInOwner();
  // Still pending, so it is fetched again before printing. The result is the fetched document with
  // its new status, not the one passed in.
  InvoiceDoc doc = InvoiceDoc::fromJson(documentReply("i1", {{"status", "pending"}}));
  server->script(Json{{"procedure", "get_invoice"}, {"reply", documentReply("i1", {{"status", "reported"}})}});
  EXPECT_EQ(test::run(readyToPrint(*c, doc)).zatca->status, "reported");

  // With "standard" set, "reported" is not enough to print. The second read brings the same
  // status, and the call fails instead of returning the document.
  doc = InvoiceDoc::fromJson(documentReply("i2", {{"status", "reported"}, {"standard", true}}));
  server->script(Json{{"procedure", "get_invoice"}, {"reply", documentReply("i2", {{"status", "reported"}, {"standard", true}})}});
  EXPECT_THROW(test::run(readyToPrint(*c, doc)), LocalFailure);

  // Clears the get_invoice calls made above; otherwise the null check at the end would find them.
  server->clearLog();
  doc.pendingSync = true;  // waiting in the outbox: printed as it is
  EXPECT_EQ(test::run(readyToPrint(*c, doc)).id, "i2");
  EXPECT_TRUE(lastRequest(*server, "/rest/v1/rpc/get_invoice").is_null());
}

TEST_F(AreaCalls, StampWaitPollsUntilFinalOrLimit) {
  signInOwner();
  const ZatcaApi zatca(api());
  // The fixture's clock: the home screen's requests still running at the end hold it.
  FakeClock& clock = useFakeClock();
  const auto wait = [&](std::chrono::milliseconds limit) {
    // The outer optional tells whether the wait has ended, the inner one whether it ended with a
    // state.
    std::optional<std::optional<ZatcaState>> result;
    // The coroutine's captures live in the closure: keep it for as long as the wait runs.
    const auto body = [&]() -> QCoro::Task<void> { result = co_await zatca.waitForZatca(QStringLiteral("i9"), limit); };
    auto task = body();
    // Each round leaves up to 20 ms of real time for replies to arrive, then moves the fake clock
    // by 700 ms. The 12 second limit is passed after 18 rounds (12.6 s), well within the 200.
    for (int i = 0; i < 200 && !result; ++i) {
      test::waitUntil([&] { return result.has_value(); }, std::chrono::milliseconds(20));
      clock.advance(std::chrono::milliseconds(700));
    }
    return result.value_or(std::nullopt);
  };
  server->clearLog();
  // Replies are used in the order scripted: "pending" keeps the wait going and "reported" ends it,
  // so exactly two calls are expected.
  server->script(Json{{"procedure", "invoice_zatca"}, {"reply", {{"status", "pending"}}}});
  server->script(Json{{"procedure", "invoice_zatca"}, {"reply", {{"status", "reported"}}}});
  EXPECT_EQ(wait(std::chrono::seconds(12))->status, "reported");
  int calls = 0;
  for (const auto& r : server->requestLog())
    if (r["path"] == "/rest/v1/rpc/invoice_zatca") ++calls;
  EXPECT_EQ(calls, 2);

  // An array instead of an object ends the wait without a state and without an exception, unlike
  // the invoice read, which throws.
  server->script(Json{{"procedure", "invoice_zatca"}, {"reply", Json::array()}});
  EXPECT_FALSE(wait(std::chrono::seconds(12)));

  // A clearance document that stays reported: the wait ends with the limit, at least one call made.
  server->script(Json{{"procedure", "invoice_zatca"}, {"reply", {{"status", "reported"}, {"standard", true}}}, {"times", 100}});
  // With a limit of 0 the call is still made before the limit counts, so the last known state
  // comes back and not an empty result.
  EXPECT_EQ(wait(std::chrono::seconds(0))->status, "reported");
}

TEST_F(AreaCalls, InventoryAndReportShapes) {
  signInOwner();
  const InventoryApi inventory(api());
  // The total is scripted as text, and num0 turns it into 115.5. The count stays a plain number.
  server->script(Json{{"procedure", "period_purchases"}, {"reply", {{"count", 2}, {"total", "115.5"}}}});
  const Json purchases = test::run(inventory.periodPurchases(kTenant, std::nullopt, QDate(2025, 3, 1), QDate(2025, 3, 31)));
  EXPECT_EQ(num0(purchases["total"]), 115.5);
  EXPECT_EQ(lastRequest(*server, "/rest/v1/rpc/period_purchases")["body"],
            Json::parse(R"({"p_tenant":"d0000001-0000-4000-8000-000000000001","p_branch":null,"p_from":"2025-03-01","p_to":"2025-03-31"})"));

  server->script(Json{{"procedure", "send_transfer"}, {"reply", Json::object()}});
  // The line with quantity 0 is left out, so p2 is the only one sent.
  test::run(inventory.sendTransfer(kTenant, QStringLiteral("a"), QStringLiteral("b"),
                                   {{QStringLiteral("p1"), 0}, {QStringLiteral("p2"), 3}}, std::nullopt, QStringLiteral("cid")));
  EXPECT_EQ(lastRequest(*server, "/rest/v1/rpc/send_transfer")["body"]["p_lines"],
            Json::parse(R"([{"product_id":"p2","quantity":3.0}])"));

  // "more" is the text "true", not a boolean, and reads as false. The row counts as an invoice
  // through its doc_type.
  server->script(Json{{"procedure", "stock_history"},
                      {"reply", {{"rows", Json::array({{{"id", 5}, {"kind", "sale"}, {"doc_type", "invoice"}}})}, {"more", "true"}}}});
  const StockHistoryPage page = test::run(StockHistoryApi(api()).stockHistory(kTenant, QStringLiteral("p"), std::nullopt, 9));
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_TRUE(page.rows[0].isInvoice());
  EXPECT_FALSE(page.more);
  EXPECT_EQ(lastRequest(*server, "/rest/v1/rpc/stock_history")["body"]["p_before"], 9);
}

}  // namespace
