/*
 * Gives offline tests a till with no server behind it: the container gets a null backend client,
 * and what a sale needs is built by hand. The static builders make a store, branch, product, cart
 * line and sale in memory and write nothing. putTill() and putUnit() do write, to the preferences
 * and the protected store, under the tenant and branch ids those builders use. A test that needs a
 * till or a unit calls them first, then takes loadedOutbox() and passes it a sale.
 */
#pragma once

// A till of its own for each test: a preferences store and a support folder in a temporary
// folder, an in-memory protected store, and a provider container without a backend; helpers for
// the demo store, its products and the authority's sample unit key and certificate.

#include "data/store_context.h"
#include "dm/reactive/reactive.h"
#include "dm/secure_storage.h"
#include "dm/test/async.h"
#include "dm/test/paths.h"
#include "keys.h"
#include "offline/device_unit.h"
#include "core/local_store.h"
#include "offline/outbox.h"
#include "offline/support_folder.h"
#include "offline/till_store.h"
#include "state/providers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace dm::test {

// Throws when the file can't be opened, so missing test data shows up by name and not as an empty
// key or certificate. The trim drops the newline at the end of the file.
inline QString sampleFile(const QString& name) {
  QFile f(QDir(authoritySample()).filePath(name));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing test data " + name.toStdString());
  return QString::fromUtf8(f.readAll()).trimmed();
}
// The authority's sample unit: its key, and its certificate as base64 DER.
inline einv::EcKey sampleKey() { return einv::EcKey::fromPem(sampleFile(QStringLiteral("Certificates/ec-secp256k1-priv-key.pem"))); }
// Takes out the line breaks inside the text so that the base64 is one unbroken string.
inline QString sampleCertificate() { return sampleFile(QStringLiteral("Certificates/cert.pem")).remove(u'\n'); }

// The store, the vault and the online flag are process-wide, so only one such till can exist at a
// time in a test program.
struct OfflineFixture : ::testing::Test {
  QTemporaryDir dir;
  MemorySecureStorage secrets;
  std::unique_ptr<reactive::Container> container;

  QString support() const { return dir.filePath(QStringLiteral("support")); }

  void SetUp() override {
    run(LocalStore::init(dir.filePath(QStringLiteral("prefs/preferences.db"))));
    SecureKeyVault::use(&secrets);
    LocalStore::online().set(true);
    // The null client is what keeps this till off the network. The support folder lies in the
    // test's own temporary folder.
    container = std::make_unique<reactive::Container>(std::vector<reactive::Override>{
        backendClientProvider.overrideWithValue(nullptr), supportFolderProvider.overrideWithValue(support())});
  }
  void TearDown() override {
    // The container goes first, while the store and the vault its providers may use are still in
    // place.
    container.reset();
    SecureKeyVault::use(nullptr);
    LocalStore::close();
    LocalStore::online().set(true);
  }

  // Returns without waiting, so the saved items may not be there yet; loadedOutbox() is for tests
  // that depend on them.
  OutboxNotifier& outbox() { return container->read(outboxProvider.notifier()); }
  const OutboxState& outboxState() { return outbox().current(); }
  // Makes the outbox and waits for its load.
  OutboxNotifier& loadedOutbox() {
    OutboxNotifier& o = outbox();
    // A timeout is recorded as a failure, but the caller still gets the outbox.
    EXPECT_TRUE(waitUntil([&] { return o.current().loaded; }));
    return o;
  }

  // The demo store as a cashier who may sell offline sees it.
  static StoreContext store(bool registered = true, std::optional<QString> env = std::nullopt) {
    StoreContext s;
    s.tenantId = QStringLiteral("d0000001-0000-4000-8000-000000000001");
    s.name = QStringLiteral("أسواق النخلة");
    s.nameEn = QStringLiteral("Al Nakhla Markets");
    s.vatRegistered = registered;
    // A store that isn't registered keeps its VAT number unset, so `registered` switches both
    // together.
    if (registered) s.vatNumber = QStringLiteral("399999999900003");
    s.crNumber = QStringLiteral("1010010000");
    s.address = QStringLiteral("الامير سلطان، المربع، الرياض 23333");
    s.phone = QStringLiteral("0112345678");
    s.zatcaEnv = env;
    s.memberName = QStringLiteral("عبدالله الشهري");
    // The two permissions a sale without a connection takes: selling at all, and selling offline.
    // A test of a refusal can erase one from the returned copy.
    s.permissions.insert(QStringLiteral("pos.sell"), std::nullopt);
    s.permissions.insert(QStringLiteral("pos.offline"), std::nullopt);
    return s;
  }
  static BranchInfo branch() {
    BranchInfo b;
    b.id = QStringLiteral("b0000001-0000-4000-8000-000000000001");
    b.name = QStringLiteral("الفرع الرئيسي");
    b.nameEn = QStringLiteral("Main branch");
    b.code = QStringLiteral("B1");
    b.isActive = true;
    return b;
  }
  static Product product(const QString& id, double price, double rate = 15, const QString& category = QStringLiteral("S")) {
    Product p;
    p.id = id;
    p.name = QStringLiteral("منتج ") + id;
    p.price = price;
    p.vatRate = rate;
    p.vatCategory = category;
    return p;
  }
  // Without a `unitPrice` the product's own price is used; passing one sets a different price for
  // this line only.
  static CartLine line(const Product& p, int quantity, std::optional<double> unitPrice = std::nullopt) {
    return CartLine{p, quantity, unitPrice.value_or(p.price), {}};
  }
  // `clientId` identifies the sale, so tests with several sales need to pass different ones.
  static OfflineSale sale(const QString& clientId, std::vector<CartLine> lines, const StoreContext& s = store()) {
    OfflineSale o;
    o.branch = branch();
    o.clientId = clientId;
    o.store = s;
    o.lines = std::move(lines);
    double total = 0;
    // Reads o.lines because `lines` has been moved from. Two pieces at 10 and one at 5 give 2 * 10
    // + 1 * 5 = 25.
    for (const CartLine& l : o.lines) total += l.unitPrice * l.quantity;
    // One card payment covers the exact total, so there is no change and nothing left to pay.
    o.payments = Json::array({Json{{"method", "mada"}, {"amount", total}}});
    return o;
  }

  // `last` is the last invoice number the till has used; 0 stands for a till that hasn't sold yet.
  static void putTill(long long last = 0, const QString& id = QStringLiteral("9d000001-0000-4000-8000-000000000001")) {
    run(TillStore::write(store().tenantId, branch().id,
                         Till{id, QStringLiteral("T1"), branch().id, last}));
  }
  // This till's unit in `env`, signing with the authority's sample key and certificate.
  void putUnit(const QString& env = QStringLiteral("simulation"), long long lastIcv = 0) {
    DeviceUnit u;
    u.unitId = QStringLiteral("2c000001-0000-4000-8000-000000000001");
    u.tenantId = store().tenantId;
    u.branchId = branch().id;
    // The same id as the default in putTill(), so the unit belongs to that till. A test that gives
    // putTill() another id breaks the match.
    u.deviceId = QStringLiteral("9d000001-0000-4000-8000-000000000001");
    u.environment = env;
    u.certificate = sampleCertificate();
    u.lastIcv = lastIcv;
    run(DeviceUnitStore::write(u));
    // The record goes to the preferences, but the key goes through the vault into `secrets`, so
    // both SetUp steps must have run.
    run(DeviceUnitStore::saveKey(u.unitId, sampleKey()));
    run(DeviceUnitStore::saveSeller(u.tenantId, u.branchId, sellerSnapshot()));
  }
  // The name, VAT number and CR number repeat those of store(); change them in both places.
  static Json sellerSnapshot() {
    return Json::parse(R"({"name": "أسواق النخلة", "vat_number": "399999999900003", "cr_number": "1010010000",
      "branch_name": "الفرع الرئيسي", "national_address": {"street": "الامير سلطان", "building_no": "2322",
      "additional_no": "4567", "district": "المربع", "city": "الرياض", "postal_code": "23333", "country": "SA"}})");
  }
};

}  // namespace dm::test
