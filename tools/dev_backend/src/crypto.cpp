/*
 * Wraps OpenSSL for the backend: random values, text encodings, password hashes, TOTP codes and
 * HS256 tokens. Binary data travels in std::string throughout, and the encoders turn it into text.
 * The signing and code functions build on the shared hmac() helper, and each check recomputes the
 * expected value and compares it with CRYPTO_memcmp, whose running time does not depend on where
 * the bytes differ. Nothing is kept between calls. Failures of the random source or of hashing
 * throw, while unreadable base64url, base32 or token text gives an empty result.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace dm::devbackend::crypto {

namespace {

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// `len` is set by the digest: 32 bytes for SHA-256, 20 for SHA-1.
std::string hmac(const EVP_MD* md, const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(md, key.data(), int(key.size()), u(data), data.size(), out, &len))
    throw std::runtime_error("HMAC failed");
  return std::string(reinterpret_cast<char*>(out), len);
}

// Reads two digits per byte, so "0aff" gives 0x0a and 0xff. A single digit left at the end is
// dropped.
std::string fromHex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// Written into each new hash, so raising it leaves existing hashes checkable with their own count.
constexpr int kPbkdf2Iterations = 10000;

}  // namespace

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
    throw std::runtime_error("RAND_bytes failed");
  return out;
}

std::string randomHex(std::size_t bytes) { return hex(randomBytes(bytes)); }

std::string uuidV4() {
  std::string b = randomBytes(16);
  // The high half of byte 6 is the version: 0xab becomes 0x4b. The next line sets the top two bits
  // of byte 8 to the variant, so 0xff becomes 0xbf.
  b[6] = char((b[6] & 0x0f) | 0x40);
  b[8] = char((b[8] & 0x3f) | 0x80);
  const std::string h = hex(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string base64url(const std::string& bytes) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes. One byte needs 4 + 1 = 5; the resize below drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), u(bytes), int(bytes.size()));
  out.resize(std::size_t(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::optional<std::string> base64urlDecode(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
    else if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) return std::nullopt;
  }
  // Restores the padding that base64url leaves off. A length of 4k + 1 would need three signs,
  // which no input encodes to, so it is refused.
  std::size_t pad = (4 - s.size() % 4) % 4;
  if (pad == 3) return std::nullopt;
  s.append(pad, '=');
  std::string out(s.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), u(s), int(s.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes: "TQ" becomes "TQ==", gives 3, and less the pad
  // of 2 leaves the one byte "M".
  out.resize(std::size_t(n) - pad);
  return out;
}

std::string base32(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    // Fewer than 5 bits remain after this loop, so the bits pushed out of the 32-bit buffer have
    // already been written.
    while (bits >= 5) {
      out.push_back(alphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // Fills the last group with zero bits and adds no "=": the byte 0xff gives "74".
  if (bits > 0) out.push_back(alphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

std::optional<std::string> base32Decode(const std::string& text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char ch : text) {
    // Padding and spaces are skipped and lower case is accepted, so a secret typed in groups still
    // decodes. Leftover bits short of a byte are dropped.
    if (ch == '=' || ch == ' ') continue;
    const char c = char(std::toupper(static_cast<unsigned char>(ch)));
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= '2' && c <= '7') v = c - '2' + 26;
    else return std::nullopt;
    buffer = (buffer << 5) | std::uint32_t(v);
    bits += 5;
    if (bits >= 8) {
      out.push_back(char((buffer >> (bits - 8)) & 0xff));
      bits -= 8;
    }
  }
  return out;
}

std::string hmacSha256(const std::string& key, const std::string& data) { return hmac(EVP_sha256(), key, data); }
std::string hmacSha1(const std::string& key, const std::string& data) { return hmac(EVP_sha1(), key, data); }

std::string sha256(const std::string& data) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(u(data), data.size(), out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string hashPassword(const std::string& password) {
  // A fresh salt per call, so the same password gives a different string each time.
  const std::string salt = randomBytes(16);
  std::string out(32, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), u(salt), int(salt.size()), kPbkdf2Iterations,
                        EVP_sha256(), int(out.size()), reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return "pbkdf2$" + std::to_string(kPbkdf2Iterations) + "$" + hex(salt) + "$" + hex(out);
}

bool checkPassword(const std::string& password, const std::string& stored) {
  const auto a = stored.find('$'), b = stored.find('$', a + 1), c = stored.find('$', b + 1);
  // All three positions need the test: after a failed search npos + 1 wraps to 0, so for "x$y" `c`
  // finds the first "$" again although `b` is missing.
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
  // The count comes from the stored text and not from the constant, so hashes made with another
  // count still verify.
  const int iterations = std::stoi(stored.substr(a + 1, b - a - 1));
  const std::string salt = fromHex(stored.substr(b + 1, c - b - 1));
  const std::string want = fromHex(stored.substr(c + 1));
  std::string got(want.size(), '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), u(salt), int(salt.size()), iterations, EVP_sha256(),
                        int(got.size()), reinterpret_cast<unsigned char*>(got.data())) != 1)
    return false;
  return CRYPTO_memcmp(got.data(), want.data(), got.size()) == 0;
}

std::string totpCode(const std::string& key, std::int64_t unixSeconds) {
  // Counts 30-second steps, written below as 8 bytes with the highest first: second 59 is step 1.
  std::uint64_t counter = std::uint64_t(unixSeconds / 30);
  std::string msg(8, '\0');
  for (int i = 7; i >= 0; --i) {
    msg[std::size_t(i)] = char(counter & 0xff);
    counter >>= 8;
  }
  const std::string mac = hmacSha1(key, msg);
  // The low four bits of the last of the 20 bytes pick where to read. The offset is at most 15, so
  // the four bytes read end at index 18 or before. The 0x7f mask drops the top bit.
  const int offset = mac[19] & 0x0f;
  const std::uint32_t bin = (std::uint32_t(mac[std::size_t(offset)] & 0x7f) << 24) |
                            (std::uint32_t(mac[std::size_t(offset) + 1] & 0xff) << 16) |
                            (std::uint32_t(mac[std::size_t(offset) + 2] & 0xff) << 8) |
                            std::uint32_t(mac[std::size_t(offset) + 3] & 0xff);
  std::string code = std::to_string(bin % 1000000);
  // Leading zeros are part of the code: 42 becomes "000042".
  return std::string(6 - code.size(), '0') + code;
}

bool totpCheck(const std::string& key, const std::string& code, std::int64_t unixSeconds) {
  // The comparison below reads six bytes, so other lengths must be turned away first.
  if (code.size() != 6) return false;
  bool ok = false;
  // Accepts the step before and after the current one, for clocks that differ a little or a code
  // typed late. All three are compared even after a match.
  for (int step = -1; step <= 1; ++step) {
    const std::string want = totpCode(key, unixSeconds + step * 30);
    ok |= CRYPTO_memcmp(want.data(), code.data(), 6) == 0;
  }
  return ok;
}

std::string jwtSign(const Json& claims, const std::string& secret) {
  const std::string head = base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(claims.dump());
  // The signature covers the encoded text, so a verifier has to hash the same characters and not
  // re-encoded JSON.
  return head + "." + base64url(hmacSha256(secret, head));
}

// Checks form, signature and algorithm but not "exp"; readBearer() compares that with the
// backend's clock.
std::optional<Json> jwtVerify(const std::string& token, const std::string& secret) {
  const auto a = token.find('.');
  const auto b = a == std::string::npos ? a : token.find('.', a + 1);
  if (b == std::string::npos) return std::nullopt;
  const auto sig = base64urlDecode(token.substr(b + 1));
  const std::string want = hmacSha256(secret, token.substr(0, b));
  // The signature is checked before any of the JSON is parsed, and the sizes are compared first so
  // that the byte comparison stays within both strings.
  if (!sig || sig->size() != want.size() || CRYPTO_memcmp(sig->data(), want.data(), want.size()) != 0)
    return std::nullopt;
  const auto header = base64urlDecode(token.substr(0, a));
  const auto body = base64urlDecode(token.substr(a + 1, b - a - 1));
  if (!header || !body) return std::nullopt;
  try {
    // A header naming another algorithm is refused even when the signature matches.
    if (parseJson(*header).value("alg", "") != "HS256") return std::nullopt;
    Json claims = parseJson(*body);
    if (!claims.is_object()) return std::nullopt;
    return claims;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dm::devbackend::crypto
