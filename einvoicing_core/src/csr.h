#pragma once

// PKCS #10 certificate requests in the authority's profile, written with our own DER and signed
// with the unit's key. Also the authority's environments, which name the certificate template of
// a request (the API client adds the gateway addresses on top of them).

#include "keys.h"

#include <dm/json.h>

#include <QString>
#include <QStringView>

namespace dm::einv {

// The authority's environments. Text form "ZatcaEnv.<name>".
class ZatcaEnv {
 public:
  enum Value { sandbox, simulation, production };

  constexpr ZatcaEnv(Value v = sandbox) : v_(v) {}  // NOLINT: implicit on purpose
  // "sandbox", "simulation" or "production"; else std::invalid_argument "unknown env <name>".
  static ZatcaEnv byName(QStringView name);

  constexpr Value value() const { return v_; }
  constexpr operator Value() const { return v_; }  // NOLINT: lets a switch use the enum
  QString name() const;          // "sandbox"
  QString path() const;          // "developer-portal", "simulation", "core"
  QString templateName() const;  // "TSTZATCA-Code-Signing", "PREZATCA-Code-Signing", "ZATCA-Code-Signing"
  QString toString() const;      // "ZatcaEnv.sandbox"

 private:
  Value v_;
};

// The data of one request.
struct CsrInfo {
  QString commonName;
  QString serialNumber;      // "1-...|2-...|3-..."
  QString vatNumber;         // 15 digits, first and last 3
  QString organizationUnit;  // branch name
  QString organization;      // taxpayer name
  QString invoiceTypes = QStringLiteral("1100");
  QString address;
  QString businessCategory;
  QString country = QStringLiteral("SA");

  // std::invalid_argument with the message of the first failing rule: "vat number",
  // "invoice types", "serial number", "empty CSR field".
  void validate() const;
};

// The request as PEM ("CERTIFICATE REQUEST"). Validates first and writes nothing on failure.
// Deterministic: the same key and data give the same bytes.
QString buildCsr(const EcKey& key, const CsrInfo& info, ZatcaEnv env);
// Base64 of the UTF-8 bytes of the whole PEM text: the "csr" field of the compliance request.
QString csrForApi(const QString& pem);
// Fills a CsrInfo from the store's seller snapshot ("name", "vat_number", "branch_name",
// "national_address" {"district", "city"}) and calls buildCsr. Missing or null snapshot values
// count as empty text (and so fail validation) rather than becoming the text "null".
QString unitCsr(const EcKey& key, const dm::Json& sellerSnapshot, const QString& commonName, ZatcaEnv env,
                const QString& businessCategory, const QString& serialNumber);

}  // namespace dm::einv
