#pragma once

#include "cert.h"
#include "document.h"
#include "keys.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dm::einv {

// A signed phase-2 e-invoice.
struct SignedDocument {
  QString xml;          // final XML: declaration, UBL extensions, QR reference, cac:Signature
  QString invoiceHash;  // base64 SHA-256 of the hash form (44 characters)
  QString qr;           // base64 TLV of the QR code
  QString base64Xml() const;  // base64 of the UTF-8 bytes of xml
};

// Signs a document with the unit's key and certificate: invoice hash, ECDSA signature of the
// hash bytes, XAdES signed properties, the QR code (tags 1-8 for standard documents, 1-9 for
// simplified ones) and the final XML. `signingTime` defaults to the default clock's now();
// equal inputs give equal output (deterministic nonces).
// Throws std::invalid_argument "QR tag N longer than 255 bytes" for an over-long QR value.
SignedDocument signDocument(const ZatcaDocument& doc, const EcKey& key, const ZatcaCert& cert,
                            std::optional<QDateTime> signingTime = std::nullopt);

// The QR code's text: base64 of tag byte, length byte and value for each entry in order.
using QrEntries = std::vector<std::pair<int, QByteArray>>;
QString qrTlv(const QrEntries& entries);

// The TLV entries a signed document's QR code carries, in order (for callers that show or check
// the fields; the offline QR form of the till builds on the same values).
QrEntries qrEntries(const ZatcaDocument& doc, const QString& invoiceHash, const QString& signatureValue,
                    const ZatcaCert& cert);

namespace detail {
// What the signature block takes from the certificate, worked out once per signature.
struct CertValues {
  explicit CertValues(const ZatcaCert& cert);
  std::string base64Der;  // ds:X509Certificate
  std::string digest;     // its ds:DigestValue in the signed properties
  QString issuerName;     // ds:X509IssuerName
  std::string serial;     // ds:X509SerialNumber, in decimal
};
// xades:SignedProperties as UTF-8, in the form carried in the XML, or in the form its digest is
// taken over.
std::string signedProperties(std::string_view signingTime, const CertValues& cert, bool forHash);
// The ext:UBLExtensions block with the signature, as UTF-8.
std::string ublExtensions(const CertValues& cert, std::string_view invoiceHash, std::string_view signatureValue,
                          std::string_view signedProperties, std::string_view signedPropertiesHash);
}  // namespace detail

}  // namespace dm::einv
