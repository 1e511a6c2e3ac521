/*
 * Signs an e-invoice and puts its signature block and QR code into the XML. signDocument hashes
 * the document's hash form, signs that hash, builds the signed properties, and hands the results
 * to qrEntries and ublExtensions, whose output goes into the final form. The order is fixed by the
 * data: the QR code and the signature block both need the invoice hash and the signature value.
 * Neither changes the hash, because the transforms listed in the signature leave both out of the
 * hashed content.
 */
#include "signer.h"

#include "xml.h"

#include <dm/clock.h>

#include <memory>
#include <stdexcept>

namespace dm::einv {
namespace {

constexpr char16_t kSha256[] = u"http://www.w3.org/2001/04/xmlenc#sha256";
constexpr char16_t kC14n11[] = u"http://www.w3.org/2006/12/xml-c14n11";
constexpr char16_t kXpath[] = u"http://www.w3.org/TR/1999/REC-xpath-19991116";
constexpr char16_t kDsNs[] = u"http://www.w3.org/2000/09/xmldsig#";
constexpr char16_t kXadesNs[] = u"http://uri.etsi.org/01903/v1.3.2#";

std::string latin1(const QString& s) { return s.toLatin1().toStdString(); }

// A unit signs every invoice with the same certificate, so what the signature block takes from
// it is worked out once per thread and certificate. The key is every field the values come from.
const detail::CertValues& certValuesOf(const ZatcaCert& cert) {
  struct Entry {
    QByteArray der;
    QString issuerName;
    BigUInt serial;
    std::unique_ptr<const detail::CertValues> values;
  };
  // Being thread-local, the entry needs no lock. It holds one certificate, so the returned
  // reference is good until the same thread asks for a different one; a caller that alternates
  // between certificates has the values worked out again at each switch.
  thread_local Entry last;
  if (!last.values || last.der != cert.der || last.issuerName != cert.issuerName || last.serial != cert.serial) {
    last.values = std::make_unique<const detail::CertValues>(cert);
    last.der = cert.der;
    last.issuerName = cert.issuerName;
    last.serial = cert.serial;
  }
  return *last.values;
}

}  // namespace

QString SignedDocument::base64Xml() const { return base64Encode(xml.toUtf8()); }

QString qrTlv(const QrEntries& entries) {
  QByteArray out;
  for (const auto& [tag, value] : entries) {
    // Tag and length take one byte each, so a longer value cannot be written. The limit counts
    // bytes, not letters: an Arabic letter takes two in UTF-8. Tag 1 with the value ABC becomes 01
    // 03 41 42 43.
    if (value.size() > 255)
      throw std::invalid_argument("QR tag " + std::to_string(tag) + " longer than 255 bytes");
    out.append(char(quint8(tag)));
    out.append(char(quint8(value.size())));
    out.append(value);
  }
  return base64Encode(out);
}

// Tags 6 and 7 carry the hash and the signature as base64 text, while 8 and 9 carry the
// certificate's bytes as they are. The seller's texts are in UTF-8, so their byte length can
// exceed their letter count.
QrEntries qrEntries(const ZatcaDocument& doc, const QString& invoiceHash, const QString& signatureValue,
                    const ZatcaCert& cert) {
  const Totals& t = doc.totals();
  // The XML can only carry what XML 1.0 allows, so the QR shows the seller's name as the XML
  // does; otherwise a stray control character would make the two disagree.
  QrEntries e = {
      {1, CanonicalXml::clean(doc.seller().name).toUtf8()},
      {2, CanonicalXml::clean(doc.seller().vatNumber.value_or(QString())).toUtf8()},
      {3, doc.timestamp().toUtf8()},
      {4, money(t.payable()).toUtf8()},
      {5, money(t.tax()).toUtf8()},
      {6, invoiceHash.toLatin1()},
      {7, signatureValue.toLatin1()},
      {8, cert.publicKeyInfo},
  };
  if (!doc.standard()) e.push_back({9, cert.signature});
  return e;
}

namespace detail {

// The digest is taken over the base64 text of the certificate, not its DER bytes, and the hex form
// of the hash is what gets encoded: 64 hex digits become 88 base64 characters. It reads base64Der,
// so that member must be declared before digest.
CertValues::CertValues(const ZatcaCert& cert)
    : base64Der(latin1(cert.base64Der())),
      digest(latin1(base64Encode(hex(sha256(base64Der)).toLatin1()))),
      issuerName(cert.issuerName),
      serial(latin1(cert.serialDecimal())) {}

// Writes the same properties in two forms. The one for hashing stands alone, so it declares the
// xades and ds namespaces itself; the embedded one relies on the declarations of its ancestors in
// ublExtensions. A change to a value, an element or the order must be made in both branches, or
// the stored hash no longer belongs to the embedded properties.
std::string signedProperties(std::string_view signingTime, const CertValues& cert, bool forHash) {
  CanonicalXml x;
  x.reserve(1200);
  if (forHash) {
    x.open("xades:SignedProperties", {{"xmlns:xades", kXadesNs}, {"Id", u"xadesSignedProperties"}});
  } else {
    x.open("xades:SignedProperties", {{"Id", u"xadesSignedProperties"}});
  }
  x.raw("<xades:SignedSignatureProperties>");
  x.leaf("xades:SigningTime", signingTime);
  x.raw("<xades:SigningCertificate><xades:Cert><xades:CertDigest>");
  if (forHash) {
    x.empty("ds:DigestMethod", {{"xmlns:ds", kDsNs}, {"Algorithm", kSha256}});
    x.leaf("ds:DigestValue", cert.digest, {{"xmlns:ds", kDsNs}});
  } else {
    x.leaf("ds:DigestMethod", "", {{"Algorithm", kSha256}});
    x.leaf("ds:DigestValue", cert.digest);
  }
  x.raw("</xades:CertDigest><xades:IssuerSerial>");
  if (forHash) {
    x.leaf("ds:X509IssuerName", cert.issuerName, {{"xmlns:ds", kDsNs}});
    x.leaf("ds:X509SerialNumber", cert.serial, {{"xmlns:ds", kDsNs}});
  } else {
    x.leaf("ds:X509IssuerName", cert.issuerName);
    x.leaf("ds:X509SerialNumber", cert.serial);
  }
  x.raw(
      "</xades:IssuerSerial></xades:Cert></xades:SigningCertificate></xades:SignedSignatureProperties>"
      "</xades:SignedProperties>");
  return x.take();
}

std::string ublExtensions(const CertValues& cert, std::string_view invoiceHash, std::string_view signatureValue,
                          std::string_view signedProps, std::string_view signedPropertiesHash) {
  CanonicalXml x;
  x.reserve(4000 + cert.base64Der.size() + signedProps.size());
  x.raw(
      "<ext:UBLExtensions><ext:UBLExtension>"
      "<ext:ExtensionURI>urn:oasis:names:specification:ubl:dsig:enveloped:xades</ext:ExtensionURI>"
      "<ext:ExtensionContent>");
  x.open("sig:UBLDocumentSignatures",
         {{"xmlns:sac", u"urn:oasis:names:specification:ubl:schema:xsd:SignatureAggregateComponents-2"},
          {"xmlns:sbc", u"urn:oasis:names:specification:ubl:schema:xsd:SignatureBasicComponents-2"},
          {"xmlns:sig", u"urn:oasis:names:specification:ubl:schema:xsd:CommonSignatureComponents-2"}});
  x.raw(
      "<sac:SignatureInformation><cbc:ID>urn:oasis:names:specification:ubl:signature:1</cbc:ID>"
      "<sbc:ReferencedSignatureID>urn:oasis:names:specification:ubl:signature:Invoice</sbc:ReferencedSignatureID>");
  x.open("ds:Signature", {{"xmlns:ds", kDsNs}, {"Id", u"signature"}});
  x.raw("<ds:SignedInfo>");
  x.leaf("ds:CanonicalizationMethod", "", {{"Algorithm", kC14n11}});
  x.leaf("ds:SignatureMethod", "", {{"Algorithm", u"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256"}});
  // The empty URI means the whole document. The transforms below then take out the extensions, the
  // signature element and the QR reference, and canonicalise what is left.
  x.open("ds:Reference", {{"Id", u"invoiceSignedData"}, {"URI", u""}});
  x.raw("<ds:Transforms>");
  for (const char* xp : {"not(//ancestor-or-self::ext:UBLExtensions)", "not(//ancestor-or-self::cac:Signature)",
                         "not(//ancestor-or-self::cac:AdditionalDocumentReference[cbc:ID='QR'])"}) {
    x.open("ds:Transform", {{"Algorithm", kXpath}});
    x.leaf("ds:XPath", std::string_view(xp));
    x.close("ds:Transform");
  }
  x.leaf("ds:Transform", "", {{"Algorithm", kC14n11}});
  x.raw("</ds:Transforms>");
  x.leaf("ds:DigestMethod", "", {{"Algorithm", kSha256}});
  x.leaf("ds:DigestValue", invoiceHash);
  x.raw("</ds:Reference>");
  // The URI must match the Id written by signedProperties, just as the Target further down must
  // match the Id of ds:Signature.
  x.open("ds:Reference",
         {{"Type", u"http://www.w3.org/2000/09/xmldsig#SignatureProperties"}, {"URI", u"#xadesSignedProperties"}});
  x.leaf("ds:DigestMethod", "", {{"Algorithm", kSha256}});
  x.leaf("ds:DigestValue", signedPropertiesHash);
  x.raw("</ds:Reference></ds:SignedInfo>");
  x.leaf("ds:SignatureValue", signatureValue);
  x.raw("<ds:KeyInfo><ds:X509Data>");
  x.leaf("ds:X509Certificate", cert.base64Der);
  x.raw("</ds:X509Data></ds:KeyInfo><ds:Object>");
  x.open("xades:QualifyingProperties", {{"xmlns:xades", kXadesNs}, {"Target", u"signature"}});
  // Already finished markup from signedProperties, so it goes in raw and not as the text of a
  // leaf.
  x.raw(signedProps);
  x.raw(
      "</xades:QualifyingProperties></ds:Object></ds:Signature></sac:SignatureInformation>"
      "</sig:UBLDocumentSignatures></ext:ExtensionContent></ext:UBLExtension></ext:UBLExtensions>");
  return x.take();
}

}  // namespace detail

SignedDocument signDocument(const ZatcaDocument& doc, const EcKey& key, const ZatcaCert& cert,
                            std::optional<QDateTime> signingTime) {
  const InvoiceXml xml = doc.renderXml();
  // These bytes serve twice: in base64 they are the invoice hash, and as they stand they are the
  // message to be signed.
  const QByteArray hashBytes = sha256(xml.hashForm);
  const QString invoiceHash = base64Encode(hashBytes);
  // The signature covers the 32 hash bytes as its message (ECDSA-SHA256 hashes them once more).
  const QString signatureValue = base64Encode(key.sign(hashBytes));

  // The time is written as Riyadh clock time without a zone suffix, so a given signingTime in
  // another zone is converted first.
  const QDateTime st = riyadh(signingTime ? *signingTime : dm::defaultClock().now());
  const std::string time = latin1(isoDate(st) + u'T' + isoTime(st));
  const detail::CertValues& certValues = certValuesOf(cert);
  // Both calls must get the same time and certificate values, since propsHash has to describe the
  // props that are embedded. The hash is encoded like the certificate digest, as base64 of its hex
  // text.
  const std::string props = detail::signedProperties(time, certValues, false);
  const std::string propsHash =
      latin1(base64Encode(hex(sha256(detail::signedProperties(time, certValues, true))).toLatin1()));

  const QString qr = qrTlv(qrEntries(doc, invoiceHash, signatureValue, cert));
  const std::string ext =
      detail::ublExtensions(certValues, latin1(invoiceHash), latin1(signatureValue), props, propsHash);
  SignedDocument s;
  s.xml = xml.finalForm(qr, ext);
  // A caller that chains documents passes this on as the next one's previous hash, as onboardUnit
  // does with its samples.
  s.invoiceHash = invoiceHash;
  s.qr = qr;
  return s;
}

}  // namespace dm::einv
