// Speed of the printed documents: a 20-line receipt on the 80 mm roll (the till prints one after
// every sale; the target is 50 ms), a 200-line A4 invoice and 1,000 shelf labels on A4 sheets.
// Fonts come from DUNMORA_FONTS, else the build's data/assets/fonts.

#include "core/format.h"
#include "print/label_pdf.h"
#include "print/pdf_pieces.h"
#include "print/printing.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

using namespace dm;

namespace {

// Drives a coroutine to its end on the calling thread. Events are processed until the task is
// ready, so work that it awaits through this thread's loop can complete; main must have made the
// application object first. The loop polls without sleeping, so the waiting itself adds little to
// a measured time.
template <typename T>
T finish(QCoro::Task<T> task) {
  while (!task.isReady()) QCoreApplication::processEvents();
  // The task is ready here, so this only takes out its result, or rethrows the exception it ended
  // with.
  return QCoro::waitFor(std::move(task));
}

// Prices include VAT: the total is summed from the lines first, and the tax is then taken out of
// it.
InvoiceDoc sale(int lines, const char* type) {
  InvoiceDoc d;
  d.id = QStringLiteral("1a000001-0000-4000-8000-000000000001");
  d.kind = QStringLiteral("invoice");
  d.invoiceType = QString::fromLatin1(type);
  d.invoiceNo = QStringLiteral("INV-B1-T1-000123");
  d.issuedAt = QDateTime(QDate(2025, 2, 1), QTime(8, 15));
  d.branchName = QStringLiteral("الفرع الرئيسي - النرجس");
  d.cashierName = QStringLiteral("عبدالله الشهري");
  d.seller.name = QStringLiteral("أسواق النخلة");
  d.seller.nameEn = QStringLiteral("Al Nakhla Markets");
  d.seller.vatNumber = QStringLiteral("310123456700003");
  d.seller.crNumber = QStringLiteral("1010123456");
  d.seller.address = QStringLiteral("حي النرجس، الرياض");
  d.seller.phone = QStringLiteral("0112345678");
  d.seller.terms = {QStringLiteral("الاسترجاع خلال ٧ أيام مع الفاتورة"), QStringLiteral("البضاعة المباعة لا ترد بعد الاستخدام")};
  for (int i = 0; i < lines; ++i) {
    InvoiceLine l;
    l.name = QStringLiteral("تمر سكري فاخر ١ كغ رقم %1").arg(i + 1);
    l.nameEn = QStringLiteral("Premium Sukkari dates 1 kg no. %1").arg(i + 1);
    l.quantity = 1 + i % 3;
    l.listPrice = 35;
    l.unitPrice = i % 4 == 0 ? 28 : 35;
    l.vatRate = 15;
    l.lineTotal = l.unitPrice * l.quantity;
    d.lines.push_back(l);
    d.total += l.lineTotal;
  }
  // The VAT share of a gross amount at 15% is 15/115. Twenty lines sum to 1302, which gives
  // 169.83.
  d.vatTotal = round2(d.total * 15 / 115);
  // Subtracting the rounded VAT, rather than rounding a second division, keeps both parts adding
  // up to the total: 1132.17 + 169.83 = 1302.
  d.subtotal = round2(d.total - d.vatTotal);
  Payment cash;
  cash.method = QStringLiteral("cash");
  cash.amount = d.total;
  cash.received = d.total + 20;
  cash.change = 20;
  d.payments = {cash};
  ZatcaState z;
  z.status = QStringLiteral("reported");
  z.qr = QStringLiteral("ARfYo9iz2YjYp9mCINin2YTZhtiu2YTYqQIPMzEwMTIzNDU2NzAwMDAzAxQyMDI1LTAyLTAxVDA4OjE1OjAwWgQFMTEuNTAFBDEuNTA=");
  d.zatca = z;
  return d;
}

void BM_Receipt80mm20Lines(benchmark::State& state) {
  const InvoiceDoc d = sale(20, "simplified");
  // Loaded ahead of the loop, so this call is not part of the measured time.
  finish(PdfFonts::load());
  for (auto _ : state) benchmark::DoNotOptimize(finish(buildInvoicePdf(d, 0xFF0D3A2D, 0xFFE2ECE6, std::nullopt, PaperSize::roll80)));
}
BENCHMARK(BM_Receipt80mm20Lines)->Unit(benchmark::kMillisecond);

void BM_A4Invoice200Lines(benchmark::State& state) {
  const InvoiceDoc d = sale(200, "standard");
  finish(PdfFonts::load());
  for (auto _ : state) benchmark::DoNotOptimize(finish(buildInvoicePdf(d, 0xFF0D3A2D, 0xFFE2ECE6, std::nullopt, PaperSize::a4)));
}
BENCHMARK(BM_A4Invoice200Lines)->Unit(benchmark::kMillisecond);

void BM_Labels1000OnA4Sheets(benchmark::State& state) {
  // The last field is the number of copies: 500 of each item make the 1,000 labels. The second
  // item has an empty detail text and a code with letters, so the two differ in what has to be
  // drawn.
  const std::vector<LabelItem> items{{QStringLiteral("عباية سوداء مطرزة"), QStringLiteral("أسود · L"), QStringLiteral("6281234567895"), 250, 500},
                                     {QStringLiteral("Scarf"), {}, QStringLiteral("SKU-88"), 12.5, 500}};
  finish(PdfFonts::load());
  for (auto _ : state)
    benchmark::DoNotOptimize(finish(buildLabelsPdf(items, true, LabelSize::a4Sheet, QStringLiteral("أسواق النخلة"))));
}
BENCHMARK(BM_Labels1000OnA4Sheets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while the application object is constructed, so this must come
  // before it. A value already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("DUNMORA_FONTS")) qputenv("DUNMORA_FONTS", DUNMORA_BENCH_FONTS);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv; anything left over ends the run with 1
  // before a benchmark starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
