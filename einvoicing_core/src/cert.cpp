#include "cert.h"

#include "keys.h"

#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>

namespace dm::einv {

namespace detail {

QString formatName(const DerNode& name) {
  static const QList<QPair<QString, QString>> kShort = {
      {QStringLiteral("2.5.4.3"), QStringLiteral("CN")},
      {QStringLiteral("2.5.4.6"), QStringLiteral("C")},
      {QStringLiteral("2.5.4.7"), QStringLiteral("L")},
      {QStringLiteral("2.5.4.8"), QStringLiteral("ST")},
      {QStringLiteral("2.5.4.10"), QStringLiteral("O")},
      {QStringLiteral("2.5.4.11"), QStringLiteral("OU")},
      {QStringLiteral("0.9.2342.19200300.100.1.25"), QStringLiteral("DC")},
      {QStringLiteral("0.9.2342.19200300.100.1.1"), QStringLiteral("UID")},
      {QStringLiteral("1.2.840.113549.1.9.1"), QStringLiteral("E")},
  };
  if (name.tag() != 0x30) throw FormatError("certificate name is not a SEQUENCE");
  QStringList parts;
  for (const DerNode& rdn : name.children()) {
    if (rdn.tag() != 0x31) throw FormatError("certificate name holds something other than a SET");
    for (const DerNode& attr : rdn.children()) {
      const QString oid = attr.child(0, 0x06).asOid();
      QString label = oid;
      for (const auto& [o, s] : kShort)
        if (o == oid) label = s;
      // Replace malformed UTF-8 rather than refuse: the issuer text is only ever copied out.
      QStringDecoder utf8(QStringConverter::Utf8);
      const QString value = utf8(attr[1].content());
      parts << label + u'=' + value;
    }
  }
  std::reverse(parts.begin(), parts.end());
  return parts.join(QStringLiteral(", "));
}

QDateTime derTime(const DerNode& time) {
  const QByteArray t = time.content();
  const bool utc = time.tag() == 0x17;
  const int yearDigits = utc ? 2 : 4;
  const qsizetype need = yearDigits + 10;
  if (t.size() < need) throw FormatError("certificate time is too short: " + t.toStdString());
  for (qsizetype i = 0; i < need; ++i)
    if (t[i] < '0' || t[i] > '9') throw FormatError("certificate time is not digits: " + t.toStdString());
  const auto num = [&t](qsizetype at, qsizetype n) { return t.mid(at, n).toInt(); };
  int year = num(0, yearDigits);
  if (utc) year += year < 50 ? 2000 : 1900;
  const int p = yearDigits;
  const QDate date(year, num(p, 2), num(p + 2, 2));
  const QTime clock(num(p + 4, 2), num(p + 6, 2), num(p + 8, 2));
  if (!date.isValid() || !clock.isValid()) throw FormatError("certificate time is not a real instant: " + t.toStdString());
  return QDateTime(date, clock, Qt::UTC);
}

}  // namespace detail

ZatcaCert ZatcaCert::fromDer(const QByteArray& der) {
  const DerNode root = Der::parse(der);
  if (root.tag() != 0x30) throw FormatError("certificate is not a SEQUENCE");
  const DerNode& tbs = root.child(0, 0x30);
  const qsizetype off = tbs.size() > 0 && tbs[0].tag() == 0xA0 ? 1 : 0;

  // The digest and the QR are taken over the bytes as received; bytes after the certificate
  // would change them without being part of it, so such input is refused.
  if (root.bytes().size() != der.size()) throw FormatError("bytes follow the certificate");

  // Serial numbers are at most 20 bytes (a 21st may only be the zero that keeps the INTEGER
  // positive). A longer one is no certificate we can use, and its decimal form, which every
  // signature carries, would take time growing with the square of its length.
  const DerNode& serial = tbs.child(0 + off, 0x02);
  if (serial.contentLength() > kMaxSerialBytes + 1)
    throw FormatError("certificate serial number is longer than " + std::to_string(kMaxSerialBytes) + " bytes");

  ZatcaCert c;
  c.der = der;
  c.serial = serial.asBigInt();
  if (c.serial.magnitude().size() > kMaxSerialBytes)
    throw FormatError("certificate serial number is longer than " + std::to_string(kMaxSerialBytes) + " bytes");
  c.issuerName = detail::formatName(tbs[2 + off]);
  const DerNode& validity = tbs.child(3 + off, 0x30);
  c.notBefore = detail::derTime(validity[0]);
  c.notAfter = detail::derTime(validity[1]);
  const DerNode& spki = tbs.child(5 + off, 0x30);
  c.publicKeyInfo = spki.bytes();
  c.publicKey = spki[1].bitStringBytes();
  c.signature = root[2].bitStringBytes();
  return c;
}

ZatcaCert ZatcaCert::fromBase64(QStringView text) { return fromDer(base64Decode(text)); }

ZatcaCert ZatcaCert::fromToken(QStringView token) {
  const QByteArray inner = base64Decode(token);
  return fromBase64(QString::fromUtf8(inner));
}

QString ZatcaCert::base64Der() const { return base64Encode(der); }

QString ZatcaCert::digest() const { return base64Encode(hex(sha256(base64Der().toLatin1())).toLatin1()); }

}  // namespace dm::einv
