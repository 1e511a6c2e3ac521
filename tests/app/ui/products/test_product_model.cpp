// The products list model over a large catalogue: it passes Qt's model checks, a reload with one
// changed price tells one row, a new row resets, and filters rebuild the rows.

#include "../widgets/theme_fixture.h"

#include "ui/products/product_table_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace dm {
namespace {

using ModelTest = test::ThemeTest;

// Each field follows from the index, so two calls give separate lists with equal values. The
// default -1 matches no index and leaves the prices alone.
std::shared_ptr<const ProductRecordList> demo(int n, int changed = -1) {
  std::vector<ProductRecord> out;
  out.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    ProductRecord p;
    p.id = QStringLiteral("p%1").arg(i);
    p.name = QStringLiteral("منتج %1").arg(i);
    p.nameEn = QStringLiteral("Product %1").arg(i);
    // The index is padded with zeros to ten digits: product 42 gets 6280000000042.
    p.barcode = QStringLiteral("628%1").arg(i, 10, 10, QLatin1Char('0'));
    p.price = i == changed ? 9.5 : 1 + i % 50;
    p.isActive = true;
    p.stock.insert(QStringLiteral("b1"), i % 20);
    // Each tenth product joins a model, and the model's number changes every 1,000 indexes: 0, 10
    // and so on up to 990 go to m0. With n = 100,000 that puts 100 products in each of m0 to m99.
    if (i % 10 == 0) p.modelId = QStringLiteral("m%1").arg(i / 1000);
    out.push_back(std::move(p));
  }
  return std::make_shared<const ProductRecordList>(std::move(out));
}

std::vector<ProductModelInfo> models(int n) {
  std::vector<ProductModelInfo> out;
  for (int i = 0; i < n; ++i) {
    ProductModelInfo m;
    m.id = QStringLiteral("m%1").arg(i);
    m.name = QStringLiteral("Model %1").arg(i);
    out.push_back(m);
  }
  return out;
}

TEST_F(ModelTest, OneChangedPriceTellsOneRowOfAHundredThousand) {
  reactive::Container c;
  ProductTableModel model(c);
  // Attached while the model is still empty, so the loads and view changes below are checked too;
  // Fatal ends the run at the first broken rule.
  QAbstractItemModelTester check(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.setData(demo(100'000), models(100), {});
  // 90,000 products of their own and 100 models gathering the rest.
  ASSERT_EQ(model.rowCount(), 90'100);
  EXPECT_EQ(model.passing(), 100'000);

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // Product 42 goes from 1 + 42 = 43 to 9.5. It has no modelId, so the change falls on a row of
  // its own.
  model.setData(demo(100'000, 42), models(100), {});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  model.setData(demo(100'001), models(100), {});
  EXPECT_EQ(reset.count(), 1);

  CatalogueView view;
  view.query = searchText(QStringLiteral("PRODUCT 99999"));
  model.setView(view);
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.data(model.index(0), ProductTableModel::NameRole).toString(), u"منتج 99999");
  view.query.clear();
  view.stock = QStringLiteral("low");
  view.stockBranch = QStringLiteral("b1");
  // Low takes in 10 and below, so i % 20 passes for 11 products in 20: 55,000 of the first
  // 100,000, plus product 100,000 with a stock of 0.
  model.setView(view);
  EXPECT_EQ(model.passing(), 55'001);
}

}  // namespace
}  // namespace dm
