#pragma once

// The supplier dialog's rules, without a window: the VAT number's form and the fields it saves.

#include "dm/json.h"

#include <QString>

#include <optional>

namespace dm {

// 15 ASCII digits beginning and ending with 3, the whole text.
bool vatNumberOk(const QString& vat);

struct SupplierDraft {
  QString name, vat, phone, address, note;
  bool active = true;
};

// A field's trimmed text, or nothing when that is empty.
std::optional<QString> blankless(const QString& text);
// "name", "vat_number", "phone", "address", "note" (null when blank) and, when editing, "is_active".
Json supplierFields(const SupplierDraft& draft, bool editing);
// The message key of the VAT field's problem, or nothing.
std::optional<QString> supplierVatProblem(const SupplierDraft& draft);

}  // namespace dm
