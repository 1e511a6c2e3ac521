#pragma once

// The X.509 certificate that the authority issues for a unit's key, read with our own DER reader
// for what the signature block and the QR code need.

#include "der.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace dm::einv {

struct ZatcaCert {
  // The longest serial number read, in bytes of its value.
  static constexpr int kMaxSerialBytes = 20;

  QByteArray der;             // the certificate as received
  QString issuerName;         // e.g. "CN=PRZEINVOICESCA4-CA, DC=extgazt, DC=gov, DC=local"
  BigUInt serial;             // serial number
  QByteArray publicKeyInfo;   // whole DER SubjectPublicKeyInfo (QR tag 8)
  QByteArray publicKey;       // its BIT STRING bytes: the uncompressed point
  QByteArray signature;       // the issuer's DER ECDSA signature of the certificate (QR tag 9)
  QDateTime notBefore;        // UTC
  QDateTime notAfter;         // UTC

  // Parses a DER certificate (version 1 without the explicit version field, or version 3).
  // std::out_of_range when a part is missing or the DER is truncated, FormatError when a part
  // has the wrong shape, a time is not digits or the serial number is longer than
  // kMaxSerialBytes.
  static ZatcaCert fromDer(const QByteArray& der);
  // Base64 DER text; white space (line breaks) anywhere is ignored, PEM armour is not expected.
  static ZatcaCert fromBase64(QStringView text);
  // The authority's binarySecurityToken: base64 of the certificate's base64 text.
  static ZatcaCert fromToken(QStringView token);

  // Base64 of der, one line: the content of ds:X509Certificate.
  QString base64Der() const;
  // Base64 of the lower-case hex SHA-256 of base64Der()'s ASCII bytes (88 characters): the
  // certificate's ds:DigestValue in the signed properties.
  QString digest() const;
  // The serial in decimal, as ds:X509SerialNumber carries it.
  QString serialDecimal() const { return serial.toDecimal(); }
};

namespace detail {
// "CN=..., O=..., C=SA": the Name's attributes in reverse order of encoding, short names for
// the usual types and the dotted OID for the rest; values as UTF-8 with bad sequences replaced.
QString formatName(const DerNode& name);
// UTCTime (0x17, years 1950-2049) or GeneralizedTime as a UTC instant; anything after the
// seconds is ignored. FormatError for non-digits or impossible dates.
QDateTime derTime(const DerNode& time);
}  // namespace detail

}  // namespace dm::einv
