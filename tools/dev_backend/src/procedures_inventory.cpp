// Procedures of the branches' stock work: stock counts and transfers between branches. Every
// change of a quantity goes through the one stock-movement writer, so the product's history
// shows it.
#include <algorithm>
#include <climits>
#include <map>

#include <dm/devbackend/server.h>

#include "inventory_rules.h"
#include "stock_moves.h"

namespace dm::devbackend {

using namespace inv;

namespace {

// Missing, null or unreadable instants become the smallest number, so in newestFirst such rows end
// up last instead of failing the whole list.
std::int64_t msOf(const Json& v) {
  return v.is_string() ? State::parseIsoMs(v.get<std::string>()).value_or(LLONG_MIN) : LLONG_MIN;
}

// Newest first by the given instant column.
void newestFirst(std::vector<Json>& rows, const char* column) {
  // Rows of the same instant keep the order they came in. Two unreadable instants compare as equal
  // both ways, which the sort needs for a consistent order.
  std::stable_sort(rows.begin(), rows.end(),
                   [column](const Json& a, const Json& b) { return msOf(orNull(a, column)) > msOf(orNull(b, column)); });
}

// ---------------------------------------------------------------------------------------------
// Stock counts

Json& countRow(State& s, const std::string& id) {
  // An empty id is answered like an unknown one, without a lookup.
  Json* c = id.empty() ? nullptr : s.findById("stock_counts", id);
  if (!c) throw PgError::raise("count_not_found");
  return *c;
}

// The lines of a count in the order they were first saved.
std::vector<Json*> countLines(State& s, const std::string& countId) {
  // These are pointers to the stored rows, not copies: postCount writes the expected figures
  // through them.
  auto lines = s.where("stock_count_lines", "count_id", countId);
  std::stable_sort(lines.begin(), lines.end(), [](const Json* a, const Json* b) { return num((*a)["seq"]) < num((*b)["seq"]); });
  return lines;
}

// What the count's list and documents show: the stored figures of a closed count, the live ones
// of an open count (expected = the branch's stock now).
Json countDocument(State& s, const Json& count, bool withLines) {
  const std::string id = text(count, "id");
  const std::string branch = text(count, "branch_id");
  // A cancelled count is treated like a posted one here: it shows the short and over stored on its
  // row, which cancelCount leaves at the zeros startCount wrote.
  const bool open = text(count, "status") == "open";
  Json doc = {{"id", id},
              {"tenant_id", orNull(count, "tenant_id")},
              {"count_no", orNull(count, "count_no")},
              {"branch_id", branch},
              {"status", orNull(count, "status")},
              {"started_at", orNull(count, "started_at")},
              {"started_by", orNull(count, "started_by")},
              {"done_at", orNull(count, "done_at")},
              {"done_by", orNull(count, "done_by")}};
  putBranchNames(s, doc, "branch", branch);
  Json lines = Json::array();
  // Shortage and surplus are summed apart and never set off against each other. With 10 expected,
  // 7 counted adds 3 to short; another product counted 12 against 10 adds 2 to over.
  double shortBy = 0, overBy = 0;
  for (const Json* l : countLines(s, id)) {
    const std::string product = text(*l, "product_id");
    const double counted = num((*l)["counted"]);
    const double expected = open ? stockOf(s, branch, product) : num(orNull(*l, "expected"));
    if (counted < expected) shortBy += expected - counted;
    if (counted > expected) overBy += counted - expected;
    // The skip comes after the sums, because the list view leaves out the lines but still shows
    // the totals of an open count.
    if (!withLines) continue;
    // A product that can no longer be found still shows its line, with null names.
    const Json* p = s.findById("products", product);
    lines.push_back(Json{{"product_id", product},
                         {"name", p ? orNull(*p, "name") : Json(nullptr)},
                         {"name_en", p ? orNull(*p, "name_en") : Json(nullptr)},
                         {"counted", counted},
                         {"expected", expected}});
  }
  doc["items"] = countLines(s, id).size();
  // Once a count is posted the branch's stock has been set to the counted figures and goes on
  // moving, so the totals must come from the row and not from the sums above.
  doc["short"] = open ? shortBy : num(orNull(count, "short"));
  doc["over"] = open ? overBy : num(orNull(count, "over"));
  if (withLines) doc["lines"] = std::move(lines);
  return doc;
}

// The count of a store member who may count in its branch.
Json& actOnCount(ProcContext& ctx, const std::string& countId) {
  // The row is looked up first because the right is checked against the count's own store and
  // branch, not against anything the caller sends.
  Json& count = countRow(ctx.state, countId);
  const Json& member = requireAct(ctx, text(count, "tenant_id"), "inventory.count");
  requireWorksIn(member, text(count, "branch_id"));
  return count;
}

// The gate for saving lines, posting and cancelling. Since a posted or cancelled count is refused
// here, its stock changes cannot be applied a second time.
Json& openCount(ProcContext& ctx, const std::string& countId) {
  Json& count = actOnCount(ctx, countId);
  if (text(count, "status") != "open") throw PgError::raise("count_closed");
  return count;
}

Json listCounts(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = requireAct(ctx, tenant, "inventory.count");
  // An empty value means the member is not tied to one branch, and the filter below then lets
  // every branch of the store through.
  const std::string own = fixedBranch(member);
  std::vector<Json> rows;
  for (const Json& c : ctx.state.rows("stock_counts"))
    if (text(c, "tenant_id") == tenant && (own.empty() || text(c, "branch_id") == own))
      rows.push_back(countDocument(ctx.state, c, false));
  newestFirst(rows, "started_at");
  return Json(rows);
}

// A branch has at most one open count: starting again continues it, so a count begun on one
// device goes on from another.
Json startCount(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  const std::string branch = textParam(p, "p_branch");
  const Json& member = requireAct(ctx, tenant, "inventory.count");
  requireWorksIn(member, branch);
  activeBranch(ctx.state, tenant, branch);
  // The search runs before a number is taken, so continuing an open count neither inserts a row
  // nor uses up a document number. The answer carries the lines already saved.
  for (const Json& c : ctx.state.rows("stock_counts"))
    if (text(c, "tenant_id") == tenant && text(c, "branch_id") == branch && text(c, "status") == "open")
      return countDocument(ctx.state, c, true);
  const std::string docNo = nextNumber(ctx.state, "stock_counts", tenant, "CNT-");
  // The closing fields start as null and the totals as zero; postCount fills them all, cancelCount
  // only the closing time and name.
  const Json& made = ctx.state.insert("stock_counts", Json{{"tenant_id", tenant},
                                                           {"branch_id", branch},
                                                           {"count_no", docNo},
                                                           {"status", "open"},
                                                           {"started_at", ctx.state.nowIso()},
                                                           {"started_by", actorName(ctx.state, tenant, ctx.caller)},
                                                           {"done_at", nullptr},
                                                           {"done_by", nullptr},
                                                           {"short", 0},
                                                           {"over", 0}});
  return countDocument(ctx.state, made, true);
}

Json getCount(ProcContext& ctx, const Json& p) {
  // Uses actOnCount and not openCount, so posted and cancelled counts can still be read.
  const Json& count = actOnCount(ctx, textParam(p, "p_count"));
  return countDocument(ctx.state, count, true);
}

// Counted quantities are kept per product; a product saved again keeps its place in the list.
Json saveCountLines(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  // A copy of the row, as nothing here writes to the count itself; only its lines change.
  const Json count = openCount(ctx, textParam(p, "p_count"));
  const std::string id = text(count, "id");
  const std::string tenant = text(count, "tenant_id");
  const Json lines = orNull(p, "p_lines");
  // Null is accepted, so a call may carry only p_remove.
  if (!lines.is_null() && !lines.is_array()) throw PgError::raise("invalid_lines");
  if (lines.is_array())
    for (const Json& l : lines) {
      const Json& product = stockItem(s, tenant, orNull(l, "product_id"), "invalid_lines");
      const auto quantity = number(orNull(l, "quantity"));
      // Zero is a valid count, meaning none were found; a missing, unreadable or negative quantity
      // is refused.
      if (!quantity || *quantity < 0) throw PgError::raise("invalid_quantity");
      // The saved lines are searched again for every entry, so a product given twice in one call
      // updates the line its first entry made. The later quantity replaces the earlier one: 4 and
      // then 6 leaves 6, not 10.
      Json* line = nullptr;
      for (Json* existing : s.where("stock_count_lines", "count_id", id))
        if (text(*existing, "product_id") == text(product, "id")) line = existing;
      if (line) {
        (*line)["counted"] = *quantity;
      } else {
        // The highest number over the lines of all counts, plus one. A count's own numbers may
        // have gaps, but they always rise in the order of saving, which is all countLines needs:
        // with 41 the highest, the new line gets 42.
        std::int64_t seq = 0;
        for (const Json& other : s.rows("stock_count_lines")) seq = std::max<std::int64_t>(seq, std::int64_t(num(other["seq"])));
        // The expected quantity stays null while the count is open, because countDocument then
        // reads the live stock; postCount fixes it.
        s.insert("stock_count_lines", Json{{"count_id", id},
                                           {"tenant_id", tenant},
                                           {"product_id", text(product, "id")},
                                           {"counted", *quantity},
                                           {"expected", nullptr},
                                           {"seq", seq + 1}});
      }
    }
  // Removal comes after saving, so a product named in both lists ends up without a line. Anything
  // but an array is ignored, and so are entries that are not text.
  const Json remove = orNull(p, "p_remove");
  if (remove.is_array()) {
    std::vector<std::string> ids;
    for (const Json& r : remove)
      if (r.is_string()) ids.push_back(r.get<std::string>());
    // The test on the count's id keeps the same product's lines in other counts.
    s.remove("stock_count_lines", [&](const Json& l) {
      return text(l, "count_id") == id && std::find(ids.begin(), ids.end(), text(l, "product_id")) != ids.end();
    });
  }
  return Json{{"id", id}, {"items", countLines(s, id).size()}, {"saved_at", s.nowIso()}};
}

// Every counted product's stock becomes what was counted; products not counted keep theirs.
Json postCount(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  Json& count = openCount(ctx, textParam(p, "p_count"));
  const std::string id = text(count, "id");
  const std::string tenant = text(count, "tenant_id");
  const std::string branch = text(count, "branch_id");
  const std::string by = actorName(s, tenant, ctx.caller);
  const std::string docNo = text(count, "count_no");
  double shortBy = 0, overBy = 0;
  for (Json* l : countLines(s, id)) {
    const std::string product = text(*l, "product_id");
    // Stock is read at the moment of posting, not when the count began or the line was saved. It
    // must be read before applyStockChange, after which the difference would be gone.
    const double expected = stockOf(s, branch, product);
    const double counted = num((*l)["counted"]);
    (*l)["expected"] = expected;
    if (counted < expected) shortBy += expected - counted;
    if (counted > expected) overBy += counted - expected;
    // A product that matches gets its expected figure stored but no movement, so its history shows
    // no empty change.
    if (counted == expected) continue;
    // The change is the signed difference: 7 counted against 10 expected gives -3, and 12 against
    // 10 gives +2.
    StockChange c(tenant, branch, product, counted - expected, "count");
    c.docType = "stock_count";
    c.docId = id;
    c.docNo = docNo;
    c.by = by;
    applyStockChange(s, c);
  }
  Json& stored = countRow(s, id);  // the movements may have moved rows of other tables only
  stored["status"] = "posted";
  stored["done_at"] = s.nowIso();
  stored["done_by"] = by;
  stored["short"] = shortBy;
  stored["over"] = overBy;
  // The status is already posted here, so the answer shows the figures stored above; live stock
  // would show no difference any more.
  return countDocument(s, stored, true);
}

// Cancelling touches no stock, since saving lines never did either. The lines stay stored with the
// cancelled count.
Json cancelCount(ProcContext& ctx, const Json& p) {
  Json& count = openCount(ctx, textParam(p, "p_count"));
  count["status"] = "cancelled";
  count["done_at"] = ctx.state.nowIso();
  count["done_by"] = actorName(ctx.state, text(count, "tenant_id"), ctx.caller);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Transfers between branches

Json& transferRow(State& s, const std::string& id) {
  // Like countRow, an empty id counts as not found.
  Json* t = id.empty() ? nullptr : s.findById("stock_transfers", id);
  if (!t) throw PgError::raise("transfer_not_found");
  return *t;
}

// Makes no check of rights itself: each caller has checked the member before asking for the
// document.
Json transferDocument(State& s, const Json& t) {
  const std::string id = text(t, "id");
  Json doc = {{"id", id},
              {"tenant_id", orNull(t, "tenant_id")},
              {"transfer_no", orNull(t, "transfer_no")},
              {"status", orNull(t, "status")},
              {"from_branch", orNull(t, "from_branch")},
              {"to_branch", orNull(t, "to_branch")},
              {"sent_at", orNull(t, "sent_at")},
              {"sent_by", orNull(t, "sent_by")},
              {"done_at", orNull(t, "done_at")},
              {"done_by", orNull(t, "done_by")},
              {"short", t.value("short", false) == true},
              {"note", orNull(t, "note")}};
  putBranchNames(s, doc, "from", text(t, "from_branch"));
  putBranchNames(s, doc, "to", text(t, "to_branch"));
  Json lines = Json::array();
  auto rows = s.where("stock_transfer_lines", "transfer_id", id);
  std::stable_sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) { return num((*a)["seq"]) < num((*b)["seq"]); });
  // The received quantity is null until receiveTransfer writes it, which keeps "not yet received"
  // apart from "none arrived", stored as 0.
  for (const Json* l : rows) {
    const Json* product = s.findById("products", text(*l, "product_id"));
    lines.push_back(Json{{"product_id", orNull(*l, "product_id")},
                         {"name", product ? orNull(*product, "name") : Json(nullptr)},
                         {"name_en", product ? orNull(*product, "name_en") : Json(nullptr)},
                         {"quantity", num((*l)["quantity"])},
                         {"received", orNull(*l, "received")}});
  }
  doc["lines"] = std::move(lines);
  return doc;
}

Json listTransfers(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = requireAct(ctx, tenant, "inventory.transfer");
  const std::string own = fixedBranch(member);
  std::vector<Json> rows;
  // A member tied to a branch sees transfers at either end of it, both those it sent and those on
  // their way to it.
  for (const Json& t : ctx.state.rows("stock_transfers"))
    if (text(t, "tenant_id") == tenant &&
        (own.empty() || text(t, "from_branch") == own || text(t, "to_branch") == own))
      rows.push_back(transferDocument(ctx.state, t));
  newestFirst(rows, "sent_at");
  return Json(rows);
}

// The pieces leave the sending branch at once; the receiving branch takes them in later.
Json sendTransfer(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const std::string from = textParam(p, "p_from");
  const std::string to = textParam(p, "p_to");
  const Json& member = requireAct(ctx, tenant, "inventory.transfer");
  // Only the sending branch is tested against the member's own: goods may be sent to a branch the
  // member does not work in.
  requireWorksIn(member, from);
  if (from == to) throw PgError::raise("invalid_branch");
  activeBranch(s, tenant, from);
  activeBranch(s, tenant, to);
  const std::vector<Json> lines = requireLines(p);
  // Quantities of one product given twice are one line.
  std::vector<std::pair<std::string, double>> wanted;
  for (const Json& l : lines) {
    const Json& product = stockItem(s, tenant, orNull(l, "product_id"), "invalid_lines");
    const auto quantity = number(orNull(l, "quantity"));
    if (!quantity || *quantity <= 0) throw PgError::raise("invalid_quantity");
    const std::string id = text(product, "id");
    auto same = std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == id; });
    // Entries of 2 and 3 become one line of 5, so the stock check below sees the full 5 and not
    // two amounts that would each pass alone. The vector keeps the order in which products were
    // first given.
    if (same != wanted.end()) same->second += *quantity;
    else wanted.emplace_back(id, *quantity);
  }
  // All products are checked before the first row is written. The small allowance absorbs rounding
  // in fractional sums: 0.1 + 0.2 comes out slightly above 0.3 and must still pass against a stock
  // of 0.3.
  for (const auto& [product, quantity] : wanted)
    if (stockOf(s, from, product) + 1e-9 < quantity) throw PgError::raise("insufficient_stock");
  const std::string by = actorName(s, tenant, ctx.caller);
  const std::string docNo = nextNumber(s, "stock_transfers", tenant, "TRF-");
  // The id is made up front because the lines and stock movements below have to carry it.
  const std::string id = State::newId();
  s.insert("stock_transfers", Json{{"id", id},
                                   {"tenant_id", tenant},
                                   {"transfer_no", docNo},
                                   {"status", "in_transit"},
                                   {"from_branch", from},
                                   {"to_branch", to},
                                   {"sent_at", s.nowIso()},
                                   {"sent_by", by},
                                   {"done_at", nullptr},
                                   {"done_by", nullptr},
                                   {"short", false},
                                   {"note", blankAsNull(p, "p_note")}});
  // Raised before use, so the lines are numbered from 1 in the order of the merged list;
  // transferDocument sorts by it.
  int seq = 0;
  for (const auto& [product, quantity] : wanted) {
    s.insert("stock_transfer_lines", Json{{"transfer_id", id},
                                          {"tenant_id", tenant},
                                          {"product_id", product},
                                          {"quantity", quantity},
                                          {"received", nullptr},
                                          {"seq", ++seq}});
    // The sign is negative because the goods leave. The other branch is recorded so that the
    // movement names where they went.
    StockChange c(tenant, from, product, -quantity, "transfer_out");
    c.docType = "transfer";
    c.docId = id;
    c.docNo = docNo;
    c.otherBranch = to;
    c.by = by;
    applyStockChange(s, c);
  }
  return transferDocument(s, transferRow(s, id));
}

// The column name decides whose side may act: receiveTransfer passes the destination,
// cancelTransfer the sender. The status test lets a transfer be closed only once, so its goods
// cannot enter stock twice.
Json& transferInTransit(ProcContext& ctx, const std::string& id, const char* branchColumn) {
  Json& t = transferRow(ctx.state, id);
  const Json& member = requireAct(ctx, text(t, "tenant_id"), "inventory.transfer");
  requireWorksIn(member, text(t, branchColumn));
  if (text(t, "status") != "in_transit") throw PgError::raise("transfer_closed");
  return t;
}

// What arrived enters the receiving branch; what did not is recorded short and is lost to both.
Json receiveTransfer(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string id = textParam(p, "p_transfer");
  Json& t = transferInTransit(ctx, id, "to_branch");
  const std::string tenant = text(t, "tenant_id");
  const std::string to = text(t, "to_branch");
  const std::string from = text(t, "from_branch");
  const std::string docNo = text(t, "transfer_no");
  // Holds only the products the caller named; any other product of the transfer counts as fully
  // arrived further down.
  std::map<std::string, double> got;
  const Json given = orNull(p, "p_lines");
  if (!given.is_null() && !given.is_array()) throw PgError::raise("invalid_lines");
  auto lines = s.where("stock_transfer_lines", "transfer_id", id);
  if (given.is_array())
    for (const Json& g : given) {
      const std::string product = text(g, "product_id");
      const auto line = std::find_if(lines.begin(), lines.end(), [&](const Json* l) { return text(*l, "product_id") == product; });
      // A product that was not sent cannot be received. One match is enough, as sendTransfer
      // writes one line for each product.
      if (line == lines.end()) throw PgError::raise("invalid_lines");
      const auto received = number(orNull(g, "received"));
      // Anything from 0 up to the quantity sent is accepted, with a tiny allowance for rounding;
      // more than was sent is refused.
      if (!received || *received < 0 || *received > num((**line)["quantity"]) + 1e-9)
        throw PgError::raise("invalid_quantity");
      got[product] = *received;
    }
  const std::string by = actorName(s, tenant, ctx.caller);
  bool shortArrived = false;
  // The arrivals are gathered first and booked only after the transfer row is finished, so neither
  // the line pointers nor the row reference are needed once stock starts to change.
  std::vector<std::pair<std::string, double>> moves;
  for (Json* l : lines) {
    const std::string product = text(*l, "product_id");
    const double sent = num((*l)["quantity"]);
    // With 10 sent, naming 8 stores 8 and marks the transfer short, while not naming the product
    // stores 10. Naming 0 stores 0, marks it short and makes no movement.
    const double arrived = got.count(product) ? got[product] : sent;
    (*l)["received"] = arrived;
    if (arrived < sent) shortArrived = true;
    if (arrived > 0) moves.emplace_back(product, arrived);
  }
  t["status"] = "received";
  t["short"] = shortArrived;
  t["done_at"] = s.nowIso();
  t["done_by"] = by;
  for (const auto& [product, arrived] : moves) {
    StockChange c(tenant, to, product, arrived, "transfer_in");
    c.docType = "transfer";
    c.docId = id;
    c.docNo = docNo;
    c.otherBranch = from;
    c.by = by;
    applyStockChange(s, c);
  }
  return transferDocument(s, transferRow(s, id));
}

// A transfer still on the road goes back whole to the sending branch.
Json cancelTransfer(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string id = textParam(p, "p_transfer");
  Json& t = transferInTransit(ctx, id, "from_branch");
  const std::string tenant = text(t, "tenant_id");
  const std::string from = text(t, "from_branch");
  const std::string to = text(t, "to_branch");
  const std::string docNo = text(t, "transfer_no");
  const std::string by = actorName(s, tenant, ctx.caller);
  t["status"] = "cancelled";
  t["done_at"] = s.nowIso();
  t["done_by"] = by;
  // Products and quantities are copied out before any stock changes, so the loop below does not
  // depend on row pointers.
  std::vector<std::pair<std::string, double>> back;
  for (const Json* l : s.where("stock_transfer_lines", "transfer_id", id))
    back.emplace_back(text(*l, "product_id"), num((*l)["quantity"]));
  for (const auto& [product, quantity] : back) {
    // The full sent quantity comes back as a positive change, the exact opposite of what
    // sendTransfer booked for the same document.
    StockChange c(tenant, from, product, quantity, "transfer_cancel");
    c.docType = "transfer";
    c.docId = id;
    c.docNo = docNo;
    c.otherBranch = to;
    c.by = by;
    applyStockChange(s, c);
  }
  return nullptr;
}

}  // namespace

void registerPurchaseProcedures(const std::function<void(const std::string&, Procedure)>& add);

void registerInventoryProcedures(const std::function<void(const std::string&, Procedure)>& add) {
  add("list_counts", listCounts);
  add("start_count", startCount);
  add("get_count", getCount);
  add("save_count_lines", saveCountLines);
  add("post_count", postCount);
  add("cancel_count", cancelCount);
  add("list_transfers", listTransfers);
  add("send_transfer", sendTransfer);
  add("receive_transfer", receiveTransfer);
  add("cancel_transfer", cancelTransfer);
  // The purchase procedures are registered through the same callback, so whoever calls this
  // function gets both groups.
  registerPurchaseProcedures(add);
}

}  // namespace dm::devbackend
