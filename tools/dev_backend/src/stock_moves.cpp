/*
 * Keeps a branch's stock quantity and its movement log in step in the in-memory or stored State. A
 * change looks up the branch_stock row, writes the new quantity, then appends a stock_movements
 * row carrying both the delta and the resulting balance. The balance is passed in, not recomputed,
 * so the quantity has to be settled before the movement is recorded.
 */
#include "stock_moves.h"

#include <algorithm>

namespace dm::devbackend {

namespace {

// Quantities may be held as numbers or as text: "7.5" gives 7.5, and "12 kg" gives 12 because stod
// stops at the first character it can't use. Text with no leading number throws and, like null or
// other types, counts as 0.
double number(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    try {
      return std::stod(v.get<std::string>());
    } catch (...) {
    }
  }
  return 0;
}

Json* stockRow(State& s, const std::string& branch, const std::string& product) {
  for (Json* row : s.where("branch_stock", "product_id", product))
    if (row->value("branch_id", "") == branch) return row;
  return nullptr;
}

// Movement ids count up, so that a page "before" an id is simply the smaller ones.
std::int64_t nextMoveId(State& s) {
  // Starting at 0 makes the first id 1; with ids 3 and 7 present the next is 8. Ids that aren't
  // integers are passed over.
  std::int64_t last = 0;
  for (const Json& m : s.rows("stock_movements"))
    if (m.contains("id") && m["id"].is_number_integer()) last = std::max(last, m["id"].get<std::int64_t>());
  return last + 1;
}

}  // namespace

double stockOf(State& s, const std::string& branch, const std::string& product) {
  // Read through the index, handing nothing out: a list of every product's stock stays linear.
  for (const Json* row : s.all("branch_stock", "product_id", product))
    if (row->value("branch_id", "") == branch) return number(row->value("quantity", Json(0)));
  return 0;
}

double applyStockChange(State& s, const StockChange& c) {
  Json* row = stockRow(s, c.branch, c.product);
  // Nothing clamps the result: 2 with a delta of -5 is stored as -3. A text quantity is replaced
  // by a number here.
  const double after = (row ? number(row->value("quantity", Json(0))) : 0) + c.delta;
  if (row) {
    (*row)["quantity"] = after;
  } else {
    s.insert("branch_stock", Json{{"tenant_id", c.tenant}, {"branch_id", c.branch}, {"product_id", c.product},
                                  {"quantity", after}});
  }
  recordStockMove(s, c, after);
  return after;
}

Json& recordStockMove(State& s, const StockChange& c, double balance) {
  return s.insert("stock_movements", Json{{"id", nextMoveId(s)},
                                          {"tenant_id", c.tenant},
                                          {"branch_id", c.branch},
                                          {"product_id", c.product},
                                          {"at", s.nowIso()},
                                          {"kind", c.kind},
                                          {"delta", c.delta},
                                          {"balance", balance},
                                          {"reason", c.reason},
                                          {"note", c.note},
                                          {"doc_type", c.docType},
                                          {"doc_id", c.docId},
                                          {"doc_no", c.docNo},
                                          {"other_branch_id", c.otherBranch},
                                          {"by", c.by.empty() ? Json(nullptr) : Json(c.by)}});
}

std::string memberName(State& s, const std::string& tenant, const Caller& caller) {
  if (const Json* m = s.member(tenant, caller.userId)) {
    const Json& name = m->contains("display_name") ? (*m)["display_name"] : Json();
    // A missing, non-text or empty name falls through to the e-mail, as does a caller who isn't a
    // member.
    if (name.is_string() && !name.get<std::string>().empty()) return name.get<std::string>();
  }
  return caller.email;
}

}  // namespace dm::devbackend
