#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <dm/json.h>

// Small wrappers over OpenSSL for the development backend: tokens, one-time codes and hashes.
namespace dm::devbackend::crypto {

std::string randomBytes(std::size_t n);
std::string randomHex(std::size_t bytes);
std::string uuidV4();

std::string base64url(const std::string& bytes);
std::optional<std::string> base64urlDecode(const std::string& text);
std::string base32(const std::string& bytes);
std::optional<std::string> base32Decode(const std::string& text);
std::string hex(const std::string& bytes);

std::string hmacSha256(const std::string& key, const std::string& data);
std::string hmacSha1(const std::string& key, const std::string& data);
std::string sha256(const std::string& data);

// Salted PBKDF2 hash in the form "pbkdf2$<iterations>$<salt hex>$<hash hex>".
std::string hashPassword(const std::string& password);
bool checkPassword(const std::string& password, const std::string& stored);

// RFC 6238: SHA-1, 6 digits, 30 s steps.
std::string totpCode(const std::string& key, std::int64_t unixSeconds);
// True when `code` matches the step of `unixSeconds` or one step either side.
bool totpCheck(const std::string& key, const std::string& code, std::int64_t unixSeconds);

// HS256 JSON web tokens.
std::string jwtSign(const Json& claims, const std::string& secret);
// The claims when the signature holds; nullopt for a malformed token or a wrong signature.
std::optional<Json> jwtVerify(const std::string& token, const std::string& secret);

}  // namespace dm::devbackend::crypto
