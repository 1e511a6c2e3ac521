#pragma once

// The signing key of an e-invoicing unit (ECDSA on secp256k1) and the core's digest and text
// helpers. Curve arithmetic and signing come from libsecp256k1 (RFC 6979 nonces, low-s);
// SHA-256, HMAC and randomness from OpenSSL's libcrypto. The key's file formats (SEC 1, PKCS #8,
// SubjectPublicKeyInfo) are our own DER.

#include "der.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace dm::einv {

// OIDs of the key formats.
inline constexpr const char* kOidEcPublicKey = "1.2.840.10045.2.1";
inline constexpr const char* kOidSecp256k1 = "1.3.132.0.10";
inline constexpr const char* kOidEcdsaWithSha256 = "1.2.840.10045.4.3.2";

// PEM labels (RFC 7468).
inline constexpr const char* kPemEcPrivateKey = "EC PRIVATE KEY";
inline constexpr const char* kPemPrivateKey = "PRIVATE KEY";
inline constexpr const char* kPemCertificateRequest = "CERTIFICATE REQUEST";

// A secp256k1 private key with its public point. A value type: copies are independent; the
// secret is wiped when a copy goes away.
class EcKey {
 public:
  // 0 < d < n, else std::invalid_argument "invalid private key".
  static EcKey fromD(const BigUInt& d);
  // A SEC 1 "EC PRIVATE KEY" (RFC 5915) or a PKCS #8 "PRIVATE KEY", armoured or bare base64.
  // Refuses, with std::invalid_argument, a key that names a curve other than secp256k1, a PKCS #8
  // key of another algorithm, and a SEC 1 key whose stored public point does not belong to its
  // scalar ("key is not a secp256k1 key: ...", "public key does not match private key").
  // Malformed base64 or DER throws FormatError / std::out_of_range (see der.h).
  static EcKey fromPem(QStringView text);
  // A fresh key from the operating system's secure random source.
  static EcKey generate();

  EcKey(const EcKey& other);
  EcKey& operator=(const EcKey& other);
  ~EcKey();

  // SEC 1 structure { 1, privateBytes, [0] secp256k1, [1] publicPoint } under "EC PRIVATE KEY".
  QString toPem() const;
  // ECDSA-SHA256 of `message`: SHA-256 is applied here, so to sign a 32-byte invoice hash pass
  // the hash bytes (they are hashed once more, which is what verifiers expect). Deterministic
  // (RFC 6979), low-s, DER SEQUENCE { INTEGER r, INTEGER s }.
  QByteArray sign(QByteArrayView message) const;

  BigUInt d() const;
  // 0x04 || X (32) || Y (32).
  QByteArray publicPoint() const;
  // d as exactly 32 big-endian bytes.
  QByteArray privateBytes() const;
  // DER SubjectPublicKeyInfo { { ecPublicKey, secp256k1 }, BIT STRING publicPoint }.
  QByteArray spki() const;

  friend bool operator==(const EcKey& a, const EcKey& b) { return a.secret_ == b.secret_; }

 private:
  EcKey() = default;
  std::array<std::uint8_t, 32> secret_{};
  std::array<std::uint8_t, 65> point_{};
};

// The order n of secp256k1.
const BigUInt& secp256k1Order();

// 32-byte SHA-256.
QByteArray sha256(QByteArrayView bytes);
// Two lower-case hex digits per byte, no separators.
QString hex(QByteArrayView bytes);
// Random version-4 UUID, lower case, 8-4-4-4-12.
QString uuidV4();
// `count` bytes from the secure random source; std::runtime_error when it cannot deliver.
QByteArray secureRandom(int count);

}  // namespace dm::einv
