#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace dm::einv {

// One of the authority's VAT exemption reasons. Every line that is not taxed at the standard
// rate names one of these codes; the English text becomes the line's exemption reason.
struct VatExemption {
  QString code;
  QString category;  // "E" exempt, "Z" zero rate, "O" out of scope
  QString textEn;
  QString textAr;
};

// The sixteen reasons in the authority's order, from "VATEX-SA-29" to "VATEX-SA-OOS".
const std::vector<VatExemption>& vatExemptionReasons();

// The reason of a code, or nullptr when the authority has no such code.
const VatExemption* vatExemption(const QString& code);

// Education and healthcare to citizens: the buyer's name and national identity must be on the invoice.
bool needsNationalId(const QString& code);

// Export of goods or services.
bool isExportCode(const QString& code);

// Ten digits, the first a 1 (a citizen), with a valid check digit.
bool isCitizenId(const std::optional<QString>& text);

// Exactly ten ASCII digits whose checksum holds (citizens and residents alike).
bool saudiIdChecksumOk(const QString& text);

// Whether a party identification meets the form the authority checks for its scheme; a value
// that does not is accepted with a warning. Tax identification (TIN), 700 numbers, national
// identities (NAT) and residence permits (IQA) are ten digits beginning with 3, 7, 1 and 2;
// commercial registrations (CRN) are ten digits. Other schemes have no such form: true.
//   schemeIdFormatOk("TIN", "3001234567")  // true
//   schemeIdFormatOk("TIN", "GB123456789") // false: the authority will warn
bool schemeIdFormatOk(const QString& scheme, const QString& value);

}  // namespace dm::einv
