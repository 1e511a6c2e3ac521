// The catalogue's smaller dialogs against the development backend: categories, starter pricing,
// labels and the model editor (including a model saved again after its picture failed).

#include "catalogue_fixture.h"

#include "print/printing.h"
#include "ui/products/categories_dialog.h"
#include "ui/products/labels_dialog.h"
#include "ui/products/model_editor.h"
#include "ui/products/starter_pricing.h"
#include "ui/widgets/common.h"
#include "ui/widgets/labels.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace dm {
namespace {

using test::waitUntil;

// Drives the categories, starter pricing, labels and model dialogs through their widgets, then
// checks what the backend holds. A test opens the products page, finds a dialog and its fields by
// object name, types and clicks, and waits for the answer to show in a widget, a snack message or
// a table row. The container c(), the server, the queued file names and the root window come from
// the fixture and are shared by the steps of a test, so each step builds on the rows left by the
// one before. Widgets that a reload may replace are looked up again instead of being kept.
struct CatalogueDialogsTest : test::CatalogueFixture {
  // Both levels of the result are dereferenced unchecked, so this needs a store context that has
  // finished loading: call it after the products page was opened.
  StoreContext store() {
    const auto ctx = c().read(storeContextProvider);
    return **ctx.valueOrNull();
  }
  std::vector<Category> categories() { return test::run(c().future(categoriesProvider(test::kDemo))); }
  // A category's line once the list has settled (a reload replaces every line).
  QWidget* categoryLine(QDialog* d, const QString& id) {
    QWidget* line = nullptr;
    waitUntil([&] {
      // Replaced lines wait for their deferred delete and findChild would still return them, so
      // those deletes are carried out before each look.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      // While the provider is loading the answer stays null even if an old line is on screen, so
      // the returned pointer belongs to the settled list.
      line = c().read(categoriesProvider(test::kDemo)).isLoading() ? nullptr
                                                                  : d->findChild<QWidget*>(QStringLiteral("category_") + id);
      return line != nullptr;
    });
    // A timeout is recorded as a failure with the id, but null is still returned to the caller.
    EXPECT_NE(line, nullptr) << id.toStdString();
    return line;
  }
  QDialog* askTextDialog() { return dialog(QStringLiteral("askText")); }
};

TEST_F(CatalogueDialogsTest, CategoriesAreAddedRenamedAndDeleted) {
  ProductsPage* page = openOwnerProducts();
  click(page, QStringLiteral("categoriesAction"));
  QDialog* d = dialog(QStringLiteral("categoriesDialog"));
  // Waiting for a seeded category makes sure the picture shows the loaded list.
  categoryLine(d, QStringLiteral("c0000001-0000-4000-8000-000000000001"));
  grabWidget(d, QStringLiteral("categories_ar.png"));

  click(d, QStringLiteral("newCategory"));
  QDialog* ask = askTextDialog();
  type(ask, QStringLiteral("field"), QStringLiteral("ع"));
  click(ask, QStringLiteral("save"));
  EXPECT_TRUE(ask->isVisible()) << "one character is not enough";
  // The spaces around the name must be trimmed: the rows below are looked up by the bare word.
  type(ask, QStringLiteral("field"), QStringLiteral(" عطور "));
  click(ask, QStringLiteral("save"));
  // The dialog saves asynchronously, and the next line takes element 0, so the test has to stop
  // here if no row arrives.
  ASSERT_TRUE(waitUntil([&] { return !rowsOf("product_categories", "name", "عطور").empty(); }));
  const Json added = rowsOf("product_categories", "name", "عطور")[0];
  EXPECT_EQ(added["sort"], 100);
  // Only one name is asked for, so the English one stays null rather than becoming an empty
  // string.
  EXPECT_TRUE(added["name_en"].is_null());
  const QString id = QString::fromStdString(added["id"]);
  // Listed after every category sorted below 100.
  categoryLine(d, id);

  // Renaming keeps the English name and the icon.
  click(categoryLine(d, QStringLiteral("c0000001-0000-4000-8000-000000000001")), QStringLiteral("rename"));
  ask = askTextDialog();
  // The same text dialog serves adding and renaming; for a rename it opens with the current name.
  EXPECT_EQ(in<QLineEdit>(ask, QStringLiteral("field"))->text(), u"مشروبات");
  type(ask, QStringLiteral("field"), QStringLiteral("مشروبات باردة"));
  click(ask, QStringLiteral("save"));
  ASSERT_TRUE(waitUntil([&] { return !rowsOf("product_categories", "name", "مشروبات باردة").empty(); }));
  const Json renamed = rowsOf("product_categories", "name", "مشروبات باردة")[0];
  EXPECT_EQ(renamed["name_en"], "Beverages");
  EXPECT_EQ(renamed["icon"], "local_drink");

  // Deleting asks first; cancelling sends nothing.
  click(categoryLine(d, id), QStringLiteral("delete"));
  QDialog* sure = dialog(QStringLiteral("deleteCategory"));
  grabWidget(sure, QStringLiteral("categories_delete_ar.png"));
  click(sure, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("deleteCategory")));
  EXPECT_EQ(rowsOf("product_categories", "id", id.toStdString()).size(), 1u);
  // The second round confirms instead of cancelling, and only then may the row disappear.
  click(categoryLine(d, id), QStringLiteral("delete"));
  click(dialog(QStringLiteral("deleteCategory")), QStringLiteral("delete"));
  ASSERT_TRUE(waitUntil([&] { return rowsOf("product_categories", "id", id.toStdString()).empty(); }));

  // The open dialog is closed after the switch and opened again, so the second picture shows one
  // built in English from the start.
  switchLanguage(QStringLiteral("en"));
  click(d, QStringLiteral("close"));
  ASSERT_TRUE(gone(QStringLiteral("categoriesDialog")));
  click(page, QStringLiteral("categoriesAction"));
  QDialog* en = dialog(QStringLiteral("categoriesDialog"));
  ASSERT_TRUE(waitUntil([&] { return en->findChild<QWidget*>(QStringLiteral("category_c0000001-0000-4000-8000-000000000002")); }));
  grabWidget(en, QStringLiteral("categories_en.png"));
}

TEST_F(CatalogueDialogsTest, StarterItemsArePricedWithASearchFromNineItems) {
  // Only the success of opening is checked; the page pointer is not kept, as the store switch
  // below replaces the page.
  ASSERT_TRUE(openProducts(QStringLiteral("multi@demo.dunmora.test"), QStringLiteral("Demo-Multi-2026")));
  // The store switch builds the page anew: the banner is looked up on the page on screen, each time.
  const auto starterBanner = [&]() -> QWidget* {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // During a switch the old and the new page can both be under root, so the visible one is
    // chosen.
    for (ProductsPage* p : root->findChildren<ProductsPage*>(QStringLiteral("productsPage")))
      if (p->isVisible()) return p->findChild<QWidget*>(QStringLiteral("starter_banner"));
    return nullptr;
  };
  // The second store holds the starter items.
  const AppSession s = c().read(sessionProvider).value();
  QString second;
  // Takes the store that is not the demo one; if there were several, the last would win.
  for (const TenantSummary& t : s.tenants)
    if (t.tenantId != test::kDemo) second = t.tenantId;
  c().read(sessionProvider.notifier()).selectTenant(second);
  QWidget* banner = nullptr;
  // The lambda stores what it finds in banner, so after the wait the pointer is ready for use.
  ASSERT_TRUE(waitUntil([&] { return (banner = starterBanner()) != nullptr; }));
  EXPECT_EQ(in<DirectedLabel>(banner, QStringLiteral("starterTitle"))->fullText(), t(QStringLiteral("starter_title"), {{"n", 9}}));
  grab(QStringLiteral("products_page_starter_ar.png"));

  click(banner, QStringLiteral("starter_price"));
  QDialog* d = dialog(QStringLiteral("starterPrices"));
  // Nine items are enough for the search field to exist; further down, eight are not.
  ASSERT_NE(d->findChild<QLineEdit*>(QStringLiteral("starter_search")), nullptr);
  auto* activate = in<QPushButton>(d, QStringLiteral("starter_activate"));
  EXPECT_FALSE(activate->isEnabled());
  type(d, QStringLiteral("starter_price_7b000008-0000-4000-8000-000000000002"), QStringLiteral("0"));
  EXPECT_FALSE(activate->isEnabled()) << "a price of 0 is no price";
  // A price typed, then hidden by a search, still counts.
  type(d, QStringLiteral("starter_price_7b000008-0000-4000-8000-000000000001"), QStringLiteral("٣٫٥"));
  type(d, QStringLiteral("starter_search"), QStringLiteral("paper"));
  EXPECT_FALSE(in<QWidget>(d, QStringLiteral("starter_line_7b000008-0000-4000-8000-000000000001"))->isVisible());
  type(d, QStringLiteral("starter_price_7b000008-0000-4000-8000-000000000008"), QStringLiteral("0.5"));
  // Two prices count: 3.5 on the hidden line and 0.5 here. The 0 typed earlier is left out.
  EXPECT_EQ(activate->text(), t(QStringLiteral("starter_activate_btn"), {{"n", 2}}));
  grabWidget(d, QStringLiteral("starter_prices_ar.png"));
  // Emptying a field takes its item out of the count again, from 2 to 1, so only the hidden line's
  // price is sent.
  type(d, QStringLiteral("starter_price_7b000008-0000-4000-8000-000000000008"), QString());
  EXPECT_EQ(activate->text(), t(QStringLiteral("starter_activate_btn"), {{"n", 1}}));
  click(d, QStringLiteral("starter_activate"));
  ASSERT_TRUE(gone(QStringLiteral("starterPrices")));
  EXPECT_EQ(snack(), t(QStringLiteral("starter_activated_stock"), {{"n", 1}, {"s", 1}}));
  EXPECT_EQ(rowsOf("products", "id", "7b000008-0000-4000-8000-000000000001")[0]["price"], 3.5);

  // Eight left: no search field.
  ASSERT_TRUE(waitUntil([&] {
    banner = starterBanner();
    return banner && in<DirectedLabel>(banner, QStringLiteral("starterTitle"))->fullText() ==
                         t(QStringLiteral("starter_title"), {{"n", 8}});
  }));
  click(banner, QStringLiteral("starter_price"));
  d = dialog(QStringLiteral("starterPrices"));
  EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("starter_search")), nullptr);
  // Enter in the last visible field with nothing priced does nothing.
  QLineEdit* last = nullptr;
  // There is no break, so the loop ends with the last visible price field; the name prefix keeps
  // other line edits out.
  for (QLineEdit* e : d->findChildren<QLineEdit*>())
    if (e->objectName().startsWith(QLatin1String("starter_price_")) && e->isVisible()) last = e;
  ASSERT_NE(last, nullptr);
  QTest::keyClick(last, Qt::Key_Return);
  EXPECT_TRUE(d->isVisible());
  click(d, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("starterPrices")));

  switchLanguage(QStringLiteral("en"));
  // The language switch may rebuild the banner, so the earlier pointer is not used again.
  ASSERT_TRUE(waitUntil([&] { return (banner = starterBanner()) != nullptr; }));
  click(banner, QStringLiteral("starter_discard"));
  QDialog* sure = dialog(QStringLiteral("starterDiscard"));
  grabWidget(sure, QStringLiteral("starter_discard_en.png"));
  click(sure, QStringLiteral("starter_discard_yes"));
  // The text is compared inside the wait, so an older snack message cannot end it early. All 8
  // remaining items are discarded at once.
  ASSERT_TRUE(waitUntil([&] { return snack() == t(QStringLiteral("starter_discarded"), {{"n", 8}}); }));
  ASSERT_TRUE(waitUntil([&] { return starterBanner() == nullptr; }));
}

TEST_F(CatalogueDialogsTest, LabelsStartFromTheStockAndTotalWhatIsTyped) {
  openOwnerProducts();
  // These records are built by hand and handed to the dialog directly. The other two are copies of
  // tea, so they also carry its price and its stock of 2.5 in the first branch.
  ProductRecord tea;
  tea.id = QStringLiteral("l1");
  tea.name = QStringLiteral("شاي");
  tea.barcode = QStringLiteral("6281100550013");
  tea.price = 12.5;
  tea.stock.insert(test::kB1, 2.5);
  ProductRecord service = tea;
  service.id = QStringLiteral("l2");
  service.name = QStringLiteral("توصيل");
  service.isService = true;
  service.barcode = QStringLiteral("SRV-1");
  ProductRecord none = tea;
  none.id = QStringLiteral("l3");
  none.name = QStringLiteral("بلا باركود");
  // With the barcode taken away this record is the one that the missing notice counts.
  none.barcode.reset();
  auto showing = openLabelsDialog(root.get(), c(), store(), {tea, service, none}, test::kB1);
  QDialog* d = dialog(QStringLiteral("labelsDialog"));
  // A stock of 2.5 starts as 3 whole labels. The service starts at 1 although it was copied with
  // the same stock, and the record without a barcode cannot be given a count.
  EXPECT_EQ(in<QLineEdit>(d, QStringLiteral("count_l1"))->text(), u"3");
  EXPECT_EQ(in<QLineEdit>(d, QStringLiteral("count_l2"))->text(), u"1");
  EXPECT_FALSE(in<QLineEdit>(d, QStringLiteral("count_l3"))->isEnabled());
  EXPECT_EQ(in<Notice>(d, QStringLiteral("missing"))->text(), t(QStringLiteral("labels_missing"), {{"n", 1}}));
  type(d, QStringLiteral("count_l1"), QStringLiteral("700"));
  type(d, QStringLiteral("count_l2"), QStringLiteral("2"));
  // The button shows the sum of the typed counts, 700 + 2 = 702; the disabled field adds nothing.
  EXPECT_EQ(in<QPushButton>(d, QStringLiteral("print"))->text(), t(QStringLiteral("labels_print"), {{"n", 702}}));
  grabWidget(d, QStringLiteral("labels_ar.png"));
  type(d, QStringLiteral("count_l1"), QStringLiteral("0"));
  type(d, QStringLiteral("count_l2"), QStringLiteral("0"));
  // With both counts at 0 there is nothing to print, so the button must be off.
  EXPECT_FALSE(in<QPushButton>(d, QStringLiteral("print"))->isEnabled());
  click(d, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("labelsDialog")));

  switchLanguage(QStringLiteral("en"));
  // No branch is given this time; the counts are left as the dialog fills them in.
  auto english = openLabelsDialog(root.get(), c(), store(), {tea, service, none}, std::nullopt);
  QDialog* en = dialog(QStringLiteral("labelsDialog"));
  grabWidget(en, QStringLiteral("labels_en.png"));
  // The labels go to the print dialog as one job. Closing that dialog keeps this one open with
  // its choices; printing closes it.
  FakePrintingService printer;
  setPrintingService(&printer);
  // The fake answers as if the print dialog had been closed without printing.
  printer.dialogPrinted = false;
  click(en, QStringLiteral("print"));
  // The button being enabled again is the sign that the first attempt has ended; only then does it
  // mean something that the dialog is still open.
  ASSERT_TRUE(waitUntil([&] { return in<QPushButton>(en, QStringLiteral("print"))->isEnabled(); }));
  EXPECT_TRUE(en->isVisible());
  printer.dialogPrinted = true;
  // Clears whatever the cancelled attempt recorded, so the single job counted below comes from the
  // second click.
  printer.jobs.clear();
  click(en, QStringLiteral("print"));
  ASSERT_TRUE(gone(QStringLiteral("labelsDialog")));
  ASSERT_EQ(printer.jobs.size(), 1u);
  EXPECT_EQ(printer.jobs[0].name, u"labels");
  // A PDF file begins with these four characters, which shows that finished document bytes were
  // handed over.
  EXPECT_TRUE(printer.jobs[0].bytes.startsWith("%PDF"));
  setPrintingService(nullptr);
}

TEST_F(CatalogueDialogsTest, AModelSavedAgainAfterItsPictureFailedIsOneModel) {
  ProductsPage* page = openOwnerProducts();
  click(page, QStringLiteral("newModelAction"));
  QDialog* d = dialog(QStringLiteral("modelDialog"));
  grabWidget(d, QStringLiteral("model_editor_new_ar.png"));
  type(d, QStringLiteral("modelName"), QStringLiteral("عباية نيدا"));
  type(d, QStringLiteral("price"), QStringLiteral("250"));
  QWidget* size = in<QWidget>(d, QStringLiteral("option_0"));
  QWidget* colour = in<QWidget>(d, QStringLiteral("option_1"));
  // Mixes the Latin comma, a space and the Arabic comma: the entry must split into 52, 54 and 56.
  type(size, QStringLiteral("valuesEntry"), QStringLiteral("52, 54،56"));
  enter(size, QStringLiteral("valuesEntry"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // chips replaced are deleted later
  // The chip for 56 exists only if the Arabic comma was taken as a separator. A value already
  // chosen, such as 54, is no longer suggested.
  EXPECT_NE(size->findChild<QPushButton*>(QStringLiteral("value_56")), nullptr);
  EXPECT_EQ(size->findChild<QPushButton*>(QStringLiteral("suggest_54")), nullptr);
  // The fourth size, after 52, 54 and 56. With the two colours that follow, this makes the 4 x 2 =
  // 8 variants expected after saving.
  click(size, QStringLiteral("suggest_58"));
  click(colour, QStringLiteral("suggest_أسود"));
  // Typed without Enter: counted on save.
  type(colour, QStringLiteral("valuesEntry"), QStringLiteral("كحلي"));
  click(d, QStringLiteral("addOption"));
  EXPECT_FALSE(in<QPushButton>(d, QStringLiteral("addOption"))->isVisible()) << "three options at most";
  QWidget* third = in<QWidget>(d, QStringLiteral("option_2"));
  // The third option arrives with a suggested name already filled in.
  EXPECT_EQ(in<QLineEdit>(third, QStringLiteral("optionName"))->text(), u"الطول");
  // Removing it brings the add button back and leaves size and colour as the only options, so the
  // variant count stays at 8.
  click(third, QStringLiteral("removeOption"));
  QApplication::processEvents();
  EXPECT_TRUE(in<QPushButton>(d, QStringLiteral("addOption"))->isVisible());

  QTemporaryDir dir;
  // A real JPEG is written, as the dialog reads the file it is given; its path is queued before
  // the click that asks for one.
  QImage picture(400, 400, QImage::Format_RGB32);
  picture.fill(Qt::darkMagenta);
  picture.save(dir.filePath(QStringLiteral("m.jpg")), "JPEG");
  files.open.push_back(dir.filePath(QStringLiteral("m.jpg")));
  click(d, QStringLiteral("photoAdd"));
  // The button changes its text once the picture has been taken in, so saving cannot start before
  // that.
  ASSERT_TRUE(waitUntil([&] { return in<QPushButton>(d, QStringLiteral("photoAdd"))->text() == t(QStringLiteral("photo_change")); }));
  grabWidget(d, QStringLiteral("model_editor_filled_ar.png"));

  const std::size_t models = server->rows("product_models").size();
  // One call on this table is made to fail. The row count below still goes up by one, so the model
  // itself was written before the failing step.
  server->script(Json{{"procedure", "rest:product_models"}, {"error", {{"status", 500}, {"code", "XX000"}, {"message", "down"}}}});
  click(d, QStringLiteral("save"));
  ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
  ASSERT_TRUE(d->isVisible());
  ASSERT_EQ(server->rows("product_models").size(), models + 1);
  // Save is disabled while it is working, so a click sent too early would be lost.
  ASSERT_TRUE(waitUntil([&] { return in<QPushButton>(d, QStringLiteral("save"))->isEnabled(); }));
  click(d, QStringLiteral("save"));
  ASSERT_TRUE(gone(QStringLiteral("modelDialog")));
  // Still one more than before: the second save went on with the model already written instead of
  // adding another.
  EXPECT_EQ(server->rows("product_models").size(), models + 1);
  const auto made = rowsOf("product_models", "name", "عباية نيدا");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0]["image_path"].is_string());
  // Four sizes times two colours, including the colour that was typed without Enter.
  EXPECT_EQ(rowsOf("products", "model_id", made[0]["id"]).size(), 8u);
  EXPECT_EQ(snack(), t(QStringLiteral("model_saved"), {{"n", 8}}));

  // Adding values to it: the existing ones stay fixed.
  const QString modelId = QString::fromStdString(made[0]["id"]);
  // Rows in the backend are not enough: the page's own model has to have reloaded with all 8
  // variants before the model is edited.
  ASSERT_TRUE(waitUntil([&] { return page->model()->model(modelId) && page->model()->variantsOf(modelId).size() == 8; }));
  auto editing = page->editModel(modelId);
  QDialog* e = dialog(QStringLiteral("modelDialog"));
  size = in<QWidget>(e, QStringLiteral("option_0"));
  // For a saved option there is no name field, its value button has no icon, and no further option
  // can be added.
  EXPECT_EQ(size->findChild<QLineEdit*>(QStringLiteral("optionName")), nullptr);
  EXPECT_TRUE(in<QPushButton>(size, QStringLiteral("value_52"))->icon().isNull());
  EXPECT_FALSE(in<QPushButton>(e, QStringLiteral("addOption"))->isVisible());
  // The 250 typed earlier comes back with two decimals.
  EXPECT_EQ(in<QLineEdit>(e, QStringLiteral("price"))->text(), u"250.00");
  // No value has been added yet, so both numbers are the 8 existing variants.
  EXPECT_EQ(in<Notice>(e, QStringLiteral("willCreate"))->text(), t(QStringLiteral("model_will_add"), {{"n", 8}, {"e", 8}}));
  grabWidget(e, QStringLiteral("model_editor_edit_ar.png"));
  click(e, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("modelDialog")));

  switchLanguage(QStringLiteral("en"));
  click(page, QStringLiteral("newModelAction"));
  QDialog* en = dialog(QStringLiteral("modelDialog"));
  QWidget* tooMany = in<QWidget>(en, QStringLiteral("option_0"));
  // 21 values here and 20 in the other option would make 21 x 20 = 420 variants, more than the
  // editor accepts.
  type(tooMany, QStringLiteral("valuesEntry"), QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21"));
  enter(tooMany, QStringLiteral("valuesEntry"));
  QWidget* other = in<QWidget>(en, QStringLiteral("option_1"));
  type(other, QStringLiteral("valuesEntry"), QStringLiteral("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t"));
  enter(other, QStringLiteral("valuesEntry"));
  type(en, QStringLiteral("modelName"), QStringLiteral("Big"));
  type(en, QStringLiteral("price"), QStringLiteral("1"));
  grabWidget(en, QStringLiteral("model_editor_en.png"));
  click(en, QStringLiteral("save"));
  // Read without waiting, so the refusal has to be on screen by the time the click returns.
  EXPECT_EQ(snack(), t(QStringLiteral("err_model_too_many")));
  click(en, QStringLiteral("cancel"));
}

TEST_F(CatalogueDialogsTest, AModelRowOpensItsSheetWithItsVariants) {
  ProductsPage* page = openOwnerProducts();
  auto opening = page->openModel(QStringLiteral("6d000001-0000-4000-8000-000000000001"));
  QDialog* sheet = dialog(QStringLiteral("modelSheet"));
  EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("variant_70000001-0000-4000-8000-000000000004")), nullptr);
  grabWidget(sheet, QStringLiteral("model_sheet_ar.png"));
  // The line is looked up as a plain widget, so the mouse event is sent to it directly.
  QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("variant_70000001-0000-4000-8000-000000000005")), Qt::LeftButton);
  QDialog* editor = dialog(QStringLiteral("productDialog"));
  EXPECT_FALSE(in<QLineEdit>(editor, QStringLiteral("name"))->isEnabled()) << "a variant's name is its model's";
  click(editor, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("productDialog")));
}

}  // namespace
}  // namespace dm
