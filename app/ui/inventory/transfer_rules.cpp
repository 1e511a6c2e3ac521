/*
 * Keeps the choices of a new transfer consistent and works out what a receipt reports short. The
 * draft holds two lists matched by product id: the pieces, and the products with their stock.
 * add() fills both and remove() clears both, while set() changes the pieces alone.
 */
#include "ui/inventory/transfer_rules.h"

#include "data/inventory_api.h"
#include "ui/inventory/inventory_shared.h"

namespace dm {

std::vector<BranchInfo> TransferDraft::destinations(const std::vector<BranchInfo>& active) const {
  std::vector<BranchInfo> out;
  for (const BranchInfo& b : active)
    if (b.isActive && (!source || b.id != *source)) out.push_back(b);
  return out;
}

void TransferDraft::resolve(const std::vector<BranchInfo>& mine, const std::vector<BranchInfo>& active) {
  if (!source && !mine.empty()) source = mine.front().id;
  // With source A and destination B, changing the source to B takes B off the offered list, so the
  // destination is dropped and the first branch still offered takes its place.
  const auto offered = destinations(active);
  if (destination && std::none_of(offered.begin(), offered.end(), [&](const BranchInfo& b) { return b.id == *destination; }))
    destination.reset();
  if (!destination && !offered.empty()) destination = offered.front().id;
}

std::optional<double> TransferDraft::add(const Product& product) {
  const double next = pieces(product.id) + 1;
  // With 3 in stock and 3 picked, next is 4 and the answer is 3, with the draft unchanged. Only
  // add() makes this check; set() stores the count it is given.
  if (next > product.quantity) return product.quantity;
  auto it = std::find_if(picked.begin(), picked.end(), [&](const Product& p) { return p.id == product.id; });
  // A repeated pick replaces the stored product, so its stock is the latest one seen.
  if (it != picked.end()) *it = product;
  else picked.push_back(product);
  set(product.id, next);
  return std::nullopt;
}

void TransferDraft::set(const QString& productId, double count) {
  for (auto& [id, q] : quantities)
    if (id == productId) {
      q = count;
      return;
    }
  quantities.emplace_back(productId, count);
}

void TransferDraft::remove(const QString& productId) {
  std::erase_if(quantities, [&](const auto& e) { return e.first == productId; });
  std::erase_if(picked, [&](const Product& p) { return p.id == productId; });
}

double TransferDraft::pieces(const QString& productId) const {
  for (const auto& [id, q] : quantities)
    if (id == productId) return q;
  return 0;
}

// The pointer leads into picked and holds only until that list changes.
const Product* TransferDraft::product(const QString& productId) const {
  for (const Product& p : picked)
    if (p.id == productId) return &p;
  return nullptr;
}

double TransferDraft::total() const {
  double sum = 0;
  for (const auto& [id, q] : quantities) sum += q;
  return sum;
}

std::optional<std::vector<std::pair<QString, double>>> transferShortages(
    const std::vector<Json>& lines, const std::vector<std::pair<QString, double>>& got) {
  std::vector<std::pair<QString, double>> shortages;
  for (const Json& line : lines) {
    const QString id = textOf(line, "product_id");
    // A line with no entry in got counts as nothing arrived.
    double arrived = 0;
    for (const auto& [pid, q] : got)
      if (pid == id) arrived = q;
    if (arrived < num0(field::at(line, "quantity"))) shortages.emplace_back(id, arrived);
  }
  if (shortages.empty()) return std::nullopt;
  return shortages;
}

}  // namespace dm
