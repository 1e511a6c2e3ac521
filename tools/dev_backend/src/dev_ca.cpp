/*
 * Acts as a small certificate authority held in memory: the constructor makes a P-256 key and a
 * self-signed certificate, and both issuing calls end in Impl::issue, which signs with that key.
 * One call certifies the key of a caller's PEM request, the other a fresh secp256k1 key that is
 * dropped on return. Issued certificates come back as base64 of the DER bytes without PEM armour,
 * while the authority's own is given as PEM.
 */
#include <dm/devbackend/dev_ca.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace dm::devbackend {

namespace {

// One overload per OpenSSL type lets Owned<T> pick the matching free function at compile time.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_REQ* p) const { X509_REQ_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

std::string base64(const unsigned char* data, int size) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: 4 input bytes need 4 * 2 + 1 = 9. The returned length leaves the NUL out.
  std::vector<unsigned char> out(std::size_t(4 * ((size + 2) / 3) + 1));
  const int n = EVP_EncodeBlock(out.data(), data, size);
  return std::string(reinterpret_cast<const char*>(out.data()), std::size_t(n));
}

[[noreturn]] void failed(const char* what) { throw std::runtime_error(std::string("dev CA: ") + what); }

}  // namespace

struct DevCa::Impl {
  std::mutex mutex;  // the authority stand-in issues from its own threads
  Owned<EVP_PKEY> key;
  Owned<X509> cert;
  std::int64_t serial = 1000;

  std::string issue(EVP_PKEY* subjectKey, X509_NAME* subject, std::int64_t notBeforeS, int days) {
    // Held for the whole issue, so two threads cannot take the same serial; the first certificate
    // gets 1001.
    std::lock_guard lock(mutex);
    Owned<X509> c(X509_new());
    if (!c) failed("X509_new");
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set_int64(X509_get_serialNumber(c.get()), ++serial);
    X509_set_issuer_name(c.get(), X509_get_subject_name(cert.get()));
    X509_set_subject_name(c.get(), subject);
    ASN1_TIME_set(X509_getm_notBefore(c.get()), time_t(notBeforeS));
    ASN1_TIME_set(X509_getm_notAfter(c.get()), time_t(notBeforeS + std::int64_t(days) * 86400));
    X509_set_pubkey(c.get(), subjectKey);
    if (X509_sign(c.get(), key.get(), EVP_sha256()) <= 0) failed("X509_sign");
    // A null pointer makes i2d_X509 allocate the buffer itself, which is why OPENSSL_free releases
    // it.
    unsigned char* der = nullptr;
    const int size = i2d_X509(c.get(), &der);
    if (size <= 0) failed("i2d_X509");
    std::string out = base64(der, size);
    OPENSSL_free(der);
    return out;
  }
};

DevCa::DevCa() : impl_(std::make_unique<Impl>()) {
  impl_->key.reset(EVP_EC_gen("prime256v1"));
  if (!impl_->key) failed("EVP_EC_gen");
  impl_->cert.reset(X509_new());
  X509* c = impl_->cert.get();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Dunmora development authority CA"),
                             -1, -1, 0);
  // Issuer equal to subject, signed with its own key, makes this a self-signed root.
  X509_set_issuer_name(c, name);
  X509_gmtime_adj(X509_getm_notBefore(c), -86400);
  // 20 * 365 * 86400 is 630720000 seconds, which still fits a 32-bit long.
  X509_gmtime_adj(X509_getm_notAfter(c), 20L * 365 * 86400);
  X509_set_pubkey(c, impl_->key.get());
  if (X509_sign(c, impl_->key.get(), EVP_sha256()) <= 0) failed("self-sign");
}

DevCa::~DevCa() = default;

std::string DevCa::issueForRequest(const std::string& csrPem, std::int64_t notBeforeS, int days) {
  Owned<BIO> in(BIO_new_mem_buf(csrPem.data(), int(csrPem.size())));
  Owned<X509_REQ> req(in ? PEM_read_bio_X509_REQ(in.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!req) throw std::invalid_argument("invalid_csr");
  Owned<EVP_PKEY> key(X509_REQ_get_pubkey(req.get()));
  // The request's signature proves that the requester holds the private key; a failed check gives
  // the same error as unreadable PEM.
  if (!key || X509_REQ_verify(req.get(), key.get()) != 1) throw std::invalid_argument("invalid_csr");
  return impl_->issue(key.get(), X509_REQ_get_subject_name(req.get()), notBeforeS, days);
}

std::string DevCa::issueForNewKey(const std::string& commonName, std::int64_t notBeforeS, int days) {
  Owned<EVP_PKEY> key(EVP_EC_gen("secp256k1"));
  if (!key) failed("EVP_EC_gen");
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  std::string out;
  // The name is a raw pointer, so it is freed by hand on both paths. The certificate keeps its own
  // copy.
  try {
    out = impl_->issue(key.get(), name, notBeforeS, days);
  } catch (...) {
    X509_NAME_free(name);
    throw;
  }
  X509_NAME_free(name);
  return out;
}

std::string DevCa::caPem() const {
  Owned<BIO> out(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(out.get(), impl_->cert.get());
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
  const long n = BIO_get_mem_data(out.get(), &data);
  return std::string(data, std::size_t(n));
}

}  // namespace dm::devbackend
