/*
 * Checks the certificate reader against an authority's sample files, the openssl tool, Python's
 * integers and DER assembled by hand. A certificate enters as raw DER, base64 text or a token, and
 * its fields are then compared with what the other side says. Two helpers bring that other side
 * into comparable form: one turns a sample invoice's QR into a map, the other turns openssl's
 * printout into a struct. Tests that call openssl on files keep them in a Scratch of their own.
 * Damaged certificates are made by rebuilding or cutting the sample, and must end in FormatError
 * or std::out_of_range.
 */
#include "cert.h"
#include "crypto_fixture.h"
#include "keys.h"

#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace dm::einv {
namespace {

using test::openssl;
using test::Scratch;

// The slash is added here, so rel is given without a leading one.
QString sdk(const QString& rel) { return test::authoritySdk() + u'/' + rel; }

// The QR of a signed sample invoice as a tag -> value map.
QMap<int, QByteArray> sampleQr(const QString& xmlPath) {
  const QString xml = QString::fromUtf8(test::readFile(xmlPath));
  // The pattern is tied to the ID element with the text QR, so another attachment in the invoice
  // is not picked up. The gaps allow for indentation, and the capture stops at the next tag.
  const auto m = QRegularExpression(
                     "<cbc:ID>QR</cbc:ID>\\s*<cac:Attachment>\\s*<cbc:EmbeddedDocumentBinaryObject[^>]*>([^<]+)<")
                     .match(xml);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // Without a match the capture is empty, the map stays empty, and the caller's comparisons fail
  // too.
  EXPECT_TRUE(m.hasMatch()) << "no QR in " << xmlPath.toStdString();
  const QByteArray tlv = QByteArray::fromBase64(m.captured(1).toLatin1());
  QMap<int, QByteArray> out;
  // A record is one tag byte, one length byte and then the value, so a value holds at most 255
  // bytes. The bytes 01 03 61 62 63 store "abc" under tag 1 and move i from 0 to 5. The condition
  // guarantees that both header bytes can be read; mid() cuts a value that runs past the end.
  for (qsizetype i = 0; i + 2 <= tlv.size();) {
    const int tag = quint8(tlv[i]), len = quint8(tlv[i + 1]);
    out[tag] = tlv.mid(i + 2, len);
    i += 2 + len;
  }
  return out;
}

TEST(Cert, AuthoritySampleCertificateGivesItsPublishedFields) {
  const QString text = QString::fromLatin1(test::readFile(sdk("Certificates/cert.pem")));
  const ZatcaCert c = ZatcaCert::fromBase64(text);
  EXPECT_EQ(c.issuerName, "CN=PRZEINVOICESCA4-CA, DC=extgazt, DC=gov, DC=local");
  EXPECT_EQ(c.serialDecimal(), "379112742831380471835263969587287663520528387");
  EXPECT_EQ(c.digest(), "ZDMwMmI0MTE1NzVjOTU2NTk4YzVlODhhYmI0ODU2NDUyNTU2YTVhYjhhMDFmN2FjYjk1YTA2OWQ0NjY2MjQ4NQ==");
  // 88 characters are the base64 of 64 bytes (22 groups of 4), the length of a 32-byte hash
  // written in hex. The 32 raw bytes would give only 44 characters.
  EXPECT_EQ(c.digest().size(), 88);
  // simplified() folds each run of whitespace to one space and remove() drops those, so line
  // breaks in the sample file do not count as a difference.
  EXPECT_EQ(c.base64Der(), text.simplified().remove(u' '));

  const QMap<int, QByteArray> qr = sampleQr(sdk("Simplified/Invoice/Simplified_Invoice.xml"));
  // For a secp256k1 key the length is fixed: 2 header bytes, 18 for the algorithm with its two
  // OIDs, and 68 for the bit string (2 header, 1 unused-bits count, 65 for the point).
  EXPECT_EQ(c.publicKeyInfo.size(), 88);
  // The QR carries the key info under tag 8 and the certificate's signature under tag 9. value()
  // gives an empty array for an absent tag, so a missing record shows up as a mismatch.
  EXPECT_EQ(c.publicKeyInfo.toHex(), qr.value(8).toHex());
  EXPECT_EQ(c.signature.toHex(), qr.value(9).toHex());

  // The authority's sample key is the key of this certificate.
  const EcKey key = EcKey::fromPem(QString::fromLatin1(test::readFile(sdk("Certificates/ec-secp256k1-priv-key.pem"))));
  // This side is computed from the private key, so it confirms the point and its wrapping without
  // going through the certificate.
  EXPECT_EQ(c.publicKey.toHex(), key.publicPoint().toHex());
  EXPECT_EQ(c.publicKeyInfo.toHex(), key.spki().toHex());

  // And openssl reads the same validity from it.
  Scratch s;
  // The PEM is built from c.der, not copied from the sample file, so openssl judges the bytes that
  // the reader kept.
  const QString pem = s.write("c.pem", pemEncode(u"CERTIFICATE", c.der).toLatin1());
  const QString dates = QString::fromLatin1(openssl({"x509", "-in", pem, "-noout", "-dateopt", "iso_8601", "-startdate", "-enddate"}));
  // With iso_8601 openssl prints a date, a space, a time and a Z. The Z is appended by hand
  // because the format string leaves out the zone.
  EXPECT_TRUE(dates.contains(c.notBefore.toString("yyyy-MM-dd HH:mm:ss") + "Z")) << dates.toStdString();
  EXPECT_TRUE(dates.contains(c.notAfter.toString("yyyy-MM-dd HH:mm:ss") + "Z")) << dates.toStdString();
}

// What openssl prints about one certificate, kept as text so that it can be compared without a
// second date or number parser. The spki is the exception: it holds DER bytes.
struct OpensslView {
  QString issuer, serialHex, notBefore, notAfter;
  QByteArray spki;
};

OpensslView opensslView(const QString& certPem) {
  OpensslView v;
  // The name options make openssl print what the reader is expected to produce: last attribute
  // first (dn_rev), short names, a comma and a space between attributes, and UTF-8 left unescaped.
  const QString out = QString::fromUtf8(openssl({"x509", "-in", certPem, "-noout", "-issuer", "-serial", "-startdate",
                                                 "-enddate", "-dateopt", "iso_8601", "-nameopt",
                                                 "sep_comma_plus_space,dn_rev,sname,utf8"}));
  for (const QString& line : out.split(u'\n')) {
    // Everything after the first equals sign is kept, because a name has more of them:
    // "issuer=CN=Example CA" gives "CN=Example CA".
    const QString value = line.section(u'=', 1);
    if (line.startsWith("issuer=")) v.issuer = value;
    // openssl prints the serial in upper-case hex while toHex() writes lower case.
    if (line.startsWith("serial=")) v.serialHex = value.toLower();
    if (line.startsWith("notBefore=")) v.notBefore = value;
    if (line.startsWith("notAfter=")) v.notAfter = value;
  }
  // Two steps are needed because x509 prints the key as PEM; pkey then turns that text, passed as
  // its input, into the DER to compare with.
  v.spki = openssl({"x509", "-in", certPem, "-noout", "-pubkey"});
  v.spki = openssl({"pkey", "-pubin", "-outform", "DER"}, v.spki);
  return v;
}

// Certificates made by openssl, version 1 and 3, a serial with its high bit set, UTCTime and
// GeneralizedTime: we read what openssl prints.
TEST(Cert, OpensslCertificatesReadAsOpensslPrintsThem) {
  Scratch s;
  const QString key = s.write("ca.pem", EcKey::generate().toPem().toLatin1());
  const QString subject = QStringLiteral("/DC=local/DC=example/C=SA/ST=Riyadh/L=Riyadh/O=مؤسسة المثال/OU=فرع 1/CN=Example CA");
  const QString v3 = s.path("v3.pem"), req = s.path("req.pem"), v1 = s.path("v1.pem");
  // Version 3, self-signed; 20000 days reach past 2049, so notAfter is a GeneralizedTime.
  openssl({"req", "-x509", "-new", "-utf8", "-key", key, "-subj", subject, "-days", "20000", "-set_serial",
           "0xbc4ff53664fc10344fc597ac2658a479", "-out", v3});
  // Version 1: no extensions, no explicit version field; both times UTCTime.
  openssl({"req", "-new", "-utf8", "-key", key, "-subj", subject, "-out", req});
  // Signing with the same key makes this one self-signed as well, so issuer and subject are equal
  // in both certificates and one expected name serves for both.
  openssl({"x509", "-req", "-in", req, "-signkey", key, "-days", "30", "-set_serial", "0xbc4ff53664fc10344fc597ac2658a479",
           "-out", v1});
  // The two version checks guard the test itself. If openssl chose another version, the loop below
  // would still pass but would no longer cover both layouts.
  ASSERT_TRUE(openssl({"x509", "-in", v1, "-noout", "-text"}).contains("Version: 1 (0x0)"));
  ASSERT_TRUE(openssl({"x509", "-in", v3, "-noout", "-text"}).contains("Version: 3 (0x2)"));

  // Python's integers give the decimal form independently of BigUInt.
  const QString decimal =
      QString::fromLatin1(test::python("print(int('80f1e2d3c4b5a6978877665544332211', 16))").trimmed());
  for (const QString& path : {v1, v3}) {
    SCOPED_TRACE(path.toStdString());
    const QByteArray der = openssl({"x509", "-in", path, "-outform", "DER"});
    const ZatcaCert c = ZatcaCert::fromDer(der);
    const OpensslView o = opensslView(path);
    EXPECT_EQ(c.issuerName, o.issuer);
    // The subject was given with DC=local first, and the name is read out from the last attribute
    // to the first, so CN leads here.
    EXPECT_EQ(c.issuerName, "CN=Example CA, OU=فرع 1, O=مؤسسة المثال, L=Riyadh, ST=Riyadh, C=SA, DC=example, DC=local");
    // The serial's top bit is set, so its DER content is 17 bytes with a leading zero. The field
    // must hold the 16 bytes without that zero, as openssl prints them.
    EXPECT_EQ(c.serial.toHex(), o.serialHex);
    EXPECT_EQ(c.serialDecimal(), decimal);
    EXPECT_EQ(c.notBefore.toString("yyyy-MM-dd HH:mm:ss") + "Z", o.notBefore);
    EXPECT_EQ(c.notAfter.toString("yyyy-MM-dd HH:mm:ss") + "Z", o.notAfter);
    // The two text comparisons above cannot see the zone: a local time with the same digits would
    // pass them.
    EXPECT_EQ(c.notBefore.timeSpec(), Qt::UTC);
    EXPECT_EQ(c.publicKeyInfo.toHex(), o.spki.toHex());
    // The key info ends with the uncompressed point: one byte 04 and two coordinates of 32 bytes.
    EXPECT_EQ(c.publicKey, o.spki.right(65));
    EXPECT_EQ(c.der, der);
    // `signature` is the issuer's signature over the to-be-signed part: openssl verifies it.
    const QString tbs = s.write("tbs.der", Der::parse(der)[0].bytes());
    const QString sig = s.write("sig.der", c.signature);
    const QString pub = s.path("pub.pem");
    openssl({"ec", "-in", key, "-pubout", "-out", pub});
    // openssl hashes the to-be-signed part itself, so tbs.der must hold the whole element with its
    // header; bytes() gives that, content() would not.
    EXPECT_EQ(openssl({"dgst", "-sha256", "-verify", pub, "-signature", sig, tbs}).trimmed(), "Verified OK");
  }
  // Dates in ISO order compare as text in the same way as in time. This proves that the 20000 days
  // really passed the point where GeneralizedTime takes over.
  EXPECT_TRUE(opensslView(v3).notAfter > "2050");
}

// UTCTime (tag 0x17) has two year digits, split at 50: 49 means 2049 and 50 means 1950.
// GeneralizedTime (0x18) has four, and its fraction of a second is dropped.
TEST(Cert, TimesAndNamesAtTheirEdges) {
  struct Case {
    quint8 tag;
    const char* text;
    const char* iso;
  } times[] = {
      {0x17, "491231235959Z", "2049-12-31T23:59:59Z"},
      {0x17, "500101000000Z", "1950-01-01T00:00:00Z"},
      {0x17, "240111091930Z", "2024-01-11T09:19:30Z"},
      {0x18, "20501231235959Z", "2050-12-31T23:59:59Z"},
      {0x18, "20240229120000.123Z", "2024-02-29T12:00:00Z"},
  };
  for (const auto& t : times)
    EXPECT_EQ(detail::derTime(Der::parse(Der::tlv(t.tag, t.text))).toString(Qt::ISODate), t.iso) << t.text;
  // In order: a letter among the digits, month 13, 30 February, seconds and Z missing, nothing at
  // all, and a minus sign. The last has the same 13 characters as a valid time, so a length check
  // alone would let it through.
  for (const char* bad : {"49123123595xZ", "491331000000Z", "490230000000Z", "4912312359", "", "-91231235959Z"})
    EXPECT_THROW(detail::derTime(Der::parse(Der::tlv(0x17, bad))), FormatError) << bad;
  // Under the other tag the same text has the wrong shape: the year would be 4912 and the month
  // 31.
  EXPECT_THROW(detail::derTime(Der::parse(Der::tlv(0x18, "491231235959Z"))), FormatError);

  const auto rdn = [](const char16_t* oid, const QByteArray& value) {
    return Der::set({Der::seq({Der::oid(oid), value})});
  };
  // The third set holds two attributes, O and then UID. The expected text has UID=B before O=A, so
  // the reversal covers single attributes and not just whole sets. An OID without a short name
  // appears in dotted form, and a byte that is not UTF-8 becomes U+FFFD instead of an error.
  const QByteArray name = Der::seq({
      rdn(u"2.5.4.6", Der::printable(u"SA")),
      rdn(u"2.5.4.97", Der::utf8String(u"VATSA-300000000000003")),
      Der::set({Der::seq({Der::oid(u"2.5.4.10"), Der::utf8String(u"A")}),
                Der::seq({Der::oid(u"0.9.2342.19200300.100.1.1"), Der::utf8String(u"B")})}),
      rdn(u"1.2.840.113549.1.9.1", Der::tlv(0x16, "ops@example.sa")),
      rdn(u"2.5.4.3", Der::tlv(0x0C, "bad \xff byte")),
  });
  EXPECT_EQ(detail::formatName(Der::parse(name)),
            QString("CN=bad \uFFFD byte, E=ops@example.sa, UID=B, O=A, 2.5.4.97=VATSA-300000000000003, C=SA"));
}

TEST(Cert, TextFormsReadTheSameCertificate) {
  const QString text = QString::fromLatin1(test::readFile(sdk("Certificates/cert.pem"))).trimmed();
  const ZatcaCert plain = ZatcaCert::fromBase64(text);
  // The authority's token is base64 of the base64 text.
  const ZatcaCert token = ZatcaCert::fromToken(base64Encode(text.toLatin1()));
  EXPECT_EQ(token.der, plain.der);
  // Line breaks in the text change nothing, the digest included.
  QString wrapped;
  for (qsizetype i = 0; i < text.size(); i += 64) wrapped += text.mid(i, 64) + "\r\n";
  const ZatcaCert fromWrapped = ZatcaCert::fromBase64(wrapped);
  EXPECT_EQ(fromWrapped.der, plain.der);
  EXPECT_EQ(fromWrapped.digest(), plain.digest());
  EXPECT_EQ(fromWrapped.base64Der(), text);

  // The replacement keeps the length, so only the strict alphabet can reject it.
  // QByteArray::fromBase64 would by default skip such a character.
  EXPECT_THROW(ZatcaCert::fromBase64(QString(text).replace(10, 1, u"%"_qs)), FormatError);
  EXPECT_THROW(ZatcaCert::fromToken(u"not base64!"), FormatError);
  // The length is passed explicitly because the literal "\x00" alone would count as an empty
  // string. One byte after a complete certificate is enough for refusal.
  EXPECT_THROW(ZatcaCert::fromDer(plain.der + QByteArray("\x00", 1)), FormatError);
}

// Serial numbers are at most 20 bytes. Every signature carries the serial in decimal, and that
// conversion grows with the square of the length: a certificate with a 100 KB serial took most
// of a second per signature. It is refused when read.
TEST(Cert, SerialNumbersLongerThanTwentyBytesAreRefused) {
  const QByteArray der = ZatcaCert::fromBase64(QString::fromLatin1(test::readFile(sdk("Certificates/cert.pem")))).der;
  const DerNode root = Der::parse(der);
  // Rebuilds the sample with only the serial replaced; Der::seq writes new lengths around it. The
  // signature no longer matches, which does not matter here because reading does not verify it.
  const auto withSerial = [&root](const QByteArray& content) {
    QList<QByteArray> tbs;
    for (const DerNode& part : root[0].children()) tbs << part.bytes();
    tbs[1] = Der::tlv(0x02, content);  // after the [0] version field
    return Der::seq({Der::seq(tbs), root[1].bytes(), root[2].bytes()});
  };

  // Twenty bytes with the high bit set: 21 content bytes, the first the zero that keeps it positive.
  const ZatcaCert longest = ZatcaCert::fromDer(withSerial(QByteArray(1, '\0') + QByteArray(20, '\xff')));
  EXPECT_EQ(longest.serialDecimal(), QString::fromLatin1(test::python("print(2**160 - 1)").trimmed()));

  struct Case {
    const char* what;
    QByteArray content;
  };
  // The limit is on bytes, not on the value: the last case is just the number 1, yet its 41
  // content bytes are refused.
  const Case cases[] = {
      {"21 bytes", QByteArray(21, '\x01')},
      {"21 bytes after the sign's zero", QByteArray(1, '\0') + QByteArray(21, '\xff')},
      {"100 KB", QByteArray(100 * 1024, '\x7f')},
      {"a small value behind many zeros", QByteArray(40, '\0') + QByteArray(1, '\x01')},
  };
  for (const auto& c : cases) {
    // A plain try block instead of EXPECT_THROW, because the message must show that the serial
    // rule refused it and not some other check.
    try {
      ZatcaCert::fromDer(withSerial(c.content));
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "certificate serial number is longer than 20 bytes") << c.what;
    }
  }
}

TEST(Cert, IncompleteCertificatesFailWithoutAPartialResult) {
  const QByteArray der = ZatcaCert::fromBase64(QString::fromLatin1(test::readFile(sdk("Certificates/cert.pem")))).der;
  // Cuts at every length from nothing to one byte short. Either exception is fine, as the cut may
  // fall in a header or a value; another type would escape the handlers and fail the test.
  for (qsizetype len = 0; len < der.size(); ++len) {
    try {
      ZatcaCert::fromDer(der.left(len));
      ADD_FAILURE() << "a certificate cut at " << len << " bytes was read";
    } catch (const std::out_of_range&) {
    } catch (const FormatError&) {
    }
  }
  // Well-formed DER that lacks the parts of a certificate.
  const DerNode root = Der::parse(der);
  const DerNode& tbs = root[0];
  QList<QByteArray> fewer;
  for (qsizetype i = 0; i < 6; ++i) fewer << tbs[i].bytes();  // version .. subject, no key info
  const QByteArray noKey = Der::seq({Der::seq(fewer), root[1].bytes(), root[2].bytes()});
  EXPECT_THROW(ZatcaCert::fromDer(noKey), std::out_of_range);
  const QByteArray noSignature = Der::seq({tbs.bytes(), root[1].bytes()});
  EXPECT_THROW(ZatcaCert::fromDer(noSignature), std::out_of_range);
  // A complete element of the wrong type is a format error, not a missing part.
  EXPECT_THROW(ZatcaCert::fromDer(Der::octet("x")), FormatError);
}

}  // namespace
}  // namespace dm::einv
