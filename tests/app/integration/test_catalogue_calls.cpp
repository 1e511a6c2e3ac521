// The catalogue's calls against the development backend: the records' stock and costs, the
// picture limit, blanks sent as nothing, and answers of the wrong kind refused.

#include "app_fixture.h"

#include "core/failure.h"
#include "data/management_api.h"

using namespace dm;
using dm::test::AppFixture;

namespace {

const QString kTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");

struct CatalogueCalls : AppFixture {
  reactive::Container* c = nullptr;
  // Returns the api for the test to use, so the check inside is an EXPECT: ASSERT needs a function
  // returning void.
  ManagementApi signInOwner() {
    c = &startApp();
    signIn(*c, "owner@demo.dunmora.test", "Demo-Owner-2026");
    EXPECT_TRUE(landsOn(*c, "/home"));
    return ManagementApi(c->read(apiProvider));
  }
  int requestsTo(const std::string& prefix) {
    int n = 0;
    // rfind with position 0 matches at the start of the path alone, so this counts by prefix,
    // whatever the method or the object name after it. Each match adds 1.
    for (const Json& r : server->requestLog()) n += r.value("path", "").rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(CatalogueCalls, RecordsStockCostsAndBlanks) {
  const ManagementApi m = signInOwner();
  // A product without stock rows reads 0 everywhere; a cost row of an unknown product is ignored.
  Json fields = {{"name", "  بلا مخزون  "}, {"barcode", "   "}, {"name_en", ""}, {"price", 2}};
  const QString id = test::run(m.saveProduct(kTenant, fields, std::nullopt));
  // The product just saved is the last row of the table. Its name is trimmed, and both the blank
  // barcode and the empty English name are stored as null.
  const Json stored = server->rows("products").back();
  EXPECT_EQ(stored["name"], "بلا مخزون");
  EXPECT_TRUE(stored["barcode"].is_null());
  EXPECT_TRUE(stored["name_en"].is_null());
  // An update with a single field. It returns the id it was given, and the new price shows in the
  // records read below.
  fields = {{"price", 3}};
  EXPECT_EQ(test::run(m.saveProduct(kTenant, fields, id)), id);
  server->script(Json{{"procedure", "product_costs"},
                      {"reply", Json::array({{{"product_id", "not-a-product"}, {"cost", 1}}, {{"product_id", id.toStdString()}, {"cost", 1.5}},
                                             {{"product_id", id.toStdString()}, {"cost", "1.75"}}})}});
  const auto records = test::run(m.productRecords(kTenant));
  const auto it = std::find_if(records->begin(), records->end(), [&](const ProductRecord& r) { return r.id == id; });
  // Has to stop the test here, because the lines below read through the iterator.
  ASSERT_NE(it, records->end());
  EXPECT_TRUE(it->stock.isEmpty());
  // No branch means the total over the branches, which is 0 without stock rows.
  EXPECT_EQ(it->stockIn(std::nullopt), 0);
  EXPECT_EQ(it->cost, 1.75) << "a later row for the same product wins";
  EXPECT_EQ(it->price, 3);

  // No path clears the model's picture: the column is set to null.
  test::run(m.setModelImage(QStringLiteral("6d000001-0000-4000-8000-000000000002"), std::nullopt));
  for (const Json& model : server->rows("product_models")) {
    if (model["id"] == "6d000001-0000-4000-8000-000000000002") {
      EXPECT_TRUE(model["image_path"].is_null());
    }
  }
}

TEST_F(CatalogueCalls, PicturesAtTheLimitAndOneByteOver) {
  const ManagementApi m = signInOwner();
  server->clearLog();
  // 524288 bytes is exactly 512 * 1024 and still accepted; the limit itself belongs to the
  // permitted sizes.
  const QString path = test::run(m.uploadProductImage(kTenant, QByteArray(524288, 'j')));
  EXPECT_TRUE(path.startsWith(kTenant + QStringLiteral("/p-")) && path.endsWith(QStringLiteral(".jpg")));
  // Two uploads in the same millisecond still get two names.
  EXPECT_NE(test::run(m.uploadProductImage(kTenant, QByteArray(10, 'j'))), path);
  EXPECT_EQ(requestsTo("/storage/v1/object/product-images"), 2);
  // Caught by hand because the message has to be compared as well. The count of uploads stays at 2
  // afterwards, so the refusal comes before any request.
  try {
    test::run(m.uploadProductImage(kTenant, QByteArray(524289, 'j')));
    ADD_FAILURE() << "no failure";
  } catch (const LocalFailure& e) {
    EXPECT_STREQ(e.what(), "photo_size");
  }
  EXPECT_EQ(requestsTo("/storage/v1/object/product-images"), 2) << "nothing is sent";
  EXPECT_EQ(test::run(m.downloadProductImage(path)).size(), 524288);
  // Removing the file makes the later download throw. A path that does not exist must not throw on
  // removal, or the test would end here.
  test::run(m.removeProductImageFile(path));
  test::run(m.removeProductImageFile(QStringLiteral("no/such/picture.jpg")));  // swallowed
  EXPECT_THROW(test::run(m.downloadProductImage(path)), std::exception);
}

TEST_F(CatalogueCalls, CountsAreReadAndWrongAnswersRefused) {
  const ManagementApi m = signInOwner();
  std::vector<Json> rows{Json{{"name", "x"}, {"price", 1}}};
  // 3.0 is a whole number and reads as 3, and the count missing from the reply reads as 0. The
  // text "3" in the next reply is refused.
  server->script(Json{{"procedure", "import_products"}, {"reply", {{"created", 3.0}, {"updated", 2}}}});
  EXPECT_EQ(test::run(m.importProducts(kTenant, std::nullopt, rows)), (ImportCounts{3, 2, 0}));
  server->script(Json{{"procedure", "import_products"}, {"reply", {{"created", "3"}}}});
  EXPECT_THROW(test::run(m.importProducts(kTenant, std::nullopt, rows)), TypeError);
  // A barcode has to arrive as text. As a number it is refused, not converted.
  server->script(Json{{"procedure", "assign_store_barcode"}, {"reply", 6281000000011}});
  EXPECT_THROW(test::run(m.assignStoreBarcode(QStringLiteral("70000001-0000-4000-8000-000000000001"))), TypeError);
  // A fraction is cut off, not rounded: 4.9 reads as 4.
  server->script(Json{{"procedure", "discard_starter_products"}, {"reply", 4.9}});
  EXPECT_EQ(test::run(m.discardStarterProducts(kTenant)), 4);
  // The created count is valid here; the model id given as a number is what makes the answer
  // wrong.
  server->script(Json{{"procedure", "save_product_model"}, {"reply", {{"created", 2}, {"model_id", 7}}}});
  EXPECT_THROW(test::run(m.saveProductModel(kTenant, std::nullopt, QStringLiteral("m"), {}, std::nullopt,
                                            {{QStringLiteral("size"), {QStringLiteral("1")}}}, 1, std::nullopt, false)),
               TypeError);
  // The barcode conflict reads as the message the screens show.
  Json taken = {{"name", "dup"}, {"price", 1}, {"barcode", "6281034120015"}};
  try {
    test::run(m.saveProduct(kTenant, taken, std::nullopt));
    ADD_FAILURE() << "no failure";
  } catch (...) {
    // std::current_exception gives the failure being handled, so it has to be read inside the
    // catch block.
    EXPECT_EQ(failureKey(failureText(std::current_exception())), u"err_barcode_taken");
  }
}

}  // namespace
