// This till's own unit against the development backend: registration through the authority's
// stand-in, renewal through the backend's simulated worker, and the check at the till's start.

#include "till_fixture.h"

#include "cert.h"
#include "core/failure.h"
#include "dm/test/paths.h"
#include "offline/till_registration.h"
#include "onboarding.h"

#include <QDir>
#include <QFile>

using namespace dm;
using test::TillFixture;

namespace {

struct UnitRenewal : TillFixture {
  Till till;
  DeviceUnit unit;

  void registered() {
    signIn("owner@sim.dunmora.test", "Demo-Sim-2026");
    till = *test::run(ensureTill(api(), test::kSim, test::kSimS1));
    standIn();
    unit = test::run(registerDeviceUnit(api(), "S1", test::kSimS1, "simulation", "Retail", {}, "123456", test::kSim, till));
  }
  void request(int queued = 0) {
    test::run(requestDeviceRenewal(api(), "S1", test::kSimS1, "Retail", QStringLiteral("١٢٣٤٥٦"), queued, test::kSim, till));
  }
  std::optional<RenewalOutcome> complete() { return test::run(completeDeviceRenewal(api(), test::kSim, test::kSimS1)); }
  DeviceUnit stored() { return *DeviceUnitStore::read(test::kSim, test::kSimS1); }
  bool pendingKept() { return secrets.entries().contains("zatca_key_next." + unit.unitId); }
  int calls(const std::string& procedure) {
    int n = 0;
    for (const Json& r : server->requestLog()) n += r.value("path", "") == "/rest/v1/rpc/" + procedure;
    return n;
  }
  // The next answer of "zatca_device_unit" for this till's unit, as the backend might give it.
  void nextStatus(Json changes) {
    Json reply{{"unit_id", str(unit.unitId)}, {"status", "active"}, {"unreported", 0}, {"renew_status", "done"},
               {"certificate", str(unit.certificate)}, {"renew_error", nullptr}};
    for (auto& [k, v] : changes.items()) reply[k] = v;
    server->script(Json{{"procedure", "zatca_device_unit"}, {"reply", reply}});
  }
};

}  // namespace

TEST_F(UnitRenewal, ARenewalEndsWithTheNewCertificateForTheNewKey) {
  registered();
  EXPECT_EQ(unit.lastIcv, 0);
  EXPECT_EQ(unit.lastHash, kInitialInvoiceHash);
  request();
  EXPECT_TRUE(stored().renewing);
  EXPECT_TRUE(pendingKept());
  // The backend took the code in ASCII digits.
  Json sent;
  for (const Json& r : server->requestLog())
    if (r.value("path", "") == "/rest/v1/rpc/zatca_request_renewal") sent = r["body"];
  EXPECT_EQ(sent["p_otp"], "123456");
  EXPECT_EQ(complete()->state, "waiting");
  server->advanceClock(5);
  const std::optional<RenewalOutcome> done = complete();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, "done");
  const DeviceUnit renewed = stored();
  EXPECT_FALSE(renewed.renewing);
  EXPECT_NE(renewed.certificate, unit.certificate);
  EXPECT_FALSE(pendingKept());
  EXPECT_EQ(einv::ZatcaCert::fromBase64(renewed.certificate).publicKey, test::run(DeviceUnitStore::key(unit.unitId))->publicPoint());
  EXPECT_FALSE(complete());  // not renewing any more
}

TEST_F(UnitRenewal, AForeignCertificateOrAFailureWithoutReasonIsNoSuccess) {
  registered();
  request();
  QFile sample(test::authoritySample() + "/Certificates/cert.pem");
  ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
  nextStatus({{"certificate", QString::fromLatin1(sample.readAll()).remove('\n').trimmed().toStdString()}});
  const std::optional<RenewalOutcome> mismatch = complete();
  EXPECT_EQ(mismatch->state, "failed");
  EXPECT_EQ(mismatch->error, "zatca_renew_key_mismatch");
  EXPECT_TRUE(stored().renewing);  // the till does not sign until a later renewal or registration
  nextStatus({{"renew_status", "failed"}});
  const std::optional<RenewalOutcome> failed = complete();
  EXPECT_EQ(failed->state, "failed");
  EXPECT_FALSE(failed->error);
  EXPECT_FALSE(stored().renewing);
  EXPECT_EQ(stored().certificate, unit.certificate);  // the old certificate and key stay
  EXPECT_FALSE(pendingKept());
}

TEST_F(UnitRenewal, QueuedSalesOrALostRequestKeepTheRenewalFromStartingTwice) {
  registered();
  server->clearLog();
  try {
    request(1);
    ADD_FAILURE() << "renewed with a sale waiting";
  } catch (const LocalFailure& e) {
    EXPECT_STREQ(e.what(), "zatca_renew_sales_waiting");
  }
  EXPECT_EQ(calls("zatca_device_unit"), 0);  // refused before any call
  // The request's answer is lost after the backend took it: key and flag stay.
  server->dropReplyAfterRunning("zatca_request_renewal");
  EXPECT_THROW(request(), std::exception);
  EXPECT_TRUE(stored().renewing);
  EXPECT_TRUE(pendingKept());
  // Asked again while the backend still works on it: settled first, then refused.
  try {
    request();
    ADD_FAILURE() << "a second renewal overwrote the pending key";
  } catch (const LocalFailure& e) {
    EXPECT_STREQ(e.what(), "zatca_renewal_running");
  }
  EXPECT_EQ(calls("zatca_request_renewal"), 1);
  // Once it is over, the till's start installs it.
  server->advanceClock(5);
  test::run(checkDeviceUnit(api(), test::kSim, test::kSimS1));
  EXPECT_FALSE(stored().renewing);
  EXPECT_NE(stored().certificate, unit.certificate);
}

TEST_F(UnitRenewal, TheTillsStartForgetsAUnitTheBackendNoLongerReports) {
  registered();
  server->dropBeforeRunning("zatca_device_unit");
  test::run(checkDeviceUnit(api(), test::kSim, test::kSimS1));
  EXPECT_EQ(stored(), unit);  // offline: unchanged
  nextStatus({{"unit_id", "another-unit"}});
  test::run(checkDeviceUnit(api(), test::kSim, test::kSimS1));
  EXPECT_FALSE(DeviceUnitStore::read(test::kSim, test::kSimS1));
  EXPECT_TRUE(secrets.entries().contains("zatca_key." + unit.unitId));  // its key stays
}

TEST_F(UnitRenewal, RegistrationSpendsNoCodeWithoutAKeychainAndShowsTheAuthoritysRefusal) {
  signIn("owner@sim.dunmora.test", "Demo-Sim-2026");
  till = *test::run(ensureTill(api(), test::kSim, test::kSimS1));
  standIn();
  SecureKeyVault::use(nullptr);  // this desktop has no protected store
  try {
    test::run(registerDeviceUnit(api(), "S1", test::kSimS1, "simulation", "Retail", {}, "123456", test::kSim, till));
    ADD_FAILURE();
  } catch (const LocalFailure& e) {
    EXPECT_STREQ(e.what(), "keychain_unavailable");
  }
  EXPECT_EQ(authority->requestCount(), 0);
  SecureKeyVault::use(&secrets);
  QStringList steps;
  try {
    test::run(registerDeviceUnit(api(), "S1", test::kSimS1, "simulation", "Retail",
                                 [&](QString step) { steps << step; }, "000000", test::kSim, till));
    ADD_FAILURE();
  } catch (const einv::OnboardingError& e) {
    EXPECT_TRUE(e.message.contains("400")) << e.message.toStdString();
    EXPECT_TRUE(e.message.contains("Invalid-OTP")) << e.message.toStdString();
  }
  EXPECT_EQ(steps, QStringList({"seller", "zatca"}));
  EXPECT_FALSE(DeviceUnitStore::read(test::kSim, test::kSimS1));
}
