#include "crypto_fixture.h"
#include "keys.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace dm::einv {
namespace {

using test::openssl;
using test::Scratch;

BigUInt nMinus(unsigned k) {
  // n − k for small k: n ends in ...4141, so the subtraction never borrows past the last byte.
  QByteArray m = secp256k1Order().magnitude();
  m[m.size() - 1] = char(quint8(m[m.size() - 1]) - k);
  return BigUInt::fromBytes(m);
}

EcKey authorityKey() {
  return EcKey::fromPem(QString::fromLatin1(test::readFile(test::authoritySdk() + "/Certificates/ec-secp256k1-priv-key.pem")));
}

TEST(Keys, OpensslKeysReadAndWriteLikeOpenssl) {
  Scratch s;
  for (int i = 0; i < 3; ++i) {
    const QString raw = s.path(QStringLiteral("raw%1.pem").arg(i));
    openssl({"ecparam", "-name", "secp256k1", "-genkey", "-noout", "-out", raw});
    const EcKey key = EcKey::fromPem(QString::fromLatin1(test::readFile(raw)));
    EXPECT_EQ(key.toPem().toLatin1(), openssl({"ec", "-in", raw}));
    EXPECT_EQ(key.spki().toHex(), openssl({"pkey", "-in", raw, "-pubout", "-outform", "DER"}).toHex());
    const QByteArray pkcs8 = openssl({"pkcs8", "-topk8", "-nocrypt", "-in", raw});
    ASSERT_TRUE(pkcs8.startsWith("-----BEGIN PRIVATE KEY-----"));
    EXPECT_EQ(EcKey::fromPem(QString::fromLatin1(pkcs8)).d(), key.d());
    EXPECT_EQ(EcKey::fromPem(QString::fromLatin1(pkcs8)).publicPoint(), key.publicPoint());
  }
}

TEST(Keys, OurKeysAreAcceptedAndRewrittenUnchangedByOpenssl) {
  Scratch s;
  const QList<EcKey> keys = {
      EcKey::fromD(BigUInt(1)),
      EcKey::fromD(nMinus(1)),
      // A scalar whose first byte is zero still writes a 32-byte private octet string.
      EcKey::fromD(BigUInt::fromBytes(QByteArray::fromHex("00a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f"))),
      EcKey::generate(),
      EcKey::generate(),
  };
  for (const EcKey& k : keys) {
    EXPECT_EQ(k.privateBytes().size(), 32);
    EXPECT_EQ(k.publicPoint().size(), 65);
    const QString pem = k.toPem();
    EXPECT_TRUE(pem.startsWith("-----BEGIN EC PRIVATE KEY-----\n"));
    const QString path = s.write("k.pem", pem.toLatin1());
    EXPECT_EQ(openssl({"ec", "-in", path}), pem.toLatin1());
    const test::ToolResult check = test::runTool("openssl", {"ec", "-in", path, "-check", "-noout"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_TRUE(QByteArray(check.out + check.err).contains("EC Key valid.")) << check.err.toStdString();
    const EcKey back = EcKey::fromPem(pem);
    EXPECT_EQ(back.d(), k.d());
    EXPECT_EQ(back.publicPoint(), k.publicPoint());
  }
  EXPECT_FALSE(keys[3] == keys[4]);
}

TEST(Keys, PrivateScalarOutsideTheCurveOrderIsRefused) {
  for (const BigUInt& d : {BigUInt(0), secp256k1Order(), BigUInt::fromBytes(QByteArray(33, '\x01')),
                           BigUInt::fromBytes(QByteArray(32, '\xff'))}) {
    try {
      EcKey::fromD(d);
      FAIL() << "accepted d = " << d.toHex().toStdString();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid private key");
    }
  }
  EXPECT_NO_THROW(EcKey::fromD(nMinus(1)));
}

// A key that is not a secp256k1 key must never be used: its scalar would sign something that
// no verifier accepts.
TEST(Keys, KeysOfOtherCurvesAndAlgorithmsAreRefused) {
  Scratch s;
  const QString p256 = s.path("p256.pem");
  openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", p256});
  const QByteArray p256Sec1 = test::readFile(p256);
  const QByteArray p256Pkcs8 = openssl({"pkcs8", "-topk8", "-nocrypt", "-in", p256});
  const QByteArray ed25519 = openssl({"genpkey", "-algorithm", "ed25519"});
  const QByteArray rsa = openssl({"genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:1024"});
  // A SEC 1 key without its curve name whose public point belongs to a different scalar.
  const EcKey a = EcKey::generate(), b = EcKey::generate();
  const QString mismatched = pemEncode(u"EC PRIVATE KEY", Der::seq({Der::intValue(1), Der::octet(a.privateBytes()),
                                                                     Der::tlv(0xA1, Der::bitString(b.publicPoint()))}));
  for (const auto& [what, pem] : {std::pair{"prime256v1 SEC 1", QString::fromLatin1(p256Sec1)},
                                  std::pair{"prime256v1 PKCS #8", QString::fromLatin1(p256Pkcs8)},
                                  std::pair{"ed25519 PKCS #8", QString::fromLatin1(ed25519)},
                                  std::pair{"rsa PKCS #8", QString::fromLatin1(rsa)},
                                  std::pair{"mismatched point", mismatched}}) {
    try {
      EcKey::fromPem(pem);
      ADD_FAILURE() << what << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QRegularExpression("secp256k1|elliptic-curve|does not match")))
          << what << ": " << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << " failed with an unclear error: " << e.what();
    }
  }
  // A bare SEC 1 { 1, d } without the optional fields is still a valid key.
  const QString bare = pemEncode(u"EC PRIVATE KEY", Der::seq({Der::intValue(1), Der::octet(a.privateBytes())}));
  EXPECT_EQ(EcKey::fromPem(bare).publicPoint(), a.publicPoint());

  // Broken text: format or range errors, never a key.
  const QString good = a.toPem();
  EXPECT_THROW(EcKey::fromPem(QString(good).replace(40, 1, u"!"_qs)), FormatError);
  EXPECT_THROW(EcKey::fromPem(pemEncode(u"EC PRIVATE KEY", Der::seq({Der::intValue(1)}))), std::out_of_range);
  EXPECT_THROW(EcKey::fromPem(pemEncode(u"EC PRIVATE KEY", Der::parse(pemDecode(good)).bytes().left(20))),
               std::out_of_range);
}

// Our signatures against python-ecdsa's deterministic (RFC 6979) low-s signer, byte for byte,
// and against openssl's verifier.
TEST(Keys, SignaturesEqualPythonEcdsaAndVerifyWithOpenssl) {
  const QList<EcKey> keys = {EcKey::fromD(BigUInt(1)), EcKey::fromD(BigUInt(2)), EcKey::fromD(nMinus(1)),
                             EcKey::fromD(BigUInt::fromBytes(QByteArray(QByteArray::fromHex("00ff") + QByteArray(30, 0x11)))),
                             authorityKey(), EcKey::generate(), EcKey::generate()};
  QByteArray thousand;
  for (int i = 0; i < 1000; ++i) thousand.append(char(i * 31));
  // The invoice hash case: the unit signs the 32 raw hash bytes, which are hashed once more.
  const QList<QByteArray> messages = {QByteArray(), "abc", sha256("<Invoice/>"), thousand};

  QByteArray input;
  QList<QByteArray> ours;
  for (const EcKey& k : keys)
    for (const QByteArray& m : messages) {
      input += k.privateBytes().toHex() + " " + (m.isEmpty() ? QByteArray("-") : m.toHex()) + "\n";
      ours << k.sign(m);
    }
  const QString script = QStringLiteral(
      "import sys, hashlib, ecdsa\n"
      "from ecdsa.util import sigencode_der_canonize\n"
      "for line in sys.stdin.read().splitlines():\n"
      "    d, m = line.split()\n"
      "    sk = ecdsa.SigningKey.from_secret_exponent(int(d, 16), curve=ecdsa.SECP256k1, hashfunc=hashlib.sha256)\n"
      "    msg = b'' if m == '-' else bytes.fromhex(m)\n"
      "    print(sk.sign_deterministic(msg, hashfunc=hashlib.sha256, sigencode=sigencode_der_canonize).hex())\n");
  const QList<QByteArray> theirs = test::python(script, input).trimmed().split('\n');
  ASSERT_EQ(theirs.size(), ours.size());
  for (qsizetype i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i].toHex(), theirs[i]) << "case " << i;

  Scratch s;
  for (const EcKey& k : keys.mid(3)) {
    const QString keyPath = s.write("k.pem", k.toPem().toLatin1());
    const QString pub = s.path("pub.pem");
    openssl({"ec", "-in", keyPath, "-pubout", "-out", pub});
    for (const QByteArray& m : messages) {
      const QString msg = s.write("msg.bin", m), sig = s.write("sig.der", k.sign(m));
      EXPECT_EQ(openssl({"dgst", "-sha256", "-verify", pub, "-signature", sig, msg}).trimmed(), "Verified OK");
    }
  }
  // Signing is deterministic.
  EXPECT_EQ(keys[5].sign("same"), keys[5].sign("same"));
}

TEST(Keys, DigestAndTextHelpers) {
  EXPECT_EQ(hex(QByteArray::fromHex("00ab")), "00ab");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha256(QByteArray())), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString u = uuidV4();
    EXPECT_TRUE(form.match(u).hasMatch()) << u.toStdString();
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200);
}

}  // namespace
}  // namespace dm::einv
