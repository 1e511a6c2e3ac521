// Speed of the preferences store with a branch's cached product list (30 MB under one key) in
// it: opening the store, a small plain write as the till makes on every scan (its commit on the
// next event-loop turn included), reading the product list back, and a strict write.

#include "core/local_store.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>

using namespace dm;

namespace {

const QString kProductsKey = QStringLiteral("cache.5b1f0c2e-anon.products.t1.b1");
constexpr size_t kProductsBytes = 30 * 1024 * 1024;

Json productList() {
  Json list = Json::array();
  size_t bytes = 0;
  for (int i = 0; bytes < kProductsBytes; ++i) {
    const std::string n = std::to_string(i);
    Json p = {{"id", "3f2a9c1e-5d4b-4c8a-9e7f-" + std::string(12 - std::min<size_t>(12, n.size()), '0') + n},
              {"name_ar", "منتج رقم " + n},
              {"name_en", "Product number " + n},
              {"barcode", std::to_string(6281000000000LL + i)},
              {"price", 12.5 + i % 100},
              {"cost", 8.25},
              {"vat_rate", 15},
              {"stock", i % 37},
              {"unit", "piece"},
              {"category_id", "cat-" + std::to_string(i % 50)},
              {"active", true},
              {"image_path", nullptr},
              {"variants", Json::array({{{"size", "L"}, {"extra", 1.5}}})}};
    bytes += p.dump().size() + 1;
    list.push_back(std::move(p));
  }
  return Json{{"v", std::move(list)}};
}

using bench::finish;

// One store for every benchmark, its product list written once.
struct Bed {
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("preferences.db"));
  Bed() {
    finish(LocalStore::init(path));
    finish(LocalStore::putJson(kProductsKey, productList()));
    LocalStore::close();  // the list now sits in the database file itself
  }
};

Bed& bed() {
  static Bed b;
  return b;
}

void openStore() {
  if (!LocalStore::available()) finish(LocalStore::init(bed().path));
}

void BM_OpenStore(benchmark::State& state) {
  Bed& b = bed();
  LocalStore::close();
  for (auto _ : state) {
    finish(LocalStore::init(b.path));
    state.PauseTiming();
    if (!LocalStore::available()) state.SkipWithError("no store");
    LocalStore::close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond);

void BM_SmallPlainWrite(benchmark::State& state) {
  openStore();
  Json cart = {{"customer", nullptr}, {"lines", Json::array()}};
  for (int i = 0; i < 8; ++i)
    cart["lines"].push_back({{"product_id", std::to_string(1000 + i)}, {"qty", 1}, {"price", 9.5}});
  int scan = 0;
  for (auto _ : state) {
    cart["lines"][0]["qty"] = ++scan;
    finish(LocalStore::putJson(QStringLiteral("pos.cart.t1.b1"), cart));
  }
}
BENCHMARK(BM_SmallPlainWrite)->Unit(benchmark::kMicrosecond);

void BM_ReadProductList(benchmark::State& state) {
  openStore();
  for (auto _ : state) {
    std::optional<Json> list = LocalStore::getJson(kProductsKey);
    state.PauseTiming();  // freeing it is the caller's cost, not the read's
    if (!list || (*list)["v"].size() < 50'000) state.SkipWithError("product list missing");
    list.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kProductsBytes));
}
BENCHMARK(BM_ReadProductList)->Unit(benchmark::kMillisecond);

void BM_SmallStrictWrite(benchmark::State& state) {
  openStore();
  int n = 0;
  for (auto _ : state)
    finish(LocalStore::putJsonStrict(QStringLiteral("till.t1.b1"), Json{{"icv", ++n}, {"pih", "x"}}));
}
BENCHMARK(BM_SmallStrictWrite)->Unit(benchmark::kMicrosecond);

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
