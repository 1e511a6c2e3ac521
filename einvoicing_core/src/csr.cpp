/*
 * Builds a signed PKCS #10 request for one unit and maps the authority's environments to their
 * text forms. unitCsr copies the seller snapshot into a CsrInfo and hands it to buildCsr, which
 * validates first and then writes nested DER from the inside out, since an element's length needs
 * its finished content. The key signs the encoded request body, and that same byte array goes into
 * the result, so the signature covers exactly what is sent. Within the request, the environment
 * decides only the template name.
 */
#include "csr.h"

#include <QRegularExpression>

#include <stdexcept>

namespace dm::einv {

namespace {

const char* const kOidCountry = "2.5.4.6";
const char* const kOidOrgUnit = "2.5.4.11";
const char* const kOidOrg = "2.5.4.10";
const char* const kOidCommonName = "2.5.4.3";
const char* const kOidSurname = "2.5.4.4";
const char* const kOidUserId = "0.9.2342.19200300.100.1.1";
const char* const kOidTitle = "2.5.4.12";
const char* const kOidRegisteredAddress = "2.5.4.26";
const char* const kOidBusinessCategory = "2.5.4.15";
const char* const kOidCertTemplateName = "1.3.6.1.4.1.311.20.2";
const char* const kOidSubjectAltName = "2.5.29.17";
const char* const kOidExtensionRequest = "1.2.840.113549.1.9.14";

QByteArray oid(const char* dotted) { return Der::oid(QString::fromLatin1(dotted)); }

// One RelativeDistinguishedName: SET { SEQUENCE { OID, value } }.
QByteArray rdn(const char* type, const QByteArray& value) { return Der::set({Der::seq({oid(type), value})}); }

// Anchoring makes the pattern cover the whole text; otherwise a valid VAT number inside a longer
// string would pass.
bool fullMatch(const QString& pattern, const QString& text) {
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// A snapshot value as text. Missing and null values are empty: writing them as "null" would put
// that word into a certificate request as a branch or company name.
QString textOf(const dm::Json& map, const char* key) {
  if (!map.is_object()) return {};
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  if (it->is_string()) return dm::qstr(it->get<std::string>());
  // Other JSON kinds keep their JSON text, so a VAT number stored as a number still arrives as its
  // digits.
  return dm::qstr(it->dump());
}

}  // namespace

// Matches the exact lower-case text of name(), not of path(): "production" is accepted, "core"
// throws.
ZatcaEnv ZatcaEnv::byName(QStringView name) {
  if (name == u"sandbox") return sandbox;
  if (name == u"simulation") return simulation;
  if (name == u"production") return production;
  throw std::invalid_argument("unknown env " + name.toString().toStdString());
}

QString ZatcaEnv::name() const {
  switch (v_) {
    case sandbox: return QStringLiteral("sandbox");
    case simulation: return QStringLiteral("simulation");
    case production: return QStringLiteral("production");
  }
  return {};
}

QString ZatcaEnv::path() const {
  switch (v_) {
    case sandbox: return QStringLiteral("developer-portal");
    case simulation: return QStringLiteral("simulation");
    case production: return QStringLiteral("core");
  }
  return {};
}

QString ZatcaEnv::templateName() const {
  switch (v_) {
    case sandbox: return QStringLiteral("TSTZATCA-Code-Signing");
    case simulation: return QStringLiteral("PREZATCA-Code-Signing");
    case production: return QStringLiteral("ZATCA-Code-Signing");
  }
  return {};
}

QString ZatcaEnv::toString() const { return QStringLiteral("ZatcaEnv.") + name(); }

// Stops at the first failing rule. The country is not looked at here; Der::printable checks its
// characters while the subject is written.
void CsrInfo::validate() const {
  if (!fullMatch(QStringLiteral("3[0-9]{13}3"), vatNumber)) throw std::invalid_argument("vat number");
  if (!fullMatch(QStringLiteral("[01]{4}"), invoiceTypes)) throw std::invalid_argument("invoice types");
  // Each of the three parts needs at least one character: "1-A|2-B|3-C" passes, "1-|2-B|3-C" does
  // not.
  if (!fullMatch(QStringLiteral("1-.+\\|2-.+\\|3-.+"), serialNumber)) throw std::invalid_argument("serial number");
  for (const QString* f : {&commonName, &organizationUnit, &organization, &address, &businessCategory})
    if (f->trimmed().isEmpty()) throw std::invalid_argument("empty CSR field");
}

QString buildCsr(const EcKey& key, const CsrInfo& info, ZatcaEnv env) {
  info.validate();

  const QByteArray subject = Der::seq({
      rdn(kOidCountry, Der::printable(info.country)),
      rdn(kOidOrgUnit, Der::utf8String(info.organizationUnit)),
      rdn(kOidOrg, Der::utf8String(info.organization)),
      rdn(kOidCommonName, Der::utf8String(info.commonName)),
  });

  const QByteArray directory = Der::seq({
      rdn(kOidSurname, Der::utf8String(info.serialNumber)),
      rdn(kOidUserId, Der::utf8String(info.vatNumber)),
      rdn(kOidTitle, Der::utf8String(info.invoiceTypes)),
      rdn(kOidRegisteredAddress, Der::utf8String(info.address)),
      rdn(kOidBusinessCategory, Der::utf8String(info.businessCategory)),
  });

  // An extension's value is itself DER wrapped in an OCTET STRING, hence the double encoding. Tag
  // 0xA4 is the directoryName choice [4] of a GeneralName and encloses the whole directory
  // SEQUENCE.
  const QByteArray extensions = Der::seq({
      Der::seq({oid(kOidCertTemplateName), Der::octet(Der::utf8String(env.templateName()))}),
      Der::seq({oid(kOidSubjectAltName), Der::octet(Der::seq({Der::tlv(0xA4, directory)}))}),
  });

  // The attributes field is [0] IMPLICIT, so 0xA0 stands in place of the SET tag and no further
  // SET goes around the attribute.
  const QByteArray attributes = Der::tlv(0xA0, Der::seq({oid(kOidExtensionRequest), Der::set({extensions})}));

  const QByteArray body = Der::seq({Der::intValue(0), subject, key.spki(), attributes});

  // The algorithm SEQUENCE holds the OID alone, because ECDSA with SHA-256 takes no parameters,
  // not even a NULL.
  const QByteArray request = Der::seq({
      body,
      Der::seq({oid(kOidEcdsaWithSha256)}),
      Der::bitString(key.sign(body)),
  });
  return pemEncode(QString::fromLatin1(kPemCertificateRequest), request);
}

// The PEM armour lines are encoded too, so the request's own bytes end up in base64 twice.
QString csrForApi(const QString& pem) { return base64Encode(pem.toUtf8()); }

QString unitCsr(const EcKey& key, const dm::Json& sellerSnapshot, const QString& commonName, ZatcaEnv env,
                const QString& businessCategory, const QString& serialNumber) {
  CsrInfo info;
  info.commonName = commonName;
  info.serialNumber = serialNumber;
  info.vatNumber = textOf(sellerSnapshot, "vat_number");
  info.organizationUnit = textOf(sellerSnapshot, "branch_name");
  info.organization = textOf(sellerSnapshot, "name");
  // District comes first, then city, and a missing or non-text part adds no stray space. With
  // neither present the address is empty and validate() refuses it.
  QStringList address;
  if (sellerSnapshot.is_object()) {
    const auto na = sellerSnapshot.find("national_address");
    if (na != sellerSnapshot.end() && na->is_object()) {
      for (const char* k : {"district", "city"}) {
        const auto v = na->find(k);
        if (v != na->end() && v->is_string()) address << dm::qstr(v->get<std::string>());
      }
    }
  }
  info.address = address.join(u' ');
  info.businessCategory = businessCategory;
  return buildCsr(key, info, env);
}

}  // namespace dm::einv
