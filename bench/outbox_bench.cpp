// Speed of the till's offline layer at the sizes a long outage reaches: an offline sale (numbered,
// dated, stamped, filed and archived) with 1,000 sales already queued and an archive index of
// 100,000 lines; the outbox's load of 1,000 sale files at start, alone and beside a 300 MB file and
// six damaged ones, with the longest stall of the UI thread's event loop; and the export of an
// archive of 10,000 signed invoices.

#include "dm/reactive/reactive.h"
#include "dm/secure_storage.h"
#include "keys.h"
#include "offline/device_unit.h"
#include "core/local_store.h"
#include "offline/outbox.h"
#include "offline/sale_files.h"
#include "offline/support_folder.h"
#include "offline/till_archive.h"
#include "offline/till_store.h"
#include "state/providers.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <memory>

using namespace dm;

namespace {

using bench::finish;

// The store context, the till record, the unit and the queued sales share these ids, so everything
// a benchmark writes belongs to one till of one branch.
const QString kTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");
const QString kBranch = QStringLiteral("b0000001-0000-4000-8000-000000000001");
const QString kTill = QStringLiteral("9d000001-0000-4000-8000-000000000001");

// Trims the ends only: line breaks inside a file stay, which the PEM key keeps and the certificate
// has removed by its caller.
QString sampleFile(const QString& name) {
  QFile f(QStringLiteral(DUNMORA_AUTHORITY_SAMPLE) + name);
  f.open(QIODevice::ReadOnly);
  return QString::fromUtf8(f.readAll()).trimmed();
}

StoreContext store() {
  StoreContext s;
  s.tenantId = kTenant;
  s.name = QStringLiteral("أسواق النخلة");
  s.vatNumber = QStringLiteral("399999999900003");
  s.crNumber = QStringLiteral("1010010000");
  s.address = QStringLiteral("الرياض");
  s.zatcaEnv = QStringLiteral("simulation");
  s.permissions.insert(QStringLiteral("pos.offline"), std::nullopt);
  return s;
}

// The number becomes the last 12 digits of the client id, so 42 ends in 000000000042 and different
// numbers give different sales. All sales carry the same five products.
OfflineSale sale(int n) {
  OfflineSale s;
  s.branch.id = kBranch;
  s.branch.name = QStringLiteral("الفرع الرئيسي");
  s.branch.code = QStringLiteral("B1");
  s.clientId = QStringLiteral("5b1e0b8e-8c6f-4e0a-9d0e-%1").arg(n, 12, 10, QLatin1Char('0'));
  s.store = store();
  for (int i = 0; i < 5; ++i) {
    Product p;
    p.id = QStringLiteral("70000001-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    p.name = QStringLiteral("منتج ") + QString::number(i);
    p.price = 3.75 + i;
    p.vatRate = 15;
    // Quantities run 1, 2, 3, 1, 2 at prices from 3.75 to 7.75, which makes 52.75 for the five
    // lines.
    s.lines.push_back(CartLine{p, 1 + i % 3, p.price, {}});
  }
  s.payments = Json::array({{{"method", "mada"}, {"amount", 100}}});
  return s;
}

// A till with its unit, in a folder of its own.
struct Till {
  // Declared first and so destroyed last: the folder is removed only after the container and the
  // keys are gone.
  QTemporaryDir dir;
  // The vault is given this object's address, so the destructor withdraws it before the member
  // dies.
  MemorySecureStorage keys;
  std::unique_ptr<reactive::Container> container;
  QString support() const { return dir.filePath(QStringLiteral("support")); }

  // The local store and the key vault are process-wide, so only one of these may live at a time.
  // Both are put in place before the till, its unit, key and seller are written.
  Till() {
    finish(LocalStore::init(dir.filePath(QStringLiteral("p.db"))));
    SecureKeyVault::use(&keys);
    // The qualified name is needed because plain Till means this struct here.
    finish(TillStore::write(kTenant, kBranch, dm::Till{kTill, QStringLiteral("T1"), kBranch, 0}));
    DeviceUnit u;
    u.unitId = QStringLiteral("2c000001-0000-4000-8000-000000000001");
    u.tenantId = kTenant;
    u.branchId = kBranch;
    u.deviceId = kTill;
    u.environment = QStringLiteral("simulation");
    u.certificate = sampleFile(QStringLiteral("Certificates/cert.pem")).remove(u'\n');
    finish(DeviceUnitStore::write(u));
    finish(DeviceUnitStore::saveKey(u.unitId, einv::EcKey::fromPem(sampleFile(QStringLiteral("Certificates/ec-secp256k1-priv-key.pem")))));
    // Name, VAT number and CR number repeat those of store(), so the seller and the sale's store
    // agree.
    finish(DeviceUnitStore::saveSeller(kTenant, kBranch, Json::parse(R"({"name": "أسواق النخلة",
      "vat_number": "399999999900003", "cr_number": "1010010000", "branch_name": "الفرع الرئيسي",
      "national_address": {"street": "الامير سلطان", "building_no": "2322", "district": "المربع", "city": "الرياض",
      "postal_code": "23333"}})")));
  }
  // The container is dropped by hand because members are destroyed after this body, when the vault
  // and the store would already be gone.
  ~Till() {
    container.reset();
    SecureKeyVault::use(nullptr);
    LocalStore::close();
  }
  // Acts as a restart of the till: a new container over the same support folder, so the outbox
  // finds the files that earlier runs left. It pumps the event loop until the load is done, which
  // also lets a LoopProbe's timer fire meanwhile. The returned reference belongs to the container
  // and dies at the next call.
  OutboxNotifier& start() {
    // Without this the new container would be built while the old one still lived.
    container.reset();
    container = std::make_unique<reactive::Container>(std::vector<reactive::Override>{
        backendClientProvider.overrideWithValue(nullptr), supportFolderProvider.overrideWithValue(support())});
    OutboxNotifier& o = container->read(outboxProvider.notifier());
    while (!o.current().loaded) QCoreApplication::processEvents();
    return o;
  }
};

// 1,000 queued sales (sold offline, so stamped and archived) and 100,000 older index lines.
void BM_SellOfflineWithALongQueue(benchmark::State& state) {
  Till till;
  // A pointer, because the second start() replaces the notifier and this must then be set again.
  OutboxNotifier* outbox = &till.start();
  for (int i = 0; i < 1000; ++i) finish(outbox->sellOffline(sale(i)));
  const QString folder = QDir(till.support()).filePath(QStringLiteral("zatca_archive/") + archiveTenantFolder(kTenant));
  {
    // The block closes the file, and so flushes its buffer, before the restart below reads it.
    QFile index(QDir(folder).filePath(QStringLiteral("index.jsonl")));
    // Appending keeps the lines of the 1,000 sales just made; 99,000 more bring the index to
    // 100,000. No invoice files are written for the added lines.
    index.open(QIODevice::Append);
    for (int i = 0; i < 99'000; ++i)
      index.write(bytes(Json{{"name", "399999999900003_20250101T000000_OLD-" + std::to_string(i) + ".xml"},
                             {"invoice_no", "OLD-" + std::to_string(i)}, {"icv", i}, {"sha256", std::string(64, 'a')},
                             {"saved_at", "2025-01-01T00:00:00.000Z"}}) + '\n');
  }
  outbox = &till.start();  // the load reads the queue and the whole index once
  int n = 1000;
  for (auto _ : state) finish(outbox->sellOffline(sale(++n)));
  state.counters["queued"] = double(outbox->current().items.size());
}
// The fixed count keeps the long setup from being repeated to find an iteration count, and limits
// the growth of the queue to 50 sales.
BENCHMARK(BM_SellOfflineWithALongQueue)->Unit(benchmark::kMillisecond)->Iterations(50);

// The longest the UI thread's event loop went without running a 1 ms timer: how long the till
// would have stood frozen.
class LoopProbe {
public:
  // The clock starts with the probe, so the wait for the first tick counts as a gap too.
  LoopProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    clock_.start();
    timer_.start();
  }
  // The last tick counts a stall that lasted until now, after which the timer has had no turn to
  // fire.
  double longestStallMs() {
    tick();
    return double(worst_) / 1e6;
  }

private:
  // Keeps the widest gap between two ticks, in nanoseconds: ticks at 1, 2 and 9 ms leave 7 ms.
  void tick() {
    const qint64 now = clock_.nsecsElapsed();
    worst_ = std::max(worst_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, worst_ = 0;
};

// Writes the sale files directly, without selling, so nothing is stamped or archived. Sale 0 is
// the newest and each later one is a second older, against the order of p_number.
void queueSales(const QString& support, int count) {
  const auto files = createSaleFiles(support);
  for (int i = 0; i < count; ++i) {
    PendingSale s;
    s.clientId = sale(i).clientId;
    s.params = Json{{"p_tenant", str(kTenant)}, {"p_number", i + 1}, {"p_lines", Json::array({{{"product_id", "x"}, {"quantity", 2}}})}};
    s.doc = Json{{"invoice_no", "INV-B1-T1-" + std::to_string(i)}, {"total", 42.5}, {"lines", Json::array()}};
    s.createdAt = QDateTime::currentDateTime().addSecs(-i);
    finish(files->put(s.clientId, bytes(s.toJson())));
  }
}

// The start with 1,000 queued sales: the time to a loaded outbox, and the longest the UI thread
// stood still meanwhile (counter "stall_ms").
void loadBench(benchmark::State& state, Till& till, int unreadable) {
  // The worst stall over all iterations, not an average.
  double stall = 0;
  for (auto _ : state) {
    LoopProbe probe;
    // From the second iteration on, the time includes dropping the previous container.
    OutboxNotifier& o = till.start();
    stall = std::max(stall, probe.longestStallMs());
    // A load that lost sales would look fast, so a wrong count marks the run as failed.
    if (o.current().items.size() != 1000) state.SkipWithError("not every sale was loaded");
    if (int(o.current().unreadableSales.size()) != unreadable) state.SkipWithError("the damaged files were not all told");
  }
  state.counters["stall_ms"] = stall;
}

void BM_LoadAThousandSaleFiles(benchmark::State& state) {
  Till till;
  queueSales(till.support(), 1000);
  loadBench(state, till, 0);
}
BENCHMARK(BM_LoadAThousandSaleFiles)->Unit(benchmark::kMillisecond);

// The same start beside a 300 MB file and six damaged ones: it must be as quick and as smooth.
void BM_LoadBesideAHugeAndSixDamagedFiles(benchmark::State& state) {
  Till till;
  // Queued first, since nothing below creates the outbox folder that the damaged files go into.
  queueSales(till.support(), 1000);
  const QString folder = QDir(till.support()).filePath(QStringLiteral("outbox"));
  // The files fail in different ways. The wrong_type and not_a_sale texts are valid JSON of the
  // wrong shape, and nested is balanced JSON 200,000 levels deep, which tries the reader's depth
  // and not its syntax.
  const std::pair<const char*, QByteArray> damaged[] = {
      {"truncated", R"({"client_id":"t","params":{"p_lin)"},
      {"random", QByteArray::fromHex("8f13c4e2a90b7d5561ee02")},
      {"empty", {}},
      {"wrong_type", R"([{"client_id":"w"}])"},
      {"nested", QByteArray(200'000, '[') + QByteArray(200'000, ']')},
      {"not_a_sale", R"({"client_id":"n","params":[]})"},
  };
  for (const auto& [name, text] : damaged) {
    QFile f(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".json")));
    f.open(QIODevice::WriteOnly);
    f.write(text);
  }
  QFile huge(QDir(folder).filePath(QStringLiteral("huge.json")));
  huge.open(QIODevice::WriteOnly);
  // Sets the length without passing 300 MB through memory here.
  huge.resize(300LL * 1024 * 1024);
  huge.close();
  // The six damaged files and the huge one must all be reported as unreadable: 7.
  loadBench(state, till, 7);
}
BENCHMARK(BM_LoadBesideAHugeAndSixDamagedFiles)->Unit(benchmark::kMillisecond);

void BM_ExportTenThousandInvoices(benchmark::State& state) {
  QTemporaryDir dir;
  const auto archive = createTillArchive(dir.path());
  const QString xml = sampleFile(QStringLiteral("Simplified/Invoice/Simplified_Invoice.xml"));
  // The files and their index lines as keep() leaves them, written here without a flush each.
  const QString folder = QDir(dir.path()).filePath(QStringLiteral("zatca_archive/") + archiveTenantFolder(kTenant));
  QDir().mkpath(folder);
  QFile index(QDir(folder).filePath(QStringLiteral("index.jsonl")));
  index.open(QIODevice::WriteOnly);
  for (int i = 0; i < 10'000; ++i) {
    const QString no = QStringLiteral("SME%1").arg(i, 8, 10, QLatin1Char('0'));
    QString doc = xml;
    // Gives every invoice its own number, 42 becoming SME00000042, so bodies and hashes differ.
    // The searched text must match the sample's exactly, or all the bodies stay the same.
    doc.replace(QStringLiteral("<cbc:ID>SME00010</cbc:ID>"), QStringLiteral("<cbc:ID>") + no + QStringLiteral("</cbc:ID>"));
    const QByteArray body = doc.toUtf8();
    const QString name = QStringLiteral("399999999900003_20220925T150250_") + no + QStringLiteral(".xml");
    QFile f(QDir(folder).filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(body);
    // The hash is taken from the very bytes written to the file, as the check after the export
    // expects no altered invoice.
    index.write(bytes(Json{{"name", str(name)}, {"invoice_no", str(no)}, {"icv", i}, {"sha256", str(einv::hex(einv::sha256(body)))},
                           {"saved_at", "2025-01-01T00:00:00.000Z"}}) + '\n');
  }
  // The object lives until the function ends, so without this the last buffered lines could be
  // missing when the export reads the index.
  index.close();
  for (auto _ : state) {
    const TillArchiveExport out = finish(exportTillArchive(archive, kTenant));
    if (out.files != 10'000 || out.altered != 0) state.SkipWithError("not every invoice was exported intact");
    state.counters["zip_mb"] = double(out.zip.size()) / (1024.0 * 1024.0);
  }
}
// A fixed count, so that 10,000 files are not written again just to find one.
BENCHMARK(BM_ExportTenThousandInvoices)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The application object comes first because the timers and the event loop need it. Initialize
// takes its own flags out of argv, so whatever is left is unknown and ends the program with 1
// before a benchmark runs.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
