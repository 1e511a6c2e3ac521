// The product editor against the development backend: "save_and_new" three times with a picked
// picture, an exemption reason and opening stock; a save that fails after the product was
// written and is tried again; a barcode made in the labels dialog that the editor keeps; a
// failed product call that takes its picture away again; what a stock keeper may do.

#include "catalogue_fixture.h"

#include "ui/widgets/common.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace dm {
namespace {

using test::waitUntil;

// Fills in and saves the product editor as an owner and as a stock keeper, then compares the form
// with the products, stock and pictures in the backend. Saving takes several steps, namely the
// picture, the product and its opening stock, and the tests let one of them fail to see what is
// kept, retried or taken away. Pictures are real files in a temporary folder, queued before the
// photo button is clicked. Counts of pictures or requests are taken before an action and compared
// afterwards, so seeded data does not matter.
struct ProductEditorTest : test::CatalogueFixture {
  QTemporaryDir pictures;

  QString jpeg(const QString& name, QColor colour) {
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = pictures.filePath(name);
    image.save(path, "JPEG", 90);
    return path;
  }
  QDialog* newProduct(ProductsPage* page) {
    click(page, QStringLiteral("newProductAction"));
    return dialog(QStringLiteral("productDialog"));
  }
  // Returns void because the ASSERT macros leave the function with a bare return. A failed one
  // ends this helper and is recorded, but the calling test goes on.
  static void choose(QWidget* parent, const QString& combo, const QString& data) {
    auto* box = in<QComboBox>(parent, combo);
    ASSERT_NE(box, nullptr);
    const int i = box->findData(data);
    // findData gives -1 for a missing entry, and setting that index would silently clear the
    // choice.
    ASSERT_GE(i, 0) << data.toStdString();
    box->setCurrentIndex(i);
    // Changing the index in code does not count as a choice by the user, so the signal that the
    // form listens to is sent by hand.
    emit box->activated(i);
  }
  int pictureCount() {
    int n = 0;
    // The server's state is reached only inside the callback, so the count is copied out to n.
    server->withState([&](devbackend::State& s) { n = int(s.buckets["product-images"].size()); });
    return n;
  }
  std::vector<Json> productsNamed(const QString& name) { return rowsOf("products", "name", name.toStdString()); }
  double stockIn(const std::string& product, const QString& branch) {
    for (const Json& r : rowsOf("branch_stock", "product_id", product))
      if (r["branch_id"] == branch.toStdString()) return r["quantity"].get<double>();
    // No row for the branch gives -1, which keeps it apart from a row with a quantity of 0.
    return -1;
  }
};

TEST_F(ProductEditorTest, SaveAndNewThreeTimesWithAPictureAReasonAndOpeningStock) {
  ProductsPage* page = openOwnerProducts();
  QDialog* editor = newProduct(page);
  ASSERT_NE(editor, nullptr);
  grabWidget(editor, QStringLiteral("product_editor_new_ar.png"));
  const int picturesBefore = pictureCount();

  type(editor, QStringLiteral("name"), QStringLiteral("صابون ١"));
  // Arabic digits and decimal separator; the saved price must be 12.5.
  type(editor, QStringLiteral("price"), QStringLiteral("١٢٫٥"));
  type(editor, QStringLiteral("opening_") + test::kB1, QStringLiteral("5"));
  click(editor, QStringLiteral("moreHeader"));
  files.open.push_back(jpeg(QStringLiteral("soap.jpg"), Qt::darkCyan));
  click(editor, QStringLiteral("photoAdd"));
  // The changed button text shows that the picture has been taken in; saving before that could
  // miss it.
  ASSERT_TRUE(waitUntil([&] { return in<QPushButton>(editor, QStringLiteral("photoAdd"))->text() == t(QStringLiteral("photo_change")); }));
  choose(editor, QStringLiteral("vatCategory"), QStringLiteral("E"));
  // No reason yet: the form says so and nothing is sent.
  click(editor, QStringLiteral("saveAndNew"));
  EXPECT_TRUE(in<QLabel>(editor, QStringLiteral("vatReasonError"))->isVisible());
  EXPECT_TRUE(productsNamed(QStringLiteral("صابون ١")).empty());
  choose(editor, QStringLiteral("vatReason"), QStringLiteral("VATEX-SA-29"));
  grabWidget(editor, QStringLiteral("product_editor_filled_ar.png"));

  // The first round saves the form filled in above. The later ones type only a name and a price,
  // so everything else comes from what the editor kept or reset.
  for (int n = 1; n <= 3; ++n) {
    if (n > 1) {
      type(editor, QStringLiteral("name"), QStringLiteral("صابون %1").arg(n));
      type(editor, QStringLiteral("price"), QStringLiteral("4"));
    }
    click(editor, QStringLiteral("saveAndNew"));
    auto* pill = static_cast<Pill*>(in<QWidget>(editor, QStringLiteral("addedPill")));
    // The pill counts the products added since the dialog was opened, so it must read 1, 2 and 3
    // in turn. Waiting for the exact number keeps the pill of the round before from passing.
    ASSERT_TRUE(waitUntil([&] { return pill->isVisible() && pill->text() == t(QStringLiteral("products_added_n"), {{"n", n}}); }))
        << n;
    // After each save the name is empty and the opening stock is back at 0, so neither is carried
    // over. The cancel button now reads as close, because what was saved stays saved.
    EXPECT_TRUE(in<QLineEdit>(editor, QStringLiteral("name"))->text().isEmpty());
    EXPECT_EQ(in<QLineEdit>(editor, QStringLiteral("opening_") + test::kB1)->text(), u"0");
    EXPECT_EQ(in<QPushButton>(editor, QStringLiteral("cancel"))->text(), t(QStringLiteral("close")));
  }
  grabWidget(editor, QStringLiteral("product_editor_added_ar.png"));

  const auto first = productsNamed(QStringLiteral("صابون ١"));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["price"], 12.5);
  EXPECT_EQ(first[0]["vat_category"], "E");
  EXPECT_EQ(first[0]["vat_exemption_code"], "VATEX-SA-29");
  // The picture is stored under the store's id, followed by a name starting with "p-".
  EXPECT_TRUE(first[0]["image_path"].get<std::string>().rfind(test::kDemo.toStdString() + "/p-", 0) == 0);
  EXPECT_EQ(stockIn(first[0]["id"], test::kB1), 5);
  // Three products but a single upload: only the first had a picture.
  EXPECT_EQ(pictureCount(), picturesBefore + 1);
  // The kept choices go on to the next product; the picture does not.
  const auto third = productsNamed(QStringLiteral("صابون 3"));
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0]["vat_exemption_code"], "VATEX-SA-29");
  // Accepts a column that is absent as well as one that is null.
  EXPECT_FALSE(third[0].contains("image_path") && !third[0]["image_path"].is_null());

  // The button keeps its object name although its text has changed. Closing this way still reports
  // the products as saved.
  click(editor, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("productDialog")));
  EXPECT_TRUE(waitUntil([&] { return snack() == t(QStringLiteral("saved_product")); }));
  EXPECT_TRUE(waitUntil([&] { return names(page).contains(QStringLiteral("صابون 3")); }));
}

TEST_F(ProductEditorTest, AFailedStepAfterTheProductIsRetriedOnTheSameProduct) {
  ProductsPage* page = openOwnerProducts();
  QDialog* editor = newProduct(page);
  type(editor, QStringLiteral("name"), QStringLiteral("مكنسة"));
  type(editor, QStringLiteral("price"), QStringLiteral("30"));
  type(editor, QStringLiteral("opening_") + test::kB1, QStringLiteral("5"));
  click(editor, QStringLiteral("moreHeader"));
  files.open.push_back(jpeg(QStringLiteral("broom.jpg"), Qt::darkRed));
  click(editor, QStringLiteral("photoAdd"));
  ASSERT_TRUE(waitUntil([&] { return in<QPushButton>(editor, QStringLiteral("photoAdd"))->text() == t(QStringLiteral("photo_change")); }));
  // Taken after the picture was picked, so the one more expected at the end must come from saving.
  const int picturesBefore = pictureCount();

  // The opening stock fails after the product and its picture were written.
  server->script(Json{{"procedure", "rest:branch_stock"}, {"error", {{"status", 500}, {"code", "XX000"}, {"message", "boom"}}}});
  click(editor, QStringLiteral("save"));
  ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
  EXPECT_EQ(snack(), t(QStringLiteral("err_generic")));
  ASSERT_TRUE(editor->isVisible());
  // The save reported an error, yet the product is already there; its id is kept to recognise it
  // after the retry.
  ASSERT_EQ(productsNamed(QStringLiteral("مكنسة")).size(), 1u);
  const std::string id = productsNamed(QStringLiteral("مكنسة"))[0]["id"];

  // Tried again: the same product is updated, its picture not uploaded again, the stock set.
  ASSERT_TRUE(waitUntil([&] { return in<QPushButton>(editor, QStringLiteral("save"))->isEnabled(); }));
  click(editor, QStringLiteral("save"));
  ASSERT_TRUE(gone(QStringLiteral("productDialog")));
  const auto rows = productsNamed(QStringLiteral("مكنسة"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], id);
  EXPECT_EQ(stockIn(id, test::kB1), 5);
  // Two saves, one upload: the picture stored by the first attempt is used again.
  EXPECT_EQ(pictureCount(), picturesBefore + 1);
  EXPECT_TRUE(waitUntil([&] { return names(page).contains(QStringLiteral("مكنسة")); }));
}

TEST_F(ProductEditorTest, AFailedProductCallTakesItsPictureAway) {
  ProductsPage* page = openOwnerProducts();
  QDialog* editor = newProduct(page);
  type(editor, QStringLiteral("name"), QStringLiteral("دلو"));
  type(editor, QStringLiteral("price"), QStringLiteral("9"));
  type(editor, QStringLiteral("barcode"), QStringLiteral("6281034120015"));  // the water's
  click(editor, QStringLiteral("moreHeader"));
  files.open.push_back(jpeg(QStringLiteral("bucket.jpg"), Qt::darkBlue));
  click(editor, QStringLiteral("photoAdd"));
  ASSERT_TRUE(waitUntil([&] { return in<QPushButton>(editor, QStringLiteral("photoAdd"))->text() == t(QStringLiteral("photo_change")); }));
  // The barcode belongs to another product, so the product call is refused after the picture has
  // been uploaded.
  const int picturesBefore = pictureCount();
  click(editor, QStringLiteral("save"));
  ASSERT_TRUE(waitUntil([&] { return snack() == t(QStringLiteral("err_barcode_taken")); }));
  EXPECT_EQ(pictureCount(), picturesBefore);
  EXPECT_TRUE(productsNamed(QStringLiteral("دلو")).empty());
  // An unchanged count could also mean that nothing was uploaded; the DELETE request shows that
  // the picture was removed again.
  EXPECT_GE(requests("/storage/v1/object/product-images", "DELETE"), 1);
  EXPECT_TRUE(editor->isVisible());
}

TEST_F(ProductEditorTest, ABarcodeMadeInTheLabelsDialogSurvivesTheSave) {
  ProductsPage* page = openOwnerProducts();
  // A product without a barcode, from the server.
  const Api api = c().read(apiProvider);
  const ManagementApi m(api);
  Json fields = {{"name", "شماعة"}, {"price", 6}, {"is_active", true}};
  const QString id = test::run(m.saveProduct(test::kDemo, fields, std::nullopt));
  // The product was written through the API and not by the page, so the page has to be told to
  // reload.
  page->refresh();
  ASSERT_TRUE(waitUntil([&] { return names(page).contains(QStringLiteral("شماعة")); }));
  ProductRecord record;
  for (const ProductRecord& r : page->model()->records())
    if (r.id == id) record = r;
  auto editing = page->edit(record);
  QDialog* editor = dialog(QStringLiteral("productDialog"));
  grabWidget(editor, QStringLiteral("product_editor_edit_ar.png"));
  click(editor, QStringLiteral("labels"));
  QDialog* labels = dialog(QStringLiteral("labelsDialog"));
  grabWidget(labels, QStringLiteral("labels_dialog_missing_ar.png"));
  click(labels, QStringLiteral("makeBarcodes"));
  // The notice goes away once no record lacks a barcode, so the row can be read from here on.
  ASSERT_TRUE(waitUntil([&] { return !in<QWidget>(labels, QStringLiteral("missing"))->isVisible(); }));
  const std::string made = rowsOf("products", "id", id.toStdString())[0]["barcode"];
  // Thirteen characters, the length of an EAN-13 code.
  EXPECT_EQ(made.size(), 13u);
  click(labels, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("labelsDialog")));
  // The open editor has to take over the new barcode; with its field still empty, the save below
  // could write the old state over it.
  EXPECT_EQ(in<QLineEdit>(editor, QStringLiteral("barcode"))->text().toStdString(), made);
  click(editor, QStringLiteral("save"));
  ASSERT_TRUE(gone(QStringLiteral("productDialog")));
  EXPECT_EQ(rowsOf("products", "id", id.toStdString())[0]["barcode"], made);
}

TEST_F(ProductEditorTest, AStockKeeperChangesTheOwnBranchOnly) {
  ProductsPage* page = openProducts(QStringLiteral("stock@demo.dunmora.test"), QStringLiteral("Demo-Stock-2026"));
  ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 12; }));
  ProductRecord water;
  for (const ProductRecord& r : page->model()->records())
    if (r.id == test::kWater) water = r;
  auto editing = page->edit(water);
  QDialog* editor = dialog(QStringLiteral("productDialog"));
  EXPECT_FALSE(in<QLineEdit>(editor, QStringLiteral("name"))->isEnabled());
  // isVisibleTo asks whether the field would show whenever the editor does, so the result does not
  // depend on the window being on screen.
  EXPECT_FALSE(in<QWidget>(editor, QStringLiteral("costField"))->isVisibleTo(editor));
  // The first branch is not this member's own, so it has no button for a change; the second one
  // has.
  EXPECT_EQ(editor->findChild<QPushButton*>(QStringLiteral("stockChange_") + test::kB1), nullptr);
  click(editor, QStringLiteral("stockChange_") + test::kB2);
  QDialog* change = dialog(QStringLiteral("stockChange"));
  type(change, QStringLiteral("quantity"), QStringLiteral("3"));
  click(change, QStringLiteral("save"));
  ASSERT_TRUE(gone(QStringLiteral("stockChange")));
  // The 3 typed is added to the stock and does not replace it: the label must read 123.
  EXPECT_TRUE(waitUntil([&] { return in<QLabel>(editor, QStringLiteral("onHand_") + test::kB2)->text() == u"123"; }));
  grabWidget(editor, QStringLiteral("product_editor_stock_keeper_ar.png"));
  // "save" writes nothing for this member and closes as saved.
  const int patches = requests("/rest/v1/products", "PATCH");
  click(editor, QStringLiteral("save"));
  ASSERT_TRUE(gone(QStringLiteral("productDialog")));
  EXPECT_EQ(requests("/rest/v1/products", "PATCH"), patches);
}

}  // namespace
}  // namespace dm
