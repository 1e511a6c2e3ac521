// Speed of the customer and invoice lists: on each keystroke of the customers page's search
// the list of 50,000 customers is filtered again (and, on each load, the total owed added up),
// and an invoice list of 120 rows is handed to its model and every visible row's tile built, as
// a page does when a search or filter brings new rows.

#include "ui/customers/customer_rules.h"
#include "ui/customers/customers_page.h"
#include "ui/invoices/invoice_list_model.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <vector>

using namespace dm;

namespace {

std::vector<Customer> customers(int count) {
  static const char* names[] = {"محمد", "نورة", "Sara", "خالد", "Omar", "فهد", "Huda", "عبدالله"};
  std::vector<Customer> out;
  out.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    Customer c;
    c.id = QString::number(i);
    c.name = QString::fromUtf8(names[i % 8]) + u' ' + QString::number(i);
    c.phone = QStringLiteral("05") + QString::number(10000000 + i * 7 % 90000000);
    c.balance = i % 3 == 0 ? (i % 500) + 0.5 : 0;
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<InvoiceRow> invoiceRows() {
  std::vector<InvoiceRow> out;
  for (int i = 0; i < 120; ++i) {
    InvoiceRow r;
    r.id = QString::number(i);
    r.kind = i % 9 == 0 ? QStringLiteral("credit_note") : QStringLiteral("invoice");
    r.invoiceNo = QStringLiteral("INV-B1-%1").arg(i, 6, 10, QChar(u'0'));
    r.issuedAt = QDateTime(QDate(2026, 3, 1 + i % 28), QTime(9, i % 60));
    r.branchName = QStringLiteral("الفرع الرئيسي · النرجس");
    r.customerName = i % 2 ? std::optional<QString>(QStringLiteral("نورة الحربي")) : std::nullopt;
    r.total = 10 + i * 1.25;
    r.methods = {QStringLiteral("cash"), QStringLiteral("mada")};
    r.originalInvoiceNo = QStringLiteral("INV-B1-000001");
    r.returnState = i % 5 == 0 ? QStringLiteral("partial") : QStringLiteral("none");
    out.push_back(std::move(r));
  }
  return out;
}

// One keystroke: the page's model filtered again over the 50,000 loaded customers.
void BM_CustomerSearchKeystroke(benchmark::State& state) {
  CustomerListModel model;
  model.setCustomers(std::make_shared<const std::vector<Customer>>(customers(50'000)));
  const QStringList typed{QStringLiteral("0"), QStringLiteral("05"), QStringLiteral("055"), QStringLiteral("نو"),
                          QString()};
  int i = 0;
  for (auto _ : state) {
    ++i;
    model.setFilter(typed[i % typed.size()], i % 7 == 0);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_CustomerSearchKeystroke)->Unit(benchmark::kMillisecond);

// The total owed over 50,000 customers, as each load of the list works it out.
void BM_TotalOwed(benchmark::State& state) {
  const std::vector<Customer> all = customers(50'000);
  for (auto _ : state) benchmark::DoNotOptimize(totalOwed(all));
}
BENCHMARK(BM_TotalOwed)->Unit(benchmark::kMicrosecond);

// 120 new rows handed to the invoice list's model and the tiles of its rows built.
void BM_InvoiceListBuild(benchmark::State& state) {
  const std::vector<InvoiceRow> rows = invoiceRows();
  InvoiceListModel model;
  for (auto _ : state) {
    model.setRows(rows, true);
    for (int r = 0; r < model.rowCount(); ++r) benchmark::DoNotOptimize(model.tileAt(r));
    model.setRows({}, true);
  }
}
BENCHMARK(BM_InvoiceListBuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
