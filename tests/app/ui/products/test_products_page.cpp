// The products page against the development backend's demo store: rows and models, filters,
// the stock branch, what each member may do, the start with "new=1", and pictures of the page.

#include "catalogue_fixture.h"

#include "ui/widgets/common.h"

#include <QLabel>
#include <QPushButton>

namespace dm {
namespace {

using test::waitUntil;
using M = ProductTableModel;

struct ProductsPageTest : test::CatalogueFixture {
  static int rowOf(ProductsPage* page, const QString& name) {
    return int(names(page).indexOf(name));
  }
  static QVariant at(ProductsPage* page, int row, int role) { return page->model()->data(page->model()->index(row), role); }
  void chooseBranch(ProductsPage* page, const QString& id) {
    auto* box = in<QComboBox>(page, QStringLiteral("stockBranch"));
    ASSERT_TRUE(box->isVisible());
    const int i = box->findData(id);
    ASSERT_GE(i, 0);
    box->setCurrentIndex(i);
    emit box->activated(i);
  }
};

TEST_F(ProductsPageTest, TheOwnerSeesModelsFiltersAndBranches) {
  ProductsPage* page = openOwnerProducts();
  // Sixteen products: nine of their own, two models of two variants each and one of three.
  ASSERT_EQ(page->model()->rowCount(), 12);
  EXPECT_EQ(page->model()->passing(), 16);
  const int milk = rowOf(page, QStringLiteral("حليب طازج"));
  ASSERT_GE(milk, 0);
  EXPECT_TRUE(at(page, milk, M::IsModelRole).toBool());
  EXPECT_EQ(at(page, milk, M::PriceTextRole).toString(), QStringLiteral("6.50–11.50"));
  EXPECT_EQ(in<QLabel>(page, QStringLiteral("count"))->text(), t(QStringLiteral("products_count"), {{"n", 16}}));
  const int service = rowOf(page, QStringLiteral("توصيل للمنزل"));
  EXPECT_EQ(at(page, service, M::StockTextRole).toString(), t(QStringLiteral("service")));
  EXPECT_EQ(at(page, rowOf(page, QStringLiteral("سائل غسيل الصحون ١ لتر")), M::PillsRole).toStringList(),
            QStringList{QStringLiteral("tax_review_pill")});
  grab(QStringLiteral("products_page_ar.png"));

  // Low over all branches: the dates' 3 kg (6 + 2) and the three shirts are at 10 or below, seen
  // as their models.
  click(page, QStringLiteral("stockFilter_low"));
  ASSERT_EQ(page->model()->rowCount(), 2);
  EXPECT_TRUE(names(page).contains(QStringLiteral("تمر سكري")));
  EXPECT_TRUE(names(page).contains(QStringLiteral("قميص قطني")));
  EXPECT_EQ(page->model()->passing(), 4);

  // In branch B2: the coffee (0), both dates, the milk's 2 L (10), the labneh (8), the three
  // shirts and the medicine (10).
  chooseBranch(page, test::kB2);
  EXPECT_EQ(page->model()->rowCount(), 6);
  EXPECT_EQ(page->model()->passing(), 9);
  EXPECT_EQ(page->stockBranch(), test::kB2);

  // A search waits for the typing to pause; it reads names in either language and barcodes.
  click(page, QStringLiteral("stockFilter_all"));
  type(page, QStringLiteral("search"), QStringLiteral("juice"));
  ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 1; }));
  EXPECT_EQ(names(page), QStringList{QStringLiteral("عصير برتقال ١ لتر")});
  type(page, QStringLiteral("search"), QStringLiteral("6287012300030"));
  ASSERT_TRUE(waitUntil([&] { return names(page) == QStringList{QStringLiteral("تمر سكري")}; }));
  type(page, QStringLiteral("search"), QStringLiteral("nothing like it"));
  ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 0; }));
  EXPECT_TRUE(in<QLabel>(page, QStringLiteral("noProducts"))->isVisible());
  EXPECT_EQ(in<QLabel>(page, QStringLiteral("noProducts"))->text(), t(QStringLiteral("products_no_match")));
  in<QLineEdit>(page, QStringLiteral("search"))->clear();
  ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 12; }));

  // A category chip narrows the list; "all" clears it.
  click(page, QStringLiteral("chip_c0000001-0000-4000-8000-000000000002"));
  EXPECT_EQ(names(page), (QStringList{QStringLiteral("حليب طازج"), QStringLiteral("لبنة ٤٠٠ غ")}));
  click(page, QStringLiteral("chip_all"));
  EXPECT_EQ(page->model()->rowCount(), 12);

  switchLanguage(QStringLiteral("en"));
  ASSERT_TRUE(waitUntil([&] { return rowOf(page, QStringLiteral("Fresh milk")) >= 0; }));
  grab(QStringLiteral("products_page_en.png"));
  root->resize(560, 760);
  QApplication::processEvents();
  grab(QStringLiteral("products_page_narrow_en.png"));
}

TEST_F(ProductsPageTest, AStockKeeperOfOneBranchSeesNoActionsAndACashierNoPage) {
  ProductsPage* page = openProducts(QStringLiteral("stock@demo.dunmora.test"), QStringLiteral("Demo-Stock-2026"));
  ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 12; }));
  auto* header = static_cast<PageHeader*>(in<QWidget>(page, QStringLiteral("productsHeader")));
  EXPECT_TRUE(header->actionsBox()->findChildren<QPushButton*>().empty());
  EXPECT_EQ(page->stockBranch(), test::kB2);
  EXPECT_FALSE(in<QComboBox>(page, QStringLiteral("stockBranch"))->isVisible());
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("starter_banner")), nullptr);
  EXPECT_EQ(at(page, rowOf(page, QStringLiteral("مياه نوفا ٣٣٠ مل")), M::StockTextRole).toString(), u"120");
  grab(QStringLiteral("products_page_stock_keeper_ar.png"));
  root.reset();
  LocalStore::close();

  ProductsPage* cashier = openProducts(QStringLiteral("cashier@demo.dunmora.test"), QStringLiteral("Demo-Cashier-2026"));
  ASSERT_TRUE(waitUntil([&] { return in<QWidget>(cashier, QStringLiteral("noAccess"))->isVisible(); }));
}

TEST_F(ProductsPageTest, NewOneOpensTheEditorOnceForThoseWhoManageProducts) {
  openOwnerProducts(QStringLiteral("/products?new=1"));
  QDialog* editor = dialog(QStringLiteral("productDialog"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(in<QLabel>(editor, QStringLiteral("title"))->text(), t(QStringLiteral("new_product")));
  click(editor, QStringLiteral("cancel"));
  EXPECT_TRUE(gone(QStringLiteral("productDialog")));
  root.reset();
  LocalStore::close();

  ProductsPage* page = openProducts(QStringLiteral("stock@demo.dunmora.test"), QStringLiteral("Demo-Stock-2026"),
                                    QStringLiteral("/products?new=1"));
  ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 12; }));
  QTest::qWait(200);
  for (QDialog* d : root->findChildren<QDialog*>()) EXPECT_FALSE(d->isVisible()) << d->objectName().toStdString();
}

}  // namespace
}  // namespace dm
