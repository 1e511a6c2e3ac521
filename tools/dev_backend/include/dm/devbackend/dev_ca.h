#pragma once

// A certificate authority of the development backend: it stands in for the tax authority when
// the backend's simulated e-invoicing worker finishes an onboarding or a renewal, issuing a
// certificate for the key of a certificate request (or for a key of its own, for a branch's
// cloud unit). Nothing it issues is trusted anywhere else.

#include <cstdint>
#include <memory>
#include <string>

namespace dm::devbackend {

class DevCa {
public:
  DevCa();
  ~DevCa();
  DevCa(const DevCa&) = delete;
  DevCa& operator=(const DevCa&) = delete;

  // Base64 of the DER of a certificate for the public key of `csrPem` (a PKCS #10 request whose
  // signature must hold), with the request's subject, valid from `notBeforeS` for `days` days.
  // Safe to call from several threads.
  // Throws std::invalid_argument "invalid_csr" for a request that does not parse or verify.
  std::string issueForRequest(const std::string& csrPem, std::int64_t notBeforeS, int days);
  // The same for a new secp256k1 key made here (a cloud unit's, which never leaves the backend).
  std::string issueForNewKey(const std::string& commonName, std::int64_t notBeforeS, int days);
  // The authority's certificate in PEM.
  std::string caPem() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dm::devbackend
