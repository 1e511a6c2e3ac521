#pragma once

#include <QString>

#include <optional>

namespace dm::einv {

// The archive name of a signed e-invoice: VAT_yyyymmddThhmmss_NUMBER.xml.
//
// The parts come from invoice XML, which may have been written elsewhere, so every part is made
// safe for use as a file name: after the usual removals (the date's "-", the time's ":") any
// character other than an ASCII letter or digit becomes "-". No part can then carry a path
// separator, a drive colon or "..", and a name never leaves the folder it is written to.
QString archiveFileName(const QString& vat, const QString& date, const QString& time, const QString& number);

// Reads the seller's VAT number (the supplier party's cac:PartyTaxScheme/cbc:CompanyID), the
// number (the cbc:ID right after cbc:ProfileID), cbc:IssueDate and cbc:IssueTime from the XML
// text and builds the name; nothing when a part is missing. Never throws.
std::optional<QString> archiveNameFromXml(const QString& xml);

}  // namespace dm::einv
