/*
 * Checks the DER writer and reader together with the big integers, base64 and PEM they rest on.
 * The writer is compared byte for byte with openssl, and the reader is then fed what the writer
 * produced. Malformed input of many kinds must end in std::out_of_range or FormatError, while bad
 * arguments to the writer end in std::invalid_argument. Python supplies the expected decimals, and
 * the last tests cover the text forms in which certificates and keys arrive.
 */
#include "crypto_fixture.h"
#include "der.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace dm::einv {
namespace {

using test::openssl;
using test::Scratch;

// What openssl's ASN1_generate_nconf writes for a -genstr description.
QByteArray opensslGen(const Scratch& s, const QString& genstr) {
  // Each call uses the same file name, so the result is read back before the next call replaces
  // it.
  const QString out = s.path(QStringLiteral("gen.der"));
  openssl({"asn1parse", "-genstr", genstr, "-noout", "-out", out});
  return test::readFile(out);
}

TEST(Der, EncodingsEqualOpensslGenstr) {
  Scratch s;
  // 127 and 128 stand on either side of the short length form: 127 fits in the single byte 7f, 128
  // needs 81 80.
  const QByteArray b127(127, '\x5a'), b128(128, '\xa5');
  QByteArray b300;
  // The value wraps after 255, so the content runs through all byte values and then from 0 to 43.
  for (int i = 0; i < 300; ++i) b300.append(char(i));
  // 23 bytes with the top bit set, so the encoded integer must gain a leading zero byte to stay
  // positive.
  const QByteArray big = QByteArray::fromHex("80ffee0102030405060708090a0b0c0d0e0f1011121314");
  const QString arabic = QStringLiteral("فرع الرياض – Riyadh");
  // Pairs our bytes with the description from which openssl generates the same value. The OID
  // 2.999.3 is there for its first two arcs, which share one number: 2*40+999 = 1079, too large
  // for one byte and written as 88 37.
  struct Case {
    const char* what;
    QByteArray ours;
    QString genstr;
  } cases[] = {
      {"integer 0", Der::intValue(0), "INTEGER:0"},
      {"integer 127", Der::intValue(127), "INTEGER:127"},
      {"integer 128", Der::intValue(128), "INTEGER:128"},
      {"integer 65535", Der::intValue(65535), "INTEGER:65535"},
      {"integer high-bit 23 bytes", Der::integer(BigUInt::fromBytes(big)), "INTEGER:0x" + QString::fromLatin1(big.toHex())},
      {"oid ecPublicKey", Der::oid(u"1.2.840.10045.2.1"), "OID:1.2.840.10045.2.1"},
      {"oid secp256k1", Der::oid(u"1.3.132.0.10"), "OID:1.3.132.0.10"},
      {"oid UID", Der::oid(u"0.9.2342.19200300.100.1.1"), "OID:0.9.2342.19200300.100.1.1"},
      {"oid template", Der::oid(u"1.3.6.1.4.1.311.20.2"), "OID:1.3.6.1.4.1.311.20.2"},
      {"oid arc 2 over 39", Der::oid(u"2.999.3"), "OID:2.999.3"},
      {"utf8", Der::utf8String(arabic), "FORMAT:UTF8,UTF8:" + arabic},
      {"printable", Der::printable(u"SA"), "PRINTABLESTRING:SA"},
      {"octet 127", Der::octet(b127), "FORMAT:HEX,OCTETSTRING:" + QString::fromLatin1(b127.toHex())},
      {"octet 128", Der::octet(b128), "FORMAT:HEX,OCTETSTRING:" + QString::fromLatin1(b128.toHex())},
      {"octet 300", Der::octet(b300), "FORMAT:HEX,OCTETSTRING:" + QString::fromLatin1(b300.toHex())},
      {"bit string", Der::bitString(b128), "FORMAT:HEX,BITSTRING:" + QString::fromLatin1(b128.toHex())},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ours.toHex(), opensslGen(s, c.genstr).toHex()) << c.what;
  // The long-form length bytes themselves, as the profile writes them.
  EXPECT_EQ(Der::octet(b128).left(3).toHex(), "048180");
  // 300 is 0x012c, so two length bytes follow the marker 82.
  EXPECT_EQ(Der::octet(b300).left(4).toHex(), "0482012c");
}

TEST(Der, IntegerAndLengthArgumentsOutsideTheProfileAreRefused) {
  // A width pads on the left: 31 bytes in a width of 32 gain one zero byte in front.
  EXPECT_EQ(Der::unsignedBytes(BigUInt::fromBytes(QByteArray(31, '\x7f')), 32).toHex(),
            "00" + QByteArray(31, '\x7f').toHex());
  // Without a width zero has no bytes at all; with a width of 2 it becomes two zero bytes.
  EXPECT_EQ(Der::unsignedBytes(BigUInt(0)), QByteArray());
  EXPECT_EQ(Der::unsignedBytes(BigUInt(0), 2).toHex(), "0000");
  try {
    // A value wider than the field must be refused. Dropping its top byte would silently give
    // another number.
    Der::unsignedBytes(BigUInt::fromBytes(QByteArray(33, '\x01')), 32);
    FAIL() << "33 bytes fitted into 32";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "value longer than 32 bytes");
  }
  try {
    Der::intValue(-1);
    FAIL() << "negative integer written";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "negative integers are not used here");
  }
  // Besides broken syntax this covers the limits of the first arcs. The first may be at most 2,
  // and under 0 or 1 the second must stay below 40: 1.40 would encode as 80, which reads back as
  // 2.0. The last OID has an arc that does not fit in 64 bits.
  for (const char16_t* bad : {u"", u"1", u"1.", u".1", u"1..2", u"3.1", u"1.40", u"1.2.x", u"1.2.-3",
                              u"1.2.99999999999999999999"})
    EXPECT_THROW(Der::oid(bad), std::invalid_argument) << QString::fromUtf16(bad).toStdString();
  EXPECT_THROW(Der::printable(u"S@"), std::invalid_argument);
  EXPECT_THROW(Der::printable(u"سا"), std::invalid_argument);
}

TEST(Der, ParsesNestedStructureAndReadsValuesBack) {
  const QByteArray der = Der::seq({Der::intValue(128), Der::octet("abc"),
                                   Der::tlv(0xA0, Der::oid(u"1.2.840.10045.2.1")), Der::bitString("\x04xy")});
  const DerNode n = Der::parse(der);
  EXPECT_EQ(n.tag(), 0x30);
  ASSERT_EQ(n.size(), 4);
  // The children must fill the content without gaps or overlap: 4 bytes for the integer, 5 for the
  // octet string, 11 for the tagged OID and 6 for the bit string make 26.
  qsizetype sum = 0;
  for (const auto& c : n.children()) sum += c.bytes().size();
  EXPECT_EQ(sum, n.contentLength());
  EXPECT_EQ(n.bytes(), der);
  EXPECT_EQ(n[0].asBigInt(), BigUInt(128));
  EXPECT_EQ(n[1].content(), "abc");
  ASSERT_EQ(n[2].size(), 1);
  EXPECT_EQ(n[2][0].asOid(), "1.2.840.10045.2.1");
  // The bit string's first content byte, the count of unused bits, is not part of the result.
  EXPECT_EQ(n[3].bitStringBytes(), "\x04xy");
  EXPECT_THROW(n[4], std::out_of_range);
  // Element 1 exists but is an octet string, so asking for it as an integer (tag 02) is a format
  // error and not a range error.
  EXPECT_THROW(n.child(1, 0x02), FormatError);

  // The last arc is the largest signed 64-bit number, so reading must not overflow there. 2.999.3
  // checks that the joined first number is split back correctly.
  for (const char16_t* o : {u"1.2.840.10045.2.1", u"0.9.2342.19200300.100.1.1", u"2.999.3", u"2.5.4.97",
                            u"1.3.6.1.4.1.311.20.2", u"1.2.9223372036854775807"})
    EXPECT_EQ(Der::parse(Der::oid(o)).asOid(), QString::fromUtf16(o));
}

TEST(Der, BigUIntDecimalMatchesPython) {
  const QByteArray mags[] = {QByteArray(), QByteArray("\x01"), QByteArray::fromHex("00ff"),
                             QByteArray::fromHex("10ffaa0099887766554433221100ffeeddccbbaa998877665544")};
  QByteArray hexes;
  // Zero has an empty magnitude but is sent as "0". An empty line would vanish in Python's split()
  // and leave three answers for four values.
  for (const auto& m : mags) hexes += (m.isEmpty() ? QByteArray("0") : m.toHex()) + "\n";
  const QList<QByteArray> expected =
      test::python("import sys\nfor l in sys.stdin.read().split(): print(int(l, 16))", hexes).trimmed().split('\n');
  ASSERT_EQ(expected.size(), 4);
  for (int i = 0; i < 4; ++i) {
    const BigUInt v = BigUInt::fromBytes(mags[i]);
    EXPECT_EQ(v.toDecimal(), QString::fromLatin1(expected[i]));
    EXPECT_EQ(BigUInt::fromDecimal(v.toDecimal()), v);
  }
  // Ordering is by value across different byte lengths, as 255 takes one byte and 256 takes two.
  EXPECT_LT(BigUInt(255), BigUInt(256));
  EXPECT_GT(BigUInt::fromBytes(QByteArray::fromHex("010000")), BigUInt(0xFFFF));
}

// The reader takes certificates and keys from outside: every malformed input must end in one of
// our exceptions, never in a crash, a hang or a half-read node.
TEST(Der, MalformedInputFailsCleanly) {
  // The octet string of 200 bytes forces long-form lengths, so some of the prefixes below end in
  // the middle of a length.
  const QByteArray good = Der::seq({Der::intValue(5), Der::seq({Der::octet(QByteArray(200, 'x')), Der::oid(u"1.2.3")})});
  // Every proper prefix is truncated.
  for (qsizetype len = 0; len < good.size(); ++len)
    EXPECT_THROW(Der::parse(good.left(len)), std::out_of_range) << "prefix of " << len;

  // The flag separates two kinds of failure: data that ends before its stated length is out of
  // range, while a form the reader does not take, such as an indefinite length or a multi-byte
  // tag, is a format error. The eight-byte length is refused for its form, before its size
  // matters.
  struct Case {
    const char* what;
    QByteArray der;
    bool range;  // out_of_range, else FormatError
  } cases[] = {
      {"length past end", QByteArray::fromHex("0405616263"), true},
      {"long length past end", QByteArray::fromHex("048200ff00"), true},
      {"four-byte huge length", QByteArray::fromHex("3084ffffffff3000"), true},
      {"length just beyond size_t halves", QByteArray::fromHex("30847fffffff"), true},
      {"eight-byte length", QByteArray::fromHex("3088ffffffffffffffff00"), false},
      {"127 length bytes", QByteArray::fromHex("30ff") + QByteArray(127, '\xff'), false},
      {"indefinite length", QByteArray::fromHex("30800201050000"), false},
      {"multi-byte tag", QByteArray::fromHex("1f8101020000"), false},
      {"child overruns parent", QByteArray::fromHex("3003020205aa"), true},
      {"missing length byte", QByteArray::fromHex("30"), true},
  };
  for (const auto& c : cases) {
    if (c.range) EXPECT_THROW(Der::parse(c.der), std::out_of_range) << c.what;
    else EXPECT_THROW(Der::parse(c.der), FormatError) << c.what;
  }

  // Nesting: the limit holds, and just below it parses.
  QByteArray deep = Der::intValue(1);
  // Wraps the integer in exactly kMaxDepth sequences, the deepest input that is still accepted;
  // the check after it adds one more.
  for (int i = 0; i < Der::kMaxDepth; ++i) deep = Der::seq({deep});
  EXPECT_NO_THROW(Der::parse(deep));
  EXPECT_THROW(Der::parse(Der::seq({deep})), FormatError);
  // Deep nesting made of bare headers (no content) must not recurse without end either.
  QByteArray headers;
  for (int i = 0; i < 100000; ++i) headers += "\x30\x80";
  EXPECT_THROW(Der::parse(headers), FormatError);

  // Broken values inside well-formed elements.
  EXPECT_THROW(Der::parse(QByteArray::fromHex("0600")).asOid(), FormatError);
  // In an OID a set top bit means that the number goes on, and here the data ends right after such
  // a byte.
  EXPECT_THROW(Der::parse(QByteArray::fromHex("06022a86")).asOid(), FormatError);
  // The byte 80 adds only leading zero bits to the next number. DER wants the shortest form, so
  // this is refused.
  EXPECT_THROW(Der::parse(QByteArray::fromHex("06032a8001")).asOid(), FormatError);
  // Eleven bytes of seven bits each make 77 bits, more than a 64-bit arc can hold.
  EXPECT_THROW(Der::parse(QByteArray::fromHex("060c2affffffffffffffffffff7f")).asOid(), FormatError);
  EXPECT_THROW(Der::parse(QByteArray::fromHex("0300")).bitStringBytes(), FormatError);
  // The 07 says that seven bits of the last byte are unused; only bit strings of whole bytes are
  // taken.
  EXPECT_THROW(Der::parse(QByteArray::fromHex("030207ff")).bitStringBytes(), FormatError);

  // Random damage to a real structure: only our exception types may come out.
  QRandomGenerator rng(20261217);
  for (int round = 0; round < 3000; ++round) {
    QByteArray d = good;
    // One to four bytes are overwritten. A new value may equal the old one, so a round can also
    // parse without an error.
    const int flips = 1 + int(rng.bounded(4));
    for (int f = 0; f < flips; ++f) d[rng.bounded(int(d.size()))] = char(rng.bounded(256));
    try {
      const DerNode n = Der::parse(d);
      (void)n.bytes();
    } catch (const std::out_of_range&) {
    } catch (const FormatError&) {
    }
  }
}

TEST(Der, Base64IsReadStrictly) {
  struct Good {
    const char* text;
    QByteArray bytes;
  } good[] = {{"", ""}, {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"}, {" YW\r\nJj\t", "abc"}, {"+/8=", "\xfb\xff"}};
  for (const auto& g : good) EXPECT_EQ(base64Decode(QString::fromLatin1(g.text)), g.bytes) << g.text;
  // Covers missing, surplus and misplaced padding, data after the padding, the URL alphabet's "_"
  // and "-", and a letter outside ASCII. Whitespace is the only thing skipped, as the good cases
  // show.
  for (const char* bad : {"YWJ", "Y", "YQ=", "YQ===", "=YWJ", "YW=j", "YQ==YQ==", "YW_j", "YW-j", "YWJj!", "YWJj=",
                          "\xd9\x85YWJ"}) {
    // The text and byte overloads are both tried, because the non-ASCII letter reaches them
    // differently: as one character here and as two bytes below.
    EXPECT_THROW(base64Decode(QString::fromUtf8(bad)), FormatError) << bad;
    EXPECT_THROW(base64Decode(QByteArrayView(bad)), FormatError) << bad;
  }
  EXPECT_EQ(base64Encode("\xfb\xff"), "+/8=");
}

TEST(Der, PemArmourRoundTripsAndToleratesLineEnds) {
  QByteArray der;
  for (int i = 0; i < 100; ++i) der.append(char(i * 7));
  const QString pem = pemEncode(u"TEST DATA", der);
  const QStringList lines = pem.split(u'\n');
  // 100 bytes become 136 base64 characters, which split into lines of 64, 64 and 8.
  ASSERT_EQ(lines.size(), 6);  // BEGIN, 64, 64, 8, END, "" after the final line feed
  EXPECT_EQ(lines[0], "-----BEGIN TEST DATA-----");
  EXPECT_EQ(lines[1].size(), 64);
  EXPECT_EQ(lines[3].size(), 8);
  EXPECT_EQ(lines[4], "-----END TEST DATA-----");
  EXPECT_EQ(lines[5], "");
  // openssl reads our armour back to the same bytes.
  EXPECT_EQ(openssl({"base64", "-d"}, pem.section(u'\n', 1, 3).toLatin1() + "\n"), der);

  QString crlf = pem;
  crlf.replace(u"\n"_qs, u"\r\n"_qs);
  // Adds an empty line at the end on top of the changed line breaks.
  crlf += u"\r\n"_qs;
  EXPECT_EQ(pemDecode(crlf), der);
  EXPECT_EQ(pemDecode(pem), der);
  EXPECT_EQ(pemDecode(pem.section(u'\n', 1, 3)), der);  // bare base64
  QString broken = pem;
  // The BEGIN line and its line feed take 26 characters, so position 70 falls inside the first
  // base64 line and the armour stays intact.
  broken.replace(70, 1, u"*"_qs);
  EXPECT_THROW(pemDecode(broken), FormatError);
}

}  // namespace
}  // namespace dm::einv
