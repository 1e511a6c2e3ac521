/*
 * Holds the arithmetic and the drafts behind recording a purchase and returning goods, apart from
 * any widget. A PurchaseDraft collects lines, either one product at a time or seeded once from an
 * order, and turns them into request lines. A ReturnDraft starts from a recorded purchase, keeps
 * the lines with pieces left and tracks a quantity for each. Costs stay as typed text in a line
 * and are parsed where a total or a request needs them.
 */
#include "ui/inventory/purchase_rules.h"

#include "core/format.h"
#include "data/inventory_api.h"
#include "ui/inventory/inventory_shared.h"

namespace dm {

// With a rate of 15, an inclusive gross of 115 splits into VAT 15 and net 100, and an exclusive
// gross of 100 adds VAT 15. Without a claim the rate is 0, so the whole amount is cost, even if it
// was typed as inclusive.
PurchaseAmounts purchaseTotals(const std::vector<PurchaseLine>& lines, bool claims, bool inclusive) {
  double nets = 0, vats = 0;
  for (const PurchaseLine& l : lines) {
    // A cost that does not parse counts as 0 here so the totals can follow the typing;
    // requestLines() refuses it.
    const double gross = l.quantity * parseAmount(l.cost).value_or(0);
    const double rate = claims ? l.product.vatRate : 0;
    double net = 0, vat = 0;
    if (claims && inclusive) {
      vat = round2(gross * rate / (100 + rate));
      // Taken by subtraction, so net and VAT add up to the rounded gross with no stray cent.
      net = round2(gross) - vat;
    } else {
      net = round2(gross);
      vat = round2(net * rate / 100);
    }
    nets += net;
    vats += vat;
  }
  PurchaseAmounts a;
  a.subtotal = round2(nets);
  a.vat = round2(vats);
  a.total = round2(a.subtotal + a.vat);
  return a;
}

// A supplier that is no longer active stays on offer while it is the chosen one.
std::vector<Json> offeredSuppliers(const std::vector<Json>& all, const std::optional<QString>& chosen) {
  std::vector<Json> out;
  for (const Json& s : all)
    if (field::boolean(s, "is_active") || (chosen && textOf(s, "id") == *chosen)) out.push_back(s);
  return out;
}

bool purchaseClaims(bool storeVatRegistered, const std::optional<QString>& supplier, const std::vector<Json>& offered) {
  if (!storeVatRegistered || !supplier) return false;
  for (const Json& s : offered)
    if (textOf(s, "id") == *supplier) return !field::at(s, "vat_number").is_null();
  return false;
}

// No supplier at all counts as known, since there is nothing to look up.
bool supplierKnown(const std::optional<QString>& supplier, const std::vector<Json>& loaded) {
  if (!supplier) return true;
  for (const Json& s : loaded)
    if (textOf(s, "id") == *supplier) return true;
  return false;
}

// Any day in 2025 gives 1 January 2023.
QDate earliestInvoiceDay(const QDate& today) { return QDate(today.year() - 2, 1, 1); }

PurchaseDraft::PurchaseDraft(Json order) : inclusive(false), order_(std::move(order)) {
  const QString b = textOf(*order_, "branch_id"), s = textOf(*order_, "supplier_id");
  if (!b.isEmpty()) branch = b;
  if (!s.isEmpty()) supplier = s;
}

void PurchaseDraft::add(const Product& product) {
  for (PurchaseLine& l : lines)
    if (l.product.id == product.id) {
      l.quantity += 1;
      return;
    }
  lines.insert(lines.begin(), PurchaseLine{product, 1, QString()});
}

void PurchaseDraft::remove(int index) {
  if (index >= 0 && index < int(lines.size())) lines.erase(lines.begin() + index);
}

bool PurchaseDraft::seed(const ProductList& products) {
  // An empty product list returns before seeded_ is set, so the order can still be seeded once
  // products arrive. After that a further call does nothing and cannot double the lines.
  if (!order_ || seeded_ || products.empty()) return false;
  seeded_ = true;
  for (const Json& ol : field::list(field::at(*order_, "lines"))) {
    const Product* found = products.byId(textOf(ol, "product_id"));
    // A service is treated like a missing product: its name goes to skipped_ and it gets no line.
    if (found && found->isService) found = nullptr;
    if (!found) {
      skipped_ << itemName(ol);
      continue;
    }
    const Json& cost = field::at(ol, "unit_cost");
    lines.push_back(PurchaseLine{*found, num0(field::at(ol, "quantity")), cost.is_null() ? QString() : n2(num0(cost))});
  }
  return true;
}

// All or nothing: one bad cost voids the request, so no line is dropped silently.
std::optional<Json> PurchaseDraft::requestLines() const {
  Json out = Json::array();
  for (const PurchaseLine& l : lines) {
    const auto cost = parseAmount(l.cost);
    if (!cost || *cost < 0) return std::nullopt;  // a cost is never below nothing
    out.push_back(Json{{"product_id", str(l.product.id)}, {"quantity", l.quantity}, {"unit_cost", *cost}});
  }
  return out;
}

// ---- returns ---------------------------------------------------------------------------------

ReturnDraft::ReturnDraft(const Json& purchase) {
  for (const Json& l : field::list(field::at(purchase, "lines"))) {
    const double left = num0(field::at(l, "quantity")) - num0(field::at(l, "returned"));
    if (left > 0) lines_.push_back(Line{l, textOf(l, "product_id"), left});
  }
  // A single returnable line starts with all it has left; with several, each starts at 0.
  for (const Line& l : lines_) qty_.emplace_back(l.productId, lines_.size() == 1 ? l.left : 0.0);
}

double ReturnDraft::quantity(const QString& productId) const {
  for (const auto& [id, q] : qty_)
    if (id == productId) return q;
  return 0;
}

void ReturnDraft::setQuantity(const QString& productId, double quantity) {
  for (auto& [id, q] : qty_)
    if (id == productId) q = quantity;
}

void ReturnDraft::toggle(const QString& productId) {
  for (const Line& l : lines_)
    if (l.productId == productId) setQuantity(productId, quantity(productId) > 0 ? 0 : l.left);
}

bool ReturnDraft::any() const {
  for (const auto& [id, q] : qty_)
    if (q > 0) return true;
  return false;
}

// Shares out the line's amount by pieces bought, not pieces left: 4 bought for 40 plus 6 VAT with
// 1 chosen gives 46 × 1 / 4 = 11.5. The sum is not rounded.
double ReturnDraft::value() const {
  double sum = 0;
  for (const Line& l : lines_) {
    const double bought = num0(field::at(l.row, "quantity"));
    if (bought <= 0) continue;
    sum += (num0(field::at(l.row, "subtotal")) + num0(field::at(l.row, "vat"))) * quantity(l.productId) / bought;
  }
  return sum;
}

std::vector<std::pair<QString, double>> ReturnDraft::chosen() const {
  std::vector<std::pair<QString, double>> out;
  for (const auto& [id, q] : qty_)
    if (q > 0) out.emplace_back(id, q);
  return out;
}

}  // namespace dm
