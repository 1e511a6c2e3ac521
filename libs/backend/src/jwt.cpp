/*
 * Reads the claims out of a JWT and makes the two strings of a PKCE exchange, a random verifier
 * and the challenge hashed from it. The claims are only decoded: the signature is not checked
 * here, so they are what the token says of itself.
 */
#include "dm/backend/jwt.h"

#include "dm/backend/errors.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>

namespace dm::backend {

Json jwtClaims(const QString& token) {
  const auto parts = token.split('.');
  auto bad = [] { return AuthError("Invalid JWT structure", 0, "invalid_jwt"); };
  if (parts.size() != 3) throw bad();
  const auto decoded = QByteArray::fromBase64Encoding(
      parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw bad();
  Json claims;
  try {
    claims = parseJson(*decoded);
  } catch (const Json::exception&) {
    throw bad();
  }
  if (!claims.is_object()) throw bad();
  return claims;
}

QString makeCodeVerifier() {
  // 48 random bytes give 64 base64url characters, inside the 43..128 the RFC allows.
  QByteArray raw(48, Qt::Uninitialized);
  // The buffer is filled in 32-bit words, so its size must stay a multiple of four: 48 bytes are
  // 12 words.
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(raw.data()),
                                       reinterpret_cast<quint32*>(raw.data() + raw.size()));
  return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString codeChallengeS256(const QString& verifier) {
  // The hash covers the verifier's characters, not the bytes they encode.
  const auto digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace dm::backend
