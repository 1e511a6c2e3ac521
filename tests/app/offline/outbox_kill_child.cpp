// The till, run against an out-of-process development backend for the outbox's kill test, and
// stopped with SIGKILL at a named moment of its durable writes (offline/fault_point.h). Each run:
//
//   outbox_kill_child --backend URL --folder DIR --setup
//       registers this device as a till of the simulation store's branch S1 and as its own
//       e-invoicing unit (with the authority's stand-in in this process), then ends.
//   outbox_kill_child ... --keychain
//       keeps the unit's key in the desktop's protected store (Secret Service) in place of the
//       file below: the keyring test runs the child so inside a D-Bus session of its own.
//   outbox_kill_child --backend URL --folder DIR [--sell N] [--retry] [--kill-at POINT --hit K]
//       loads the outbox, makes N offline sales, retries refused ones when asked, sends until
//       nothing is pending, and ends with 0; or dies at the K-th time POINT is reached (at
//       "archive.index" after writing half of the index line, a torn write).
//
// Standard output: "sold <invoice no>" per sale, "done <items left>" at the end. The unit's key
// is kept in a file of DIR: this harness stands in for the protected store, which a killed
// process cannot share with the next one in a test.

#include "api_standin.h"
#include "core/format.h"
#include "dm/backend/client.h"
#include "dm/backend/session_storage.h"
#include "dm/devbackend/dev_ca.h"
#include "dm/secure_storage.h"
#include "happy_authority.h"
#include "keys.h"
#include "offline/device_registration.h"
#include "offline/device_unit.h"
#include "offline/fault_point.h"
#include "core/local_store.h"
#include "offline/outbox.h"
#include "offline/support_folder.h"
#include "offline/till_registration.h"
#include "state/providers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace dm;

namespace {

void say(const QString& line) {
  std::fputs((line + '\n').toUtf8().constData(), stdout);
  std::fflush(stdout);
}

// The unit's keys in one JSON file of the test's folder (see the head of this file).
class FileSecureStorage : public SecureStorage {
public:
  explicit FileSecureStorage(QString path) : path_(std::move(path)) {}
  QCoro::Task<std::optional<QByteArray>> read(QString key) override {
    const QJsonObject all = load();
    if (!all.contains(key)) co_return std::nullopt;
    co_return all.value(key).toString().toUtf8();
  }
  QCoro::Task<void> write(QString key, QByteArray value) override {
    QJsonObject all = load();
    all.insert(key, QString::fromUtf8(value));
    save(all);
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    QJsonObject all = load();
    all.remove(key);
    save(all);
    co_return;
  }

private:
  QJsonObject load() const {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }
  void save(const QJsonObject& all) const {
    QFile f(path_ + ".tmp");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(QJsonDocument(all).toJson());
    f.close();
    QFile::remove(path_);
    QFile::rename(path_ + ".tmp", path_);
  }
  QString path_;
};

const QString kSim = QStringLiteral("d0000051-0000-4000-8000-000000000001");
const QString kS1 = QStringLiteral("b0000051-0000-4000-8000-000000000001");

struct Options {
  QString backend, folder, killAt;
  int hit = 1, sell = 0;
  bool setup = false, retry = false, keychain = false;
};

QCoro::Task<int> work(Options o) {
  co_await LocalStore::init(QDir(o.folder).filePath("prefs.db"));
  FileSecureStorage fileKeys(QDir(o.folder).filePath("keys.json"));
  KeychainSecureStorage keychain;
  SecureKeyVault::use(o.keychain ? static_cast<SecureStorage*>(&keychain) : &fileKeys);
  backend::ClientOptions co;
  co.url = o.backend;
  co.publicKey = QStringLiteral("dev-public-key");
  co.sessionStorage = std::make_shared<backend::MemorySessionStorage>();
  backend::Client client(co);
  co_await client.initialize();
  reactive::Container container({backendClientProvider.overrideWithValue(&client),
                                 supportFolderProvider.overrideWithValue(QDir(o.folder).filePath("support"))});
  const Api api = container.read(apiProvider);
  const QString email = QStringLiteral("owner@sim.dunmora.test"), password = QStringLiteral("Demo-Sim-2026");
  co_await api.signIn(email, password);
  if (o.setup) {
    const std::optional<Till> till = co_await ensureTill(api, kSim, kS1);
    devbackend::DevCa ca;
    einv::test::HappyAuthority authority(ca);
    einv::test::AuthorityStandIn standIn;
    standIn.onRequest([&](const einv::test::RecordedRequest& r, int i) { return authority.answer(r, i); });
    einv::FatooraClient::Options fo;
    fo.gatewayUrl = standIn.gatewayUrl();
    fo.extraCaCertificates = einv::test::testTls().ca();
    setAuthorityClientOptions(fo);
    const QString code = QStringLiteral("S1"), env = QStringLiteral("simulation"), category = QStringLiteral("Retail"),
                  otp = QStringLiteral("123456");
    const std::function<void(QString)> progress = [](QString) {};
    const Till registered = *till;
    const DeviceUnit unit = co_await registerDeviceUnit(api, code, kS1, env, category, progress, otp, kSim, registered);
    say(QStringLiteral("unit ") + unit.unitId);
    co_return 0;
  }
  // From here on, the chosen moment ends the process.
  if (!o.killAt.isEmpty()) {
    auto hits = std::make_shared<int>(0);
    const std::string target = o.killAt.toStdString();
    const int at = o.hit;
    fault::setHook([hits, target, at](const char* point, const QString& path, const QByteArray& bytes) {
      if (target != point || ++*hits < at) return;
      if (target == "archive.index") {
        // Half of the line reaches the disk, then the power goes.
        QFile index(path);
        if (index.open(QIODevice::Append)) {
          index.write(bytes.left(bytes.size() / 2));
          index.flush();
        }
      }
      std::raise(SIGKILL);
    });
  }
  const std::optional<StoreContext> store = co_await api.myContext(kSim);
  OutboxNotifier& outbox = container.read(outboxProvider.notifier());
  while (!outbox.current().loaded) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  for (int i = 0; i < o.sell; ++i) {
    OfflineSale s;
    s.branch.id = kS1;
    s.branch.name = QStringLiteral("الفرع الرئيسي - المربع");
    s.branch.code = QStringLiteral("S1");
    s.clientId = uuidV4();
    s.store = *store;
    Product p;
    p.id = QStringLiteral("70000003-0000-4000-8000-000000000001");
    p.name = QStringLiteral("سماعة");
    p.price = 11.5 + i;
    p.vatRate = 15;
    s.lines = {CartLine{p, 1, p.price, {}}};
    s.payments = Json::array({{{"method", "cash"}, {"amount", p.price}, {"received", 100}}});
    const InvoiceDoc doc = co_await outbox.sellOffline(s);
    say(QStringLiteral("sold ") + doc.invoiceNo);
  }
  for (int pass = 0; pass < 6; ++pass) {
    if (o.retry)
      for (const PendingSale& sale : std::vector<PendingSale>(outbox.current().items))
        if (sale.status == u"failed") co_await outbox.retry(sale.clientId);
    while (outbox.current().syncing) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_await outbox.sync();
    if (outbox.current().pending() == 0 && (!o.retry || outbox.current().failed() == 0)) break;
  }
  say(QStringLiteral("done ") + QString::number(outbox.current().items.size()));
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Options o;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString a = args[i];
    const QString next = i + 1 < args.size() ? args[i + 1] : QString();
    if (a == u"--backend") o.backend = next;
    if (a == u"--folder") o.folder = next;
    if (a == u"--kill-at") o.killAt = next;
    if (a == u"--hit") o.hit = next.toInt();
    if (a == u"--sell") o.sell = next.toInt();
    if (a == u"--setup") o.setup = true;
    if (a == u"--retry") o.retry = true;
    if (a == u"--keychain") o.keychain = true;
  }
  int code = 1;
  QTimer::singleShot(0, [&] {
    [](Options o, int* code) -> QCoro::Task<void> {
      try {
        *code = co_await work(o);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "outbox_kill_child: %s\n", e.what());
        *code = 3;
      }
      QCoreApplication::exit(*code);
    }(o, &code);
  });
  app.exec();
  LocalStore::close();
  return code;
}
