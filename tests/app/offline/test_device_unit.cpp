// The till's record and its own unit in the preferences, the unit's keys in the protected store.

#include "offline_fixture.h"

#include "core/failure.h"
#include "data/json_read.h"

using namespace dm;
using test::OfflineFixture;

using TillAndUnit = OfflineFixture;

TEST_F(TillAndUnit, TheTillIsKeptPerBranchWithItsLastNumber) {
  const QString tenant = store().tenantId;
  // A record without a last number, as written here, reads as 0 and is not an error.
  test::run(LocalStore::putJson(TillStore::key(tenant, "b1"), Json::parse(R"({"id": "t", "code": "T1", "branch_id": "b1"})")));
  EXPECT_EQ(TillStore::read(tenant, "b1")->lastNumber, 0);
  EXPECT_FALSE(TillStore::read(tenant, "b2"));  // another branch has its own key
  const Till t{"t", "T1", "b1", 12};
  // withLast() changes the number and keeps the id, code and branch.
  EXPECT_EQ(t.withLast(30), (Till{"t", "T1", "b1", 30}));
  // This record lacks its code. The strict read throws, so damage isn't taken for a missing till,
  // while readOrNone() turns the same failure into nothing.
  test::run(LocalStore::putJson(TillStore::key(tenant, "b3"), Json::parse(R"({"id": "t", "branch_id": "b3"})")));
  EXPECT_THROW(TillStore::read(tenant, "b3"), TypeError);
  EXPECT_FALSE(TillStore::readOrNone(tenant, "b3"));  // what the console shows: no till
}

TEST_F(TillAndUnit, TheUnitMovesOnlyForwardAndReadsLeniently) {
  DeviceUnit u;
  u.lastIcv = 7;
  // A unit at 7 that is told of 5 stays exactly as it was, hash included, so the counter can't run
  // backwards.
  EXPECT_EQ(u.advance(5, "h"), u);
  u.lastIcv = 4;
  // From 4 to 5 is a step forward, and the counter and hash move together.
  const DeviceUnit next = u.advance(5, "h");
  EXPECT_EQ(next.lastIcv, 5);
  EXPECT_EQ(next.lastHash, "h");
  // Three lenient cases in one record: a null counter becomes 0, a missing hash becomes the
  // initial one, and text in place of a boolean becomes false.
  const DeviceUnit read = DeviceUnit::fromJson(Json::parse(R"({"unit_id": "u", "tenant_id": "t", "branch_id": "b",
    "device_id": "d", "environment": "simulation", "certificate": "c", "last_icv": null, "renewing": "yes"})"));
  EXPECT_EQ(read.lastIcv, 0);
  EXPECT_EQ(read.lastHash, kInitialInvoiceHash);
  EXPECT_FALSE(read.renewing);
  // The identifying fields have no fallback, so a record without them is refused.
  EXPECT_THROW(DeviceUnit::fromJson(Json::parse(R"({"unit_id": "u"})")), TypeError);
  EXPECT_EQ(DeviceUnit::fromJson(next.toJson()), next);
}

TEST_F(TillAndUnit, KeysLiveOnlyInTheProtectedStoreAndOutliveAForgottenUnit) {
  putUnit();
  const QString unit = QStringLiteral("2c000001-0000-4000-8000-000000000001");
  // The pending key has an entry of its own. Saving it leaves the current key in use, as the next
  // line shows by comparing public points.
  test::run(DeviceUnitStore::savePendingKey(unit, einv::EcKey::generate()));
  EXPECT_EQ(test::run(DeviceUnitStore::key(unit))->publicPoint(), test::sampleKey().publicPoint());
  // Forgetting removes the record from the preferences and leaves both keys in the protected
  // store.
  test::run(DeviceUnitStore::forget(store().tenantId, branch().id));
  EXPECT_FALSE(DeviceUnitStore::read(store().tenantId, branch().id));
  EXPECT_TRUE(secrets.entries().contains("zatca_key." + unit));
  EXPECT_TRUE(secrets.entries().contains("zatca_key_next." + unit));
  test::run(DeviceUnitStore::dropPendingKey(unit));
  EXPECT_FALSE(test::run(DeviceUnitStore::pendingKey(unit)));
  // No private key ever reaches the preferences.
  QFile prefs(LocalStore::path());
  ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
  // Searches the raw bytes of the file for the words of a PEM header, whatever record they might
  // sit in.
  EXPECT_FALSE(prefs.readAll().contains("PRIVATE KEY"));
}

TEST_F(TillAndUnit, AProtectedStoreThatCannotKeepAKeyFailsTheProbe) {
  EXPECT_NO_THROW(test::run(SecureKeyVault::probe()));
  EXPECT_TRUE(secrets.entries().isEmpty());  // the probe leaves nothing behind
  // From here on writes to the store fail, and the probe must report that under the error code
  // checked below.
  secrets.setFailWrites(true);
  try {
    test::run(SecureKeyVault::probe());
    ADD_FAILURE() << "the probe passed";
  } catch (const LocalFailure& e) {
    EXPECT_STREQ(e.what(), "keychain_unavailable");
  }
  SecureKeyVault::use(nullptr);  // and a platform without a protected store at all
  EXPECT_THROW(test::run(SecureKeyVault::probe()), LocalFailure);
}
