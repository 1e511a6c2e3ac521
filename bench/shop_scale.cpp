// A real shop's day at its real size, through the application as a user drives it: the program's
// own screens, its backend client and the development backend in a process of its own, seeded
// with 100,000 products, 50,000 customers and a year of invoices (about 100,000 documents).
// It opens the till, scans, makes 30 sales, searches the products page and the customer list,
// opens the invoice list and a month's report. Per step it prints the wall time, the bytes the
// client fetched, the longest stall of the UI thread (a timer due every 5 ms: how late it fires)
// and the process's resident memory; then one line per target:
//   target <name> <measured> <limit> ok|over
//
//   cmake --build --preset release --target shop_scale dunmora_dev_backend && build/release/bin/shop_scale
// Smaller runs: --products N --customers N --invoices N --sales N.

#include "bench_support.h"
#include "core/theme.h"
#include "data/report_api.h"
#include "data/sales_api.h"
#include "main.h"
#include "core/local_store.h"
#include "router.h"
#include "state/providers.h"
#include "ui/customers/customers_page.h"
#include "ui/invoices/invoice_list_source.h"
#include "ui/invoices/invoices_page.h"
#include "sale/cart.h"
#include "ui/pos/pay_flow.h"
#include "ui/pos/pos_controller.h"
#include "ui/pos/pos_page.h"
#include "ui/products/product_table_model.h"
#include "ui/products/products_page.h"
#include "ui/reports/reports_page.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace dm;

namespace {

struct Sizes {
  int products = 100'000, customers = 50'000, invoices = 100'000, sales = 30;
};

const QString kTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");
const QString kB1 = QStringLiteral("b0000001-0000-4000-8000-000000000001");

double rssMb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// How late a timer due every 5 ms fires: the longest time the UI thread did not turn its loop.
class StallProbe {
public:
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      worst_ = std::max(worst_, double(now - last_) / 1e6 - 5.0);
      last_ = now;
    });
    clock_.start();
    last_ = clock_.nsecsElapsed();
    timer_.start();
  }
  void reset() {
    worst_ = 0;
    last_ = clock_.nsecsElapsed();
  }
  double worst() const { return std::max(0.0, worst_); }

private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  double worst_ = 0;
};

// Turns the loop until `done` holds; false when `ms` passed first.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// The benchmark polls for pages while it waits: the last one found is kept, so that the polling
// does not walk every widget each time and show up as stalls of the program's own.
template <class T>
T* findWidget(QWidget* root) {
  static QPointer<T> last;
  if (last && last->isVisible() && root->isAncestorOf(last)) return last.data();
  for (QWidget* w : root->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return (last = t).data();
  return nullptr;
}

struct Step {
  std::string name;
  double ms = 0;
  qint64 bytes = 0;
  double stallMs = 0;
  double rss = 0;
};

struct Target {
  std::string name;
  double measured, limit;
};

class Shop {
public:
  explicit Shop(Sizes sizes) : sizes_(sizes) {}

  bool start() {
    // The backend in a process of its own, as the hosted one is: the memory measured is the program's.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    port_ = probe.serverPort();
    probe.close();
    backend_.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/dunmora_dev_backend"));
    backend_.setArguments({QStringLiteral("--port"), QString::number(port_), QStringLiteral("--products"),
                           QString::number(sizes_.products), QStringLiteral("--customers"),
                           QString::number(sizes_.customers), QStringLiteral("--invoices"),
                           QString::number(sizes_.invoices)});
    backend_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    backend_.setStandardOutputFile(QProcess::nullDevice());
    backend_.start();
    if (!backend_.waitForStarted(10000)) return fail("the development backend did not start");
    const bool listening = waitFor(
        [&] {
          QTcpSocket s;
          s.connectToHost(QHostAddress::LocalHost, quint16(port_));
          return s.waitForConnected(100);
        },
        180000);
    if (!listening) return fail("the development backend did not open its port");
    std::fprintf(stderr, "shop_scale: backend ready on port %d\n", port_);

    AppConfig config;
    config.backendUrl = QStringLiteral("http://127.0.0.1:%1").arg(port_);
    config.publicKey = QStringLiteral("dev-public-key");
    config.preferencesPath = dir_.filePath(QStringLiteral("preferences.db"));
    config.supportFolder = dir_.filePath(QStringLiteral("support"));
    config.sessionStorage = std::make_shared<backend::MemorySessionStorage>();
    root_.reset(appMain({}, config));
    if (!waitFor([&] { return containerOf(root_.get()) != nullptr; }, 30000)) return fail("the program did not start");
    c_ = containerOf(root_.get());
    root_->resize(1366, 768);
    root_->show();
    std::fprintf(stderr, "shop_scale: program started, signing in\n");
    bench::finish(api().signIn(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026")));
    if (!waitFor([&] { return location() == u"/home"; }, 30000)) return fail("the owner did not land home");
    // The till's branch tracks its drawer: it is opened first, as the morning's cashier would.
    c_->read(posBranchProvider.notifier()).setState(kB1);
    try {
      bench::finish(SalesApi(api()).openCash(kTenant, kB1, 100));
    } catch (const std::exception&) {
      // already open
    }
    hookPayments();
    return true;
  }

  void stop() {
    root_.reset();
    LocalStore::close();
    backend_.terminate();
    backend_.waitForFinished(10000);
  }

  // ---- steps ---------------------------------------------------------------------------------

  void openTill() {
    begin("till open");
    go(QStringLiteral("/pos"));
    waitFor([&] { return till() && till()->products() && !till()->products()->empty(); }, 60000);
    const Step& s = end();
    target("till_ready_ms", s.ms, 1500);
    target("till_open_stall_ms", s.stallMs, 50);
    // Products a cashier scans: in stock, not services, not variants that ask for a choice.
    if (!till() || !till()->products()) return;
    const auto list = till()->products();
    for (int i = 0; i < list->size() && codes_.size() < 400; i += 97) {
      const Product& p = list->at(i);
      if (p.barcode && !p.isService && !p.modelId && p.quantity > 50) codes_.push_back(*p.barcode);
    }
  }

  void scans() {
    if (codes_.empty()) return;
    begin("scan to cart (x20)");
    double worst = 0;
    for (int i = 0; i < 20; ++i) {
      const size_t before = till()->cart().lines().size();
      QElapsedTimer t;
      t.start();
      scan(codes_[size_t(i) % codes_.size()]);
      waitFor([&] { return till()->cart().lines().size() != before; }, 5000);
      worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    till()->cart().clear();
    const Step& s = end();
    target("scan_to_cart_ms", worst, 50);
    target("scan_stall_ms", s.stallMs, 50);
  }

  void sales() {
    if (codes_.empty()) return;
    begin("sales (x" + std::to_string(sizes_.sales) + ")");
    qint64 worstBytes = 0;
    double firstRss = 0, lastRss = 0;
    std::mt19937 pick(7);
    for (int n = 0; n < sizes_.sales; ++n) {
      for (int k = 0; k < 3; ++k) scan(codes_[pick() % codes_.size()]);
      const auto listBefore = till()->products();
      const int receiptsBefore = *receipts_;
      const qint64 bytesBefore = bytes();
      till()->pay();
      waitFor([&] { return *receipts_ > receiptsBefore && till()->cart().isEmpty(); }, 30000);
      // The sold products' stock comes back and is put in the till's list.
      waitFor([&] { return till()->products() != listBefore; }, 10000);
      waitFor([] { return false; }, 50);  // what follows the sale settles
      worstBytes = std::max(worstBytes, bytes() - bytesBefore);
      if (n == 0) firstRss = rssMb();
      lastRss = rssMb();
    }
    const Step& s = end();
    target("bytes_per_sale", double(worstBytes), 100 * 1024);
    target("sales_stall_ms", s.stallMs, 50);
    target("rss_growth_pct", firstRss > 0 ? (lastRss - firstRss) / firstRss * 100.0 : 0, 5);
    std::printf("rss after the first sale %.1f MB, after sale %d %.1f MB\n", firstRss, sizes_.sales, lastRss);
  }

  void productsPage() {
    begin("products page");
    go(QStringLiteral("/products"));
    waitFor([&] { return products() && products()->model()->rowCount() > 0; }, 60000);
    const Step& opened = end();
    target("products_page_ready_ms", opened.ms, 2000);
    target("products_page_stall_ms", opened.stallMs, 50);
    if (!products()) return;
    begin("products search (keystrokes)");
    double worst = 0;
    CatalogueView view = products()->model()->view();
    for (const QString& q : {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("123"), QStringLiteral("منتج"),
                             QStringLiteral("zz"), QString()}) {
      view.query = q;
      QElapsedTimer t;
      t.start();
      products()->model()->setView(view);
      worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    end();
    target("products_keystroke_ms", worst, 16);
  }

  void customersPage() {
    begin("customers page");
    go(QStringLiteral("/customers"));
    waitFor([&] { return customers() && customers()->model()->rowCount() > 0; }, 60000);
    const Step& opened = end();
    target("customers_page_stall_ms", opened.stallMs, 50);
    if (!customers()) return;
    begin("customers search (keystrokes)");
    double worst = 0;
    for (const QString& q : {QStringLiteral("0"), QStringLiteral("05"), QStringLiteral("055"), QString()}) {
      QElapsedTimer t;
      t.start();
      customers()->model()->setFilter(q, false);
      worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    end();
    target("customers_keystroke_ms", worst, 16);
  }

  void invoices() {
    begin("invoice list");
    go(QStringLiteral("/invoices"));
    waitFor(
        [&] {
          auto* page = findWidget<InvoicesPage>(root_.get());
          const auto key = page ? page->key() : std::nullopt;
          return key && c_->read(invoiceListProvider(*key)).hasValue();
        },
        60000);
    const Step& s = end();
    target("invoice_list_ms", s.ms, 2000);
    target("invoice_list_stall_ms", s.stallMs, 50);
  }

  void report() {
    begin("month's report");
    go(QStringLiteral("/reports"));
    waitFor([&] { return findWidget<ReportsPage>(root_.get()) != nullptr; }, 10000);
    if (auto* page = findWidget<ReportsPage>(root_.get())) page->choosePreset(QStringLiteral("month"));
    waitFor(
        [&] {
          auto* page = findWidget<ReportsPage>(root_.get());
          const auto key = page ? page->key() : std::nullopt;
          return key && c_->read(periodReportProvider(*key)).hasValue();
        },
        60000);
    const Step& s = end();
    target("month_report_ms", s.ms, 2000);
    target("month_report_stall_ms", s.stallMs, 50);
  }

  void print() const {
    std::printf("\n%-30s %10s %12s %10s %9s\n", "step", "wall ms", "bytes", "stall ms", "RSS MB");
    for (const Step& s : steps_)
      std::printf("%-30s %10.0f %12lld %10.1f %9.1f\n", s.name.c_str(), s.ms, static_cast<long long>(s.bytes),
                  s.stallMs, s.rss);
    std::printf("\n");
    for (const Target& t : targets_)
      std::printf("target %s %.1f %.0f %s\n", t.name.c_str(), t.measured, t.limit, t.measured <= t.limit ? "ok" : "over");
  }

  bool failed() const { return failed_; }

private:
  bool fail(const char* why) {
    std::fprintf(stderr, "shop_scale: %s\n", why);
    failed_ = true;
    return false;
  }

  Api api() const { return c_->read(apiProvider); }
  qint64 bytes() const { return api().client().receivedBytes(); }
  QString location() const { return c_->read(routerProvider)->location(); }
  void go(const QString& where) { c_->read(routerProvider)->go(where); }

  PosController* till() const {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* page = findWidget<PosPage>(root_.get());
    return page && page->screen() ? page->screen()->controller() : nullptr;
  }
  ProductsPage* products() const { return findWidget<ProductsPage>(root_.get()); }
  CustomersPage* customers() const { return findWidget<CustomersPage>(root_.get()); }

  // What a scanner does: the code typed into the till's field, then Enter.
  void scan(const QString& code) {
    auto* page = findWidget<PosPage>(root_.get());
    if (!page || !page->screen()) return;
    page->screen()->searchField()->setText(code);
    till()->onSearchSubmit();
  }

  // The payment dialog answered with cash for the whole amount, the receipt left at once.
  void hookPayments() {
    auto hooks = std::make_shared<PayHooks>(defaultPayHooks(*c_));
    const auto receipts = receipts_;
    hooks->askPayment = [](QWidget*, PayRequest request) -> QCoro::Task<std::optional<Json>> {
      co_return Json::array({Json{{"method", "cash"}, {"amount", request.total}, {"received", request.total}}});
    };
    hooks->print = [](InvoiceDoc) -> QCoro::Task<void> { co_return; };
    hooks->showReceipt = [receipts](QWidget*, InvoiceDoc) -> QCoro::Task<std::optional<QString>> {
      ++*receipts;
      co_return std::nullopt;
    };
    hooks->askAutoRemind = [](QWidget*, StoreContext, Customer) -> QCoro::Task<void> { co_return; };
    c_->read(payHooksProvider.notifier()).setState(hooks);
  }

  void begin(std::string name) {
    std::fprintf(stderr, "shop_scale: %s\n", name.c_str());
    current_ = Step{std::move(name)};
    bytes0_ = bytes();
    clock_.start();
    probe_.reset();
  }
  const Step& end() {
    current_.ms = double(clock_.nsecsElapsed()) / 1e6;
    current_.bytes = bytes() - bytes0_;
    current_.stallMs = probe_.worst();
    current_.rss = rssMb();
    steps_.push_back(current_);
    return steps_.back();
  }
  void target(std::string name, double measured, double limit) { targets_.push_back({std::move(name), measured, limit}); }

  Sizes sizes_;
  QTemporaryDir dir_;
  QProcess backend_;
  int port_ = 0;
  std::unique_ptr<QWidget> root_;
  reactive::Container* c_ = nullptr;
  StallProbe probe_;
  QElapsedTimer clock_;
  qint64 bytes0_ = 0;
  Step current_;
  std::vector<Step> steps_;
  std::vector<Target> targets_;
  std::vector<QString> codes_;
  std::shared_ptr<int> receipts_ = std::make_shared<int>(0);
  bool failed_ = false;
};

Shop* g_shop = nullptr;

// The steps run once each, in this order, on one program: a day is not repeated.
void BM_ShopDay(benchmark::State& state) {
  for (auto _ : state) {
    g_shop->openTill();
    g_shop->scans();
    g_shop->sales();
    g_shop->productsPage();
    g_shop->customersPage();
    g_shop->invoices();
    g_shop->report();
  }
}
BENCHMARK(BM_ShopDay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// SHOP_SCALE_TRACE=1: every event the UI thread spends over 40 ms on is named on stderr, with
// its receiver, to find what a stall in the table is.
class TracingApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!trace_ || depth_ > 0) return QApplication::notify(receiver, event);
    ++depth_;
    QElapsedTimer t;
    t.start();
    const int type = int(event->type());
    const QString what = QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char(' ') + receiver->objectName();
    const bool done = QApplication::notify(receiver, event);
    --depth_;
    if (const qint64 ms = t.elapsed(); ms > 40)
      std::fprintf(stderr, "shop_scale: %lld ms on event %d to %s\n", static_cast<long long>(ms), type, qPrintable(what));
    return done;
  }

private:
  const bool trace_ = qEnvironmentVariableIsSet("SHOP_SCALE_TRACE");
  int depth_ = 0;
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TracingApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("DunmoraBench"));
  QApplication::setApplicationName(QStringLiteral("shop-scale"));
  // The program's own fonts, as the program loads them from its data folder: without them every
  // text falls back through the colour emoji font, whose glyphs are decoded from PNG each time.
  if (loadAppFonts(QStringLiteral(DUNMORA_FONTS_DIR)) == 0) {
    std::fprintf(stderr, "shop_scale: no fonts in %s\n", DUNMORA_FONTS_DIR);
    return 1;
  }
  Sizes sizes;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto number = [&](int& into) {
      if (i + 1 < argc) into = std::atoi(argv[++i]);
    };
    if (arg == "--products") number(sizes.products);
    else if (arg == "--customers") number(sizes.customers);
    else if (arg == "--invoices") number(sizes.invoices);
    else if (arg == "--sales") number(sizes.sales);
    else rest.push_back(argv[i]);
  }
  int restCount = int(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  Shop shop(sizes);
  g_shop = &shop;
  if (!shop.start()) {
    shop.stop();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  shop.print();
  shop.stop();
  benchmark::Shutdown();
  return shop.failed() ? 1 : 0;
}
