#include "signer.h"

#include "archive.h"
#include "einv_fixture.h"
#include "xml.h"

#include <QCryptographicHash>
#include <QImage>
#include <QLibrary>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <zint.h>

#include <gtest/gtest.h>

using namespace dm::einv;
namespace t = dm::einv::testing;
using t::runTool;

namespace {

using Tlv = std::vector<std::pair<int, QByteArray>>;

// Our own reading of the QR bytes, kept apart from the writer's code.
Tlv decodeTlv(const QString& base64) {
  const QByteArray b = QByteArray::fromBase64(base64.toLatin1());
  Tlv out;
  for (qsizetype i = 0; i + 2 <= b.size();) {
    const int tag = quint8(b[i]);
    const int len = quint8(b[i + 1]);
    out.emplace_back(tag, b.mid(i + 2, len));
    i += 2 + len;
  }
  return out;
}

QByteArray tag(const Tlv& tlv, int n) {
  for (const auto& [k, v] : tlv)
    if (k == n) return v;
  return {};
}

QString firstMatch(const QString& text, const QString& pattern) {
  return QRegularExpression(pattern).match(text).captured(1);
}

// Removes the signature parts with an XML toolkit that is not ours (Debian's python minidom),
// much as the three XPath transforms of the signature do, and prints the rest. A carriage
// return the parser turned back into a character is written as a reference again so that the
// canonicaliser reading the result sees it, not a line end.
const char* kStripScript = R"PY(
import sys
from xml.dom import minidom
EXT = 'urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2'
CAC = 'urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2'
CBC = 'urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2'
doc = minidom.parse(sys.argv[1])
root = doc.documentElement
drop = list(root.getElementsByTagNameNS(EXT, 'UBLExtensions')) + list(root.getElementsByTagNameNS(CAC, 'Signature'))
for ref in root.getElementsByTagNameNS(CAC, 'AdditionalDocumentReference'):
    ids = [c for c in ref.childNodes if c.nodeType == c.ELEMENT_NODE and c.namespaceURI == CBC and c.localName == 'ID']
    if ids and ''.join(n.data for n in ids[0].childNodes if n.nodeType == n.TEXT_NODE) == 'QR':
        drop.append(ref)
for el in drop:
    el.parentNode.removeChild(el)
sys.stdout.buffer.write(root.toxml().replace('\r', '&#xD;').encode('utf-8'))
)PY";

// libzint is loaded at run time: the test program links only the core, and the QR matrix
// comes from the same library the printed documents use.
struct Zint {
  using CreateFn = zint_symbol* (*)();
  using EncodeFn = int (*)(zint_symbol*, const unsigned char*, int);
  using DeleteFn = void (*)(zint_symbol*);
  QLibrary lib{"zint"};
  CreateFn create = nullptr;
  EncodeFn encode = nullptr;
  DeleteFn destroy = nullptr;
  bool load() {
    // The development symlink first, then the runtime library of Debian 12 (libzint.dll on Windows).
    for (const char* name : {"zint", "libzint.so.2.11", "libzint"}) {
      lib.setFileName(name);
      if (lib.load()) break;
    }
    create = reinterpret_cast<CreateFn>(lib.resolve("ZBarcode_Create"));
    encode = reinterpret_cast<EncodeFn>(lib.resolve("ZBarcode_Encode"));
    destroy = reinterpret_cast<DeleteFn>(lib.resolve("ZBarcode_Delete"));
    return create && encode && destroy;
  }
};

// The QR painted at 4 px per module with a 4-module quiet zone.
QImage paintQr(const QByteArray& text) {
  static Zint z;
  if (!z.create && !z.load()) {
    ADD_FAILURE() << "libzint not found: " << z.lib.errorString().toStdString();
    return {};
  }
  std::unique_ptr<zint_symbol, Zint::DeleteFn> sym(z.create(), z.destroy);
  sym->symbology = BARCODE_QRCODE;
  sym->input_mode = DATA_MODE;
  if (z.encode(sym.get(), reinterpret_cast<const unsigned char*>(text.constData()), int(text.size())) >= ZINT_ERROR) {
    ADD_FAILURE() << "zint: " << sym->errtxt;
    return {};
  }
  const int px = 4, quiet = 4;
  QImage img((sym->width + 2 * quiet) * px, (sym->rows + 2 * quiet) * px, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  for (int r = 0; r < sym->rows; ++r)
    for (int c = 0; c < sym->width; ++c)
      if ((sym->encoded_data[r][c >> 3] >> (c & 7)) & 1) p.fillRect((c + quiet) * px, (r + quiet) * px, px, px, Qt::black);
  return img;
}

struct Sample {
  const char* file;  // artifact name
  DocumentFields fields;
};

// Texts that canonical XML must treat with care: markup characters, tab, CR, LF, Arabic and a
// control character XML 1.0 cannot carry at all.
QString nasty(const char* what) {
  return QString::fromUtf8(what) + QString::fromUtf8(" a<b & \"c\" > d\tTAB\rCR\nLF عربي ") + QChar(0x01) + "!";
}

std::vector<Sample> samples() {
  std::vector<Sample> s;

  DocumentFields simplified = t::simplifiedInvoice();
  simplified.seller.name = QStringLiteral("متجر الاختبار & شركاه | Test <Store>");
  simplified.lines[0].name = nasty("item");
  simplified.paymentCodes = {"10", "48"};
  s.push_back({"simplified-invoice.xml", simplified});

  DocumentFields standard = t::standardInvoice();
  standard.buyer->name = nasty("buyer");
  s.push_back({"standard-invoice.xml", standard});

  DocumentFields credit = t::simplifiedInvoice();
  credit.kind = DocKind::creditNote;
  credit.number = "CN-1";
  credit.billingReference = "INV-1";
  credit.reason = nasty("reason");
  credit.lines.resize(1);
  s.push_back({"simplified-credit-note.xml", credit});

  DocumentFields debit = t::standardInvoice();
  debit.kind = DocKind::debitNote;
  debit.number = "DN-1";
  debit.billingReference = "INV-1";
  debit.reason = QStringLiteral("تعديل السعر | Price adjustment");
  debit.lines.resize(1);
  s.push_back({"standard-debit-note.xml", debit});

  DocumentFields exp = t::standardInvoice();
  exp.exportInvoice = true;
  exp.buyer = ZParty{"Gulf Trading FZE", {}, "PAS", "P1234567", ZAddress{"Sheikh Zayed Rd", "", {}, "", "Dubai", "", "AE"}};
  exp.lines = {t::line(1, "Export goods", 2000, 50000, 0)};
  exp.lines[0].vatCategory = "Z";
  exp.lines[0].exemptionCode = "VATEX-SA-32";
  exp.lines[0].exemptionReason = "Export of goods";
  s.push_back({"export-invoice.xml", exp});

  DocumentFields zero = t::simplifiedInvoice();
  ZLine med = t::line(3, QStringLiteral("دواء | Medicine"), 1000, 2500, 0);
  med.vatCategory = "Z";
  med.exemptionCode = "VATEX-SA-35";
  med.exemptionReason = "Medicines and medical equipment";
  zero.lines.push_back(med);
  zero.payableHalalas = 18601;  // one halala of payable rounding
  s.push_back({"zero-rated-line-invoice.xml", zero});
  return s;
}

}  // namespace

// Every kind of document, signed with the authority's sample unit, checked by tools that are not
// ours: libxml2's canonicaliser, python's DOM, openssl and the UBL schema.
TEST(Signing, SignedDocumentsPassTheIndependentChecks) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString script = tmp.filePath("strip.py");
  ASSERT_TRUE(t::writeFile(script, kStripScript));
  const QString certPem = tmp.filePath("cert.pem");
  ASSERT_TRUE(t::writeFile(certPem, "-----BEGIN CERTIFICATE-----\n" + t::sampleCert().base64Der().toLatin1() +
                                        "\n-----END CERTIFICATE-----\n"));
  const auto pub = runTool("openssl", {"x509", "-in", certPem, "-pubkey", "-noout"});
  ASSERT_EQ(pub.exitCode, 0) << pub.err.toStdString();
  ASSERT_TRUE(t::writeFile(tmp.filePath("pub.pem"), pub.out));
  const QString artifacts = dm::test::artifactsDir();

  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.file);
    const ZatcaDocument doc(sample.fields);
    ASSERT_EQ(doc.problems(), QStringList());
    const SignedDocument s = signDocument(doc, t::sampleKey(), t::sampleCert(), t::signingTime());
    const QByteArray xml = s.xml.toUtf8();
    const QString path = tmp.filePath(sample.file);
    ASSERT_TRUE(t::writeFile(path, xml));
    if (!artifacts.isEmpty()) {
      ASSERT_TRUE(t::writeFile(artifacts + "/" + sample.file, xml));
    }

    // 1. The final document is its own canonical form.
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    ASSERT_TRUE(xml.startsWith(decl));
    const auto c14n = runTool("xmllint", {"--c14n11", path});
    ASSERT_EQ(c14n.exitCode, 0) << c14n.err.toStdString();
    EXPECT_EQ(c14n.out, xml.mid(decl.size()));

    // 2. The hash form is the canonical form of the document without the signature parts, and
    //    its SHA-256 is the invoice hash, the first reference's digest and QR tag 6.
    const auto stripped = runTool(dm::test::debianPython(), {script, path});
    ASSERT_EQ(stripped.exitCode, 0) << stripped.err.toStdString();
    const auto hashC14n = runTool("xmllint", {"--c14n11", "-"}, stripped.out);
    ASSERT_EQ(hashC14n.exitCode, 0) << hashC14n.err.toStdString();
    EXPECT_EQ(hashC14n.out, doc.render(RenderOptions::hashForm()).toUtf8());
    const QByteArray hash = QCryptographicHash::hash(hashC14n.out, QCryptographicHash::Sha256);
    EXPECT_EQ(s.invoiceHash, QString::fromLatin1(hash.toBase64()));
    EXPECT_EQ(firstMatch(s.xml, "<ds:DigestValue>([^<]*)</ds:DigestValue>"), s.invoiceHash);
    const Tlv tlv = decodeTlv(s.qr);
    EXPECT_EQ(tag(tlv, 6), hash.toBase64());
    EXPECT_EQ(firstMatch(s.xml, "<cbc:ID>QR</cbc:ID><cac:Attachment><cbc:EmbeddedDocumentBinaryObject "
                                "mimeCode=\"text/plain\">([^<]*)<"),
              s.qr);

    // 3. The signature verifies over the 32 hash bytes with the certificate's key.
    const QByteArray sig = QByteArray::fromBase64(firstMatch(s.xml, "<ds:SignatureValue>([^<]*)<").toLatin1());
    EXPECT_EQ(tag(tlv, 7), sig.toBase64());
    ASSERT_TRUE(t::writeFile(tmp.filePath("sig.der"), sig));
    ASSERT_TRUE(t::writeFile(tmp.filePath("hash.bin"), hash));
    const auto verify = runTool("openssl", {"dgst", "-sha256", "-verify", tmp.filePath("pub.pem"), "-signature",
                                            tmp.filePath("sig.der"), tmp.filePath("hash.bin")});
    EXPECT_EQ(verify.exitCode, 0) << verify.out.toStdString() << verify.err.toStdString();
    EXPECT_EQ(verify.out.trimmed(), "Verified OK");

    // 4. The QR fields, in order: 1-8 for a standard document, 1-9 for a simplified one.
    QList<int> tags;
    for (const auto& [k, v] : tlv) tags << k;
    EXPECT_EQ(tags, doc.standard() ? QList<int>({1, 2, 3, 4, 5, 6, 7, 8}) : QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(QString::fromUtf8(tag(tlv, 1)), CanonicalXml::clean(doc.seller().name));
    EXPECT_EQ(tag(tlv, 2), "399999999900003");
    EXPECT_EQ(tag(tlv, 3), "2024-03-02T00:30:00");
    EXPECT_EQ(tag(tlv, 4), money(doc.totals().payable()).toLatin1());
    EXPECT_EQ(tag(tlv, 5), money(doc.totals().tax()).toLatin1());

    // 5. The UBL 2.1 schema accepts it (libxml2 cannot hold the 45-digit serial as an integer:
    //    that one complaint is its limit, not ours).
    const auto schema =
        runTool("xmllint", {"--noout", "--schema", t::authoritySdk() + "/Schemas/xsds/UBL2.1/xsd/maindoc/UBL-Invoice-2.1.xsd", path});
    EXPECT_NE(schema.exitCode, -1) << "xmllint did not run";
    for (const QByteArray& l : schema.err.split('\n')) {
      if (l.isEmpty() || l.endsWith("fails to validate")) continue;
      EXPECT_TRUE(l.contains("X509SerialNumber")) << l.toStdString();
    }

    EXPECT_TRUE(archiveNameFromXml(s.xml).has_value());
  }
}

TEST(Signing, FixedPartsOfTheSignatureBlock) {
  const ZatcaDocument doc(t::simplifiedInvoice());
  const SignedDocument a = signDocument(doc, t::sampleKey(), t::sampleCert(), t::signingTime());
  const SignedDocument b = signDocument(doc, t::sampleKey(), t::sampleCert(), t::signingTime());
  EXPECT_EQ(a.xml, b.xml);  // deterministic nonces
  EXPECT_EQ(a.invoiceHash.size(), 44);
  EXPECT_EQ(QByteArray::fromBase64(a.base64Xml().toLatin1()), a.xml.toUtf8());

  // The certificate's values as the authority's samples write them (README of the sample data).
  EXPECT_TRUE(a.xml.contains(
      "<xades:SigningTime>2024-03-02T00:31:05</xades:SigningTime><xades:SigningCertificate><xades:Cert>"
      "<xades:CertDigest><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"></ds:DigestMethod>"
      "<ds:DigestValue>ZDMwMmI0MTE1NzVjOTU2NTk4YzVlODhhYmI0ODU2NDUyNTU2YTVhYjhhMDFmN2FjYjk1YTA2OWQ0NjY2MjQ4NQ=="
      "</ds:DigestValue></xades:CertDigest><xades:IssuerSerial><ds:X509IssuerName>CN=PRZEINVOICESCA4-CA, "
      "DC=extgazt, DC=gov, DC=local</ds:X509IssuerName><ds:X509SerialNumber>379112742831380471835263969587287663520528387"
      "</ds:X509SerialNumber></xades:IssuerSerial>"));
  EXPECT_TRUE(a.xml.contains("<ds:X509Certificate>" + t::sampleCert().base64Der() + "</ds:X509Certificate>"));

  // The signed-properties digest: base64 of the hex SHA-256 of the hash form.
  const QString hashForm = QString::fromStdString(
      detail::signedProperties("2024-03-02T00:31:05", detail::CertValues(t::sampleCert()), true));
  EXPECT_TRUE(hashForm.startsWith("<xades:SignedProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" "
                                  "Id=\"xadesSignedProperties\">"));
  EXPECT_TRUE(hashForm.contains("<ds:DigestMethod xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
                                "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
                                "<ds:DigestValue xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"));
  const QByteArray expected =
      QCryptographicHash::hash(hashForm.toUtf8(), QCryptographicHash::Sha256).toHex().toBase64();
  const QStringList digests = [&] {
    QStringList out;
    auto it = QRegularExpression("<ds:DigestValue>([^<]*)</ds:DigestValue>").globalMatch(a.xml);
    while (it.hasNext()) out << it.next().captured(1);
    return out;
  }();
  ASSERT_EQ(digests.size(), 3);
  EXPECT_EQ(digests[1], QString::fromLatin1(expected));
  EXPECT_EQ(digests[1].size(), 88);

  // Another signing time changes only the signed properties, never the invoice hash.
  const SignedDocument later = signDocument(doc, t::sampleKey(), t::sampleCert(), t::signingTime().addSecs(60));
  EXPECT_EQ(later.invoiceHash, a.invoiceHash);
  EXPECT_NE(later.xml, a.xml);
}

// QR tags 8 and 9 carry the certificate's key and signature; the authority's own sample invoice,
// signed with the same certificate, shows them.
TEST(Signing, QrCertificateTagsMatchTheAuthoritySample) {
  const QString sampleXml =
      QString::fromUtf8(t::readFile(t::authoritySdk() + "/Simplified/Invoice/Simplified_Invoice.xml"));
  const QString sampleQr = firstMatch(sampleXml, "<cbc:ID>QR</cbc:ID>\\s*<cac:Attachment>\\s*"
                                                 "<cbc:EmbeddedDocumentBinaryObject mimeCode=\"text/plain\">([^<]*)<");
  ASSERT_FALSE(sampleQr.isEmpty());
  const Tlv theirs = decodeTlv(sampleQr);
  const SignedDocument s = signDocument(ZatcaDocument(t::simplifiedInvoice()), t::sampleKey(), t::sampleCert(),
                                        t::signingTime());
  const Tlv ours = decodeTlv(s.qr);
  EXPECT_EQ(tag(ours, 8), tag(theirs, 8));
  EXPECT_EQ(tag(ours, 8).size(), 88);
  EXPECT_EQ(tag(ours, 9), tag(theirs, 9));

  // Our TLV writer reproduces the sample's QR text from the sample's own fields.
  QrEntries entries;
  for (const auto& [k, v] : theirs) entries.push_back({k, v});
  EXPECT_EQ(qrTlv(entries), sampleQr);
}

TEST(Signing, QrValuesLimitedTo255Bytes) {
  EXPECT_NO_THROW(qrTlv({{1, QByteArray(255, 'a')}}));
  try {
    qrTlv({{1, "x"}, {7, QByteArray(256, 'a')}});
    FAIL() << "256 bytes accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "QR tag 7 longer than 255 bytes");
  }
  EXPECT_EQ(qrTlv({{2, ""}}), "AgA=");  // a seller without VAT number: tag 2 of length 0

  DocumentFields f = t::simplifiedInvoice();
  f.seller.name = QString(128, QChar(0x0628));  // 256 UTF-8 bytes
  EXPECT_THROW(signDocument(ZatcaDocument(f), t::sampleKey(), t::sampleCert(), t::signingTime()), std::invalid_argument);
}

// The QR as a scanner sees it: zint's matrix painted at 4 px per module, read back by zbar.
TEST(Signing, PaintedQrScansToTheExactText) {
  for (bool standard : {false, true}) {
    const ZatcaDocument doc(standard ? t::standardInvoice() : t::simplifiedInvoice());
    const SignedDocument s = signDocument(doc, t::sampleKey(), t::sampleCert(), t::signingTime());
    const QImage img = paintQr(s.qr.toLatin1());
    ASSERT_FALSE(img.isNull());
    QTemporaryDir tmp;
    const QString png = tmp.filePath("qr.png");
    ASSERT_TRUE(img.save(png));
    const auto scan = runTool("zbarimg", {"--raw", "-q", png});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    EXPECT_EQ(scan.out, s.qr.toLatin1() + "\n");
    if (!dm::test::artifactsDir().isEmpty()) {
      img.save(dm::test::artifactsDir() + (standard ? "/standard-invoice-qr.png" : "/simplified-invoice-qr.png"));
    }
  }
}
