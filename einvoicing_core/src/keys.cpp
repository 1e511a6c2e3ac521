/*
 * Holds secp256k1 private keys with their public points, moves them in and out of PEM, and signs
 * with ECDSA over SHA-256. Reading a PEM text and generating a key both end in fromD, which checks
 * the scalar and derives the point, so the two halves of a key agree. The curve operations share
 * one context made on first use. Hashing, random bytes and UUIDs are free functions here, and
 * failures are reported by exceptions.
 */
#include "keys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <secp256k1.h>

#include <cstring>
#include <memory>

namespace dm::einv {

namespace {

struct CtxFree {
  void operator()(secp256k1_context* c) const { secp256k1_context_destroy(c); }
};

// Created once, randomised against side channels, then only read: libsecp256k1 allows
// concurrent signing with one const context.
const secp256k1_context* curve() {
  // If the initialiser throws, the static stays unset and the next call tries again; the
  // unique_ptr inside the lambda frees a half-prepared context.
  static const std::unique_ptr<secp256k1_context, CtxFree> ctx = [] {
    std::unique_ptr<secp256k1_context, CtxFree> c(secp256k1_context_create(SECP256K1_CONTEXT_NONE));
    if (!c) throw std::runtime_error("cannot create the secp256k1 context");
    unsigned char seed[32];
    if (RAND_bytes(seed, sizeof seed) != 1) throw std::runtime_error("secure random source failed");
    const int ok = secp256k1_context_randomize(c.get(), seed);
    // Wiped before the result is tested, so the throwing path leaves no seed on the stack either.
    OPENSSL_cleanse(seed, sizeof seed);
    if (!ok) throw std::runtime_error("cannot randomise the secp256k1 context");
    return c;
  }();
  return ctx.get();
}

const QByteArray& secp256k1OidDer() {
  static const QByteArray o = Der::oid(QString::fromLatin1(kOidSecp256k1));
  return o;
}

QString oidText(const char* oid) { return QString::fromLatin1(oid); }

}  // namespace

const BigUInt& secp256k1Order() {
  static const BigUInt n = BigUInt::fromBytes(QByteArray::fromHex(
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141"));
  return n;
}

EcKey::EcKey(const EcKey& other) = default;
EcKey& EcKey::operator=(const EcKey& other) = default;
// OPENSSL_cleanse is used because a plain memset on memory about to die may be optimised away.
// Each copy of a key wipes its own bytes.
EcKey::~EcKey() { OPENSSL_cleanse(secret_.data(), secret_.size()); }

EcKey EcKey::fromD(const BigUInt& d) {
  // libsecp256k1 accepts exactly 0 < d < n; a magnitude over 32 bytes is beyond n anyway.
  if (d.magnitude().size() > 32) throw std::invalid_argument("invalid private key");
  EcKey k;
  // A small d still has to fill 32 bytes, because the copy below reads that many whatever the
  // magnitude.
  const QByteArray b = Der::unsignedBytes(d, 32);
  std::memcpy(k.secret_.data(), b.constData(), 32);
  if (!secp256k1_ec_seckey_verify(curve(), k.secret_.data())) throw std::invalid_argument("invalid private key");
  secp256k1_pubkey pub;
  if (!secp256k1_ec_pubkey_create(curve(), &pub, k.secret_.data())) throw std::invalid_argument("invalid private key");
  // Goes in as the room available and comes back as the length written: 65 bytes for the
  // uncompressed form, 0x04 followed by X and Y.
  size_t len = k.point_.size();
  secp256k1_ec_pubkey_serialize(curve(), k.point_.data(), &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  return k;
}

EcKey EcKey::fromPem(QStringView text) {
  const DerNode outer = Der::parse(pemDecode(text));
  DerNode sec1 = outer;
  // The second element tells the two layouts apart: a SEQUENCE (0x30) in PKCS #8, an OCTET STRING
  // in SEC 1. A bare SEC 1 key skips this block and is read from the outer node.
  if (outer.size() > 2 && outer[1].tag() == 0x30) {
    // PKCS #8: { version, AlgorithmIdentifier { ecPublicKey, curve }, OCTET STRING { SEC 1 } }.
    const DerNode& alg = outer[1];
    if (alg.size() < 1 || alg[0].tag() != 0x06 || alg[0].asOid() != oidText(kOidEcPublicKey))
      throw std::invalid_argument("key is not an elliptic-curve key");
    if (alg.size() < 2 || alg[1].tag() != 0x06 || alg[1].asOid() != oidText(kOidSecp256k1))
      throw std::invalid_argument("key is not a secp256k1 key: its curve is not named secp256k1");
    sec1 = Der::parse(outer.child(2, 0x04).content());
  }
  // SEC 1: { INTEGER 1, OCTET STRING d, [0] curve OPTIONAL, [1] public point OPTIONAL }.
  if (sec1.tag() != 0x30) throw FormatError("EC private key is not a SEQUENCE");
  if (sec1.child(0, 0x02).asBigInt() != BigUInt(1)) throw FormatError("EC private key has an unknown version");
  // The point is derived from d here, so a public key stored in the text is merely compared with
  // it below and never adopted.
  EcKey key = fromD(sec1.child(1, 0x04).asBigInt());
  for (qsizetype i = 2; i < sec1.size(); ++i) {
    const DerNode& opt = sec1[i];
    if (opt.tag() == 0xA0) {
      // A key of another curve would still give a valid-looking scalar here and sign
      // something no verifier accepts; refuse it up front.
      if (opt.size() != 1 || opt[0].tag() != 0x06 || opt[0].asOid() != oidText(kOidSecp256k1))
        throw std::invalid_argument("key is not a secp256k1 key: its curve is not named secp256k1");
    } else if (opt.tag() == 0xA1) {
      if (opt.size() != 1) throw FormatError("EC private key has a malformed public key field");
      // publicPoint() is the uncompressed form, so the stored point has to be in that form to
      // match.
      if (opt[0].bitStringBytes() != key.publicPoint())
        throw std::invalid_argument("public key does not match private key (not a secp256k1 key?)");
    }
  }
  return key;
}

EcKey EcKey::generate() {
  for (;;) {
    QByteArray r = secureRandom(32);
    const bool ok = secp256k1_ec_seckey_verify(curve(), reinterpret_cast<const unsigned char*>(r.constData()));
    // fromD throws on a scalar out of range, so it is called just for a draw that passed. Drawing
    // again, instead of reducing modulo n, keeps the valid scalars equally likely.
    EcKey k = ok ? fromD(BigUInt::fromBytes(r)) : EcKey();
    OPENSSL_cleanse(r.data(), size_t(r.size()));
    if (ok) return k;  // otherwise d was 0 or not below n: draw again
  }
}

// Writes the SEC 1 layout with both optional fields, so fromPem takes its bare-key path and checks
// the curve and the point again on reading.
QString EcKey::toPem() const {
  const QByteArray der = Der::seq({
      Der::intValue(1),
      Der::octet(privateBytes()),
      Der::tlv(0xA0, secp256k1OidDer()),
      Der::tlv(0xA1, Der::bitString(publicPoint())),
  });
  return pemEncode(QString::fromLatin1(kPemEcPrivateKey), der);
}

// Takes the message itself and hashes it here; passing a digest would sign the hash of that
// digest. The same key and message give the same signature each time.
QByteArray EcKey::sign(QByteArrayView message) const {
  const QByteArray e = sha256(message);
  secp256k1_ecdsa_signature sig;
  // A null nonce function selects RFC 6979 with HMAC-SHA-256; the result is already low-s,
  // normalising documents and guarantees it.
  if (!secp256k1_ecdsa_sign(curve(), &sig, reinterpret_cast<const unsigned char*>(e.constData()), secret_.data(),
                            nullptr, nullptr))
    throw std::runtime_error("ECDSA signing failed");
  secp256k1_ecdsa_signature_normalize(curve(), &sig, &sig);
  // Enough for any DER signature on this curve: two integers of at most 33 bytes with 2-byte
  // headers, plus the outer header, make 2 + 2 * 35 = 72.
  unsigned char out[80];
  size_t len = sizeof out;
  if (!secp256k1_ecdsa_signature_serialize_der(curve(), out, &len, &sig))
    throw std::runtime_error("ECDSA signature does not serialise");
  return QByteArray(reinterpret_cast<const char*>(out), qsizetype(len));
}

BigUInt EcKey::d() const {
  return BigUInt::fromBytes(QByteArrayView(reinterpret_cast<const char*>(secret_.data()), 32));
}

QByteArray EcKey::publicPoint() const {
  return QByteArray(reinterpret_cast<const char*>(point_.data()), qsizetype(point_.size()));
}

QByteArray EcKey::privateBytes() const {
  return QByteArray(reinterpret_cast<const char*>(secret_.data()), qsizetype(secret_.size()));
}

// The X.509 SubjectPublicKeyInfo layout: the key type and curve identifiers, then the point as a
// bit string. The secret takes no part.
QByteArray EcKey::spki() const {
  return Der::seq({
      Der::seq({Der::oid(oidText(kOidEcPublicKey)), secp256k1OidDer()}),
      Der::bitString(publicPoint()),
  });
}

QByteArray sha256(QByteArrayView bytes) {
  // The algorithm is fetched once and each thread keeps one context: looking the algorithm up
  // and setting a context up on every call cost as much as hashing a short text.
  static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md256(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                                     &EVP_MD_free);
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!md256 || !ctx) throw std::runtime_error("SHA-256 is not available");
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Initialising again resets this thread's context, so nothing from an earlier or failed hash
  // carries over.
  if (!EVP_DigestInit_ex2(ctx.get(), md256.get(), nullptr) ||
      !EVP_DigestUpdate(ctx.get(), bytes.constData(), size_t(bytes.size())) ||
      !EVP_DigestFinal_ex(ctx.get(), md, &len) || len != 32)
    throw std::runtime_error("SHA-256 failed");
  return QByteArray(reinterpret_cast<const char*>(md), 32);
}

QString hex(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toHex()); }

QByteArray secureRandom(int count) {
  QByteArray out(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
    throw std::runtime_error("secure random source failed");
  return out;
}

QString uuidV4() {
  QByteArray b = secureRandom(16);
  // Sets the version nibble to 4 and, in byte 8, the top two bits to binary 10: 0xFF becomes 0x4F
  // here and 0xBF there. The other 122 bits stay random.
  b[6] = char((quint8(b[6]) & 0x0F) | 0x40);
  b[8] = char((quint8(b[8]) & 0x3F) | 0x80);
  const QString h = hex(b);
  return h.mid(0, 8) + u'-' + h.mid(8, 4) + u'-' + h.mid(12, 4) + u'-' + h.mid(16, 4) + u'-' + h.mid(20, 12);
}

}  // namespace dm::einv
