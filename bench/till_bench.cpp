// Speed of the till with a branch of 100,000 products: loading the list (the backend's answer
// read into products and indexed), a scan into the cart, a keystroke of the search (filter and
// grouping into grid places), and a cart change with everything that follows it on the UI
// thread: the saved cart written to the preferences store that also holds the cached list, and
// the customer display's frame.
//
//   cmake --build --preset release --target till_bench && build/release/bin/till_bench
// Targets: load <= 500 ms, scan <= 1 ms, keystroke <= 15 ms, cart change <= 16 ms. The parts of
// the load are measured apart too: the JSON parse belongs to the backend client.
// Measured on the 16-core build machine with other builds running (load average about 20), means
// of five: load 285 ms (parse 327 ms with the answer freed on one thread, records 109 ms, index
// 76 ms); read on one thread each, as before, the load took 1.18 s (parse 845 ms, records 154 ms,
// index 205 ms).

#include "data/paged_rows.h"
#include "data/sales_api.h"
#include "display/cart_display.h"
#include "dm/backend/client.h"
#include "dm/json.h"
#include "core/local_store.h"
#include "sale/cart.h"
#include "ui/pos/pos_rules.h"
#include "ui/pos/product_grid.h"
#include "ui/pos/product_index.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>

using namespace dm;

namespace {

constexpr int kProducts = 100'000;

std::string barcodeOf(int i) { return std::to_string(6289000000000LL + i); }

// The products read of a branch as the backend answers it: every tenth product a variant of
// one of 2,000 models.
const std::string& productsText() {
  static const std::string text = [] {
    Json list = Json::array();
    for (int i = 0; i < kProducts; ++i) {
      const std::string n = std::to_string(i);
      list.push_back(Json{{"id", "7a000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n},
                          {"category_id", "c" + std::to_string(i % 12)},
                          {"name", "منتج رقم " + n},
                          {"name_en", "Product number " + n},
                          {"barcode", barcodeOf(i)},
                          {"price", 5 + i % 300 * 0.25},
                          {"vat_rate", 15},
                          {"vat_category", "S"},
                          {"vat_exemption_code", nullptr},
                          {"vat_exemption_note", nullptr},
                          {"is_service", false},
                          {"color", nullptr},
                          {"image_path", nullptr},
                          {"model_id", i % 10 == 0 ? Json("m" + std::to_string(i % 2000)) : Json()},
                          {"options", i % 10 == 0 ? Json::array({"S", "red"}) : Json::array()},
                          {"branch_stock", Json::array({{{"quantity", 50 + i % 40}, {"branch_id", "b1"}}})}});
    }
    return list.dump();
  }();
  return text;
}

// The backend's answer as the client receives it.
const backend::HttpResponse& productsAnswer() {
  static const backend::HttpResponse answer{200, QByteArray::fromStdString(productsText()), "application/json"};
  return answer;
}

using bench::finish;

// The answer as pages, as the backend client hands them over.
const std::vector<QByteArray>& productPages() {
  static const std::vector<QByteArray> pages = bench::pagesOf(productsText());
  return pages;
}

// As the till reads the list, all of it off the UI thread: the pages read into products in
// parallel, and indexed.
std::shared_ptr<const ProductIndex> loadList() {
  const auto make = [](std::vector<Product>&& all) { return shareOffThread(ProductList(std::move(all))); };
  return finish(readPagesInto<Product>(productPages(), &Product::fromJson, make));
}

const std::shared_ptr<const ProductIndex>& list() {
  static const auto index = loadList();
  return index;
}

QHash<QString, ProductModelInfo> models() {
  QHash<QString, ProductModelInfo> out;
  for (int m = 0; m < 2000; ++m) {
    ProductModelInfo info;
    info.id = QStringLiteral("m%1").arg(m);
    info.name = QStringLiteral("طراز %1").arg(m);
    info.optionNames = QStringList{QStringLiteral("المقاس"), QStringLiteral("اللون")};
    out.insert(info.id, info);
  }
  return out;
}

// The preferences store with the branch's list cached in it, as the till runs.
struct Store {
  QTemporaryDir dir;
  Store() {
    finish(LocalStore::init(dir.filePath(QStringLiteral("preferences.db"))));
    finish(LocalStore::putJson(QStringLiteral("cache.u1.products.t1.b1"), Json{{"v", parseJson(productsText())}}));
  }
};
void withStore() { static Store s; }

void BM_ListLoad(benchmark::State& state) {
  productsAnswer();
  for (auto _ : state) {
    auto index = loadList();
    benchmark::DoNotOptimize(index->size());
  }
}
BENCHMARK(BM_ListLoad)->Unit(benchmark::kMillisecond);

// The answer freed at once on one thread, as the full load does not.
void BM_ListParseOnly(benchmark::State& state) {
  productsAnswer();
  for (auto _ : state) benchmark::DoNotOptimize(backend::Client::gatewayAnswer(productsAnswer()).size());
}
BENCHMARK(BM_ListParseOnly)->Unit(benchmark::kMillisecond);

void BM_ListIndexOnly(benchmark::State& state) {
  std::vector<Product> all;
  list()->forEach([&](const Product& p) { all.push_back(p); });
  for (auto _ : state) {
    std::vector<Product> copy = all;
    benchmark::DoNotOptimize(ProductIndex(std::move(copy)).size());
  }
}
BENCHMARK(BM_ListIndexOnly)->Unit(benchmark::kMillisecond);

// What a sale changes: the stock of a few sold products put in, every other block shared.
void BM_SaleChange(benchmark::State& state) {
  const auto& index = list();
  int i = 0;
  for (auto _ : state) {
    std::vector<Product> sold;
    for (int k = 0; k < 5; ++k) {
      Product p = index->at((i * 7919 + k * 104729) % kProducts);
      p.quantity -= 1;
      sold.push_back(p);
    }
    ++i;
    auto after = index->withChanges(sold, {});
    benchmark::DoNotOptimize(after->size());
  }
}
BENCHMARK(BM_SaleChange)->Unit(benchmark::kMicrosecond);

void BM_ScanToCart(benchmark::State& state) {
  const auto& index = list();
  Cart cart;
  int i = 0;
  for (auto _ : state) {
    // What Enter in the field does: the count, the exact barcode, the cart.
    const ScanCode scan = scanCode(QStringLiteral("2*") + QString::fromStdString(barcodeOf(i++ % kProducts)));
    const Product* p = index->byBarcode(scan.code);
    if (!p || cart.add(*p, scan.quantity)) state.SkipWithError("scan missed");
    if (cart.lines().size() > 30) cart.clear();
  }
}
BENCHMARK(BM_ScanToCart)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeFilter(benchmark::State& state) {
  const auto& index = list();
  const auto m = models();
  for (auto _ : state) {
    // A first key over the whole list, and the grid's places of what it found.
    ProductFilter filter;
    const GridData first = gridPlaces(*index, filter.apply(index, std::nullopt, QStringLiteral("9")), m);
    benchmark::DoNotOptimize(first.places.size());
  }
}
BENCHMARK(BM_KeystrokeFilter)->Unit(benchmark::kMillisecond);

void BM_FilterOnly(benchmark::State& state) {
  const auto& index = list();
  for (auto _ : state) benchmark::DoNotOptimize(filterProducts(*index, std::nullopt, QStringLiteral("9")).size());
}
BENCHMARK(BM_FilterOnly)->Unit(benchmark::kMillisecond);

void BM_FilterFew(benchmark::State& state) {
  const auto& index = list();
  for (auto _ : state)
    benchmark::DoNotOptimize(filterProducts(*index, std::nullopt, QStringLiteral("number 777")).size());
}
BENCHMARK(BM_FilterFew)->Unit(benchmark::kMillisecond);

void BM_CartChange(benchmark::State& state) {
  withStore();
  const auto& index = list();
  Cart cart;
  for (int i = 0; i < 20; ++i) cart.add(index->at(i * 97));
  DisplaySettings display;
  const PhotoLookup noPhoto = [](const Product&) { return std::nullopt; };
  for (auto _ : state) {
    // One press of "+" and what listens to the cart: the saved cart (committed on the next turn
    // of the loop) and the display's frame.
    cart.increment(cart.lines()[5].id);
    if (cart.lines()[5].quantity > 40) cart.setQuantity(cart.lines()[5].id, 1);
    const DisplayFrame frame =
        cartFrame(cart, QStringLiteral("cashier"), std::nullopt, false, noPhoto, display, QStringLiteral("store"));
    benchmark::DoNotOptimize(frame.total);
    finish(LocalStore::putJson(QStringLiteral("pos.cart.u1.t1.b1"), cart.toJson()));
  }
}
BENCHMARK(BM_CartChange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  LocalStore::close();
  return 0;
}
