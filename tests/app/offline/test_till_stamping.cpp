// Signing on the till: which unit may sign now, the counter and hash chain past queued stamps,
// and the signed XML checked by tools that are not ours.

#include "offline_fixture.h"

#include "core/failure.h"
#include "offline/offline_stamping.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

using namespace dm;
using test::OfflineFixture;

namespace {

using Stamping = OfflineFixture;

// Nine o'clock UTC, which for 2 January 2026 is the issued_at of the document below.
QDateTime utc(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(9, 0), QTimeZone::utc()); }

// An offline document of one line of 11.50 at 15 %.
Json document(const QString& id) {
  // The id fills both places marked %1, so the line's id is the document's with "-0" added. The
  // price includes VAT: 11.5 is 10.0 plus 1.5.
  return Json::parse(QStringLiteral(R"({"id": "%1", "kind": "invoice", "invoice_no": "INV-B1-T1-000013", "number": 13,
    "issued_at": "2026-01-02T09:00:00.000Z", "invoice_type": "simplified", "buyer": null, "subtotal": 10.0,
    "vat_total": 1.5, "total": 11.5, "seller": {"name": "أسواق النخلة", "vat_registered": true,
    "vat_number": "399999999900003", "cr_number": null},
    "lines": [{"id": "%1-0", "line_no": 1, "name": "قهوة", "quantity": 1, "unit_price": 11.5, "list_price": 11.5,
      "vat_rate": 15, "line_total": 11.5, "line_vat": 1.5, "vat_category": "S", "vat_exemption_code": null,
      "vat_exemption_reason": null}], "payments": [{"method": "cash", "amount": 11.5}]})").arg(id).toStdString());
}

// Gives an empty string when nothing matches, so a missing element shows up as a failed
// comparison.
QString capture(const QString& text, const QString& pattern) { return QRegularExpression(pattern).match(text).captured(1); }

}  // namespace

TEST_F(Stamping, OnlyThisTillsUnitOfTheStoresEnvironmentSignsWhileItsCertificateHolds) {
  const StoreContext sim = store(true, QStringLiteral("simulation"));
  const QString till = QStringLiteral("9d000001-0000-4000-8000-000000000001");
  // Turns the outcome into one string, "ready" or the failure's code. Any other exception escapes
  // and fails the test.
  const auto code = [&](const StoreContext& s, const QString& tillId, const QDateTime& now) -> QString {
    try {
      readyTillUnit(s, branch().id, tillId, now);
      return QStringLiteral("ready");
    } catch (const LocalFailure& e) {
      return QString::fromUtf8(e.what());
    }
  };
  EXPECT_EQ(code(sim, till, utc(2026, 1, 2)), "zatca_offline_unregistered");  // no unit yet
  putUnit(QStringLiteral("simulation"));
  EXPECT_EQ(code(sim, till, utc(2026, 1, 2)), "ready");
  // The unit was registered for simulation, so the same till in a production store counts as
  // having none.
  EXPECT_EQ(code(store(true, QStringLiteral("production")), till, utc(2026, 1, 2)), "zatca_offline_unregistered");
  EXPECT_EQ(code(sim, QStringLiteral("another-till"), utc(2026, 1, 2)), "zatca_offline_unregistered");
  EXPECT_EQ(code(sim, till, utc(2029, 6, 1)), "zatca_cert_expired");  // the sample certificate ends in 2029
  // A time before the certificate's period gets the same code as one after its end.
  EXPECT_EQ(code(sim, till, utc(2023, 6, 1)), "zatca_cert_expired");
  // The flag has to be written back, because readyTillUnit is given no unit and looks it up
  // itself. The date that was "ready" above is now refused.
  DeviceUnit renewing = *DeviceUnitStore::read(sim.tenantId, branch().id);
  renewing.renewing = true;
  test::run(DeviceUnitStore::write(renewing));
  EXPECT_EQ(code(sim, till, utc(2026, 1, 2)), "zatca_renewing");
  // Whether stamping is required depends on the store and not on the unit's state: it stays true
  // while the unit renews, and is false when switched off or when no environment is given.
  EXPECT_TRUE(zatcaStampingRequired(sim));
  EXPECT_FALSE(zatcaStampingRequired(store(false, QStringLiteral("simulation"))));
  EXPECT_FALSE(zatcaStampingRequired(store(true)));
}

TEST_F(Stamping, TheChainContinuesPastTheQueuedStampsAndTheXmlVerifies) {
  putUnit(QStringLiteral("simulation"), 10);
  DeviceUnit unit = *DeviceUnitStore::read(store().tenantId, branch().id);
  // Set on this copy only, which is the one handed to signOnTill. It differs from every queued
  // hash, so the check on previousHash shows which one was chained.
  unit.lastHash = QStringLiteral("aGFzaDEw");
  const QString id = QStringLiteral("5b1e0b8e-8c6f-4e0a-9d0e-1f2a3b4c5d6e");
  // The queue is deliberately out of order: 11, 12, 9. The highest counter decides, not the last
  // entry, so the new stamp is 13 and chains to the hash queued with 12.
  const std::optional<TillSignature> sig =
      test::run(signOnTill(document(id), utc(2026, 1, 2), {{"aGFzaDEx", 11}, {"aGFzaDEy", 12}, {"aGFzaDk=", 9}},
                           sellerSnapshot(), unit));
  // Stops here when there is no signature, since the lines below dereference it.
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->icv, 13);
  EXPECT_EQ(sig->previousHash, "aGFzaDEy");
  EXPECT_EQ(sig->params(id)["uuid"], id.toStdString());
  EXPECT_EQ(sig->state()["status"], "signed");
  EXPECT_EQ(capture(sig->xml, "<cbc:UUID>([^<]*)<"), id);
  // The counter sits in a cbc:UUID element too, so the pattern ties it to the ICV id before it.
  // The plain pattern above takes the first UUID, the invoice's own.
  EXPECT_EQ(capture(sig->xml, R"(<cbc:ID>ICV</cbc:ID>\s*<cbc:UUID>(\d+)<)"), "13");
  EXPECT_TRUE(sig->xml.contains("aGFzaDEy"));

  QTemporaryDir tmp;
  // The file is closed when f goes out of scope, so the bytes are on disk before a tool opens the
  // returned path.
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(tmp.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
  };
  const QString xml = write("invoice.xml", sig->xml.toUtf8());
  QProcess lint;
  lint.start("xmllint", {"--noout", "--schema",
                         test::authoritySample() + "/Schemas/xsds/UBL2.1/xsd/maindoc/UBL-Invoice-2.1.xsd", xml});
  // Ends the tool's standard input, so it cannot sit waiting for more.
  lint.closeWriteChannel();
  ASSERT_TRUE(lint.waitForFinished(30000));
  // The verdict line is skipped because the serial number alone can turn it into "fails to
  // validate". Each remaining message must be about that serial number, so any other schema error
  // fails the test.
  for (const QByteArray& l : lint.readAllStandardError().split('\n')) {
    if (l.isEmpty() || l.endsWith("fails to validate") || l.endsWith("validates")) continue;
    EXPECT_TRUE(l.contains("X509SerialNumber")) << l.toStdString();  // libxml2's limit on 45-digit integers
  }
  // The signature holds over the invoice hash with the certificate's key.
  write("cert.pem", ("-----BEGIN CERTIFICATE-----\n" + test::sampleCertificate() + "\n-----END CERTIFICATE-----\n").toLatin1());
  QProcess pub;
  pub.start("openssl", {"x509", "-in", tmp.filePath("cert.pem"), "-pubkey", "-noout"});
  pub.closeWriteChannel();
  ASSERT_TRUE(pub.waitForFinished(10000));
  write("pub.pem", pub.readAllStandardOutput());
  // The XML carries signature and hash as base64, while openssl reads raw bytes from files.
  write("sig.der", QByteArray::fromBase64(capture(sig->xml, "<ds:SignatureValue>([^<]*)<").toLatin1()));
  write("hash.bin", QByteArray::fromBase64(sig->invoiceHash.toLatin1()));
  QProcess verify;
  // With -sha256 the tool hashes hash.bin itself, so the signed message is the decoded bytes of
  // the invoice hash, not the XML or the base64 text.
  verify.start("openssl", {"dgst", "-sha256", "-verify", tmp.filePath("pub.pem"), "-signature", tmp.filePath("sig.der"),
                           tmp.filePath("hash.bin")});
  verify.closeWriteChannel();
  ASSERT_TRUE(verify.waitForFinished(10000));
  EXPECT_EQ(verify.readAllStandardOutput().trimmed(), "Verified OK");
}

TEST_F(Stamping, AMissingKeyGivesNoSignature) {
  putUnit();
  DeviceUnit unit = *DeviceUnitStore::read(store().tenantId, branch().id);
  // Only this copy gets an id without a key. Signing then returns an empty result instead of
  // throwing.
  unit.unitId = QStringLiteral("no-key");
  EXPECT_FALSE(test::run(signOnTill(document("x"), utc(2026, 1, 2), {}, sellerSnapshot(), unit)));
}
