#pragma once

// The one writer of stock movements. Every change of a product's quantity in a branch (sales,
// returns, purchases, counts, transfers, manual adjustments, imports, opening quantities) goes
// through it, so that the stock history reads the same rows whatever made the change.

#include <string>
#include <utility>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

struct StockChange {
  std::string tenant, branch, product;
  double delta = 0;
  std::string kind;  // "sale", "adjust", "import", "opening", ...
  Json reason = nullptr, note = nullptr, docType = nullptr, docId = nullptr, docNo = nullptr,
       otherBranch = nullptr;  // the other branch's id, for transfers
  std::string by;              // who made it (a display name); empty for nobody

  StockChange(std::string tenant, std::string branch, std::string product, double delta, std::string kind)
      : tenant(std::move(tenant)), branch(std::move(branch)), product(std::move(product)), delta(delta),
        kind(std::move(kind)) {}
};

// The product's quantity in the branch (0 without a stock row).
double stockOf(State& s, const std::string& branch, const std::string& product);
// Moves the quantity by `c.delta` (making the stock row when there is none) and records the
// movement; gives the new quantity.
double applyStockChange(State& s, const StockChange& c);
// Records a movement whose stock row has already been written, with the quantity after it.
Json& recordStockMove(State& s, const StockChange& c, double balance);
// The display name of the caller in a store, or its e-mail, or empty.
std::string memberName(State& s, const std::string& tenant, const Caller& caller);

}  // namespace dm::devbackend
