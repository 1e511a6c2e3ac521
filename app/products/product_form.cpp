/*
 * Checks a product draft and turns it into the JSON fields to be saved. productProblems reports
 * what is wrong as pairs of field and code; productFields does no checking of its own and writes
 * an unreadable price as null, so the check belongs before it. The remaining functions serve the
 * inputs: which characters a barcode takes, and which VAT exemption reasons fit a category.
 */
#include "products/product_form.h"

#include "core/format.h"

#include <QRegularExpression>

namespace dm {

const QStringList& productTones() {
  static const QStringList tones{QStringLiteral("violet"), QStringLiteral("blue"), QStringLiteral("teal"),
                                 QStringLiteral("rose"),   QStringLiteral("amber"), QStringLiteral("green")};
  return tones;
}

namespace {

// For optional amounts: blank is accepted, while unreadable text and negative numbers are not.
bool amountOrEmpty(const QString& text) {
  if (text.trimmed().isEmpty()) return true;
  const auto v = parseAmount(text);
  return v && *v >= 0;
}

// Within the field's bound, or not a number at all (that is told as missing).
bool withinOrUnread(const QString& text, double bound) {
  const auto v = parseAmount(text);
  return !v || *v <= bound;
}

// Blank and unreadable text both become null, so an optional amount that was cleared is sent as
// having no value rather than as 0.
Json amountOrNull(const QString& text) {
  if (text.trimmed().isEmpty()) return nullptr;
  const auto v = parseAmount(text);
  return v ? Json(*v) : Json();
}

}  // namespace

// Expects trimmed text, since a space fails the pattern: 3 to 32 ASCII letters, digits or hyphens.
bool validBarcode(const QString& trimmed) {
  static const QRegularExpression rule(QStringLiteral("^[0-9A-Za-z-]{3,32}$"));
  return rule.match(trimmed).hasMatch();
}

// Collects all problems instead of stopping at the first, with at most one for each field. Parts
// of the form that `shown` marks as hidden are not checked, so a leftover value there cannot block
// saving.
std::vector<Problem> productProblems(const ProductDraft& d, const ProductFormShown& shown) {
  std::vector<Problem> out;
  const QString required = QStringLiteral("required");
  if (d.name.trimmed().isEmpty()) out.push_back({QStringLiteral("name"), required});
  const auto price = parseAmount(d.price);
  if (!price || *price < 0) out.push_back({QStringLiteral("price"), required});
  else if (*price > kMaxProductPrice) out.push_back({QStringLiteral("price"), QStringLiteral("price_too_large")});
  const QString barcode = d.barcode.trimmed();
  if (!barcode.isEmpty() && !validBarcode(barcode)) out.push_back({QStringLiteral("barcode"), required});
  if (shown.stock)
    for (const auto& [branch, text] : d.opening) {
      // Opening quantities have no exception for blank text, unlike cost and reorder level. The
      // branch is part of the field name, so that each branch's input gets its own message.
      const auto q = parseAmount(text);
      if (!q || *q < 0) out.push_back({QStringLiteral("opening:") + branch, required});
      else if (*q > kMaxProductQuantity) out.push_back({QStringLiteral("opening:") + branch, QStringLiteral("qty_too_large")});
    }
  if (shown.reorder && !amountOrEmpty(d.reorder)) out.push_back({QStringLiteral("reorder"), required});
  else if (shown.reorder && !withinOrUnread(d.reorder, kMaxProductQuantity))
    out.push_back({QStringLiteral("reorder"), QStringLiteral("qty_too_large")});
  if (!amountOrEmpty(d.cost)) out.push_back({QStringLiteral("cost"), required});
  else if (!withinOrUnread(d.cost, kMaxProductPrice)) out.push_back({QStringLiteral("cost"), QStringLiteral("price_too_large")});
  if (shown.vat && d.vatCat != QLatin1String("S") && !d.vatCode)
    out.push_back({QStringLiteral("vat_reason"), QStringLiteral("vat_reason_required")});
  // The out-of-scope reason needs an explanation of at least three characters after trimming.
  if (shown.vat && d.vatCode == QLatin1String("VATEX-SA-OOS") && d.vatNote.trimmed().size() <= 2)
    out.push_back({QStringLiteral("vat_note"), required});
  return out;
}

Json productFields(const ProductDraft& d, const std::optional<QString>& picture, const std::optional<QString>& stored,
                   bool vatRegistered) {
  Json m = Json::object();
  m["name"] = d.name.toStdString();
  m["name_en"] = d.nameEn.toStdString();
  m["barcode"] = d.barcode.toStdString();
  const auto price = parseAmount(d.price);
  m["price"] = price ? Json(*price) : Json();
  m["cost"] = amountOrNull(d.cost);
  m["category_id"] = d.category ? Json(d.category->toStdString()) : Json();
  m["is_service"] = d.service;
  m["is_active"] = d.active;
  m["color"] = d.color.toStdString();
  // A service has no reorder level, so the key is left out rather than sent as null.
  if (!d.service) m["reorder_level"] = amountOrNull(d.reorder);
  // Three cases: an unchanged picture leaves the key out, a new one sends its path, and a removed
  // one sends null.
  if (picture != stored) m["image_path"] = picture ? Json(picture->toStdString()) : Json();
  // Without VAT registration none of the three VAT keys is written.
  if (vatRegistered) {
    m["vat_category"] = d.vatCat.toStdString();
    // Category S carries no exemption, so a code still held in the draft is sent as null.
    m["vat_exemption_code"] = d.vatCat == QLatin1String("S") || !d.vatCode ? Json() : Json(d.vatCode->toStdString());
    const QString note = d.vatNote.trimmed();
    m["vat_exemption_note"] =
        d.vatCode == QLatin1String("VATEX-SA-OOS") && !note.isEmpty() ? Json(note.toStdString()) : Json();
  }
  return m;
}

// Filters silently instead of rejecting: "12 34/ab" becomes "1234ab". Length is left to
// validBarcode.
QString barcodeInput(const QString& typed) {
  QString out;
  for (const QChar c : typed) {
    const char16_t u = c.unicode();
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-') out += c;
  }
  return out;
}

// Keeps the chosen reason across a change of category only if it belongs to the new one. Category
// O has its reason set outright, whatever was chosen before; an unknown code is dropped.
std::optional<QString> reasonAfterCategory(const QString& category, const std::optional<QString>& code) {
  if (category == QLatin1String("O")) return QStringLiteral("VATEX-SA-OOS");
  if (!code) return std::nullopt;
  const einv::VatExemption* reason = einv::vatExemption(*code);
  if (!reason || reason->category != category) return std::nullopt;
  return code;
}

// Narrows the reasons to the category first, so a suggested code from another category cannot
// enter the list.
std::vector<einv::VatExemption> reasonsFor(const QString& category, const QStringList& suggested) {
  std::vector<einv::VatExemption> of;
  for (const einv::VatExemption& r : einv::vatExemptionReasons())
    if (r.category == category) of.push_back(r);
  return suggestedFirst(of, suggested, [](const einv::VatExemption& r) { return r.code; });
}

QString reasonLabel(const einv::VatExemption& reason, bool suggested, bool arabic) {
  return (suggested ? QStringLiteral("★ ") : QString()) + (arabic ? reason.textAr : reason.textEn) +
         QStringLiteral(" · ") + reason.code;
}

}  // namespace dm
