#include "signer.h"

#include "xml.h"

#include <dm/clock.h>

#include <stdexcept>

namespace dm::einv {
namespace {

const QString kDsNs = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");
const QString kXadesNs = QStringLiteral("http://uri.etsi.org/01903/v1.3.2#");
const QString kSha256 = QStringLiteral("http://www.w3.org/2001/04/xmlenc#sha256");
const QString kC14n11 = QStringLiteral("http://www.w3.org/2006/12/xml-c14n11");
const QString kXpath = QStringLiteral("http://www.w3.org/TR/1999/REC-xpath-19991116");

XmlAttributes algorithm(const QString& a) { return {{QStringLiteral("Algorithm"), a}}; }

}  // namespace

QString SignedDocument::base64Xml() const { return base64Encode(xml.toUtf8()); }

QString qrTlv(const QrEntries& entries) {
  QByteArray out;
  for (const auto& [tag, value] : entries) {
    if (value.size() > 255)
      throw std::invalid_argument("QR tag " + std::to_string(tag) + " longer than 255 bytes");
    out.append(char(quint8(tag)));
    out.append(char(quint8(value.size())));
    out.append(value);
  }
  return base64Encode(out);
}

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

QString signedProperties(const QString& signingTime, const ZatcaCert& cert, bool forHash) {
  CanonicalXml x;
  const XmlAttributes ds = forHash ? XmlAttributes{{QStringLiteral("xmlns:ds"), kDsNs}} : XmlAttributes{};
  if (forHash) {
    x.open(u"xades:SignedProperties",
           {{QStringLiteral("xmlns:xades"), kXadesNs}, {QStringLiteral("Id"), QStringLiteral("xadesSignedProperties")}});
  } else {
    x.open(u"xades:SignedProperties", {{QStringLiteral("Id"), QStringLiteral("xadesSignedProperties")}});
  }
  x.open(u"xades:SignedSignatureProperties");
  x.leaf(u"xades:SigningTime", signingTime);
  x.open(u"xades:SigningCertificate");
  x.open(u"xades:Cert");
  x.open(u"xades:CertDigest");
  if (forHash) {
    x.empty(u"ds:DigestMethod", {{QStringLiteral("xmlns:ds"), kDsNs}, {QStringLiteral("Algorithm"), kSha256}});
  } else {
    x.leaf(u"ds:DigestMethod", u"", algorithm(kSha256));
  }
  x.leaf(u"ds:DigestValue", cert.digest(), ds);
  x.close(u"xades:CertDigest");
  x.open(u"xades:IssuerSerial");
  x.leaf(u"ds:X509IssuerName", cert.issuerName, ds);
  x.leaf(u"ds:X509SerialNumber", cert.serialDecimal(), ds);
  x.close(u"xades:IssuerSerial");
  x.close(u"xades:Cert");
  x.close(u"xades:SigningCertificate");
  x.close(u"xades:SignedSignatureProperties");
  x.close(u"xades:SignedProperties");
  return x.toString();
}

QString ublExtensions(const ZatcaCert& cert, const QString& invoiceHash, const QString& signatureValue,
                      const QString& signedProps, const QString& signedPropertiesHash) {
  CanonicalXml x;
  x.open(u"ext:UBLExtensions");
  x.open(u"ext:UBLExtension");
  x.leaf(u"ext:ExtensionURI", u"urn:oasis:names:specification:ubl:dsig:enveloped:xades");
  x.open(u"ext:ExtensionContent");
  x.open(u"sig:UBLDocumentSignatures",
         {{QStringLiteral("xmlns:sac"), QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:SignatureAggregateComponents-2")},
          {QStringLiteral("xmlns:sbc"), QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:SignatureBasicComponents-2")},
          {QStringLiteral("xmlns:sig"), QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonSignatureComponents-2")}});
  x.open(u"sac:SignatureInformation");
  x.leaf(u"cbc:ID", u"urn:oasis:names:specification:ubl:signature:1");
  x.leaf(u"sbc:ReferencedSignatureID", u"urn:oasis:names:specification:ubl:signature:Invoice");
  x.open(u"ds:Signature", {{QStringLiteral("xmlns:ds"), kDsNs}, {QStringLiteral("Id"), QStringLiteral("signature")}});
  x.open(u"ds:SignedInfo");
  x.leaf(u"ds:CanonicalizationMethod", u"", algorithm(kC14n11));
  x.leaf(u"ds:SignatureMethod", u"", algorithm(QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256")));
  x.open(u"ds:Reference", {{QStringLiteral("Id"), QStringLiteral("invoiceSignedData")}, {QStringLiteral("URI"), QString()}});
  x.open(u"ds:Transforms");
  for (const char16_t* xp : {u"not(//ancestor-or-self::ext:UBLExtensions)", u"not(//ancestor-or-self::cac:Signature)",
                             u"not(//ancestor-or-self::cac:AdditionalDocumentReference[cbc:ID='QR'])"}) {
    x.open(u"ds:Transform", algorithm(kXpath));
    x.leaf(u"ds:XPath", QStringView(xp));
    x.close(u"ds:Transform");
  }
  x.leaf(u"ds:Transform", u"", algorithm(kC14n11));
  x.close(u"ds:Transforms");
  x.leaf(u"ds:DigestMethod", u"", algorithm(kSha256));
  x.leaf(u"ds:DigestValue", invoiceHash);
  x.close(u"ds:Reference");
  x.open(u"ds:Reference", {{QStringLiteral("Type"), QStringLiteral("http://www.w3.org/2000/09/xmldsig#SignatureProperties")},
                           {QStringLiteral("URI"), QStringLiteral("#xadesSignedProperties")}});
  x.leaf(u"ds:DigestMethod", u"", algorithm(kSha256));
  x.leaf(u"ds:DigestValue", signedPropertiesHash);
  x.close(u"ds:Reference");
  x.close(u"ds:SignedInfo");
  x.leaf(u"ds:SignatureValue", signatureValue);
  x.open(u"ds:KeyInfo");
  x.open(u"ds:X509Data");
  x.leaf(u"ds:X509Certificate", cert.base64Der());
  x.close(u"ds:X509Data");
  x.close(u"ds:KeyInfo");
  x.open(u"ds:Object");
  x.open(u"xades:QualifyingProperties", {{QStringLiteral("xmlns:xades"), kXadesNs}, {QStringLiteral("Target"), QStringLiteral("signature")}});
  x.raw(signedProps);
  x.close(u"xades:QualifyingProperties");
  x.close(u"ds:Object");
  x.close(u"ds:Signature");
  x.close(u"sac:SignatureInformation");
  x.close(u"sig:UBLDocumentSignatures");
  x.close(u"ext:ExtensionContent");
  x.close(u"ext:UBLExtension");
  x.close(u"ext:UBLExtensions");
  return x.toString();
}

}  // namespace detail

SignedDocument signDocument(const ZatcaDocument& doc, const EcKey& key, const ZatcaCert& cert,
                            std::optional<QDateTime> signingTime) {
  const QByteArray hashBytes = sha256(doc.render(RenderOptions::hashForm()).toUtf8());
  const QString invoiceHash = base64Encode(hashBytes);
  // The signature covers the 32 hash bytes as its message (ECDSA-SHA256 hashes them once more).
  const QString signatureValue = base64Encode(key.sign(hashBytes));

  const QDateTime st = riyadh(signingTime ? *signingTime : dm::defaultClock().now());
  const QString time = isoDate(st) + u'T' + isoTime(st);
  const QString props = detail::signedProperties(time, cert, false);
  const QString propsHash =
      base64Encode(hex(sha256(detail::signedProperties(time, cert, true).toUtf8())).toLatin1());

  const QString qr = qrTlv(qrEntries(doc, invoiceHash, signatureValue, cert));
  const QString ext = detail::ublExtensions(cert, invoiceHash, signatureValue, props, propsHash);
  SignedDocument s;
  s.xml = doc.render(RenderOptions::finalForm(qr, ext));
  s.invoiceHash = invoiceHash;
  s.qr = qr;
  return s;
}

}  // namespace dm::einv
