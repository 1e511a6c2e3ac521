// The till's registration when its screen opens, against the development backend.

#include "till_fixture.h"

#include "offline/till_clock.h"
#include "offline/till_registration.h"

using namespace dm;
using test::TillFixture;

namespace {

struct TillStart : TillFixture {
  std::optional<Till> ensure(const QString& tenant = test::kDemo, const QString& branch = test::kDemoB1) {
    return test::run(ensureTill(api(), tenant, branch));
  }
  void setBackendLast(const QString& device, long long n) {
    server->withState([&](devbackend::State& s) {
      for (Json& d : s.table("pos_devices"))
        if (d["id"] == str(device)) d["last_number"] = n;
    });
  }
};

}  // namespace

TEST_F(TillStart, ATillIsRegisteredOnceAndItsNumberOnlyGoesUp) {
  signIn("owner@demo.dunmora.test", "Demo-Owner-2026");
  const std::optional<Till> first = ensure();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code, "T3");  // T1 and T2 are the seeded tills
  EXPECT_EQ(TillStore::read(test::kDemo, test::kDemoB1), first);
  EXPECT_TRUE(TillClock::read());  // measured against the backend
  EXPECT_TRUE(DeviceUnitStore::seller(test::kDemo, test::kDemoB1));

  test::run(TillStore::write(test::kDemo, test::kDemoB1, first->withLast(12)));
  setBackendLast(first->id, 30);
  EXPECT_EQ(ensure()->lastNumber, 30);
  setBackendLast(first->id, 8);
  EXPECT_EQ(ensure()->lastNumber, 30);
  EXPECT_EQ(ensure()->id, first->id);

  // A till the backend no longer knows is replaced by a new one.
  test::run(TillStore::write(test::kDemo, test::kDemoB1, Till{"9d0000ff-0000-4000-8000-000000000001", "T9", test::kDemoB1, 40}));
  const std::optional<Till> replaced = ensure();
  EXPECT_EQ(replaced->code, "T4");
  EXPECT_EQ(replaced->lastNumber, 0);
  // A record that cannot be read counts as none: the device registers anew.
  test::run(LocalStore::putJson(TillStore::key(test::kDemo, test::kDemoB1), Json::parse(R"({"code": "T1"})")));
  EXPECT_EQ(ensure()->code, "T5");
}

TEST_F(TillStart, OfflineTheStoredTillIsKeptAsItIs) {
  signIn("owner@demo.dunmora.test", "Demo-Owner-2026");
  for (const char* p : {"server_time", "pos_device_status", "register_pos_device"}) server->dropBeforeRunning(p, 5);
  EXPECT_FALSE(ensure());
  EXPECT_FALSE(TillStore::read(test::kDemo, test::kDemoB1));
  const Till stored{"9d000001-0000-4000-8000-000000000001", "T1", test::kDemoB1, 3};
  test::run(TillStore::write(test::kDemo, test::kDemoB1, stored));
  EXPECT_EQ(ensure(), stored);
}

TEST_F(TillStart, AnOfflineSaleMadeWhileTheTillStartsKeepsItsNumber) {
  signIn("owner@demo.dunmora.test", "Demo-Owner-2026");
  const Till till = *ensure();
  setBackendLast(till.id, 2);
  test::run(TillStore::write(test::kDemo, test::kDemoB1, till.withLast(12)));
  // The backend's answer comes late; an offline sale is made meanwhile.
  server->delayReply("pos_device_status", 400);
  bool done = false;
  std::optional<Till> result;
  // Named: an immediately-invoked coroutine lambda dies before its body runs on.
  auto startTill = [&]() -> QCoro::Task<void> {
    result = co_await ensureTill(api(), test::kDemo, test::kDemoB1);
    done = true;
  };
  QCoro::Task<void> start = startTill();
  StoreContext store;
  store.tenantId = test::kDemo;
  store.vatRegistered = false;
  store.address = QStringLiteral("الرياض");
  store.name = QStringLiteral("أسواق النخلة");
  store.permissions.insert(QStringLiteral("pos.offline"), std::nullopt);
  OfflineSale sale;
  sale.branch.id = test::kDemoB1;
  sale.branch.code = QStringLiteral("B1");
  sale.clientId = QStringLiteral("5b1e0b8e-8c6f-4e0a-9d0e-1f2a3b4c5d00");
  sale.store = store;
  Product p;
  p.id = QStringLiteral("70000001-0000-4000-8000-000000000001");
  p.name = QStringLiteral("مياه");
  p.price = 1.25;
  sale.lines = {CartLine{p, 1, 1.25, {}}};
  sale.payments = Json::array({{{"method", "cash"}, {"amount", 1.25}}});
  EXPECT_EQ(test::run(outbox().sellOffline(sale)).invoiceNo, QString("INV-B1-") + till.code + "-000013");
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  // The till's start wrote the larger of the two numbers, in the queue after the sale.
  EXPECT_EQ(result->lastNumber, 13);
  EXPECT_EQ(TillStore::read(test::kDemo, test::kDemoB1)->lastNumber, 13);
}
