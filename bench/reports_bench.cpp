// Speed of the period report's workbook: a period of 100,000 documents (invoices with a share of
// credit and debit notes, several methods), its days and 2,000 products, written as XLSX bytes.
// The target is under 5 s for the whole workbook.

#include "ui/reports/report_workbook.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <vector>

using namespace dm;

namespace {

// Every field is derived from the index, without random numbers, so each run measures the same
// documents.
std::vector<Json> documents(int count) {
  static const char* methods[] = {"cash", "mada", "cash, mada", "apple_pay", "credit", "transfer"};
  std::vector<Json> out;
  out.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    // The credit note test comes first and wins where both match: 0 and 3880 are credit notes, 97
    // is a debit note. For 100,000 documents this gives 2,500 credit notes.
    const char* kind = i % 40 == 0 ? "credit_note" : i % 97 == 0 ? "debit_note" : "invoice";
    // Totals run from 5.00 to 1004.99 in steps of 0.01; document 3 gets 5 + 111 / 100 = 6.11. The
    // product is computed in int, which holds up to about 58 million documents.
    const double total = 5 + (i * 37 % 100000) / 100.0;
    // The day is i % 30 + 1, padded below 10: remainder 8 gives "09" and 9 gives "10". Minutes
    // stay within 10 to 59 and need no padding. Customer fields are null except on every fiftieth
    // document, and the original number is null except on credit notes.
    Json d = {{"invoice_no", "INV-B1-" + std::to_string(100000 + i)},
              {"kind", kind},
              {"issued_at", "2026-11-" + std::string(i % 30 < 9 ? "0" : "") + std::to_string(i % 30 + 1) + "T09:" +
                                std::to_string(10 + i % 50) + ":00+03:00"},
              {"branch_name", i % 2 ? "فرع العليا" : "الفرع الرئيسي - النرجس"},
              {"invoice_type", i % 50 == 0 ? "standard" : "simplified"},
              {"customer_name", i % 50 == 0 ? Json("شركة الريان للتجارة") : Json()},
              {"customer_vat", i % 50 == 0 ? Json("300000000000003") : Json()},
              {"subtotal", total / 1.15},
              {"vat_total", total - total / 1.15},
              {"total", total},
              {"methods", methods[i % 6]},
              {"original_invoice_no", i % 40 == 0 ? Json("INV-B1-100001") : Json()},
              {"cashier_name", i % 3 ? "سارة القحطاني" : "عبدالله الشهري"}};
    out.push_back(std::move(d));
  }
  return out;
}

// These figures are fixed and not summed from the generated documents, but they agree among
// themselves: sales less returns is 2,980,000, and taking off the net VAT of 388,695.65 leaves the
// taxable 2,591,304.35.
Json report() {
  Json days = Json::array(), products = Json::array(), methods = Json::array();
  for (int d = 1; d <= 30; ++d)
    days.push_back({{"day", "2026-11-" + std::string(d < 10 ? "0" : "") + std::to_string(d)},
                    {"invoices", 3333},
                    {"net", 120000.5},
                    {"vat", 15652.2}});
  // Amounts grow with p in fixed proportion: 100 before VAT, 115 with it, 60 cost and 40 profit
  // for the first step. Every ninth product, from p = 0, has a null profit, so the writer also
  // meets empty cells.
  for (int p = 0; p < 2000; ++p)
    products.push_back({{"name", "صنف " + std::to_string(p)},
                        {"quantity", 10 + p},
                        {"net", 115.0 * (p + 1)},
                        {"net_ex_vat", 100.0 * (p + 1)},
                        {"cost", 60.0 * (p + 1)},
                        {"profit", p % 9 ? Json(40.0 * (p + 1)) : Json()}});
  for (const char* m : {"cash", "mada", "apple_pay", "credit", "transfer"})
    methods.push_back({{"method", m}, {"sales", 500000.125}, {"refunds", 1200.5}});
  return {{"from", "2026-11-01"}, {"to", "2026-11-30"}, {"sales", 3000000}, {"returns", 20000}, {"net", 2980000},
          {"taxable_net", 2591304.35}, {"vat_sales", 391304.35}, {"vat_returns", 2608.7}, {"vat_net", 388695.65},
          {"zero_rated_net", 1200}, {"b2b_net", 64000}, {"discounts", 3300}, {"invoices", 97500},
          {"credit_notes", 2500}, {"debit_notes", 1000}, {"debits", 5400},
          {"profit", {{"net_ex_vat", 2591304.35}, {"cost", 1600000}, {"lines_without_cost", 71}}},
          {"by_method", methods}, {"by_day", days}, {"products", products}};
}

// All inputs are made before the loop, so only building the workbook is timed.
void BM_ReportWorkbook(benchmark::State& state) {
  const std::vector<Json> docs = documents(int(state.range(0)));
  const Json figures = report();
  const Json expenses = {{"total", 19451.25}, {"net", 16914.13}, {"count", 10}};
  const Json purchases = {{"count", 40}, {"total", 800000}, {"vat", 104347.83}};
  // Returns the method key unchanged, which keeps label lookup out of the measurement.
  const MethodLabel label = [](const QString& m) { return m; };
  for (auto _ : state) {
    const QByteArray bytes = buildReportWorkbook(QStringLiteral("كل الفروع"), expenses, docs, label, purchases, figures,
                                                 QStringLiteral("أسواق النخلة"));
    // Using the size is enough to keep the result observed; the bytes themselves are freed at the
    // end of each iteration.
    benchmark::DoNotOptimize(bytes.size());
  }
}
// The argument arrives as state.range(0), the document count. The fixed three iterations replace
// the library's own choice of how often to repeat.
BENCHMARK(BM_ReportWorkbook)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
