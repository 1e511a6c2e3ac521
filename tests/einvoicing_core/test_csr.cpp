/*
 * Checks the certificate signing requests sent for a unit, from their fields to the finished PEM.
 * A CsrInfo is filled by hand or taken from a seller's JSON snapshot, validated, encoded and
 * signed; openssl then verifies and prints the result, or builds its own request to compare with.
 * The helpers cut pieces out of openssl's listings so that names in Arabic can be compared in
 * clear. Several comparisons of whole PEM texts rely on the signature being deterministic.
 */
#include "crypto_fixture.h"
#include "csr.h"

#include <dm/test/paths.h>

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace dm::einv {
namespace {

using test::openssl;
using test::Scratch;

// A valid set of fields that the tests copy and change. Country and invoice types are not set
// here, so they keep their defaults, which the first test sees as SA and 1100.
CsrInfo sampleInfo() {
  CsrInfo i;
  i.commonName = QStringLiteral("TST-886431145-399999999900003");
  // Three parts joined by bars, numbered 1-, 2- and 3- in that order, each with text after its
  // dash.
  i.serialNumber = QStringLiteral("1-TST|2-TST|3-ed22f1d8-e6a2-1118-9b58-d9a8f11e445f");
  i.vatNumber = QStringLiteral("399999999900003");
  i.organizationUnit = QStringLiteral("فرع الرياض");
  i.organization = QStringLiteral("مؤسسة المثال للتجارة");
  i.address = QStringLiteral("حي العليا الرياض");
  i.businessCategory = QStringLiteral("Retail");
  return i;
}

// The CertificationRequestInfo of a DER request, sliced at the offsets openssl reports for it.
QByteArray requestInfoPerOpenssl(const QByteArray& requestDer) {
  // A listing line gives the offset, the depth d, the header length hl and the content length l.
  // The first SEQUENCE at depth 1 is the request info, because it comes first in the outer
  // sequence.
  const QString listing = QString::fromLatin1(openssl({"asn1parse", "-inform", "DER"}, requestDer));
  const auto m = QRegularExpression(R"(^\s*(\d+):d=1\s+hl=(\d+)\s+l=\s*(\d+)\s+cons: SEQUENCE)",
                                    QRegularExpression::MultilineOption)
                     .match(listing);
  EXPECT_TRUE(m.hasMatch()) << listing.toStdString();
  // Header and content are taken together: a line with offset 4, hl=4 and l=300 gives the 304
  // bytes from offset 4.
  return requestDer.mid(m.captured(1).toInt(), m.captured(2).toInt() + m.captured(3).toInt());
}

// openssl's listing of the subject-alternative-name extension's content. openssl's request text
// prints the directory name with non-ASCII bytes escaped, its asn1parse shows UTF8Strings in clear.
QString altNameListing(const QString& requestPem) {
  const QString listing = QString::fromUtf8(openssl({"asn1parse", "-in", requestPem}));
  // The name of the extension and its OCTET STRING stand on neighbouring lines, and the capture is
  // the offset of the string.
  const auto m = QRegularExpression(R"(Subject Alternative Name\s*\n\s*(\d+):d=\d+\s+hl=\d+\s+l=\s*\d+\s+prim:\s+OCTET STRING)")
                     .match(listing);
  EXPECT_TRUE(m.hasMatch()) << listing.toStdString();
  // At that offset -strparse opens the octet string and lists the DER inside it, which the first
  // listing shows only as raw content.
  return QString::fromUtf8(openssl({"asn1parse", "-in", requestPem, "-strparse", m.captured(1)}));
}

// The values of a listing's UTF8Strings, in order.
QStringList utf8Values(const QString& listing) {
  QStringList out;
  // The dot does not match a line break, so each capture ends with its own line.
  for (const auto& m : QRegularExpression("UTF8STRING\\s+:(.*)").globalMatch(listing)) out << m.captured(1).trimmed();
  return out;
}

TEST(Csr, OpensslVerifiesOurRequestAndShowsItsFields) {
  Scratch s;
  const EcKey key = EcKey::generate();
  const QString pem = buildCsr(key, sampleInfo(), ZatcaEnv::sandbox);
  EXPECT_TRUE(pem.startsWith("-----BEGIN CERTIFICATE REQUEST-----\n"));
  EXPECT_TRUE(pem.endsWith("-----END CERTIFICATE REQUEST-----\n"));
  const QString path = s.write("req.pem", pem.toLatin1());
  // runTool is used here because the test needs the exit code and the error stream as well:
  // openssl may report the verification there while the request text goes to standard output, so
  // the two are joined below.
  const test::ToolResult r = test::runTool(
      "openssl", {"req", "-in", path, "-verify", "-text", "-noout", "-nameopt", "utf8,sep_comma_plus_space,sname"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QString text = QString::fromUtf8(r.out + r.err);
  EXPECT_TRUE(text.contains("verify OK")) << text.toStdString();
  // Without dn_rev the subject is printed as it is encoded, so this also fixes the order C, OU, O,
  // CN.
  EXPECT_TRUE(text.contains("Subject: C=SA, OU=فرع الرياض, O=مؤسسة المثال للتجارة, CN=TST-886431145-399999999900003"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("TSTZATCA-Code-Signing")) << text.toStdString();
  // The VAT number travels as UID and the invoice types as title. The expected text stops at
  // registeredAddress= because the Arabic after it is escaped in this output.
  EXPECT_TRUE(text.contains("DirName:/SN=1-TST|2-TST|3-ed22f1d8-e6a2-1118-9b58-d9a8f11e445f/UID=399999999900003/"
                            "title=1100/registeredAddress="))
      << text.toStdString();
  const QString alt = altNameListing(path);
  // The dot must match line breaks here, since the five names stand on different lines; the
  // pattern then checks their order as well as their presence.
  EXPECT_TRUE(alt.contains(QRegularExpression(":surname\\s.*:userId\\s.*:title\\s.*:registeredAddress\\s.*:businessCategory\\s",
                                              QRegularExpression::DotMatchesEverythingOption)))
      << alt.toStdString();
  EXPECT_EQ(utf8Values(alt), QStringList({"1-TST|2-TST|3-ed22f1d8-e6a2-1118-9b58-d9a8f11e445f", "399999999900003",
                                          "1100", "حي العليا الرياض", "Retail"}));
  // The request carries our key.
  EXPECT_EQ(openssl({"req", "-in", path, "-pubkey", "-noout"}), openssl({"pkey", "-pubout"}, key.toPem().toLatin1()));
  // Deterministic signature: the same key and data give the same request.
  EXPECT_EQ(buildCsr(key, sampleInfo(), ZatcaEnv::sandbox), pem);
}

// Our CertificationRequestInfo equals openssl's, byte for byte, from the same key and the same
// fields in the same order (the signatures differ only by openssl's random nonce).
TEST(Csr, RequestInfoEqualsOpensslsFromTheSameFields) {
  Scratch s;
  const EcKey key = EcKey::generate();
  const QString keyPath = s.write("key.pem", key.toPem().toLatin1());
  // openssl writes directory-name sections as Latin-1, so the address here stays ASCII; the
  // subject, which openssl writes as UTF-8, keeps its Arabic names.
  CsrInfo info = sampleInfo();
  // Only this field changes, and both sides take it from the same info object.
  info.address = QStringLiteral("RRRD2929 Al Olaya Riyadh");
  for (const ZatcaEnv env : {ZatcaEnv::sandbox, ZatcaEnv::simulation, ZatcaEnv::production}) {
    SCOPED_TRACE(env.toString().toStdString());
    // The config repeats the encoder's choices: utf8 reads the values as UTF-8, utf8only writes
    // UTF8Strings where the field allows them, and the order of the lines becomes the order in the
    // DER. All nine values go in with one arg() call, so a percent sign inside a value is not
    // taken for a marker.
    const QString config = QStringLiteral(
                               "[req]\nprompt = no\nutf8 = yes\nstring_mask = utf8only\n"
                               "distinguished_name = dn\nreq_extensions = ext\n"
                               "[dn]\nC = %1\nOU = %2\nO = %3\nCN = %4\n"
                               "[ext]\n1.3.6.1.4.1.311.20.2 = ASN1:UTF8String:%5\nsubjectAltName = dirName:alt\n"
                               "[alt]\nSN = %6\nUID = %7\ntitle = %8\nregisteredAddress = %9\n")
                               .arg(info.country, info.organizationUnit, info.organization, info.commonName,
                                    env.templateName(), info.serialNumber, info.vatNumber, info.invoiceTypes,
                                    info.address) +
                           QStringLiteral("businessCategory = %1\n").arg(info.businessCategory);
    const QString cfg = s.write("req.cnf", config.toUtf8());
    const QByteArray theirs = openssl({"req", "-new", "-key", keyPath, "-config", cfg, "-outform", "DER"});
    const QByteArray ours = pemDecode(buildCsr(key, info, env));
    // The request info is compared without the signature that follows it, and both sides go
    // through the same slicing.
    const QByteArray theirInfo = requestInfoPerOpenssl(theirs);
    // Stops before an empty slice could be compared with another empty slice and pass.
    ASSERT_FALSE(theirInfo.isEmpty());
    EXPECT_EQ(requestInfoPerOpenssl(ours).toHex(), theirInfo.toHex());
  }
}

TEST(Csr, InvalidDataIsRefusedByTheFirstFailingRule) {
  // Applies one change to a fresh valid sample, so that a refusal can be traced to the field the
  // case names.
  const auto with = [](auto change) {
    CsrInfo i = sampleInfo();
    change(i);
    return i;
  };
  // The message is compared in full, so each case also says which rule must fire. The case with
  // three bad fields fixes the order: the VAT number is checked first. Two VAT cases are traps for
  // pattern matching: a dollar sign may match before a final newline, and a Unicode-aware digit
  // class accepts Arabic-Indic digits. Fields made only of spaces or a tab count as empty.
  struct Case {
    const char* what;
    CsrInfo info;
    const char* message;
  } cases[] = {
      {"vat too short", with([](CsrInfo& i) { i.vatNumber = "39999999990003"; }), "vat number"},
      {"vat not ending in 3", with([](CsrInfo& i) { i.vatNumber = "399999999900004"; }), "vat number"},
      {"vat with a trailing newline", with([](CsrInfo& i) { i.vatNumber = "399999999900003\n"; }), "vat number"},
      {"vat with Arabic-Indic digits", with([](CsrInfo& i) { i.vatNumber = "3٩٩٩٩٩٩٩٩٩٠٠٠٠3"; }), "vat number"},
      {"vat before everything else",
       with([](CsrInfo& i) { i.vatNumber = ""; i.invoiceTypes = "x"; i.commonName = ""; }), "vat number"},
      {"invoice types", with([](CsrInfo& i) { i.invoiceTypes = "1102"; }), "invoice types"},
      {"invoice types length", with([](CsrInfo& i) { i.invoiceTypes = "11000"; }), "invoice types"},
      {"two serial parts", with([](CsrInfo& i) { i.serialNumber = "1-TST|2-TST"; }), "serial number"},
      {"empty first serial part", with([](CsrInfo& i) { i.serialNumber = "1-|2-TST|3-x"; }), "serial number"},
      {"serial parts out of order", with([](CsrInfo& i) { i.serialNumber = "2-a|1-b|3-c"; }), "serial number"},
      {"blank common name", with([](CsrInfo& i) { i.commonName = " "; }), "empty CSR field"},
      {"blank unit", with([](CsrInfo& i) { i.organizationUnit = "   "; }), "empty CSR field"},
      {"blank organisation", with([](CsrInfo& i) { i.organization = ""; }), "empty CSR field"},
      {"blank address", with([](CsrInfo& i) { i.address = "\t"; }), "empty CSR field"},
      {"blank category", with([](CsrInfo& i) { i.businessCategory = ""; }), "empty CSR field"},
  };
  // A fixed small key is enough, because these requests must be refused for their data.
  const EcKey key = EcKey::fromD(BigUInt(7));
  for (const auto& c : cases) {
    try {
      buildCsr(key, c.info, ZatcaEnv::production);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  // The unchanged sample must pass; otherwise the refusals above could come from the sample and
  // prove nothing.
  EXPECT_NO_THROW(sampleInfo().validate());
}

// Covers how the snapshot's keys land in the request. The request is checked twice, once through
// openssl's text and once against buildCsr with the fields filled in by hand.
TEST(Csr, UnitRequestFromTheSellerSnapshot) {
  Scratch s;
  const EcKey key = EcKey::generate();
  const dm::Json snapshot = {
      {"name", "مؤسسة المثال"},
      {"vat_number", "399999999900003"},
      {"branch_name", "الفرع الرئيسي"},
      {"national_address", {{"street", "طريق الملك فهد"}, {"city", "الرياض"}}},
  };
  const QString serial = QStringLiteral("1-Dunmora|2-POS|3-till-1");
  const QString pem = unitCsr(key, snapshot, "TST-till-1", ZatcaEnv::simulation, "Retail", serial);
  // This call also writes u.pem, which the listing below reads again. In that listing index 3 is
  // the address, after the serial, the VAT number and the invoice types.
  const QString text = QString::fromUtf8(openssl(
      {"req", "-in", s.write("u.pem", pem.toUtf8()), "-text", "-noout", "-nameopt", "utf8,sep_comma_plus_space,sname"}));
  // A city without a district: the address is the city alone.
  EXPECT_EQ(utf8Values(altNameListing(s.path("u.pem"))).value(3), "الرياض");
  EXPECT_TRUE(text.contains("Subject: C=SA, OU=الفرع الرئيسي, O=مؤسسة المثال, CN=TST-till-1")) << text.toStdString();
  EXPECT_TRUE(text.contains("PREZATCA-Code-Signing"));

  // The same request spelled out field by field. The whole PEM texts can be compared because the
  // signature is deterministic; with a random nonce they would differ on every run.
  CsrInfo expected;
  expected.commonName = "TST-till-1";
  expected.serialNumber = serial;
  expected.vatNumber = "399999999900003";
  expected.organizationUnit = "الفرع الرئيسي";
  expected.organization = "مؤسسة المثال";
  expected.address = "الرياض";
  expected.businessCategory = "Retail";
  EXPECT_EQ(pem, buildCsr(key, expected, ZatcaEnv::simulation));
  // With a district as well, the address is the district, a space and the city, in that order.
  dm::Json both = snapshot;
  both["national_address"]["district"] = "العليا";
  expected.address = "العليا الرياض";
  EXPECT_EQ(unitCsr(key, both, "TST-till-1", ZatcaEnv::simulation, "Retail", serial),
            buildCsr(key, expected, ZatcaEnv::simulation));

  // Turns the outcome into text: the exception's message, or "accepted" if nothing was thrown. An
  // exception of another type passes through and fails the test.
  const auto failure = [&](dm::Json snap) -> std::string {
    try {
      unitCsr(key, snap, "TST-till-1", ZatcaEnv::sandbox, "Retail", serial);
      return "accepted";
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
  };
  dm::Json noAddress = snapshot, noVat = snapshot, noBranch = snapshot, nullName = snapshot;
  noAddress.erase("national_address");
  noVat.erase("vat_number");
  noBranch.erase("branch_name");
  // Here the key stays and holds a JSON null, unlike the erased keys above; both forms must end as
  // an empty field.
  nullName["name"] = nullptr;
  EXPECT_EQ(failure(noAddress), "empty CSR field");
  EXPECT_EQ(failure(noVat), "vat number");
  // A missing branch or name must not become the word "null" in the request.
  EXPECT_EQ(failure(noBranch), "empty CSR field");
  EXPECT_EQ(failure(nullName), "empty CSR field");
}

TEST(Csr, EnvironmentsAndApiForm) {
  // The template name is the only thing that tells the environments apart inside a request, so a
  // mix-up here would give a valid request for the wrong one.
  EXPECT_EQ(ZatcaEnv::byName(u"sandbox").templateName(), "TSTZATCA-Code-Signing");
  EXPECT_EQ(ZatcaEnv::byName(u"simulation").templateName(), "PREZATCA-Code-Signing");
  EXPECT_EQ(ZatcaEnv::byName(u"production").templateName(), "ZATCA-Code-Signing");
  EXPECT_EQ(ZatcaEnv(ZatcaEnv::sandbox).path(), "developer-portal");
  EXPECT_EQ(ZatcaEnv(ZatcaEnv::production).path(), "core");
  EXPECT_EQ(ZatcaEnv(ZatcaEnv::simulation).toString(), "ZatcaEnv.simulation");
  try {
    // The lookup is case-sensitive: a capital letter is an unknown name and not a near match.
    ZatcaEnv::byName(u"Sandbox");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "unknown env Sandbox");
  }
  const QString pem = buildCsr(EcKey::fromD(BigUInt(99)), sampleInfo(), ZatcaEnv::production);
  // The API form is the base64 of the whole PEM text, armour lines included, and not of the DER
  // inside it.
  EXPECT_EQ(QString::fromUtf8(base64Decode(csrForApi(pem))), pem);
  // It has to be one line, although the PEM it wraps has several.
  EXPECT_FALSE(csrForApi(pem).contains(u'\n'));
}

// A unit's request and key for a person to inspect, when the run asks for artefacts.
TEST(Csr, WritesUnitRequestAndKeyArtifacts) {
  const QString dir = dm::test::artifactsDir();
  // The skip leaves the test at once, so an ordinary run writes nothing.
  if (dir.isEmpty()) GTEST_SKIP() << "DUNMORA_TEST_ARTIFACTS not set";
  const EcKey key = EcKey::generate();
  const dm::Json snapshot = {{"name", "مؤسسة المثال"},
                             {"vat_number", "399999999900003"},
                             {"branch_name", "الفرع الرئيسي"},
                             {"national_address", {{"district", "العليا"}, {"city", "الرياض"}}}};
  const QString csr = unitCsr(key, snapshot, "TST-till-1", ZatcaEnv::sandbox, "Retail", "1-Dunmora|2-POS|3-till-1");
  // Fixed file names, so a later run into the same directory writes to the same two paths.
  test::writeFile(QDir(dir).filePath("einvoicing-unit-csr.pem"), csr.toUtf8());
  // The private key is written next to the request so that the two can be checked as a pair. It is
  // generated in this test and used nowhere else in it.
  test::writeFile(QDir(dir).filePath("einvoicing-unit-key.pem"), key.toPem().toUtf8());
  // Reads the request back from the directory, so the check covers the file as written and not the
  // string in memory.
  EXPECT_EQ(test::runTool("openssl", {"req", "-in", QDir(dir).filePath("einvoicing-unit-csr.pem"), "-verify", "-noout"}).exitCode, 0);
}

}  // namespace
}  // namespace dm::einv
