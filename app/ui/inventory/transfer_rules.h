#pragma once

// What the transfer dialogs decide, without a window: the branches a new transfer goes from and
// to, the pieces it carries (never more than the sending branch holds), and what a receipt
// reports short.
//
//   TransferDraft d;
//   d.resolve(myBranches, activeBranches);   // first choices; a destination equal to the source moves
//   if (auto refused = d.add(product)) showSnack(..., t("only_n", {{"n", fmtQty(*refused)}}), true);

#include "data/sales_models.h"
#include "data/store_context.h"
#include "dm/json.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace dm {

class TransferDraft {
public:
  std::optional<QString> source, destination;
  // Product -> pieces, in the order the products were first added.
  std::vector<std::pair<QString, double>> quantities;
  std::vector<Product> picked;  // the product as picked, with its stock at the source

  // The active branches of the store other than the source, in the list's order.
  std::vector<BranchInfo> destinations(const std::vector<BranchInfo>& active) const;
  // Works out the choices at each redraw: the first of `mine` while no source is chosen; a
  // destination no longer offered is dropped, and the first offered one taken while none is.
  void resolve(const std::vector<BranchInfo>& mine, const std::vector<BranchInfo>& active);
  bool sourceLocked() const { return !quantities.empty(); }

  // One more piece; none when it fits the product's stock, else the stock that refuses it.
  std::optional<double> add(const Product& product);
  void set(const QString& productId, double pieces);
  void remove(const QString& productId);
  double pieces(const QString& productId) const;
  const Product* product(const QString& productId) const;
  double total() const;
  bool canSend(bool busy) const { return !busy && !quantities.empty() && source && destination; }
};

// The receipt's report: every line whose count that arrived is below what was sent, with that
// count; none at all when everything arrived as sent.
std::optional<std::vector<std::pair<QString, double>>> transferShortages(
    const std::vector<Json>& lines, const std::vector<std::pair<QString, double>>& got);

}  // namespace dm
