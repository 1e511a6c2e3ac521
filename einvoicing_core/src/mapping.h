#pragma once

#include "document.h"

#include <dm/json.h>

#include <QString>

#include <stdexcept>

namespace dm::einv {

// Why a sale could not become an e-invoice. Codes: "unknown_kind", "zero_rated_needs_reason",
// "incomplete_document" (message: the problem codes joined by ", ") and "totals_mismatch".
class MappingError : public std::runtime_error {
 public:
  MappingError(QString code, QString message);
  QString code;
  QString message;
  Json toJson() const;       // {"code": ..., "message": ...}
  QString toString() const;  // MappingError(code: message)
};

// A value of the sale's JSON has the wrong type (a text field holding a number, a missing
// counter, ...). Unreadable numbers and dates throw FormatError (der.h) instead.
class JsonTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Turns a sale as the backend returns it into a checked e-invoice document:
//   {"invoice": {... "seller": {...}}, "standard": bool, "icv": number, "previous_hash": text}
// Refuses zero-rated lines without a valid exemption, incomplete documents and documents whose
// computed net and VAT differ from the stored "subtotal" and "vat_total".
ZatcaDocument documentFromJson(const Json& input);

// An amount in halalas: a JSON number or numeric text, times 100, halves away from zero. The
// decimal text is read exactly (0.145 gives 15), never through binary floating point.
int64_t halalasOf(const Json& value);

}  // namespace dm::einv
