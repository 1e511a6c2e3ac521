#pragma once

// The product editor's rules without a window: the form's problems as message keys, the field
// map that goes to the server, what the barcode field lets through, the VAT category's effect
// on the exemption reason, and the order of the reasons (the store's suggested ones first).
//
//   const auto problems = productProblems(draft, shown);
//   if (problems.empty()) co_await management.saveProduct(tenant, productFields(draft, ...), id);

#include "data/management_models.h"
#include "dm/json.h"
#include "exemptions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dm {

// The bounds of a product's fields, the same in the editor and for a row of an imported sheet:
// names in characters, prices (and costs) in riyals, quantities in pieces of one branch.
inline constexpr int kMaxProductNameLength = 120;
inline constexpr double kMaxProductPrice = 9'999'999.99;
inline constexpr double kMaxProductQuantity = 1'000'000;

// The six tones of a product tile, in the order the swatches show them.
const QStringList& productTones();

struct ProductDraft {
  QString name, nameEn, barcode, price, cost, reorder, vatNote;
  std::optional<QString> category;
  bool service = false, active = true;
  QString color = QStringLiteral("blue");
  QString vatCat = QStringLiteral("S");
  std::optional<QString> vatCode;
  std::vector<std::pair<QString, QString>> opening;  // branch id -> the opening quantity as typed
};

// Which parts of the form are on screen, and so validated.
struct ProductFormShown {
  bool stock = false;    // the opening quantities (a new product's goods, with branches)
  bool reorder = false;  // the reorder field (goods, for a member who manages products)
  bool vat = false;      // the VAT section (a VAT-registered store)
};

struct Problem {
  QString field;  // "name", "price", "barcode", "cost", "reorder", "vat_reason", "vat_note", "opening:<branch>"
  QString key;    // the message key shown under it
  bool operator==(const Problem&) const = default;
};

std::vector<Problem> productProblems(const ProductDraft& draft, const ProductFormShown& shown);

// The columns for saveProduct, in the order the server is sent them. `picture` is the picture's
// storage path now (none without one); `stored` the product's image_path as the server has it
// (none for a new product), so "image_path" goes only when the picture changed.
Json productFields(const ProductDraft& draft, const std::optional<QString>& picture,
                   const std::optional<QString>& stored, bool vatRegistered);

// What the barcode field keeps of typed or pasted text: 0-9, A-Z, a-z and "-".
QString barcodeInput(const QString& typed);
bool validBarcode(const QString& trimmed);

// A new VAT category's reason: kept when it belongs to the category, "VATEX-SA-OOS" for "O".
std::optional<QString> reasonAfterCategory(const QString& category, const std::optional<QString>& code);

// `items` with those whose key is in `suggested` first, each group in its own order.
template <typename T, typename Key>
std::vector<T> suggestedFirst(const std::vector<T>& items, const QStringList& suggested, Key key) {
  std::vector<T> first, rest;
  for (const T& item : items) (suggested.contains(key(item)) ? first : rest).push_back(item);
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// The reasons of a category, the store's suggested codes first.
std::vector<einv::VatExemption> reasonsFor(const QString& category, const QStringList& suggested);
// "★ " for a suggested one, the text in the language, " · ", the code.
QString reasonLabel(const einv::VatExemption& reason, bool suggested, bool arabic);

}  // namespace dm
