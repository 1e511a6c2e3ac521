// Speed of the catalogue at 100,000 products: the gateway's answer (text) to records with their
// stock and costs (target 2 s), a search with grouping over them (target 30 ms), reading a
// 20,000-row product sheet (target 2 s) and preparing a 4000 x 3000 photo (target 1.5 s).
// Build with the release preset: cmake --build --preset release --target catalogue_bench

#include "bench_support.h"
#include "data/management_api.h"
#include "data/paged_rows.h"
#include "dm/json.h"
#include "dm/sheets/xlsx_writer.h"
#include "products/photo_prepare.h"
#include "products/product_filter.h"
#include "products/product_sheet.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <string>

using namespace dm;

namespace {

constexpr int kProducts = 100'000;

// The products answer as the gateway writes it, and the costs answer.
const std::string& productsText() {
  // Built on the first call and kept, so later callers read the same text without paying for it
  // again.
  static const std::string text = [] {
    Json list = Json::array();
    for (int i = 0; i < kProducts; ++i) {
      const std::string n = std::to_string(i);
      // The number is padded to 12 digits to fill the last group of the id: i = 42 gives ten zeros
      // and then 42. This needs n to have at most 12 digits, since 12 - n.size() is unsigned and
      // would wrap round.
      list.push_back(Json{{"id", "7a000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n},
                          {"category_id", "c000000" + std::to_string(i % 5)},
                          {"name", "منتج تجريبي " + n},
                          {"name_en", "Generated product " + n},
                          {"barcode", std::to_string(6289000000000LL + i)},
                          {"price", 5 + i % 90},
                          {"vat_rate", 15},
                          {"vat_category", "S"},
                          {"vat_exemption_code", nullptr},
                          {"vat_exemption_note", nullptr},
                          {"is_service", false},
                          {"is_active", true},
                          {"is_starter", false},
                          {"needs_tax_review", false},
                          {"color", nullptr},
                          {"image_path", nullptr},
                          {"reorder_level", nullptr},
                          {"model_id", i % 10 == 0 ? Json("6d00000" + std::to_string(i / 1000)) : Json()},
                          {"options", Json::array()},
                          {"branch_stock", Json::array({{{"branch_id", "b1"}, {"quantity", i % 37}},
                                                        {{"branch_id", "b2"}, {"quantity", i % 11}}})}});
    }
    return list.dump();
  }();
  return text;
}

const std::string& costsText() {
  static const std::string text = [] {
    Json list = Json::array();
    for (int i = 0; i < kProducts; ++i) {
      const std::string n = std::to_string(i);
      list.push_back(Json{{"product_id", "7a000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n},
                          {"cost", 3.5 + i % 40}});
    }
    return list.dump();
  }();
  return text;
}

// The answer as pages, as the backend client hands them over.
const std::vector<QByteArray>& productPages() {
  // Cut and serialised once from the kept text, so the benchmarks that start from pages share one
  // input.
  static const std::vector<QByteArray> pages = bench::pagesOf(productsText());
  return pages;
}

// Runs the asynchronous read to its end on this thread, with the event loop turning meanwhile. The
// local finish is the read's last step: it takes all the records, moves them into one
// ProductRecordList and shares that. The qualified bench::finish is the one that waits, and it
// rethrows if the read failed.
std::shared_ptr<const ProductRecordList> recordsOf(const std::vector<QByteArray>& pages) {
  const auto finish = [](std::vector<ProductRecord>&& all) { return shareOffThread(ProductRecordList(std::move(all))); };
  return bench::finish(readPagesInto<ProductRecord>(pages, &ProductRecord::fromJson, finish));
}

// The pages read into records and indexed, as the products page loads them (off its UI thread).
void BM_AnswerToRecords(benchmark::State& state) {
  // Fills the static pages before the loop; otherwise the first timed iteration would also pay for
  // generating the text and cutting it.
  productPages();
  for (auto _ : state) benchmark::DoNotOptimize(recordsOf(productPages())->size());
}
BENCHMARK(BM_AnswerToRecords)->Unit(benchmark::kMillisecond);

// Parses the whole answer as one text, without pages or records, which gives a figure for the JSON
// work alone to set beside BM_AnswerToRecords.
void BM_ParseAnswer(benchmark::State& state) {
  for (auto _ : state) {
    const Json answer = parseJson(productsText());
    benchmark::DoNotOptimize(answer.size());
  }
}
BENCHMARK(BM_ParseAnswer)->Unit(benchmark::kMillisecond);

void BM_SearchAndGroup(benchmark::State& state) {
  // Read once, outside the timed loop. Being static, the records also survive between calls of
  // this function, which the library may call several times while it settles the number of
  // iterations.
  static const auto records = recordsOf(productPages());
  QSet<QString> models;
  // These match the model_id values of the generated products: i / 1000 runs from 0 to 99, so the
  // 100 ids cover every model. Product 12340, for example, carries 6d0000012.
  for (int i = 0; i < 100; ++i) models.insert(QStringLiteral("6d00000%1").arg(i));
  CatalogueView view;
  // The text occurs in 1,111 of the generated English names: number 12, then 120 to 129, 1200 to
  // 1299 and 12000 to 12999.
  view.query = searchText(QStringLiteral("product 12"));
  view.stock = QStringLiteral("low");
  // One of the two branches in the generated stock. It holds i % 37 of product i, so 12 of product
  // 12 and 9 of product 120.
  view.stockBranch = QStringLiteral("b1");
  for (auto _ : state) {
    const CatalogueRows rows = catalogueRows(*records, models, view);
    benchmark::DoNotOptimize(rows.rows.data());
  }
}
BENCHMARK(BM_SearchAndGroup)->Unit(benchmark::kMillisecond);

void BM_ReadProductSheet(benchmark::State& state) {
  // The workbook is written once and kept as bytes, so the loop times reading and not writing.
  static const QByteArray workbook = [] {
    sheets::XlsxWriter book;
    auto& s = book.addSheet(QStringLiteral("الأصناف"));
    const QStringList headers{QStringLiteral("اسم الصنف"), QStringLiteral("الباركود"), QStringLiteral("السعر"),
                              QStringLiteral("التصنيف"), QStringLiteral("الكمية")};
    for (int c = 0; c < headers.size(); ++c) s.writeText(0, c, headers[c]);
    // Row 0 holds the headings, so the products fill rows 1 to 20000, and the check in the loop
    // expects exactly that many without the heading row.
    for (int r = 1; r <= 20000; ++r) {
      s.writeText(r, 0, QStringLiteral("صنف رقم %1").arg(r));
      s.writeText(r, 1, QString::number(6281000000000LL + r));
      s.writeNumber(r, 2, 10 + r % 90);
      s.writeText(r, 3, QStringLiteral("تصنيف %1").arg(r % 12));
      s.writeNumber(r, 4, r % 40);
    }
    return book.finish();
  }();
  for (auto _ : state) {
    const ImportSheet sheet = readProductSheet(workbook);
    // A reader that stopped early would look fast; a wrong row count therefore turns the run into
    // an error instead of a time.
    if (sheet.rows.size() != 20000) state.SkipWithError("the sheet was not read whole");
    benchmark::DoNotOptimize(sheet.rows.data());
  }
}
BENCHMARK(BM_ReadProductSheet)->Unit(benchmark::kMillisecond);

void BM_PreparePhoto(benchmark::State& state) {
  // preparePhoto is given encoded JPEG bytes, so the picture is drawn and encoded once beforehand,
  // outside the timing.
  static const QByteArray photo = [] {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, Qt::darkCyan);
    g.setColorAt(1, Qt::yellow);
    p.fillRect(image.rect(), g);
    // Ends the painting before the image is saved; the painter's destructor would do so only when
    // the lambda returns, after the save.
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return out;
  }();
  for (auto _ : state) {
    const QByteArray prepared = preparePhoto(photo);
    benchmark::DoNotOptimize(prepared.data());
  }
}
BENCHMARK(BM_PreparePhoto)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which chooses its platform plug-in while it is
  // constructed. With offscreen the benchmarks need no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // pictures are decoded and encoded by Qt's image plug-ins
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
