// A unit's onboarding against a loopback stand-in of the authority: the eight requests, the
// chain of previous-invoice hashes through the six signed samples, the log, and the stops.

#include "api_standin.h"
#include "onboarding.h"

#include <dm/clock.h>
#include <dm/test/async.h>
#include <dm/test/paths.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

using dm::Json;
using dm::einv::Csid;
using dm::einv::EcKey;
using dm::einv::FatooraClient;
using dm::einv::FatooraResponse;
using dm::einv::OnboardingError;
using dm::einv::ZatcaEnv;
using dm::einv::test::AuthorityStandIn;
using dm::einv::test::RecordedRequest;
using dm::einv::test::ScriptedReply;

namespace {

// Runs onboardUnit with a real client against a local server that answers by request index: 0 is
// the certificate request, 1 to 6 are the samples, and 7 is the production credential. Fixture
// supplies the key, the certificates and the credential answers, while recorder collects each
// exchange through the log callback, so the log can be compared with what the server received. The
// full run follows the hash of each sample into the next one. The failing runs spoil a single
// index and check that nothing is sent after it.
QString sdkFile(const QString& name) {
  QFile f(QDir(dm::test::authoritySample()).filePath(name));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing test data " + name.toStdString());
  return QString::fromUtf8(f.readAll()).trimmed();
}

// The authority's token form of a certificate: base64 of its base64 DER text.
std::string tokenOf(const QByteArray& der) { return der.toBase64().toBase64().toStdString(); }

// Shared by the onboarding runs and the seller test, whose expected values repeat these fields, so
// a change here has to be made there too.
const Json kSnapshot = Json::parse(R"({
  "name": "متجر الاختبار | Test Store", "vat_number": "399999999900003", "cr_number": "1010010000",
  "branch_name": "الفرع الرئيسي", "national_address": {"street": "طريق الملك فهد", "building_no": "1234",
  "additional_no": "5678", "district": "العليا", "city": "الرياض", "postal_code": "12211", "country": "SA"}})");

// The two credentials carry different certificates, so taking one for the other would show in the
// result. The production one is simply the test CA's own certificate.
struct Fixture {
  QByteArray complianceDer = QByteArray::fromBase64(sdkFile("Certificates/cert.pem").toLatin1());
  QByteArray productionDer = dm::einv::test::testTls().ca().value(0).toDer();
  EcKey key = EcKey::fromPem(sdkFile("Certificates/ec-secp256k1-priv-key.pem"));

  std::string complianceAnswer() const {
    Json j;
    // A number in the answer, yet the production request must send it back as text. It is larger
    // than 32 bits can hold, so a narrow conversion would damage it.
    j["requestID"] = 1234567890123;
    j["dispositionMessage"] = "ISSUED";
    j["binarySecurityToken"] = tokenOf(complianceDer);
    // Both secrets contain the word Secret, which lets one search of the log find either of them.
    j["secret"] = "complianceSecret";
    j["errors"] = nullptr;
    return j.dump();
  }
  std::string productionAnswer() const {
    Json j;
    j["requestID"] = 30368;
    j["tokenType"] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
    j["dispositionMessage"] = "ISSUED";
    j["binarySecurityToken"] = tokenOf(productionDer);
    j["secret"] = "productionSecret";
    return j.dump();
  }
};

const char* kPassed = R"({"validationResults":{"status":"PASS","errorMessages":[]},"reportingStatus":"REPORTED"})";
// Goes out with status 202 in the full run, where a warning must not stop the remaining samples.
const char* kWarned = R"({"validationResults":{"status":"WARNING","errorMessages":[],)"
                      R"("warningMessages":[{"code":"BR-KSA-08","message":"minor"}]},"clearanceStatus":"CLEARED"})";
// Its code and message must both turn up in the error that ends the run.
const char* kRejected = R"({"validationResults":{"status":"ERROR","errorMessages":[{"code":"BR-KSA-37",)"
                        R"("message":"The seller address building number must contain 4 digits."}]}})";

struct LogEntry {
  QString action;
  FatooraResponse response;
};

// Keeps a reference to the vector, which therefore has to outlive the run. The body waits for
// nothing, so entries are stored in the order of the calls.
dm::einv::OnboardingLog recorder(std::vector<LogEntry>& entries) {
  return [&entries](QString action, FatooraResponse response) -> QCoro::Task<void> {
    entries.push_back({action, response});
    co_return;
  };
}

// Yields an empty string when nothing matches, so a missing element fails the comparison instead
// of throwing. Patterns that span neighbouring tags rely on there being no white space between
// them.
QString firstCapture(const QString& xml, const QString& pattern) {
  return QRegularExpression(pattern).match(xml).captured(1);
}

FatooraClient::Options trusting(const QString& gateway) {
  FatooraClient::Options o;
  o.gatewayUrl = gateway;
  o.extraCaCertificates = dm::einv::test::testTls().ca();
  return o;
}

}  // namespace

TEST(UnitOnboarding, InitialPreviousHashIsThePublishedValue) {
  EXPECT_EQ(QString::fromLatin1(dm::einv::kInitialPreviousHash), sdkFile("PIH/pih.txt"));
  // The base64 is taken of the hex text, not of the 32 raw bytes: 64 hex characters become 88. The
  // hashes of the samples encode the raw bytes and are 44 long.
  EXPECT_EQ(QByteArray(dm::einv::kInitialPreviousHash),
            QCryptographicHash::hash("0", QCryptographicHash::Sha256).toHex().toBase64());
}

TEST(UnitOnboarding, EightRequestsChainTheSixSamplesAndGiveTheProductionCredential) {
  // Riyadh is three hours ahead of UTC, so the clock stands at 12:00 there and the samples are
  // dated one minute earlier.
  dm::ScopedFakeClock fake;  // 2026-01-01 09:00 UTC: the samples are issued 11:59:00 Riyadh time
  Fixture fx;
  AuthorityStandIn standIn;
  // Index 2 is the second sample, the only one answered with a warning.
  standIn.onRequest([&](const RecordedRequest&, int i) {
    if (i == 0) return ScriptedReply{200, "application/json", fx.complianceAnswer()};
    if (i == 7) return ScriptedReply{200, "application/json", fx.productionAnswer()};
    return ScriptedReply{i == 2 ? 202 : 200, "application/json", i == 2 ? kWarned : kPassed};
  });
  FatooraClient client(ZatcaEnv::simulation, trusting(standIn.gatewayUrl()));
  std::vector<LogEntry> log;
  const auto result = dm::test::run(dm::einv::onboardUnit(client, "EGS-B1-T2", "Retail", fx.key, recorder(log),
                                                          "123456", kSnapshot, "1-DUNMORA|2-app|3-till-7"),
                                    std::chrono::seconds(60));

  const auto reqs = standIn.requests();
  // Has to hold before the fixed indexes below are used.
  ASSERT_EQ(reqs.size(), 8u);
  const std::string base = "/e-invoicing/simulation";
  EXPECT_EQ(reqs[0].path, base + "/compliance");
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(reqs[size_t(n)].path, base + "/compliance/invoices");
  EXPECT_EQ(reqs[7].path, base + "/production/csids");

  // The certificate request: the portal's one-time password, for this environment's template.
  EXPECT_EQ(reqs[0].header("OTP"), "123456");
  EXPECT_FALSE(reqs[0].has("Authorization"));
  const QString pem = QString::fromUtf8(QByteArray::fromBase64(
      QByteArray::fromStdString(Json::parse(reqs[0].body)["csr"].get<std::string>())));
  ASSERT_TRUE(pem.startsWith("-----BEGIN CERTIFICATE REQUEST-----\n")) << pem.toStdString();
  // The text ends with a line break, so its last field is empty and the one before it is the END
  // line. Fields 1 to -3 are therefore just the encoded lines.
  const QByteArray csrDer = QByteArray::fromBase64(pem.section('\n', 1, -3).remove('\n').toLatin1());
  // The name can be searched for directly because DER stores such strings as plain bytes.
  EXPECT_TRUE(csrDer.contains("PREZATCA-Code-Signing"));

  // The six samples, each signed with the compliance certificate and chained to the one before.
  const std::string complianceAuth =
      "Basic " + QByteArray::fromStdString(tokenOf(fx.complianceDer) + ":complianceSecret").toBase64().toStdString();
  // The kinds run in parallel with the file names below: invoice, credit note and debit note,
  // first simplified and then standard.
  const char* kinds[] = {"388", "381", "383", "388", "381", "383"};
  const QString artifacts = dm::test::artifactsDir();
  const char* names[] = {"simplified-invoice", "simplified-credit-note", "simplified-debit-note",
                         "standard-invoice",   "standard-credit-note",   "standard-debit-note"};
  // Holds the hash that the next sample must name as its predecessor. The first sample has none,
  // so the chain starts from the fixed value.
  QString previous = QString::fromLatin1(dm::einv::kInitialPreviousHash);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const RecordedRequest& r = reqs[size_t(n)];
    EXPECT_EQ(r.header("Authorization"), complianceAuth);
    EXPECT_FALSE(r.has("OTP"));
    const Json body = Json::parse(r.body);
    ASSERT_EQ(body.size(), 3u);
    // Walking the object with an iterator checks the order of the keys as well as their names.
    auto it = body.begin();
    EXPECT_EQ(it.key(), "invoiceHash");
    EXPECT_EQ((++it).key(), "uuid");
    EXPECT_EQ((++it).key(), "invoice");
    const QString hash = dm::qstr(body["invoiceHash"].get<std::string>());
    const QString uuid = dm::qstr(body["uuid"].get<std::string>());
    const QString xml =
        QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromStdString(body["invoice"].get<std::string>())));
    // Written only when an artifacts directory is set, and before the content checks, so the XML
    // of a failing sample is still there to look at.
    if (!artifacts.isEmpty()) {
      QFile out(QDir(artifacts).filePath(QStringLiteral("onboarding-sample-%1-%2.xml").arg(n).arg(names[n - 1])));
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(xml.toUtf8());
    }

    EXPECT_EQ(hash.size(), 44);
    // Tied to the preceding ProfileID, because other elements of the document use cbc:ID too.
    EXPECT_EQ(firstCapture(xml, "<cbc:ProfileID>[^<]*</cbc:ProfileID><cbc:ID>([^<]*)</cbc:ID>"),
              QStringLiteral("TST-%1").arg(n));
    EXPECT_EQ(firstCapture(xml, "<cbc:UUID>([^<]*)</cbc:UUID>"), uuid);
    // The counter starts at 1 and does not restart when the samples change from simplified to
    // standard.
    EXPECT_EQ(firstCapture(xml, "<cbc:ID>ICV</cbc:ID><cbc:UUID>([^<]*)</cbc:UUID>"), QString::number(n));
    EXPECT_EQ(firstCapture(xml, "<cbc:ID>PIH</cbc:ID><cac:Attachment><cbc:EmbeddedDocumentBinaryObject[^>]*>([^<]*)<"),
              previous);
    // The first digest in the signature must be the very hash sent beside the document.
    EXPECT_EQ(firstCapture(xml, "<ds:DigestValue>([^<]*)</ds:DigestValue>"), hash);
    EXPECT_EQ(firstCapture(xml, "<cbc:InvoiceTypeCode[^>]*>([^<]*)<"), kinds[n - 1]);
    EXPECT_EQ(firstCapture(xml, "<cbc:IssueDate>([^<]*)<"), "2026-01-01");
    EXPECT_EQ(firstCapture(xml, "<cbc:IssueTime>([^<]*)<"), "11:59:00");
    // Samples 4 to 6 are the standard ones. Only they hold this second number, which differs from
    // the seller's, and a delivery block.
    const bool standard = n >= 4;
    EXPECT_EQ(xml.contains("399999999800003"), standard);
    EXPECT_EQ(xml.contains("<cac:Delivery>"), standard);
    // Samples 1 and 4 are invoices. The other four are notes, which must refer to a billed
    // document.
    const bool invoice = n == 1 || n == 4;
    EXPECT_EQ(firstCapture(xml, "<cbc:PayableAmount[^>]*>([^<]*)<"), invoice ? "161.00" : "115.00");
    EXPECT_EQ(xml.contains("<cac:BillingReference>"), !invoice);
    // Taken from what was sent, so sample 4 must point at sample 3 across the change of type.
    previous = hash;
  }
  // The production credential does not exist yet at this point, so the request for it is still
  // made with the compliance one.
  EXPECT_EQ(reqs[7].header("Authorization"), complianceAuth);
  EXPECT_EQ(reqs[7].body, R"({"compliance_request_id":"1234567890123"})");

  EXPECT_EQ(result.complianceCsid.secret, "complianceSecret");
  EXPECT_EQ(result.productionCsid.secret, "productionSecret");
  EXPECT_EQ(result.productionCsid.requestId.value_or(""), "30368");
  EXPECT_EQ(result.cert.der, fx.productionDer);

  // Every exchange is logged in order, and no logged answer holds a credential's secret.
  ASSERT_EQ(log.size(), 8u);
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].action, i == 0 ? "compliance_csid" : i == 7 ? "production_csid" : "compliance_check");
    EXPECT_EQ(log[i].response.status, i == 2 ? 202 : 200);
    // The secret must be gone from the response handed to the log callback itself, not just from
    // its loggable() form.
    EXPECT_FALSE(log[i].response.body.contains("Secret"));
    EXPECT_FALSE(QString::fromStdString(log[i].response.loggable().dump()).contains("Secret"));
  }
  // The key stays and only its value is replaced. The token is kept, as the check after this one
  // shows.
  EXPECT_EQ(log[0].response.loggable()["secret"], "[removed]");
  EXPECT_EQ(log[7].response.loggable()["binarySecurityToken"], tokenOf(fx.productionDer));
}

TEST(UnitOnboarding, ARefusedThirdSampleStopsBeforeTheProductionCredential) {
  Fixture fx;
  AuthorityStandIn standIn;
  standIn.onRequest([&](const RecordedRequest&, int i) {
    if (i == 0) return ScriptedReply{200, "application/json", fx.complianceAnswer()};
    // Index 0 is the certificate request, so index 3 is the third sample.
    if (i == 3) return ScriptedReply{400, "application/json", kRejected};
    return ScriptedReply{200, "application/json", kPassed};
  });
  FatooraClient client(ZatcaEnv::sandbox, trusting(standIn.gatewayUrl()));
  std::vector<LogEntry> log;
  try {
    dm::test::run(dm::einv::onboardUnit(client, "EGS-B1-T2", "Retail", fx.key, recorder(log), "123456", kSnapshot,
                                        "1-DUNMORA|2-app|3-till-7"),
                  std::chrono::seconds(60));
    FAIL() << "onboarding went on after a refused sample";
  } catch (const OnboardingError& e) {
    // The number of the sample is put in front of the usual explanation of the answer.
    EXPECT_EQ(e.message, "compliance check 3: HTTP 400 BR-KSA-37 The seller address building number must contain 4 digits.");
    EXPECT_STREQ(e.what(), e.message.toStdString().c_str());
  }
  // One certificate request and three samples: neither the other samples nor the production
  // request may follow. The refused exchange is still logged.
  EXPECT_EQ(standIn.requestCount(), 4);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3].action, "compliance_check");
  EXPECT_EQ(log[3].response.status, 400);
}

TEST(UnitOnboarding, ACredentialRefusedOrUnreadableEndsTheRun) {
  Fixture fx;
  struct Case {
    const char* what;
    int failingRequest;  // index answered with `reply`; earlier ones pass
    ScriptedReply reply;
    // True when the authority refused with an error status. False when a 200 answer could not be
    // read, which surfaces as another exception type.
    bool onboardingError;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"compliance credential refused", 0,
       {400, "application/json", R"({"errorCategory":"Invalid-OTP","errorMessage":"OTP is expired"})"}, true,
       "HTTP 400 Invalid-OTP OTP is expired"},
      {"production credential refused", 7, {500, "text/html", "<html>down</html>"}, true, "HTTP 500  <html>down</html>"},
      {"compliance credential that is not JSON", 0, {200, "text/plain", "ok"}, false, "missing binarySecurityToken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AuthorityStandIn standIn;
    standIn.onRequest([&](const RecordedRequest&, int i) {
      // Tested first, because index 0 can itself be the failing one and would otherwise get the
      // good credential.
      if (i == c.failingRequest) return c.reply;
      if (i == 0) return ScriptedReply{200, "application/json", fx.complianceAnswer()};
      return ScriptedReply{200, "application/json", kPassed};
    });
    FatooraClient client(ZatcaEnv::production, trusting(standIn.gatewayUrl()));
    std::vector<LogEntry> log;
    try {
      dm::test::run(dm::einv::onboardUnit(client, "EGS-B1-T2", "Retail", fx.key, recorder(log), "123456", kSnapshot,
                                          "1-DUNMORA|2-app|3-till-7"),
                    std::chrono::seconds(60));
      ADD_FAILURE() << "no error";
    } catch (const OnboardingError& e) {
      EXPECT_TRUE(c.onboardingError);
      EXPECT_EQ(e.message.toStdString(), c.message);
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.onboardingError) << e.what();
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The run ends at the failing request: index 7 means eight requests and index 0 just one. The
    // log has the same length, so even an unreadable answer is recorded before the run stops.
    EXPECT_EQ(standIn.requestCount(), c.failingRequest + 1);
    EXPECT_EQ(log.size(), size_t(c.failingRequest + 1));
  }
}

TEST(UnitOnboarding, SellerComesFromTheSnapshot) {
  const auto seller = dm::einv::sellerFromSnapshot(kSnapshot);
  EXPECT_EQ(seller.name, "متجر الاختبار | Test Store");
  EXPECT_EQ(seller.vatNumber.value_or(""), "399999999900003");
  // The scheme is not in the snapshot; it follows from the cr_number field that supplies the
  // value.
  EXPECT_EQ(seller.idScheme.value_or(""), "CRN");
  EXPECT_EQ(seller.idValue.value_or(""), "1010010000");
  ASSERT_TRUE(seller.address.has_value());
  EXPECT_EQ(seller.address->buildingNo, "1234");
  EXPECT_EQ(seller.address->additionalNo.value_or(""), "5678");

  // An address that is not an object is treated as absent instead of raising an error, and missing
  // numbers leave their fields unset.
  const auto bare = dm::einv::sellerFromSnapshot(Json::parse(R"({"name":"S","national_address":"not a map"})"));
  EXPECT_FALSE(bare.vatNumber.has_value());
  EXPECT_FALSE(bare.idValue.has_value());
  EXPECT_FALSE(bare.address.has_value());
}
