// Procedures of buying: supplier invoices recorded as purchases, their cancellation and returns
// to the supplier, the reorder list, purchase orders and the period's purchases of the reports.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include <dm/devbackend/server.h>

#include "inventory_rules.h"
#include "stock_moves.h"

namespace dm::devbackend {

using namespace inv;

namespace {

// Held in 64 bits because products of it outgrow 32: the 28 days of the sales window are
// 2,419,200,000 ms.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// The reorder list plans for three weeks of sales and asks for more at one week left.
constexpr double kCoverDays = 21;
constexpr double kPointDays = 7;
// Used both for the cutoff of the sales that are counted and as the divisor that makes them a
// daily rate, so the two can't drift apart.
constexpr double kSalesWindowDays = 28;

// A missing or unreadable time becomes the smallest value there is: it sorts as the oldest and
// falls outside any window that starts at a real time.
std::int64_t msOf(const Json& v) {
  return v.is_string() ? State::parseIsoMs(v.get<std::string>()).value_or(LLONG_MIN) : LLONG_MIN;
}

// Rows with the same time keep the order they were collected in, and rows without a readable time
// go last.
void newestFirst(std::vector<Json>& rows, const char* column) {
  std::stable_sort(rows.begin(), rows.end(),
                   [column](const Json& a, const Json& b) { return msOf(orNull(a, column)) > msOf(orNull(b, column)); });
}

// Gives pointers to the rows in the table, not copies, so a caller can write through them, as
// createPurchaseReturn does with "returned". Lines come in the order in which they were entered,
// by "seq".
std::vector<Json*> ordered(State& s, const char* table, const char* column, const std::string& id) {
  auto rows = s.where(table, column, id);
  std::stable_sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) { return num((*a)["seq"]) < num((*b)["seq"]); });
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Purchases

Json& purchaseRow(State& s, const std::string& id) {
  // An empty id is answered like an unknown one, without a lookup. The reference is to the stored
  // row, so changes made through it are kept.
  Json* row = id.empty() ? nullptr : s.findById("purchases", id);
  if (!row) throw PgError::raise("purchase_not_found");
  return *row;
}

// Builds the full answer for one purchase from the stored row and its related tables. Names are
// looked up at each call, so a renamed product or supplier shows its present name even on an old
// purchase.
Json purchaseDocument(State& s, const Json& pu) {
  const std::string id = text(pu, "id");
  Json doc = pu;
  // The copy starts with every column of the row; the tenant's id is the one that is held back.
  doc.erase("tenant_id");
  const Json* supplier = text(pu, "supplier_id").empty() ? nullptr : s.findById("suppliers", text(pu, "supplier_id"));
  doc["supplier_name"] = supplier ? orNull(*supplier, "name") : Json(nullptr);
  doc["supplier_vat"] = supplier ? orNull(*supplier, "vat_number") : Json(nullptr);
  putBranchNames(s, doc, "branch", text(pu, "branch_id"));
  Json lines = Json::array();
  for (const Json* l : ordered(s, "purchase_lines", "purchase_id", id)) {
    // A product that is no longer found leaves the names null, but the line stays, so the lines
    // still add up to the purchase's totals.
    const Json* product = s.findById("products", text(*l, "product_id"));
    lines.push_back(Json{{"product_id", orNull(*l, "product_id")},
                         {"name", product ? orNull(*product, "name") : Json(nullptr)},
                         {"name_en", product ? orNull(*product, "name_en") : Json(nullptr)},
                         {"quantity", num((*l)["quantity"])},
                         {"unit_cost", num((*l)["unit_cost"])},
                         {"vat_rate", num((*l)["vat_rate"])},
                         {"returned", num((*l)["returned"])},
                         {"subtotal", num((*l)["subtotal"])},
                         {"vat", num((*l)["vat"])}});
  }
  doc["lines"] = std::move(lines);
  // Returns are listed oldest first, unlike the list of purchases, which starts with the newest.
  std::vector<Json*> returns = s.where("purchase_returns", "purchase_id", id);
  std::stable_sort(returns.begin(), returns.end(),
                   [](const Json* a, const Json* b) { return msOf((*a)["created_at"]) < msOf((*b)["created_at"]); });
  Json list = Json::array();
  for (const Json* r : returns)
    list.push_back(Json{{"id", orNull(*r, "id")},
                        {"return_no", orNull(*r, "return_no")},
                        {"return_date", orNull(*r, "return_date")},
                        {"reason", orNull(*r, "reason")},
                        {"note", orNull(*r, "note")},
                        {"subtotal", num((*r)["subtotal"])},
                        {"vat_total", num((*r)["vat_total"])},
                        {"total", num((*r)["total"])},
                        {"created_by", orNull(*r, "created_by")}});
  doc["returns"] = std::move(list);
  return doc;
}

// A purchase line after the screen's rounding: halves away from zero at each step.
struct LineAmounts {
  double net = 0, vat = 0;
};
// Splits a line into net and VAT. "claims" says whether the store gets the VAT back, "inclusive"
// whether the typed cost already contains it.
LineAmounts lineAmounts(double quantity, double unitCost, double rate, bool claims, bool inclusive) {
  const double gross = quantity * unitCost;
  // VAT that can't be claimed is part of what the goods cost, so the whole amount is net and the
  // VAT is zero.
  if (!claims) return {round2(gross), 0};
  if (inclusive) {
    // The VAT is rounded first and the net is what remains, so the two add up to the rounded
    // gross. 3 pieces at 3.50 and 15% give 10.50 gross, 1.37 VAT and 9.13 net.
    const double vat = round2(gross * rate / (100 + rate));
    return {round2(round2(gross) - vat), vat};
  }
  // Here the VAT is worked out from the rounded net and comes on top: 4 pieces at 2.20 and 15%
  // give 8.80 net and 1.32 VAT.
  const double net = round2(gross);
  return {net, round2(net * rate / 100)};
}

// What recordPurchaseRow needs from either way in. recordPurchase takes branch and supplier from
// the request, receivePurchaseOrder takes them from the order. An empty supplier means none, an
// empty orderId a purchase without an order; "params" is the request with the lines, date and
// notes.
struct PurchaseInput {
  std::string tenant, branch, supplier, orderId;
  Json params;
};

// Records a purchase: its lines at the screen's amounts, the pieces into the branch's stock and
// each product's cost to the weighted average of what is in stock and what came in.
Json recordPurchaseRow(ProcContext& ctx, const PurchaseInput& in) {
  // Rights and branch are not checked here: both callers have done so before they come this far.
  // All other input is checked before the first insert, so a refused purchase leaves no rows
  // behind.
  State& s = ctx.state;
  const Json& p = in.params;
  const Json* tenantRow = s.findById("tenants", in.tenant);
  const Json* supplier = nullptr;
  if (!in.supplier.empty()) {
    supplier = s.findById("suppliers", in.supplier);
    // A supplier of another store is refused with the same error as an unknown one.
    if (!supplier || text(*supplier, "tenant_id") != in.tenant) throw PgError::raise("invalid_supplier");
  }
  const std::vector<Json> lines = requireLines(p);
  const auto day = validDay(text(p, "p_invoice_date"));
  const std::string today = riyadhToday(s);
  // Days are ISO text, so comparing strings compares dates. The invoice may be dated from 1
  // January two years back up to today in Riyadh: on 2025-03-10 the earliest day is 2023-01-01.
  if (!day || *day > today || *day < std::to_string(std::stoi(today.substr(0, 4)) - 2) + "-01-01")
    throw PgError::raise("invalid_date");
  // Input VAT is claimed only when the store is registered, which is assumed if the column is
  // absent, and a supplier with a VAT number is named.
  const bool claims = tenantRow && tenantRow->value("vat_registered", true) != false && supplier &&
                      !orNull(*supplier, "vat_number").is_null();
  // Without a claim the flag is dropped and stored as false, since the typed cost is then taken
  // whole in either case.
  const bool inclusive = claims && orNull(p, "p_prices_include_vat") == true;

  // A checked line with its amounts, kept so that the second loop can write without a further
  // check.
  struct Line {
    std::string product;
    double quantity, unitCost, rate;
    LineAmounts amounts;
  };
  std::vector<Line> made;
  double nets = 0, vats = 0;
  for (const Json& l : lines) {
    const Json& product = stockItem(s, in.tenant, orNull(l, "product_id"), "invalid_lines");
    const auto quantity = number(orNull(l, "quantity"));
    const auto cost = number(orNull(l, "unit_cost"));
    // A cost of zero is allowed, for free goods; a quantity must be above zero, which also keeps
    // the division by it further down valid.
    if (!quantity || *quantity <= 0 || !cost || *cost < 0) throw PgError::raise("invalid_quantity");
    // The rate comes from the product, never from the request, and is stored as zero when no VAT
    // is claimed.
    const double rate = claims ? num(orNull(product, "vat_rate")) : 0;
    const LineAmounts a = lineAmounts(*quantity, *cost, rate, claims, inclusive);
    nets += a.net;
    vats += a.vat;
    made.push_back({text(product, "id"), *quantity, *cost, rate, a});
  }
  // The totals are sums of lines that are already rounded, so they match the lines shown. Rounding
  // again only removes the binary remainder of adding doubles.
  const double subtotal = round2(nets), vatTotal = round2(vats);
  const std::string by = actorName(s, in.tenant, ctx.caller);
  const std::string id = State::newId();
  // Taken once and used for both the purchase and its stock movements, so the movements can be
  // traced to the document by number.
  const std::string docNo = nextNumber(s, "purchases", in.tenant, "PUR-");
  s.insert("purchases", Json{{"id", id},
                             {"tenant_id", in.tenant},
                             {"purchase_no", docNo},
                             {"branch_id", in.branch},
                             {"supplier_id", in.supplier.empty() ? Json(nullptr) : Json(in.supplier)},
                             {"supplier_invoice_no", blankAsNull(p, "p_supplier_invoice_no")},
                             {"invoice_date", *day},
                             {"prices_include_vat", inclusive},
                             {"vat_claimed", claims},
                             {"note", blankAsNull(p, "p_note")},
                             {"order_id", in.orderId.empty() ? Json(nullptr) : Json(in.orderId)},
                             {"status", "posted"},
                             {"created_at", s.nowIso()},
                             {"created_by", by},
                             {"cancelled_at", nullptr},
                             {"cancelled_by", nullptr},
                             {"cancel_reason", nullptr},
                             {"subtotal", subtotal},
                             {"vat_total", vatTotal},
                             {"total", round2(subtotal + vatTotal)},
                             {"returned_total", 0}});
  int seq = 0;
  // The lines are handled one by one, cost before stock, so each average is based on what was in
  // stock before that line's pieces came in.
  for (const Line& l : made) {
    s.insert("purchase_lines", Json{{"purchase_id", id},
                                    {"tenant_id", in.tenant},
                                    {"product_id", l.product},
                                    {"quantity", l.quantity},
                                    {"unit_cost", l.unitCost},
                                    {"vat_rate", l.rate},
                                    {"subtotal", l.amounts.net},
                                    {"vat", l.amounts.vat},
                                    {"returned", 0},
                                    {"seq", ++seq}});
    // Weighted average over the store's whole stock of the product, at the cost without the
    // VAT that is claimed back.
    double onHand = 0;
    // Must run before applyStockChange below, or the arriving pieces would count twice. A branch
    // with negative stock counts as zero, so it can't pull the average out of range.
    for (const Json* row : s.where("branch_stock", "product_id", l.product)) onHand += std::max(0.0, num((*row)["quantity"]));
    Json* product = s.findById("products", l.product);
    // The unit cost is taken from the rounded net, not from the typed cost, which may contain VAT
    // that is claimed back.
    const double unit = l.amounts.net / l.quantity;
    const double before = num(orNull(*product, "cost"));
    // With 10 pieces in stock at 5.00 and 20 arriving for 130.00 net, the unit is 6.50 and the new
    // cost (50 + 130) / 30 = 6.00. With nothing in stock the old cost has no weight and the new
    // unit cost replaces it.
    const double average = onHand > 0 ? (onHand * before + l.quantity * unit) / (onHand + l.quantity) : unit;
    (*product)["cost"] = std::round(average * 10000) / 10000;
    StockChange c(in.tenant, in.branch, l.product, l.quantity, "purchase");
    c.docType = "purchase";
    c.docId = id;
    c.docNo = docNo;
    c.by = by;
    applyStockChange(s, c);
  }
  // Read back from the tables, so the answer has the same form as the one of get_purchase.
  return purchaseDocument(s, purchaseRow(s, id));
}

// Records a purchase that has no order behind it. Membership and right are checked before the
// branch, and all of it before recordPurchaseRow, which relies on that.
Json recordPurchase(ProcContext& ctx, const Json& p) {
  PurchaseInput in;
  in.tenant = textParam(p, "p_tenant");
  in.branch = textParam(p, "p_branch");
  const Json& member = requireAct(ctx, in.tenant, "purchases.manage");
  requireWorksIn(member, in.branch);
  activeBranch(ctx.state, in.tenant, in.branch);
  in.supplier = textParam(p, "p_supplier");
  in.params = p;
  return recordPurchaseRow(ctx, in);
}

// Gives short rows without lines, newest first. Cancelled purchases are included and can be told
// by their "status".
Json listPurchases(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = requireAct(ctx, tenant, "purchases.manage");
  const std::string own = fixedBranch(member);
  std::vector<Json> rows;
  for (const Json& pu : ctx.state.rows("purchases")) {
    // A member tied to one branch sees that branch's purchases only; an empty "own" leaves the
    // whole store visible.
    if (text(pu, "tenant_id") != tenant || (!own.empty() && text(pu, "branch_id") != own)) continue;
    const Json* supplier = text(pu, "supplier_id").empty() ? nullptr : ctx.state.findById("suppliers", text(pu, "supplier_id"));
    Json row = {{"id", orNull(pu, "id")},
                {"purchase_no", orNull(pu, "purchase_no")},
                {"supplier_id", orNull(pu, "supplier_id")},
                {"supplier_name", supplier ? orNull(*supplier, "name") : Json(nullptr)},
                {"supplier_invoice_no", orNull(pu, "supplier_invoice_no")},
                {"invoice_date", orNull(pu, "invoice_date")},
                {"branch_id", orNull(pu, "branch_id")},
                {"total", num(orNull(pu, "total"))},
                {"returned_total", num(orNull(pu, "returned_total"))},
                {"status", orNull(pu, "status")},
                {"created_at", orNull(pu, "created_at")}};
    putBranchNames(ctx.state, row, "branch", text(pu, "branch_id"));
    rows.push_back(std::move(row));
  }
  newestFirst(rows, "created_at");
  return Json(rows);
}

// The shared entry for acting on one purchase. The store and branch to check come from the row
// itself, so a caller can't name a store of their own to reach another store's purchase.
Json& purchaseToAct(ProcContext& ctx, const std::string& id) {
  Json& pu = purchaseRow(ctx.state, id);
  const Json& member = requireAct(ctx, text(pu, "tenant_id"), "purchases.manage");
  requireWorksIn(member, text(pu, "branch_id"));
  return pu;
}

// Cancelled purchases can be read too; the status is tested only by the procedures that change
// something.
Json getPurchase(ProcContext& ctx, const Json& p) {
  return purchaseDocument(ctx.state, purchaseToAct(ctx, textParam(p, "p_purchase")));
}

// The pieces leave stock again (they must still be there); costs stay as they are.
Json cancelPurchase(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string id = textParam(p, "p_purchase");
  Json& pu = purchaseToAct(ctx, id);
  if (text(pu, "status") != "posted") throw PgError::raise("purchase_cancelled");
  // The returned total is rounded to two decimals, so the smallest real amount is 0.01; the margin
  // only absorbs inexact doubles.
  if (num(orNull(pu, "returned_total")) > 0.004) throw PgError::raise("purchase_has_returns");
  const std::string tenant = text(pu, "tenant_id"), branch = text(pu, "branch_id"), docNo = text(pu, "purchase_no");
  // Products and quantities are copied out first, so the check and the change run over the same
  // list.
  std::vector<std::pair<std::string, double>> out;
  for (const Json* l : ordered(s, "purchase_lines", "purchase_id", id))
    out.emplace_back(text(*l, "product_id"), num((*l)["quantity"]));
  // All lines are checked before any stock moves, so one product that is short stops the whole
  // cancellation. The tiny margin keeps fractional quantities such as 0.1 + 0.2 from failing on
  // rounding.
  for (const auto& [product, quantity] : out)
    if (stockOf(s, branch, product) + 1e-9 < quantity) throw PgError::raise("insufficient_stock");
  const std::string by = actorName(s, tenant, ctx.caller);
  // The row stays as a record. Its new status takes it out of periodPurchases and out of the
  // latest purchases in lowStock, and blocks a second cancellation.
  pu["status"] = "cancelled";
  pu["cancelled_at"] = s.nowIso();
  pu["cancelled_by"] = by;
  pu["cancel_reason"] = blankAsNull(p, "p_reason");
  // The same movement as when buying, with the sign reversed and its own kind, pointing to the
  // same document.
  for (const auto& [product, quantity] : out) {
    StockChange c(tenant, branch, product, -quantity, "purchase_cancel");
    c.docType = "purchase";
    c.docId = id;
    c.docNo = docNo;
    c.by = by;
    applyStockChange(s, c);
  }
  return nullptr;
}

// Pieces go back to the supplier at what they cost per piece bought, VAT included when it was
// claimed; stock and input VAT go down. Answers the purchase after the return.
Json createPurchaseReturn(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string id = textParam(p, "p_purchase");
  Json& pu = purchaseToAct(ctx, id);
  // A cancelled purchase has already given its pieces back, so nothing is left to return.
  if (text(pu, "status") != "posted") throw PgError::raise("purchase_cancelled");
  const std::string reason = textParam(p, "p_reason");
  if (reason != "damaged" && reason != "wrong" && reason != "other") throw PgError::raise("invalid_reason");
  const std::vector<Json> wanted = requireLines(p);
  const std::string tenant = text(pu, "tenant_id"), branch = text(pu, "branch_id");
  // These point to the stored lines; the "returned" count is written through them once every check
  // has passed.
  auto lines = ordered(s, "purchase_lines", "purchase_id", id);
  // One accepted part of the return: the purchase line it comes from, the pieces, their value with
  // VAT and the VAT within it.
  struct Back {
    Json* line;
    double quantity, total, vat;
  };
  std::vector<Back> back;
  for (const Json& w : wanted) {
    const std::string product = text(w, "product_id");
    // A return can only name products of this purchase; its lines are matched by product, not by
    // position.
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const Json* l) { return text(*l, "product_id") == product; });
    if (line == lines.end()) throw PgError::raise("invalid_lines");
    const auto quantity = number(orNull(w, "quantity"));
    const double bought = num((**line)["quantity"]), returned = num((**line)["returned"]);
    // Earlier returns count against the limit: of 10 bought with 4 already returned, 6 more can go
    // back.
    if (!quantity || *quantity <= 0 || *quantity > bought - returned + 1e-9) throw PgError::raise("invalid_quantity");
    // The pieces must also still be in the purchase's own branch; stock in another branch doesn't
    // help.
    if (stockOf(s, branch, product) + 1e-9 < *quantity) throw PgError::raise("insufficient_stock");
    // The part of the line that goes back. With 10 pieces bought for 100.00 net and 15.00 VAT,
    // returning 4 is a share of 0.4, so 46.00 in total with 6.00 of VAT.
    const double share = bought > 0 ? *quantity / bought : 0;
    const double vat = round2(num((**line)["vat"]) * share);
    back.push_back({*line, *quantity, round2((num((**line)["subtotal"]) + num((**line)["vat"])) * share), vat});
  }
  double total = 0, vatTotal = 0;
  // Copied into the return's own row, so it keeps its amounts whatever later happens to the
  // purchase lines.
  Json returnLines = Json::array();
  for (const Back& b : back) {
    total += b.total;
    vatTotal += b.vat;
    returnLines.push_back(Json{{"product_id", orNull(*b.line, "product_id")}, {"quantity", b.quantity}, {"total", b.total}, {"vat", b.vat}});
  }
  total = round2(total);
  vatTotal = round2(vatTotal);
  // Nothing has been written up to here; any refusal above leaves purchase and stock as they were.
  const std::string by = actorName(s, tenant, ctx.caller);
  const std::string returnId = State::newId();
  const std::string docNo = nextNumber(s, "purchase_returns", tenant, "PRT-");
  // This count is what limits the next return of the same line.
  for (const Back& b : back) (*b.line)["returned"] = num((*b.line)["returned"]) + b.quantity;
  // Grows with each return. cancelPurchase refuses once it is above zero, and periodPurchases
  // takes it off the total.
  pu["returned_total"] = round2(num(orNull(pu, "returned_total")) + total);
  s.insert("purchase_returns", Json{{"id", returnId},
                                    {"tenant_id", tenant},
                                    {"purchase_id", id},
                                    {"return_no", docNo},
                                    {"return_date", riyadhToday(s)},
                                    {"reason", reason},
                                    {"note", blankAsNull(p, "p_note")},
                                    {"subtotal", round2(total - vatTotal)},
                                    {"vat_total", vatTotal},
                                    {"total", total},
                                    {"lines", returnLines},
                                    {"created_at", s.nowIso()},
                                    {"created_by", by}});
  // The pieces leave with a negative change, filed under the return's number and not the
  // purchase's, so each return can be followed by itself.
  for (const Json& l : returnLines) {
    StockChange c(tenant, branch, text(l, "product_id"), -num(l["quantity"]), "purchase_return");
    c.docType = "purchase_return";
    c.docId = returnId;
    c.docNo = docNo;
    c.reason = reason;
    c.by = by;
    applyStockChange(s, c);
  }
  // The row is looked up anew, so the answer contains the raised counts and the return just made.
  return purchaseDocument(s, purchaseRow(s, id));
}

// The store's purchases over a period of invoice days, after what went back to suppliers:
// how many, their total and the input VAT.
Json periodPurchases(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = ctx.requireMember(tenant);
  const auto perms = s.permissionsOf(member);
  // Either right is enough, since the figure serves both the buyers and the reports; the error
  // names the report right.
  if (!perms.contains("purchases.manage") && !perms.contains("reports.dashboard"))
    throw PgError(403, "42501", "permission denied: reports.dashboard");
  // An empty branch asks for the whole store. A member tied to a branch gets that branch instead,
  // and is refused when naming a different one.
  std::string branch = textParam(p, "p_branch");
  const std::string own = fixedBranch(member);
  if (!own.empty()) {
    if (!branch.empty() && branch != own) throw PgError(403, "42501", "permission denied: another branch");
    branch = own;
  }
  const auto from = validDay(textParam(p, "p_from")), to = validDay(textParam(p, "p_to"));
  // Both days are needed and both belong to the period, so the same day twice is a period of one
  // day.
  if (!from || !to || *from > *to) throw PgError::raise("invalid_period");
  int count = 0;
  double total = 0, vat = 0;
  for (const Json& pu : s.rows("purchases")) {
    if (text(pu, "tenant_id") != tenant || text(pu, "status") != "posted") continue;
    if (!branch.empty() && text(pu, "branch_id") != branch) continue;
    const std::string day = text(pu, "invoice_date");
    // The supplier's invoice day decides, not the day of entry: an invoice of 31 March entered on
    // 2 April counts for March.
    if (day < *from || day > *to) continue;
    ++count;
    // A return lowers the period of the purchase it belongs to, whatever day the pieces went back.
    total += num(orNull(pu, "total")) - num(orNull(pu, "returned_total"));
    vat += num(orNull(pu, "vat_total"));
    // The purchase row keeps only the returned total, so the returned VAT has to be added up from
    // the returns themselves.
    for (const Json* r : s.where("purchase_returns", "purchase_id", text(pu, "id"))) vat -= num((*r)["vat_total"]);
  }
  return Json{{"count", count}, {"total", round2(total)}, {"vat", round2(vat)}};
}

// ---------------------------------------------------------------------------------------------
// Purchase orders and the reorder list

Json& orderRow(State& s, const std::string& id) {
  // As with purchases, an empty id and an unknown one give the same error, and the reference is to
  // the stored row.
  Json* row = id.empty() ? nullptr : s.findById("purchase_orders", id);
  if (!row) throw PgError::raise("order_not_found");
  return *row;
}

// Picks its fields one by one, so the store's id and the link to the resulting purchase are not
// part of the answer. Used for the list and for orders just made.
Json orderDocument(State& s, const Json& o) {
  const std::string id = text(o, "id");
  Json doc = {{"id", id},
              {"order_no", orNull(o, "order_no")},
              {"status", orNull(o, "status")},
              {"branch_id", orNull(o, "branch_id")},
              {"supplier_id", orNull(o, "supplier_id")},
              {"created_at", orNull(o, "created_at")},
              {"created_by", orNull(o, "created_by")},
              {"note", orNull(o, "note")}};
  const Json* supplier = text(o, "supplier_id").empty() ? nullptr : s.findById("suppliers", text(o, "supplier_id"));
  doc["supplier_name"] = supplier ? orNull(*supplier, "name") : Json(nullptr);
  doc["supplier_phone"] = supplier ? orNull(*supplier, "phone") : Json(nullptr);
  putBranchNames(s, doc, "branch", text(o, "branch_id"));
  Json lines = Json::array();
  // The cost of an order line may be unknown; it is passed on as null and not turned into zero,
  // which would read as free goods.
  for (const Json* l : ordered(s, "purchase_order_lines", "order_id", id)) {
    const Json* product = s.findById("products", text(*l, "product_id"));
    lines.push_back(Json{{"product_id", orNull(*l, "product_id")},
                         {"name", product ? orNull(*product, "name") : Json(nullptr)},
                         {"name_en", product ? orNull(*product, "name_en") : Json(nullptr)},
                         {"quantity", num((*l)["quantity"])},
                         {"unit_cost", orNull(*l, "unit_cost")}});
  }
  doc["lines"] = std::move(lines);
  return doc;
}

// Orders that still wait for their goods.
Json listPurchaseOrders(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = requireAct(ctx, tenant, "purchases.manage");
  const std::string own = fixedBranch(member);
  std::vector<Json> rows;
  // Only the status "open" passes, so received and cancelled orders drop out. A member tied to a
  // branch sees that branch's orders.
  for (const Json& o : ctx.state.rows("purchase_orders"))
    if (text(o, "tenant_id") == tenant && text(o, "status") == "open" && (own.empty() || text(o, "branch_id") == own))
      rows.push_back(orderDocument(ctx.state, o));
  newestFirst(rows, "created_at");
  return Json(rows);
}

// One order per supplier named by the lines, in the order the suppliers first appear.
Json createPurchaseOrders(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const std::string branch = textParam(p, "p_branch");
  const Json& member = requireAct(ctx, tenant, "purchases.manage");
  requireWorksIn(member, branch);
  // Orders are placed for a working branch only; receivePurchaseOrder tests it again, as the
  // branch may have been closed in between.
  activeBranch(s, tenant, branch);
  const std::vector<Json> lines = requireLines(p);
  // A list of pairs and not a map, because a map would sort by id and lose the order of first
  // appearance. Lines for suppliers A, B, A make two orders: A with two lines, then B with one.
  std::vector<std::pair<std::string, std::vector<Json>>> bySupplier;
  for (const Json& l : lines) {
    const Json& product = stockItem(s, tenant, orNull(l, "product_id"), "invalid_lines");
    const auto quantity = number(orNull(l, "quantity"));
    if (!quantity || *quantity <= 0) throw PgError::raise("invalid_quantity");
    const std::string supplier = text(l, "supplier_id");
    // Lines without a supplier are allowed; they share the empty key and end up together in one
    // order with no supplier.
    if (!supplier.empty()) {
      const Json* row = s.findById("suppliers", supplier);
      if (!row || text(*row, "tenant_id") != tenant) throw PgError::raise("invalid_supplier");
    }
    const Json cost = orNull(l, "unit_cost");
    // A cost that is not a number is stored as null, since the price may not be known before the
    // goods arrive.
    Json line = {{"product_id", text(product, "id")}, {"quantity", *quantity}, {"unit_cost", number(cost) ? Json(num(cost)) : Json(nullptr)}};
    auto group = std::find_if(bySupplier.begin(), bySupplier.end(), [&](const auto& g) { return g.first == supplier; });
    if (group == bySupplier.end()) bySupplier.push_back({supplier, {line}});
    else group->second.push_back(line);
  }
  // Every line has passed its checks by now, so a bad one stops the call before any order exists.
  const std::string by = actorName(s, tenant, ctx.caller);
  Json made = Json::array();
  for (const auto& [supplier, group] : bySupplier) {
    const std::string id = State::newId();
    s.insert("purchase_orders", Json{{"id", id},
                                     {"tenant_id", tenant},
                                     {"order_no", nextNumber(s, "purchase_orders", tenant, "PO-")},
                                     {"status", "open"},
                                     {"branch_id", branch},
                                     {"supplier_id", supplier.empty() ? Json(nullptr) : Json(supplier)},
                                     {"note", blankAsNull(p, "p_note")},
                                     {"created_at", s.nowIso()},
                                     {"created_by", by},
                                     {"purchase_id", nullptr}});
    int seq = 0;
    // Each line is taken as a copy, because the order's id, the store and the position are added
    // to it before it moves into the table.
    for (Json line : group) {
      line["order_id"] = id;
      line["tenant_id"] = tenant;
      line["seq"] = ++seq;
      s.insert("purchase_order_lines", std::move(line));
    }
    made.push_back(orderDocument(s, orderRow(s, id)));
  }
  return made;
}

// The shared entry for receiving and cancelling. The status is tested last, so only someone with
// the right in that branch learns that the order is closed. Both callers give the order a new
// status, so neither can succeed twice.
Json& openOrder(ProcContext& ctx, const std::string& id) {
  Json& o = orderRow(ctx.state, id);
  const Json& member = requireAct(ctx, text(o, "tenant_id"), "purchases.manage");
  requireWorksIn(member, text(o, "branch_id"));
  if (text(o, "status") != "open") throw PgError::raise("order_closed");
  return o;
}

// The goods of an order arrive: a purchase into the order's branch from its supplier, with the
// quantities and costs as received; the order is closed.
Json receivePurchaseOrder(ProcContext& ctx, const Json& p) {
  const std::string id = textParam(p, "p_order");
  Json& o = openOrder(ctx, id);
  PurchaseInput in;
  in.tenant = text(o, "tenant_id");
  in.branch = text(o, "branch_id");
  // Supplier and branch come from the order; the request can change only what was received, at
  // what cost, and the invoice's details.
  in.supplier = text(o, "supplier_id");
  in.orderId = id;
  in.params = p;
  activeBranch(ctx.state, in.tenant, in.branch);
  // Comes before the status change: if the purchase is refused, the exception leaves the order
  // open and it can be received again.
  Json purchase = recordPurchaseRow(ctx, in);
  // Looked up afresh after the inserts and not taken from the reference obtained before them.
  Json& order = orderRow(ctx.state, id);
  order["status"] = "received";
  // Ties the order to its purchase; the purchase carries the order's id in turn.
  order["purchase_id"] = purchase["id"];
  return purchase;
}

// No stock is touched, as an order moves none until it is received. The order's pieces stop
// counting as on order in lowStock.
Json cancelPurchaseOrder(ProcContext& ctx, const Json& p) {
  Json& o = openOrder(ctx, textParam(p, "p_order"));
  o["status"] = "cancelled";
  return nullptr;
}

// What is running out: every stock item of each active branch whose stock is at or below its
// reorder point. The point is the product's own "reorder_level" when it has one, else a week of
// the branch's sales over the last four weeks; the suggestion tops the branch up to three weeks
// of sales (at least one piece above the point), less what is on open orders. The supplier and
// cost are those of the product's latest standing purchase.
Json lowStock(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = requireAct(ctx, tenant, "purchases.manage");
  std::string only = textParam(p, "p_branch");
  const std::string own = fixedBranch(member);
  // A member tied to a branch gets that branch whatever the request names; periodPurchases refuses
  // in the same case.
  if (!own.empty()) only = own;

  std::vector<const Json*> branches;
  for (const Json& b : s.rows("branches"))
    if (text(b, "tenant_id") == tenant && b.value("is_active", true) == true && (only.empty() || text(b, "id") == only))
      branches.push_back(&b);
  std::stable_sort(branches.begin(), branches.end(), [](const Json* a, const Json* b) {
    // Oldest branch first, the code deciding between equal times. The positions in this list also
    // order the final rows.
    return std::make_pair(msOf(orNull(*a, "created_at")), text(*a, "code")) < std::make_pair(msOf(orNull(*b, "created_at")), text(*b, "code"));
  });

  // Sales of the last four weeks, by branch and product.
  const std::int64_t since = s.nowMs() - std::int64_t(kSalesWindowDays) * kDayMs;
  std::map<std::pair<std::string, std::string>, double> sold;
  // Gives each sale's branch by invoice id, so the lines can be assigned in one pass. It holds
  // only this store's invoices within the window, which makes it the filter for the lines as well.
  std::map<std::string, std::string> saleBranch;
  for (const Json& inv : s.rows("invoices"))
    if (text(inv, "tenant_id") == tenant && text(inv, "kind") == "invoice" && msOf(orNull(inv, "issued_at")) >= since)
      saleBranch[text(inv, "id")] = text(inv, "branch_id");
  for (const Json& l : s.rows("invoice_lines")) {
    auto it = saleBranch.find(text(l, "invoice_id"));
    if (it == saleBranch.end()) continue;
    // Returned pieces come off the sale they belong to, so only pieces that stayed sold raise the
    // demand.
    sold[{it->second, text(l, "product_id")}] += num(orNull(l, "quantity")) - num(orNull(l, "returned_quantity"));
  }
  // On order, by branch and product.
  std::map<std::pair<std::string, std::string>, double> onOrder;
  for (const Json& o : s.rows("purchase_orders")) {
    if (text(o, "tenant_id") != tenant || text(o, "status") != "open") continue;
    // Several open orders for the same product in a branch add up.
    for (const Json* l : s.where("purchase_order_lines", "order_id", text(o, "id")))
      onOrder[{text(o, "branch_id"), text(*l, "product_id")}] += num((*l)["quantity"]);
  }
  // The latest standing purchase of each product: its supplier and unit cost.
  std::map<std::string, std::pair<std::int64_t, const Json*>> lastBought;
  for (const Json& pu : s.rows("purchases")) {
    if (text(pu, "tenant_id") != tenant || text(pu, "status") != "posted") continue;
    const std::int64_t at = msOf(orNull(pu, "created_at"));
    for (const Json* l : s.where("purchase_lines", "purchase_id", text(pu, "id"))) {
      auto& best = lastBought[text(*l, "product_id")];
      // The null test covers the first line found, whose time may be the smallest value when
      // unreadable. With equal times the later row wins.
      if (!best.second || at >= best.first) best = {at, l};
    }
  }
  std::vector<Json> rows;
  for (const Json* b : branches) {
    const std::string branch = text(*b, "id");
    // Each branch is set against every product of the store, so one item can appear once for each
    // branch where it is low.
    for (const Json* item : s.all("products", "tenant_id", tenant)) {
      const Json& product = *item;
      // Services have no stock to run out of, and inactive items are not bought again.
      if (product.value("is_service", false) == true || product.value("is_active", true) == false) continue;
      const std::string id = text(product, "id");
      const double onHand = stockOf(s, branch, id);
      // Looked up, not added: most products sold nothing in the window and have nothing on order.
      const auto soldHere = sold.find({branch, id});
      // A net figure below zero counts as no sales. 30 pieces sold in the window are about 1.07 a
      // day.
      const double daily = std::max(0.0, soldHere == sold.end() ? 0.0 : soldHere->second) / kSalesWindowDays;
      const auto own = number(orNull(product, "reorder_level"));
      // The product's own level wins even when it is zero. Otherwise the week's need is rounded
      // up: 30 sold in the window give 7.5, so 8. With no sales and no level the point is 0, and
      // the item is listed only once its stock is gone.
      const double point = own ? *own : std::ceil(daily * kPointDays);
      if (onHand > point) continue;
      const auto orderedHere = onOrder.find({branch, id});
      const double ordered = orderedHere == onOrder.end() ? 0.0 : orderedHere->second;
      // For the same 30 sold, three weeks are 22.5, so the target is 23. The second term matters
      // for slow sellers with a high level of their own: at level 10 the target is at least 11.
      const double target = std::max(std::ceil(daily * kCoverDays), point + 1);
      // With a target of 23, 5 in stock and 6 on order, 12 are suggested. An item covered by open
      // orders stays in the list with 0, as its stock is still low.
      const double suggested = std::max(0.0, std::ceil(target - onHand - ordered));
      const auto bought = lastBought.find(id);
      const Json* line = bought == lastBought.end() ? nullptr : bought->second.second;
      // The purchase line has no supplier of its own; it is read from the purchase it belongs to.
      const Json* purchase = line ? s.findById("purchases", text(*line, "purchase_id")) : nullptr;
      const std::string supplierId = purchase ? text(*purchase, "supplier_id") : std::string();
      const Json* supplier = supplierId.empty() ? nullptr : s.findById("suppliers", supplierId);
      // The cost as typed on the latest purchase comes first; a product never bought this way
      // falls back to its own stored cost, which may be null.
      Json cost = line ? Json(num((*line)["unit_cost"])) : orNull(product, "cost");
      Json row = {{"product_id", id},
                  {"branch_id", branch},
                  {"supplier_id", supplier ? Json(supplierId) : Json(nullptr)},
                  {"supplier_name", supplier ? orNull(*supplier, "name") : Json(nullptr)},
                  {"supplier_phone", supplier ? orNull(*supplier, "phone") : Json(nullptr)},
                  {"name", orNull(product, "name")},
                  {"name_en", orNull(product, "name_en")},
                  {"barcode", orNull(product, "barcode")},
                  {"on_hand", onHand},
                  {"point", point},
                  {"own_point", own.has_value()},
                  {"on_order", ordered},
                  {"suggested", suggested},
                  {"unit_cost", cost}};
      putBranchNames(s, row, "branch", branch);
      rows.push_back(std::move(row));
    }
  }
  // By branch, then supplier name (none last), then item name.
  std::stable_sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
    const auto key = [&](const Json& r) {
      const std::string supplier = text(r, "supplier_name");
      // The branch's position in the sorted list is the first part of the key, so rows follow the
      // order of branches set above.
      std::size_t branchAt = 0;
      while (branchAt < branches.size() && text(*branches[branchAt], "id") != text(r, "branch_id")) ++branchAt;
      // The flag for an empty name stands before the name: false sorts before true, which puts
      // rows without a supplier last within their branch.
      return std::make_tuple(branchAt, supplier.empty(), supplier, text(r, "name"));
    };
    return key(a) < key(b);
  });
  return Json(rows);
}

}  // namespace

// The names are what a caller asks for, so renaming one breaks its callers. Only these functions
// can be reached from outside; recordPurchaseRow, which relies on its callers' checks, must stay
// out of the list.
void registerPurchaseProcedures(const std::function<void(const std::string&, Procedure)>& add) {
  add("list_purchases", listPurchases);
  add("get_purchase", getPurchase);
  add("record_purchase", recordPurchase);
  add("receive_purchase_order", receivePurchaseOrder);
  add("cancel_purchase", cancelPurchase);
  add("create_purchase_return", createPurchaseReturn);
  add("low_stock", lowStock);
  add("list_purchase_orders", listPurchaseOrders);
  add("create_purchase_orders", createPurchaseOrders);
  add("cancel_purchase_order", cancelPurchaseOrder);
  add("period_purchases", periodPurchases);
}

}  // namespace dm::devbackend
