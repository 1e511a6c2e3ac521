// Speed of the inventory screens at the sizes a large store reaches: the item search over
// 100,000 products, one keystroke at a time (target 30 ms a keystroke, matches and the
// dialog's list together), and a count of 5,000 lines redrawn after a scan (target 16 ms, one
// frame: the session's change, the list following it and the visible rows painted).
// Build with the release preset: cmake --build --preset release --target inventory_bench

#include "core/theme.h"
#include "ui/inventory/count_session.h"
#include "ui/inventory/count_sheet.h"
#include "ui/inventory/item_scan_field.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

using namespace dm;

namespace {

Product product(int i) {
  Product p;
  const QString n = QString::number(i);
  p.id = QStringLiteral("7a000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
  p.name = QStringLiteral("حليب طازج كامل الدسم رقم ") + n;
  p.nameEn = QStringLiteral("Fresh full-fat milk no. ") + n;
  p.barcode = QString::number(6289000000000LL + i);
  p.price = 5 + i % 90;
  p.vatRate = 15;
  p.quantity = i % 37;
  return p;
}

std::shared_ptr<const ItemIndex> largeIndex() {
  static const std::shared_ptr<const ItemIndex> index = [] {
    std::vector<Product> items;
    items.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) items.push_back(product(i));
    return std::make_shared<const ItemIndex>(std::move(items));
  }();
  return index;
}

// A member types a name and a number into the search, one key after the other: each keystroke
// looks the query up again and the dialog's list takes the matches.
void BM_ItemSearchKeystroke(benchmark::State& state) {
  const auto index = largeIndex();
  ItemSearchModel model(index, true);
  const QString typed = state.range(0) ? QStringLiteral("Milk no. 9999") : QStringLiteral("حليب رقم 9999");
  int at = 0;
  for (auto _ : state) {
    at = at % int(typed.size()) + 1;
    model.setQuery(typed.left(at));
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_ItemSearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A query that matches nothing reads every item: the slowest keystroke.
void BM_ItemSearchNoMatch(benchmark::State& state) {
  const auto index = largeIndex();
  for (auto _ : state) benchmark::DoNotOptimize(index->search(QStringLiteral("zzzz-none")));
}
BENCHMARK(BM_ItemSearchNoMatch)->Unit(benchmark::kMillisecond);

// A scanner's code goes straight to its product.
void BM_ItemBarcode(benchmark::State& state) {
  const auto index = largeIndex();
  for (auto _ : state) benchmark::DoNotOptimize(index->byBarcode(QStringLiteral("6289000099999")));
}
BENCHMARK(BM_ItemBarcode)->Unit(benchmark::kMicrosecond);

// A count of 5,000 lines: a scan moves a product to the top (or adds one), the list follows and
// the visible rows are painted.
void BM_CountRedrawAfterScan(benchmark::State& state) {
  constexpr int kLines = 5'000;
  Json document{{"id", "c1"}, {"branch_id", "b1"}, {"lines", Json::array()}};
  std::vector<Product> products;
  for (int i = 0; i < kLines + 100; ++i) products.push_back(product(i));
  for (int i = 0; i < kLines; ++i)
    document["lines"].push_back({{"product_id", products[std::size_t(i)].id.toStdString()},
                                 {"counted", i % 13},
                                 {"name", products[std::size_t(i)].name.toStdString()}});
  auto session = std::make_shared<CountSession>(document, [](CountSnapshot) -> QCoro::Task<void> { co_return; });
  CountLinesModel model(session);
  model.setProducts(std::make_shared<const ProductList>(products));
  model.sync();
  CountLinesView view;
  view.setModel(&model);
  view.resize(1280, 720);
  view.show();
  QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
  int next = 0;
  for (auto _ : state) {
    // Mostly products already counted, now and then a new one.
    const Product& p = products[std::size_t(next % 10 == 9 ? kLines + next / 10 % 100 : next * 37 % kLines)];
    ++next;
    session->scan(p, p.name);
    model.sync();
    QPainter painter(&frame);
    view.viewport()->render(&painter);
  }
  session->close();
}
BENCHMARK(BM_CountRedrawAfterScan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  loadAppFonts(QStringLiteral(DUNMORA_FONTS_DIR));
  buildTheme();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
