/*
 * Checks and converts a supplier draft without touching a widget; the check and the saved fields
 * both go through blankless(), so they judge the same trimmed text.
 */
#include "ui/inventory/supplier_rules.h"

#include <QRegularExpression>

namespace dm {

bool vatNumberOk(const QString& vat) {
  // One 3, thirteen digits and another 3 make 15: 312345678901233 passes, 312345678901234 does
  // not.
  static const QRegularExpression vatRe(QStringLiteral("^3[0-9]{13}3$"));
  // QRegularExpression's [0-9] is ASCII only: Arabic-Indic digits do not pass.
  return vatRe.match(vat).hasMatch();
}

std::optional<QString> blankless(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

Json supplierFields(const SupplierDraft& d, bool editing) {
  // A blank field is sent as null and its key is kept.
  const auto orNull = [](const std::optional<QString>& v) { return v ? Json(str(*v)) : Json(); };
  Json fields = Json::object();
  fields["name"] = str(d.name.trimmed());
  fields["vat_number"] = orNull(blankless(d.vat));
  fields["phone"] = orNull(blankless(d.phone));
  fields["address"] = orNull(blankless(d.address));
  fields["note"] = orNull(blankless(d.note));
  if (editing) fields["is_active"] = d.active;
  return fields;
}

std::optional<QString> supplierVatProblem(const SupplierDraft& d) {
  const auto vat = blankless(d.vat);
  // The VAT number is optional, so a blank one is no problem.
  if (vat && !vatNumberOk(*vat)) return QStringLiteral("err_vat_bad");
  return std::nullopt;
}

}  // namespace dm
