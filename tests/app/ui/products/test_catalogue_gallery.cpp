// The catalogue's screens and dialogs in English (the Arabic ones come with the tests of each
// dialog): each reads left to right and names every control for a screen reader; pictures are
// written when DUNMORA_TEST_ARTIFACTS is set.

#include "catalogue_fixture.h"
#include "named_controls.h"

#include "ui/products/import_dialog.h"
#include "ui/products/starter_pricing.h"

#include <QLabel>
#include <QPushButton>

namespace dm {
namespace {

using test::waitUntil;
using CatalogueGallery = test::CatalogueFixture;

// Goes through the products page and its dialogs in English, checks that their controls are named
// and takes a picture of each. Every dialog is found by its object name, so one is closed and
// waited for before the next is opened; the product editor, for instance, appears twice under the
// same name, once empty and once with an existing product. The second test signs in as a member of
// several stores, because the starter items are in a store other than the demo one.
TEST_F(CatalogueGallery, EnglishScreens) {
  ProductsPage* page = openOwnerProducts();
  switchLanguage(QStringLiteral("en"));
  // An English product name in the list shows that the switch has reached the rows, not just the
  // window.
  ASSERT_TRUE(waitUntil([&] { return names(page).contains(QStringLiteral("Fresh milk")); }));

  click(page, QStringLiteral("newProductAction"));
  QDialog* editor = dialog(QStringLiteral("productDialog"));
  EXPECT_EQ(editor->layoutDirection(), Qt::LeftToRight);
  type(editor, QStringLiteral("name"), QStringLiteral("Rose soap"));
  type(editor, QStringLiteral("price"), QStringLiteral("12.50"));
  click(editor, QStringLiteral("moreHeader"));
  auto* vat = in<QComboBox>(editor, QStringLiteral("vatCategory"));
  vat->setCurrentIndex(vat->findData(QStringLiteral("Z")));
  // Setting the index in code does not emit activated, which Qt sends only for a choice by the
  // user, so it is emitted by hand for the form to react.
  emit vat->activated(vat->currentIndex());
  auto* reason = in<QComboBox>(editor, QStringLiteral("vatReason"));
  reason->setCurrentIndex(reason->findData(QStringLiteral("VATEX-SA-32")));
  emit reason->activated(reason->currentIndex());
  test::expectEveryControlNamed(editor, QStringLiteral("product editor"));
  grabWidget(editor, QStringLiteral("product_editor_new_en.png"));
  click(editor, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("productDialog")));

  ProductRecord coffee;
  // Copies the record out of the page's model, so the editor is given the same data as the row on
  // screen.
  for (const ProductRecord& r : page->model()->records())
    if (r.id == test::kCoffee) coffee = r;
  auto editing = page->edit(coffee);
  editor = dialog(QStringLiteral("productDialog"));
  test::expectEveryControlNamed(editor, QStringLiteral("product editor (edit)"));
  grabWidget(editor, QStringLiteral("product_editor_edit_en.png"));
  click(editor, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("productDialog")));

  auto sheet = page->openModel(QStringLiteral("6d000001-0000-4000-8000-000000000002"));
  QDialog* models = dialog(QStringLiteral("modelSheet"));
  test::expectEveryControlNamed(models, QStringLiteral("model sheet"));
  grabWidget(models, QStringLiteral("model_sheet_en.png"));
  click(models, QStringLiteral("close"));
  ASSERT_TRUE(gone(QStringLiteral("modelSheet")));

  click(page, QStringLiteral("importAction"));
  QDialog* import = dialog(QStringLiteral("importDialog"));
  test::expectEveryControlNamed(import, QStringLiteral("import"));
  grabWidget(import, QStringLiteral("import_start_en.png"));
  click(import, QStringLiteral("cancel"));
  ASSERT_TRUE(gone(QStringLiteral("importDialog")));

  // A category chip is chosen first, so the page is checked and pictured with a filter on.
  click(page, QStringLiteral("chip_c0000001-0000-4000-8000-000000000004"));
  test::expectEveryControlNamed(page->window(), QStringLiteral("products page"));
  grab(QStringLiteral("products_page_dates_en.png"));
}

TEST_F(CatalogueGallery, EnglishStarterPricing) {
  ProductsPage* page = openProducts(QStringLiteral("multi@demo.dunmora.test"), QStringLiteral("Demo-Multi-2026"));
  // The session is copied before the loop, so selecting a store inside it cannot change the list
  // being walked.
  const AppSession s = c().read(sessionProvider).value();
  for (const TenantSummary& t : s.tenants)
    if (t.tenantId != test::kDemo) c().read(sessionProvider.notifier()).selectTenant(t.tenantId);
  switchLanguage(QStringLiteral("en"));
  QWidget* banner = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (banner = page->findChild<QWidget*>(QStringLiteral("starter_banner"))) != nullptr; }));
  test::expectEveryControlNamed(page->window(), QStringLiteral("products page with starter items"));
  grab(QStringLiteral("products_page_starter_en.png"));
  click(banner, QStringLiteral("starter_price"));
  QDialog* d = dialog(QStringLiteral("starterPrices"));
  // One price is entered so that the dialog is checked and pictured with a filled line; it is
  // cancelled afterwards, not activated.
  type(d, QStringLiteral("starter_price_7b000008-0000-4000-8000-000000000008"), QStringLiteral("0.50"));
  test::expectEveryControlNamed(d, QStringLiteral("starter prices"));
  grabWidget(d, QStringLiteral("starter_prices_en.png"));
  click(d, QStringLiteral("cancel"));
}

}  // namespace
}  // namespace dm
