// Speed of the operators' stores list over 10,000 stores: one keystroke in the search field
// (search, quick filter, sort and the six tile counts, target under 5 ms), the index made once per
// load, and the rows of one screen, which are the only ones whose texts are ever made.
#include "core/l10n.h"
#include "ui/platform/tenant_list_model.h"
#include "ui/platform/tenants_state.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <random>

namespace {

using namespace dm;

const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0), Qt::LocalTime);

std::vector<AdminTenant> stores(int n) {
  std::mt19937 random(7);
  const QStringList words{QStringLiteral("أسواق"),  QStringLiteral("مخبز"),   QStringLiteral("صيدلية"),
                          QStringLiteral("Market"), QStringLiteral("Bakery"), QStringLiteral("النخلة"),
                          QStringLiteral("Corner"), QStringLiteral("الحي")};
  const char* statuses[] = {"active", "active", "active", "active", "suspended", "cancelled"};
  std::vector<AdminTenant> out;
  out.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    AdminTenant t;
    t.id = QStringLiteral("store-%1").arg(i);
    t.name = words[int(random() % 8)] + u' ' + words[int(random() % 8)] + u' ' + QString::number(i);
    t.status = QString::fromLatin1(statuses[random() % 6]);
    if (random() % 10) t.ownerEmail = QStringLiteral("owner%1@stores.example").arg(i);
    if (random() % 20) t.createdAt = kNow.addSecs(-qint64(random() % (800 * 86'400)));
    if (random() % 4) t.lastSeenAt = kNow.addSecs(-qint64(random() % (60 * 86'400)));
    if (random() % 3 == 0) t.lastInvoiceAt = kNow.addSecs(-qint64(random() % (90 * 86'400)));
    t.invoicesCount = random() % 5000;
    t.zatcaUnitsFailed = random() % 50 == 0;
    if (random() % 5 == 0) t.zatcaCertExpires = kNow.addSecs(qint64(random() % (400 * 86'400)) - 20 * 86'400);
    out.push_back(std::move(t));
  }
  return out;
}

const std::vector<AdminTenant>& tenThousand() {
  static const std::vector<AdminTenant> list = stores(10'000);
  return list;
}

// What one keystroke costs: the list filtered, searched and sorted, and the tiles counted.
void BM_Keystroke(benchmark::State& state) {
  const TenantIndex index(tenThousand());
  const QStringList typed{QStringLiteral("m"),    QStringLiteral("ma"),      QStringLiteral("mar"),
                          QStringLiteral("النخ"), QStringLiteral("OWNER12"), QString()};
  TenantsView view;
  view.quick = Quick(state.range(0));
  view.sort = TenantSort(state.range(1));
  int i = 0;
  for (auto _ : state) {
    view = view.withSearch(typed[i++ % typed.size()]);
    benchmark::DoNotOptimize(index.visible(view, kNow));
    benchmark::DoNotOptimize(index.counts(kNow));
  }
}
BENCHMARK(BM_Keystroke)
    ->Args({int(Quick::All), int(TenantSort::Newest)})
    ->Args({int(Quick::Idle), int(TenantSort::Active)})
    ->Args({int(Quick::Zatca), int(TenantSort::Invoices)})
    ->Unit(benchmark::kMillisecond);

// Once per load: lower-cased texts and date keys of every store.
void BM_IndexPerLoad(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::make_shared<const TenantIndex>(tenThousand()));
}
BENCHMARK(BM_IndexPerLoad)->Unit(benchmark::kMillisecond);

// The model takes all 10,000 positions; texts are made for the dozen rows of one screen only.
void BM_RowsOfOneScreen(benchmark::State& state) {
  const auto index = std::make_shared<const TenantIndex>(tenThousand());
  const std::vector<int> all = index->visible(TenantsView(), kNow);
  TenantListModel model;
  bool flip = false;
  for (auto _ : state) {
    std::vector<int> rows = all;
    if ((flip = !flip)) std::reverse(rows.begin(), rows.end());
    model.setRows(index, std::move(rows), kNow);
    for (int r = 0; r < 12; ++r) benchmark::DoNotOptimize(model.rowView(r));
  }
}
BENCHMARK(BM_RowsOfOneScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
