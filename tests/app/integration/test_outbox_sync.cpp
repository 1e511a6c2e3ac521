// Offline sales end to end against the development backend: this till registers its own unit
// with the authority's stand-in, sells and stamps offline, and the outbox sends the sales on
// return, archives their XML and advances the unit; refused and lost answers along the way.

#include "till_fixture.h"

#include "core/failure.h"
#include "data/sales_api.h"
#include "dm/test/paths.h"
#include "offline/till_registration.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

using namespace dm;
using test::TillFixture;

namespace {

struct OutboxSync : TillFixture {
  StoreContext store;
  Till till;
  std::optional<DeviceUnit> unit;

  // The simulation store's owner on a new till of branch S1; `stamped`: with the till's own unit.
  void openTill(bool stamped) {
    signIn("owner@sim.dunmora.test", "Demo-Sim-2026");
    store = *test::run(api().myContext(test::kSim));
    till = *test::run(ensureTill(api(), test::kSim, test::kSimS1));
    if (stamped) {
      standIn();
      unit = test::run(registerDeviceUnit(api(), "S1", test::kSimS1, "simulation", store.csrIndustry, {},
                                          QStringLiteral("١٢٣٤٥٦"), test::kSim, till));
    } else {
      store.zatcaEnv.reset();  // as a store without e-invoicing sells
    }
  }
  OfflineSale sale(int n, double price = 11.5) {
    OfflineSale s;
    s.branch.id = test::kSimS1;
    s.branch.name = QStringLiteral("الفرع الرئيسي - المربع");
    s.branch.code = QStringLiteral("S1");
    s.clientId = QStringLiteral("5b1e0b8e-8c6f-4e0a-9d0e-1f2a3b4c5d%1").arg(n, 2, 10, QLatin1Char('0'));
    s.store = store;
    Product p;
    p.id = QStringLiteral("70000003-0000-4000-8000-0000000000%1").arg(n, 2, 10, QLatin1Char('0'));
    p.name = QStringLiteral("سماعة ") + QString::number(n);
    p.price = price;
    p.vatRate = 15;
    s.lines = {CartLine{p, 1, price, {}}};
    s.payments = Json::array({{{"method", "cash"}, {"amount", price}, {"received", 50}}});
    return s;
  }
  InvoiceDoc sell(int n) { return test::run(outbox().sellOffline(sale(n))); }
  // One pass, and the end of any pass that was already running (the load starts one).
  void sync() {
    test::run(outbox().sync(), std::chrono::seconds(60));
    EXPECT_TRUE(test::waitUntil([&] { return !outbox().current().syncing; }, std::chrono::seconds(60)));
  }
  std::vector<Json> invoicesOfTill() { return rowsOf("invoices", "device_id", str(till.id)); }
};

}  // namespace

TEST_F(OutboxSync, StampedSalesAreSentOnReturnArchivedAndTheirChainHolds) {
  openTill(true);
  // The authority got the code in ASCII digits and a request that openssl verifies.
  const auto requests = authority->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].header("OTP"), "123456");
  QTemporaryDir tmp;
  const QByteArray csr = QByteArray::fromBase64(QByteArray::fromStdString(parseJson(requests[0].body)["csr"].get<std::string>()));
  QProcess req;
  req.start("openssl", {"req", "-verify", "-noout"});
  req.write(csr);
  req.closeWriteChannel();
  ASSERT_TRUE(req.waitForFinished(10000));
  EXPECT_EQ(req.exitCode(), 0) << req.readAllStandardError().toStdString();
  // The onboarding log reached the backend without a secret.
  const Json registered = rowsOf("zatca_units", "id", str(unit->unitId)).at(0);
  EXPECT_EQ(registered["onboarding_log"].size(), 8u);
  EXPECT_EQ(registered["onboarding_log"].dump().find("dev-production-secret"), std::string::npos);
  EXPECT_EQ(registered["onboarding_log"].dump().find("dev-compliance-secret"), std::string::npos);

  server->dropBeforeRunning("create_sale", 1);  // the network is down: the first send fails
  LocalStore::online().set(false);
  sell(1);
  sell(2);
  sell(3);
  sync();
  EXPECT_EQ(outbox().current().items.size(), 3u);
  EXPECT_FALSE(outbox().current().online);
  sync();
  EXPECT_TRUE(outbox().current().items.empty());
  EXPECT_EQ(outbox().current().sent, 3);
  EXPECT_TRUE(LocalStore::online().value());
  EXPECT_TRUE(QDir(support() + "/outbox").entryList({"*.json", "*.tmp"}, QDir::Files).isEmpty());
  EXPECT_EQ(DeviceUnitStore::read(test::kSim, test::kSimS1)->lastIcv, 3);

  // At the backend: each sale once, numbers unique, the chain unbroken, the unit's counter up.
  std::vector<Json> invoices = invoicesOfTill();
  ASSERT_EQ(invoices.size(), 3u);
  std::sort(invoices.begin(), invoices.end(), [](const Json& a, const Json& b) { return a["zatca"]["icv"] < b["zatca"]["icv"]; });
  EXPECT_EQ(invoices[0]["zatca"]["previous_hash"], kInitialInvoiceHash);
  for (size_t i = 0; i < invoices.size(); ++i) {
    EXPECT_EQ(invoices[i]["zatca"]["icv"], i + 1);
    EXPECT_EQ(invoices[i]["device_seq"], i + 1);
    if (i > 0) {
      EXPECT_EQ(invoices[i]["zatca"]["previous_hash"], invoices[i - 1]["zatca"]["invoice_hash"]);
    }
  }
  EXPECT_EQ(rowsOf("zatca_units", "id", str(unit->unitId)).at(0)["last_icv"], 3);

  // The archive holds the three signed XMLs; each passes the schema and its signature verifies
  // with the key of the certificate the authority issued for this till.
  const QString folder = support() + "/zatca_archive/d0000051-0000-4000-8000-000000000001";
  const QStringList files = QDir(folder).entryList({"*.xml"});
  ASSERT_EQ(files.size(), 3);
  const QString artifacts = test::artifactsDir();
  QFile cert(tmp.filePath("cert.pem"));
  ASSERT_TRUE(cert.open(QIODevice::WriteOnly));
  cert.write("-----BEGIN CERTIFICATE-----\n" + unit->certificate.toLatin1() + "\n-----END CERTIFICATE-----\n");
  cert.close();
  QProcess pub;
  pub.start("openssl", {"x509", "-in", cert.fileName(), "-pubkey", "-noout"});
  ASSERT_TRUE(pub.waitForFinished(10000));
  QFile pubFile(tmp.filePath("pub.pem"));
  ASSERT_TRUE(pubFile.open(QIODevice::WriteOnly));
  pubFile.write(pub.readAllStandardOutput());
  pubFile.close();
  for (const QString& name : files) {
    const QString path = QDir(folder).filePath(name);
    if (!artifacts.isEmpty()) QFile::copy(path, QDir(artifacts).filePath("offline-" + name));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    QProcess lint;
    lint.start("xmllint", {"--noout", "--schema", test::authoritySample() + "/Schemas/xsds/UBL2.1/xsd/maindoc/UBL-Invoice-2.1.xsd", path});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    const auto write = [&](const QString& n, const QByteArray& b) {
      QFile o(tmp.filePath(n));
      o.open(QIODevice::WriteOnly);
      o.write(b);
    };
    write("sig.der", QByteArray::fromBase64(QRegularExpression("<ds:SignatureValue>([^<]*)<").match(xml).captured(1).toLatin1()));
    write("hash.bin", QByteArray::fromBase64(QRegularExpression("<ds:DigestValue>([^<]*)<").match(xml).captured(1).toLatin1()));
    QProcess verify;
    verify.start("openssl", {"dgst", "-sha256", "-verify", pubFile.fileName(), "-signature", tmp.filePath("sig.der"), tmp.filePath("hash.bin")});
    ASSERT_TRUE(verify.waitForFinished(10000));
    EXPECT_EQ(verify.readAllStandardOutput().trimmed(), "Verified OK") << name.toStdString();
  }
}

TEST_F(OutboxSync, ARefusedSaleWaitsAsFailedUntilRetriedAndALostAnswerNeverDoublesASale) {
  openTill(false);
  sell(1);
  sell(2);
  server->script(Json{{"procedure", "create_sale"}, {"error", {{"status", 400}, {"code", "P0001"}, {"message", "insufficient_stock"}}}});
  sync();
  ASSERT_EQ(outbox().current().items.size(), 1u);
  const PendingSale failed = outbox().current().items[0];
  EXPECT_EQ(failed.status, "failed");
  EXPECT_TRUE(failed.error->contains("insufficient_stock"));
  EXPECT_EQ(outbox().current().failed(), 1);
  EXPECT_TRUE(outbox().current().online);  // a refusal is an answer
  // Written to its file: a restart finds it refused, and the timer never sends it again.
  start();
  ASSERT_EQ(outbox().current().items.size(), 1u);
  EXPECT_EQ(outbox().current().items[0].status, "failed");
  sync();
  EXPECT_EQ(invoicesOfTill().size(), 1u);
  // Retried, with its answer lost after the backend took it: sent once all the same.
  server->dropReplyAfterRunning("create_sale");
  test::run(outbox().retry(failed.clientId), std::chrono::seconds(30));
  EXPECT_EQ(outbox().current().items.size(), 1u);
  EXPECT_EQ(outbox().current().items[0].status, "pending");
  EXPECT_FALSE(outbox().current().online);
  sync();
  EXPECT_TRUE(outbox().current().items.empty());
  EXPECT_EQ(invoicesOfTill().size(), 2u);
  test::run(outbox().retry("not-queued"));
}

TEST_F(OutboxSync, APassStopsAtTheFirstLostNetworkAndLeavesOtherUsersSalesAlone) {
  openTill(false);
  sell(1);
  sell(2);
  sell(3);
  // The first sale goes through; the second one's call is lost; the third is not tried.
  server->script(Json{{"procedure", "create_sale"}, {"delay_ms", 1}});
  server->dropBeforeRunning("create_sale", 1);
  sync();
  const OutboxState& s = outbox().current();
  EXPECT_EQ(s.sent, 1);
  EXPECT_EQ(s.items.size(), 2u);
  EXPECT_FALSE(s.online);
  // A sale another user made stays queued and is not counted for this one.
  PendingSale theirs = s.items[0];
  theirs.userId = QStringLiteral("someone-else");
  test::run(createSaleFiles(support())->put(theirs.clientId, bytes(theirs.toJson())));
  start();
  sync();
  ASSERT_EQ(outbox().current().items.size(), 1u);
  EXPECT_EQ(outbox().current().items[0].clientId, theirs.clientId);
  EXPECT_EQ(outbox().current().pending(), 0);
  EXPECT_EQ(outbox().current().unsent(), 0);
}

// The till gave up on its online attempt and sold offline, but the attempt did reach the backend
// (its answer was lost): once sent, the sale keeps the number and time of the customer's receipt.
TEST_F(OutboxSync, AnOnlineAttemptThatLandedNeverRenumbersTheReceipt) {
  signIn("cashier2@demo.dunmora.test", "Demo-Cashier2-2026");
  const QString b2 = QStringLiteral("b0000001-0000-4000-8000-000000000002");
  store = *test::run(api().myContext(test::kDemo));
  till = *test::run(ensureTill(api(), test::kDemo, b2));
  OfflineSale s = sale(1, 1.25);  // the demo store's water, one bottle, in branch B2
  s.branch.id = b2;
  s.branch.code = QStringLiteral("B2");
  s.lines[0].product.id = QStringLiteral("70000001-0000-4000-8000-000000000001");

  server->dropReplyAfterRunning("create_sale");
  const SalesApi sales(api());
  const std::vector<SaleLine> lines{{s.lines[0].product.id, 1, 1.25}};
  EXPECT_THROW(test::run(sales.createSale(test::kDemo, b2, s.clientId, std::nullopt, QStringLiteral("simplified"), lines,
                                          s.payments, std::chrono::seconds(4))),
               std::exception);
  const InvoiceDoc receipt = test::run(outbox().sellOffline(s));
  ASSERT_TRUE(receipt.invoiceNo.startsWith(QStringLiteral("INV-B2-") + till.code + u'-')) << receipt.invoiceNo.toStdString();
  sync();
  EXPECT_TRUE(outbox().current().items.empty());

  const std::vector<Json> stored = rowsOf("invoices", "client_id", str(s.clientId));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["invoice_no"], str(receipt.invoiceNo));
  EXPECT_EQ(QDateTime::fromString(qstr(stored[0]["issued_at"].get<std::string>()), Qt::ISODateWithMs), receipt.issuedAt);
  EXPECT_EQ(stored[0]["device_id"], str(till.id));
  EXPECT_EQ(stored[0]["offline"], true);
}
