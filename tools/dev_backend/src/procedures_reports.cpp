// Procedures of the reports and the expenses: today's dashboard and the branches' drawers, the
// period report with its documents, a cash session's Z report, and recording, listing and
// cancelling expenses. Days are Riyadh days of the backend's clock.
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <unordered_map>

#include <dm/devbackend/server.h>

#include "audit.h"
#include "reports_rules.h"

namespace dm::devbackend {

namespace {

using namespace reports;

// Periods longer than this many days are refused.
constexpr int kMaxPeriodDays = 400;

// Closed list that createExpense matches exactly, case included; any other value is refused as
// invalid_category. A new category has to be added here before an expense can carry it. The
// reports take the category from the stored row and do not consult this set.
const std::set<std::string> kCategories = {"rent",      "electricity", "salaries",   "supplies", "maintenance",
                                           "transport", "marketing",   "government", "other"};

// True when the member holds at least one of the keys. The permissions are fetched once per call
// and then tested key by key, so the order of the keys does not affect the result.
bool holds(State& s, const Json& member, std::initializer_list<const char*> keys) {
  const Json perms = s.permissionsOf(member);
  for (const char* k : keys)
    if (perms.contains(k)) return true;
  return false;
}

// Membership is checked before permissions, so a caller outside the tenant fails in requireMember.
// On refusal the message names just the first key of the list, so put the permission that best
// describes the action first.
Json& requireAny(ProcContext& ctx, const std::string& tenant, std::initializer_list<const char*> keys) {
  Json& member = ctx.requireMember(tenant);
  if (!holds(ctx.state, member, keys)) throw PgError(403, "42501", std::string("permission denied: ") + *keys.begin());
  return member;
}

// The branch a call covers: a member bound to a branch sees that branch alone unless `wide` lets
// them see every branch; asking for another branch is refused.
std::string scopedBranch(State& s, const Json& member, const std::string& asked,
                         std::initializer_list<const char*> wide) {
  const std::string own = text(member, "branch_id");
  // An empty result means no branch filter. A member without a branch, or with one of the wide
  // permissions, gets back exactly what was asked, which may be empty and is not yet checked
  // against the tenant; requireTenantBranch does that.
  if (own.empty() || holds(s, member, wide)) return asked;
  // A bound member who asks for nothing is silently narrowed to their own branch, while naming a
  // different branch is an error rather than an empty report.
  if (!asked.empty() && asked != own) throw PgError(403, "42501", "permission denied: another branch");
  return own;
}

// An empty branch passes, because it stands for the whole tenant in the reports. Callers that need
// one definite branch, such as createExpense, must make their own check.
void requireTenantBranch(State& s, const std::string& tenant, const std::string& branch) {
  if (branch.empty()) return;
  const Json* b = s.findById("branches", branch);
  // A branch of another tenant gives the same error as one that does not exist, so the answer does
  // not reveal foreign ids.
  if (!b || text(*b, "tenant_id") != tenant) throw PgError::raise("branch_not_found");
}

// Both ends are days written as text and both belong to the period. Build it through periodOf,
// which checks the order and the length.
struct Period {
  std::string from, to;
};

// Reads p_from and p_to and hands back the same text once both have parsed as days. Missing,
// malformed, reversed and overlong periods all end in the one error invalid_period.
Period periodOf(const Json& p) {
  const std::string from = textParam(p, "p_from"), to = textParam(p, "p_to");
  const auto a = riyadhMidnight(from), b = riyadhMidnight(to);
  // The 1 is added because both end days count: the same day twice is a period of 1 day, days 399
  // apart make 400 and are accepted, and days 400 apart make 401 and are refused. The null tests
  // must stay first, since the later ones dereference a and b.
  if (!a || !b || *b < *a || (*b - *a) / kDayMs + 1 > kMaxPeriodDays) throw PgError::raise("invalid_period");
  return {from, to};
}

// Gives an empty string when no branch has the id, so the answer built from it holds an empty name
// and not null.
std::string branchName(const State& s, const std::string& id) {
  for (const Json& b : readRows(s, "branches"))
    if (text(b, "id") == id) return text(b, "name");
  return {};
}

// A branch without an is_active field counts as active, and an empty `only` selects the tenant's
// active branches without narrowing. The result points into the stored rows, so it must not
// outlive a change to the branches.
std::vector<const Json*> activeBranches(const State& s, const std::string& tenant, const std::string& only) {
  std::vector<const Json*> out;
  for (const Json& b : readRows(s, "branches"))
    if (text(b, "tenant_id") == tenant && b.value("is_active", true) == true && (only.empty() || text(b, "id") == only))
      out.push_back(&b);
  return out;
}

// Looked up once for every line of a period: hashed, not a tree of a whole catalogue's ids.
std::unordered_map<std::string, const Json*> productsById(const State& s, const std::string& tenant) {
  std::unordered_map<std::string, const Json*> out;
  const std::vector<const Json*> rows = s.all("products", "tenant_id", tenant);
  out.reserve(rows.size());
  // The map holds pointers to the stored products, not copies, so the products must stay unchanged
  // while a report uses it. If an id came twice, emplace would keep the first.
  for (const Json* p : rows) out.emplace(text(*p, "id"), p);
  return out;
}

// A line's discount: what it sold below the list price.
double discountOf(const Line& l) { return l.listPrice > l.unitPrice ? (l.listPrice - l.unitPrice) * l.quantity : 0; }

// Money sums in the order the documents come, rounded once at the end.
struct Sum {
  double v = 0;
  void add(double x) { v += x; }
  // Rounds a copy and leaves v exact, so adding can go on after a read without building up
  // rounding errors.
  double get() const { return round2(v); }
};

// ---------------------------------------------------------------------------------------------
// Today's dashboard

Json salesDashboard(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = ctx.requirePermission(tenant, "reports.dashboard");
  // Reading across branches needs invoices.view_all in addition to the dashboard permission;
  // without it a member bound to a branch gets that branch's figures.
  const std::string branch = scopedBranch(s, member, textParam(p, "p_branch"), {"invoices.view_all"});
  requireTenantBranch(s, tenant, branch);
  const std::string today = riyadhDay(s.nowMs());
  const std::string yesterday = addDays(today, -1);

  // These sums are fed by one pass over the documents of two days. Yesterday's documents feed
  // yesterdayNet and nothing else.
  Sum net, yesterdayNet, vat, returns;
  long long invoices = 0, returnsCount = 0;
  std::vector<double> byHour(24, 0.0);
  std::vector<std::pair<std::string, double>> byMethod;  // in the order methods first appear
  struct Top {
    std::string name, nameEn;
    double quantity = 0, total = 0;
  };
  // Keyed by product id, or by name for lines without one. The map's key order also decides which
  // of two products with equal totals comes first, because the later sort is stable.
  std::map<std::string, Top> top;
  std::map<std::string, std::pair<double, long long>> perBranch;
  for (const Document& d : documents(s, tenant, branch, yesterday, today)) {
    // The query covers exactly yesterday and today, so whatever is not yesterday is treated as
    // today. Without the continue, yesterday's sales would leak into the hours, methods and
    // products.
    if (d.day == yesterday) {
      yesterdayNet.add(d.sign() * d.total);
      continue;
    }
    net.add(d.sign() * d.total);
    vat.add(d.sign() * d.vat);
    // The hour is used as an index without a check, so it has to lie in 0 to 23. The sign makes a
    // return lower the hour in which it was issued, not the hour of the original sale.
    byHour[std::size_t(d.hour)] += d.sign() * d.total;
    perBranch[d.branchId].first += d.sign() * d.total;
    if (d.credit()) {
      // Returns are added without the sign and so are shown as a positive amount, although the
      // same document has already been taken off net above.
      returns.add(d.total);
      ++returnsCount;
    } else if (d.kind == "invoice") {
      // Neither credit notes nor other kinds such as debit notes raise the invoice count, though
      // their money is in net.
      ++invoices;
      ++perBranch[d.branchId].second;
    }
    for (const Payment& pay : d.payments) {
      auto it = std::find_if(byMethod.begin(), byMethod.end(), [&](const auto& m) { return m.first == pay.method; });
      // A linear search is enough for the handful of payment methods, and inserting at the end
      // gives an iterator to the new entry that the next line can use at once.
      if (it == byMethod.end()) it = byMethod.insert(byMethod.end(), {pay.method, 0.0});
      it->second += d.sign() * pay.amount;
    }
    for (const Line& l : d.lines) {
      Top& t = top[l.productId.empty() ? l.name : l.productId];
      // The names are overwritten by each line, so a product renamed during the day shows the name
      // from the last document read.
      t.name = l.name;
      t.nameEn = l.nameEn;
      t.quantity += d.sign() * l.quantity;
      t.total += d.sign() * l.total;
    }
  }
  Json hours = Json::array();
  for (double h : byHour) hours.push_back(round2(h));
  Json methods = Json::object();
  for (const auto& [m, v] : byMethod) methods[m] = round2(v);
  std::vector<Top> tops;
  // Products whose returns cancel or exceed today's sales are dropped here, so the list can hold
  // fewer than five entries.
  for (auto& [k, t] : top)
    if (t.total > 0) tops.push_back(t);
  std::stable_sort(tops.begin(), tops.end(), [](const Top& a, const Top& b) { return a.total > b.total; });
  if (tops.size() > 5) tops.resize(5);
  Json topProducts = Json::array();
  for (const Top& t : tops)
    topProducts.push_back(Json{{"name", t.name},
                               {"name_en", t.nameEn.empty() ? Json(nullptr) : Json(t.nameEn)},
                               {"quantity", round2(t.quantity)},
                               {"total", round2(t.total)}});
  Json branches = Json::array();
  for (const Json* b : activeBranches(s, tenant, branch)) {
    // Indexing the map creates a zero entry for a branch with no documents today, so an active
    // branch without sales is still listed with 0 and 0.
    const auto& figures = perBranch[text(*b, "id")];
    branches.push_back(Json{{"id", (*b)["id"]},
                            {"name", orNull(*b, "name")},
                            {"name_en", orNull(*b, "name_en")},
                            {"total", round2(figures.first)},
                            {"invoices", figures.second}});
  }
  return Json{{"day", today},
              {"net_sales", net.get()},
              {"net_sales_yesterday", yesterdayNet.get()},
              {"vat", vat.get()},
              {"invoices", invoices},
              {"returns", returns.get()},
              {"returns_count", returnsCount},
              {"by_hour", hours},
              {"by_method", methods},
              {"top_products", topProducts},
              {"by_branch", branches}};
}

// ---------------------------------------------------------------------------------------------
// Cash sessions

struct SessionCash {
  // Amounts in cash only, collected as positive values; expectedOf decides which are added and
  // which are taken off.
  double cashSales = 0, customerPayments = 0, cashRefunds = 0, expenses = 0;
};

// An opening time that is missing or cannot be parsed becomes 0, the epoch, which makes the
// session reach back over the branch's whole past.
std::int64_t openedMs(const Json& session) { return State::parseIsoMs(text(session, "opened_at")).value_or(0); }

// An open session ends at the backend's current time, and so does one whose closing text cannot be
// parsed. Calling this twice while the clock runs can therefore give two slightly different ends.
std::int64_t closedMs(const State& s, const Json& session) {
  if (session.contains("closed_at") && session["closed_at"].is_string())
    return State::parseIsoMs(text(session, "closed_at")).value_or(s.nowMs());
  return s.nowMs();
}

// The documents of the session's branch while it was open.
std::vector<Document> sessionDocuments(const State& s, const Json& session) {
  // Documents are first fetched by whole Riyadh days and then cut to the exact milliseconds. A
  // session from 20:00 to 02:00 thus asks for two days and drops what was issued before 20:00 on
  // the first and after 02:00 on the second. Both ends are inclusive.
  const std::int64_t from = openedMs(session), to = closedMs(s, session);
  std::vector<Document> out;
  for (Document& d :
       documents(s, text(session, "tenant_id"), text(session, "branch_id"), riyadhDay(from), riyadhDay(to)))
    if (d.at >= from && d.at <= to) out.push_back(std::move(d));
  return out;
}

// Collects the cash movements of a session from three sources: payments on the documents, payments
// by customers, and expenses. `docs` must come from sessionDocuments for the same session, since
// their time and branch are not checked again here.
SessionCash cashOf(const State& s, const Json& session, const std::vector<Document>& docs) {
  SessionCash c;
  for (const Document& d : docs)
    for (const Payment& pay : d.payments)
      if (pay.method == "cash") (d.credit() ? c.cashRefunds : c.cashSales) += pay.amount;
  const std::int64_t from = openedMs(session), to = closedMs(s, session);
  // These payments are tied to the session by branch and time, with the same inclusive limits as
  // the documents. A payment whose time cannot be parsed is left out.
  for (const Json& pay : readRows(s, "customer_payments")) {
    if (text(pay, "branch_id") != text(session, "branch_id") || text(pay, "method") != "cash") continue;
    const auto at = State::parseIsoMs(text(pay, "paid_at"));
    if (at && *at >= from && *at <= to) c.customerPayments += number(pay, "amount");
  }
  // Expenses are tied by the session id that createExpense stored, not by time or date. Bank
  // expenses carry a null id and so stay out of the drawer, and a cancelled expense stops counting
  // as soon as its status changes.
  for (const Json& e : readRows(s, "expenses"))
    if (text(e, "cash_session_id") == text(session, "id") && text(e, "status") != "cancelled")
      c.expenses += number(e, "amount");
  c.cashSales = round2(c.cashSales);
  c.customerPayments = round2(c.customerPayments);
  c.cashRefunds = round2(c.cashRefunds);
  c.expenses = round2(c.expenses);
  return c;
}

// What the drawer should hold: an opening amount of 200, cash sales of 500, customer payments of
// 50, refunds of 30 and expenses of 20 give 700.
double expectedOf(const Json& session, const SessionCash& c) {
  return round2(number(session, "opening_amount") + c.cashSales + c.customerPayments - c.cashRefunds - c.expenses);
}

// A session is open while closed_at is missing or not a string. The first match is returned, so
// the rule of one open session per branch has to be kept where sessions are opened. The pointer
// goes into the stored rows; null means that the drawer is closed.
const Json* openSession(const State& s, const std::string& branch) {
  for (const Json& session : readRows(s, "cash_sessions"))
    if (text(session, "branch_id") == branch && !session.value("closed_at", Json()).is_string()) return &session;
  return nullptr;
}

// One enabled drawer row is enough. This is independent of whether a session is open, which is why
// cashOverview reports `enabled` and `open` separately.
bool drawerTracked(const State& s, const std::string& branch) {
  for (const Json& d : readRows(s, "cash_drawers"))
    if (text(d, "branch_id") == branch && d.value("enabled", false) == true) return true;
  return false;
}

Json cashOverview(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = requireAny(ctx, tenant, {"cash.view_all", "cash.open"});
  // Either wide permission opens the view over the branches; otherwise a bound member gets an
  // overview with their own branch alone. No branch is asked for, so scopedBranch cannot refuse
  // here.
  const std::string branch = scopedBranch(s, member, "", {"cash.view_all", "invoices.view_all"});
  Json out = Json::array();
  for (const Json* b : activeBranches(s, tenant, branch)) {
    const std::string id = text(*b, "id");
    // The answer for a branch without an open session: zeros and nulls, with the same keys as for
    // an open one, so the reader need not test for missing fields.
    Json summary = {{"enabled", drawerTracked(s, id)},
                    {"open", false},
                    {"session_id", nullptr},
                    {"opened_at", nullptr},
                    {"opened_by", nullptr},
                    {"opening_amount", 0},
                    {"cash_in", 0},
                    {"cash_out", 0},
                    {"expenses", 0},
                    {"expected", 0}};
    if (const Json* session = openSession(s, id)) {
      const SessionCash c = cashOf(s, *session, sessionDocuments(s, *session));
      summary["open"] = true;
      summary["session_id"] = (*session)["id"];
      summary["opened_at"] = orNull(*session, "opened_at");
      summary["opened_by"] = orNull(*session, "opened_by");
      summary["opening_amount"] = number(*session, "opening_amount");
      // cash_in leaves out the opening amount, so expected equals opening_amount plus cash_in
      // minus cash_out minus expenses.
      summary["cash_in"] = round2(c.cashSales + c.customerPayments);
      summary["cash_out"] = c.cashRefunds;
      summary["expenses"] = c.expenses;
      summary["expected"] = expectedOf(*session, c);
    }
    out.push_back(Json{{"branch_id", id}, {"branch_name", orNull(*b, "name")}, {"summary", summary}});
  }
  return out;
}

// Sales, refunds, VAT, discounts and counts of some documents, with their methods.
struct Figures {
  // `debits` is a part of `sales`, not an addition to it, so adding the two would count debit
  // notes twice. taxableNet, zeroRated and b2b are already net of credit notes, while sales and
  // refunds are kept apart as positive sums.
  Sum sales, refunds, debits, vatSales, vatReturns, discounts, taxableNet, zeroRated, b2b;
  long long invoices = 0, creditNotes = 0, debitNotes = 0;
  std::vector<std::pair<std::string, std::pair<double, double>>> methods;  // method -> (sales, refunds)

  // Takes in one document; cashSessionReport and periodReport both build on it, so a change here
  // moves both reports. An invoice of 115 with 15 VAT and a credit note of 23 with 3 VAT leave
  // sales 115, refunds 23, vatSales 15 and vatReturns 3, from which the callers derive a net of 92
  // and a VAT of 12.
  void add(const Document& d) {
    if (d.credit()) {
      refunds.add(d.total);
      vatReturns.add(d.vat);
      ++creditNotes;
    } else {
      sales.add(d.total);
      vatSales.add(d.vat);
      if (d.debit()) {
        debits.add(d.total);
        ++debitNotes;
      } else {
        ++invoices;
      }
    }
    // Uses the signed subtotal, so one running sum covers invoices, debit notes and credit notes.
    taxableNet.add(d.sign() * d.subtotal);
    if (d.invoiceType == "standard") b2b.add(d.sign() * d.total);
    for (const Line& l : d.lines) {
      if (l.vatCategory == "Z") zeroRated.add(d.sign() * l.total);
      // Discounts on credit notes are not taken back, so the figure is what was granted on sales
      // and debit notes. A line of 3 pieces at 8 with a list price of 10 adds 6.
      if (!d.credit()) discounts.add(discountOf(l));
    }
    for (const Payment& pay : d.payments) {
      // Each method keeps sales and refunds side by side, so a method used only for refunds still
      // gets an entry, with 0 sales.
      auto it = std::find_if(methods.begin(), methods.end(), [&](const auto& m) { return m.first == pay.method; });
      if (it == methods.end()) it = methods.insert(methods.end(), {pay.method, {0.0, 0.0}});
      (d.credit() ? it->second.second : it->second.first) += pay.amount;
    }
  }

  // Sorts a copy by sales, highest first, so the method can stay const and reading does not
  // disturb later adds. Methods with equal sales keep the order in which they first appeared.
  Json byMethod() const {
    auto sorted = methods;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    Json out = Json::array();
    for (const auto& [m, v] : sorted)
      out.push_back(Json{{"method", m}, {"sales", round2(v.first)}, {"refunds", round2(v.second)}});
    return out;
  }
};

Json cashSessionReport(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string& userId = ctx.requireUser();
  const std::string id = textParam(p, "p_session");
  const Json* found = nullptr;
  for (const Json& row : readRows(s, "cash_sessions"))
    if (text(row, "id") == id) found = &row;
  // A session of a tenant the caller does not belong to is reported as not found, just like an
  // unknown id. The permission check comes after this because it needs the tenant, which is known
  // only from the row.
  if (!found || !s.member(text(*found, "tenant_id"), userId)) throw PgError::raise("session_not_found");
  const Json session = *found;
  const std::string tenant = text(session, "tenant_id");
  const Json& member = requireAny(ctx, tenant, {"cash.open", "cash.view_all", "reports.dashboard"});
  // Called for its refusal alone, and the returned branch is dropped: a member bound to another
  // branch without a wide permission is stopped here, before any figure is computed.
  scopedBranch(s, member, text(session, "branch_id"), {"cash.view_all", "invoices.view_all"});

  // The same documents go to Figures and to cashOf, so the totals and the cash part of the report
  // describe the same set.
  const std::vector<Document> docs = sessionDocuments(s, session);
  Figures f;
  for (const Document& d : docs) f.add(d);
  const SessionCash c = cashOf(s, session, docs);
  const bool closed = session.value("closed_at", Json()).is_string();
  // A closed session keeps what was expected and counted when it was closed.
  const Json expected =
      closed && session.value("expected", Json()).is_number() ? session["expected"] : Json(expectedOf(session, c));
  return Json{{"session_id", id},
              {"branch_name", branchName(s, text(session, "branch_id"))},
              {"opened_by", orNull(session, "opened_by")},
              {"closed_by", orNull(session, "closed_by")},
              {"opened_at", orNull(session, "opened_at")},
              {"closed_at", orNull(session, "closed_at")},
              {"sales", f.sales.get()},
              {"refunds", f.refunds.get()},
              {"vat", round2(f.vatSales.get() - f.vatReturns.get())},
              {"discounts", f.discounts.get()},
              {"invoices", f.invoices},
              {"credit_notes", f.creditNotes},
              {"debit_notes", f.debitNotes},
              {"by_method", f.byMethod()},
              {"opening", number(session, "opening_amount")},
              {"cash_sales", c.cashSales},
              {"customer_payments", c.customerPayments},
              {"cash_refunds", c.cashRefunds},
              {"cash_expenses", c.expenses},
              {"expected", expected},
              {"counted", closed ? orNull(session, "counted") : Json(nullptr)},
              {"difference", closed ? orNull(session, "difference") : Json(nullptr)}};
}

// ---------------------------------------------------------------------------------------------
// The period report and its documents

Json periodReport(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = ctx.requirePermission(tenant, "reports.dashboard");
  const std::string branch = scopedBranch(s, member, textParam(p, "p_branch"), {"invoices.view_all"});
  requireTenantBranch(s, tenant, branch);
  const Period period = periodOf(p);
  // Costs come from the products as they stand now, not from the time of sale, so changing a
  // product's cost also changes the profit of past periods.
  const auto products = productsById(s, tenant);

  Figures f;
  Sum netExVat, cost;
  long long linesWithoutCost = 0;
  struct Row {
    std::string name;
    double quantity = 0, net = 0, netExVat = 0, cost = 0;
    bool costKnown = true;
  };
  std::vector<std::pair<std::string, Row>> perProduct;
  // Maps a key to its position in perProduct, which keeps the order of first appearance while
  // lookups stay fast. The positions hold only until perProduct is sorted below, so the index must
  // not be used after that.
  std::unordered_map<std::string, std::size_t> productIndex;
  std::map<std::string, std::pair<long long, double>> perBranch, perDay;
  std::map<std::string, double> dayVat;
  // Cashiers are grouped by name, so two people with the same name share a row and a document
  // without a name falls under the empty one, shown as a dash.
  std::vector<std::pair<std::string, std::pair<long long, double>>> perCashier;
  for (const Document& d : documents(s, tenant, branch, period.from, period.to)) {
    f.add(d);
    const double sign = d.sign();
    auto& br = perBranch[d.branchId];
    auto& day = perDay[d.day];
    br.second += sign * d.total;
    day.second += sign * d.total;
    dayVat[d.day] += sign * d.vat;
    auto cashier =
        std::find_if(perCashier.begin(), perCashier.end(), [&](const auto& c) { return c.first == d.cashierName; });
    if (cashier == perCashier.end()) cashier = perCashier.insert(perCashier.end(), {d.cashierName, {0, 0.0}});
    cashier->second.second += sign * d.total;
    // Only invoices raise the counts, while credit and debit notes change the money. A day with
    // nothing but a credit note therefore shows 0 invoices and a negative net.
    if (d.kind == "invoice") {
      ++br.first;
      ++day.first;
      ++cashier->second.first;
    }
    for (const Line& l : d.lines) {
      // Lines without a product are grouped by name; the prefix keeps such a name from meeting a
      // product id that happens to read the same.
      const std::string key = l.productId.empty() ? "name:" + l.name : l.productId;
      // emplace leaves an existing entry alone and returns it, so the size passed in is used only
      // for a new key. It is then exactly the position the following push_back fills.
      auto [it, added] = productIndex.emplace(key, perProduct.size());
      if (added) perProduct.push_back({key, Row{l.name}});
      // This reference is good for the current line only, since a later push_back may move the
      // rows.
      Row& row = perProduct[it->second].second;
      const double exVat = l.total - l.vat;
      row.quantity += sign * l.quantity;
      row.net += sign * l.total;
      row.netExVat += sign * exVat;
      netExVat.add(sign * exVat);
      const auto prod = products.find(l.productId);
      // When the product is unknown, the iterator is a default one that must not be compared or
      // read. The next line tests the product first and relies on short-circuit evaluation to
      // leave it alone.
      const auto unitCost = prod == products.end() ? Json::const_iterator() : prod->second->find("cost");
      const bool known = prod != products.end() && unitCost != prod->second->end() && unitCost->is_number();
      if (known) {
        // A sale of 2 pieces with a total of 23, VAT of 3 and a unit cost of 6 has 20 before VAT
        // and a cost of 12, so it adds 8 to the profit. The sign takes the cost of returned goods
        // back out.
        const double c = l.quantity * unitCost->get<double>();
        row.cost += sign * c;
        cost.add(sign * c);
      } else {
        // One line without a known cost makes the product's profit null, because a profit from
        // partial costs would look too high. The line's revenue still enters the overall
        // net_ex_vat, and lines_without_cost tells the reader how many sold lines lack a cost.
        row.costKnown = false;
        if (!d.credit()) ++linesWithoutCost;
      }
    }
  }

  Json byBranch = Json::array();
  for (const Json* b : activeBranches(s, tenant, branch)) {
    // Uses find and a zero fallback, so a branch without documents gets a row. Rows exist for
    // active branches only, so they can add up to less than the period's totals when a closed
    // branch has documents.
    const auto it = perBranch.find(text(*b, "id"));
    byBranch.push_back(Json{{"branch", orNull(*b, "name")},
                            {"invoices", it == perBranch.end() ? 0 : it->second.first},
                            {"net", it == perBranch.end() ? 0.0 : round2(it->second.second)}});
  }
  Json byDay = Json::array();
  // Days come out in text order, which is date order for year-first dates. A day without documents
  // has no row; dayVat is filled together with perDay and so has the same days.
  for (const auto& [day, v] : perDay)
    byDay.push_back(Json{{"day", day}, {"invoices", v.first}, {"net", round2(v.second)}, {"vat", round2(dayVat[day])}});
  Json byCashier = Json::array();
  std::stable_sort(perCashier.begin(), perCashier.end(),
                   [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
  for (const auto& [name, v] : perCashier)
    byCashier.push_back(
        Json{{"cashier", name.empty() ? Json("—") : Json(name)}, {"invoices", v.first}, {"net", round2(v.second)}});
  std::stable_sort(perProduct.begin(), perProduct.end(),
                   [](const auto& a, const auto& b) { return a.second.net > b.second.net; });
  Json productRows = Json::array();
  for (const auto& [key, r] : perProduct)
    productRows.push_back(Json{{"name", r.name},
                               {"quantity", round2(r.quantity)},
                               {"net", round2(r.net)},
                               {"net_ex_vat", round2(r.netExVat)},
                               {"cost", round2(r.cost)},
                               {"profit", r.costKnown ? Json(round2(r.netExVat - r.cost)) : Json(nullptr)}});

  // Both sums are rounded before the subtraction, so net always matches the sales and returns
  // shown beside it; the outer rounding removes what binary fractions leave behind.
  const double net = round2(f.sales.get() - f.refunds.get());
  return Json{
      {"from", period.from},
      {"to", period.to},
      {"invoices", f.invoices},
      {"credit_notes", f.creditNotes},
      {"debit_notes", f.debitNotes},
      {"sales", f.sales.get()},
      {"returns", f.refunds.get()},
      {"debits", f.debits.get()},
      {"net", net},
      {"taxable_net", f.taxableNet.get()},
      {"vat_sales", f.vatSales.get()},
      {"vat_returns", f.vatReturns.get()},
      {"vat_net", round2(f.vatSales.get() - f.vatReturns.get())},
      {"zero_rated_net", f.zeroRated.get()},
      {"b2b_net", f.b2b.get()},
      {"discounts", f.discounts.get()},
      {"profit", {{"net_ex_vat", netExVat.get()}, {"cost", cost.get()}, {"lines_without_cost", linesWithoutCost}}},
      {"by_method", f.byMethod()},
      {"by_branch", byBranch},
      {"by_cashier", byCashier},
      {"products", productRows},
      {"by_day", byDay}};
}

Json periodInvoices(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = ctx.requirePermission(tenant, "reports.dashboard");
  const std::string branch = scopedBranch(s, member, textParam(p, "p_branch"), {"invoices.view_all"});
  requireTenantBranch(s, tenant, branch);
  const Period period = periodOf(p);
  std::map<std::string, std::string> names;
  for (const Json& b : readRows(s, "branches")) names[text(b, "id")] = text(b, "name");
  std::vector<Document> docs = documents(s, tenant, branch, period.from, period.to);
  // Oldest first; documents issued at the same moment keep the order in which documents()
  // delivered them.
  std::stable_sort(docs.begin(), docs.end(), [](const Document& a, const Document& b) { return a.at < b.at; });
  Json out = Json::array();
  for (const Document& d : docs) {
    std::vector<std::string> seen;
    std::string methods;
    for (const Payment& pay : d.payments) {
      // A method that pays several parts of one document is named once, in order of first use:
      // cash, card, cash becomes "cash, card". The `seen` list is compared instead of the joined
      // text, since one name could be contained in another.
      if (std::find(seen.begin(), seen.end(), pay.method) != seen.end()) continue;
      seen.push_back(pay.method);
      methods += (methods.empty() ? "" : ", ") + pay.method;
    }
    const Json& row = *d.row;
    out.push_back(Json{{"id", d.id},
                       {"invoice_no", orNull(row, "invoice_no")},
                       {"kind", d.kind},
                       {"issued_at", orNull(row, "issued_at")},
                       {"branch_name", names.count(d.branchId) ? Json(names[d.branchId]) : Json(nullptr)},
                       {"invoice_type", d.invoiceType.empty() ? Json("simplified") : Json(d.invoiceType)},
                       {"customer_name", orNull(row, "customer_name")},
                       {"customer_vat", orNull(row, "customer_vat")},
                       {"subtotal", d.subtotal},
                       {"vat_total", d.vat},
                       {"total", d.total},
                       {"methods", methods.empty() ? Json(nullptr) : Json(methods)},
                       {"original_invoice_no", orNull(row, "original_invoice_no")},
                       {"cashier_name", orNull(row, "cashier_name")}});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Expenses

std::string nextExpenseNo(State& s, const std::string& tenant) {
  // Takes the highest number in use and not the count of rows, so gaps do not lead to a duplicate.
  // With EXP-000041 as the highest, the next is EXP-000042. Numbers run per tenant, and cancelled
  // expenses still hold theirs because cancelling keeps the row.
  long long top = 0;
  for (const Json& e : readRows(s, "expenses")) {
    if (text(e, "tenant_id") != tenant) continue;
    const std::string no = text(e, "expense_no");
    // Numbers without the prefix are ignored, and atoll gives 0 when no digits follow it, so such
    // rows cannot raise the top. A tenant without expenses starts at EXP-000001.
    if (no.rfind("EXP-", 0) == 0) top = std::max(top, std::atoll(no.c_str() + 4));
  }
  char buf[32];
  // Six digits is a minimum width: from a million on the number simply grows longer, and the
  // buffer has room for the largest long long.
  std::snprintf(buf, sizeof buf, "EXP-%06lld", top + 1);
  return buf;
}

// Strips blanks, tabs and line breaks at both ends. The case of nothing but blanks must be caught
// first, since npos as a start would make substr throw.
std::string trimmed(const std::string& v) {
  const auto b = v.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : v.substr(b, v.find_last_not_of(" \t\r\n") - b + 1);
}

// Stores an optional text as null when it is blank, so an empty field and a field of spaces look
// the same to readers.
Json nullIfBlank(const std::string& v) {
  const std::string t = trimmed(v);
  return t.empty() ? Json(nullptr) : Json(t);
}

// Works on a copy, so the stored row keeps client_id and created_by_id while the caller does not
// receive them. createExpense and listExpenses both answer through this and so return the same
// shape.
Json expenseAnswer(const Json& row) {
  Json out = row;
  out.erase("client_id");
  out.erase("created_by_id");
  return out;
}

Json createExpense(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = requireAny(ctx, tenant, {"expenses.manage", "expenses.drawer"});
  const bool manager = holds(s, member, {"expenses.manage"});
  const std::string branch = textParam(p, "p_branch");
  const Json* b = s.findById("branches", branch);
  // An expense needs a definite branch, so an empty one is refused here, unlike in
  // requireTenantBranch, which lets it pass.
  if (!b || text(*b, "tenant_id") != tenant) throw PgError::raise("branch_not_found");
  const std::string own = text(member, "branch_id");
  // Writing has no wide permission: a bound member records for their own branch only, even if they
  // may view the others.
  if (!own.empty() && own != branch) throw PgError(403, "42501", "permission denied: another branch");

  const Json& amountValue = p.contains("p_amount") ? p["p_amount"] : Json();
  // Written as "not greater than zero" so that NaN, for which every comparison is false, is
  // refused too. The type test has to come first, as get<double> throws on a string or null.
  if (!amountValue.is_number() || !(amountValue.get<double>() > 0) || amountValue.get<double>() > 1e9)
    throw PgError::raise("invalid_amount");
  const double amount = round2(amountValue.get<double>());
  // Tested again after rounding, because a tiny positive amount such as 0.004 passes the first
  // test and then becomes zero.
  if (amount <= 0) throw PgError::raise("invalid_amount");
  const std::string category = textParam(p, "p_category");
  if (!kCategories.count(category)) throw PgError::raise("invalid_category");
  std::string paidFrom = textParam(p, "p_paid_from");
  if (paidFrom != "drawer" && paidFrom != "bank") throw PgError::raise("invalid_paid_from");
  // Only a manager records a transfer; a member who may only pay from the drawer pays from it.
  if (!manager && paidFrom != "drawer") throw PgError(403, "42501", "permission denied: expenses.manage");
  Json sessionId = nullptr;
  if (paidFrom == "drawer") {
    // A drawer expense must belong to an open session, because cashOf finds it by this id when it
    // works out the expected cash. Without a session the expense would never be taken off a
    // drawer. For a bank expense the id stays null.
    const Json* session = openSession(s, branch);
    if (!session) throw PgError::raise("drawer_closed");
    sessionId = (*session)["id"];
  }
  const std::string supplierVat = trimmed(textParam(p, "p_supplier_vat"));
  // Fifteen digits that begin and end with 3. The pattern is static because compiling a regex is
  // slow, and it is matched against the trimmed number, so blanks around it do no harm.
  static const std::regex vatPattern("^3[0-9]{13}3$");
  if (!supplierVat.empty() && !std::regex_match(supplierVat, vatPattern))
    throw PgError(400, "23514",
                  "new row for relation \"expenses\" violates check constraint \"suppliers_vat_number_check\"");
  const std::string note = textParam(p, "p_note"), supplierName = textParam(p, "p_supplier_name");
  // size() counts bytes, not letters, so Arabic text in UTF-8 reaches these limits at about half
  // as many letters. The untrimmed text is measured.
  if (note.size() > 1200 || supplierName.size() > 600) throw PgError::raise("value_too_long");
  // Input VAT only with a valid VAT number of the supplier; prices include the 15 %.
  const double vat = supplierVat.empty() ? 0.0 : round2(amount * 15 / 115);
  // Without a date the expense falls on today in Riyadh. A given date may differ from the day of
  // the drawer session: the period reports go by this date, the session's cash by the session id.
  const std::string day = textParam(p, "p_date").empty() ? riyadhDay(s.nowMs()) : textParam(p, "p_date");
  if (!riyadhMidnight(day)) throw PgError::raise("invalid_date");

  // The net is taken as amount less VAT, so the two always add up to the amount. An amount of 115
  // is stored with 15 VAT and 100 net when a supplier VAT number is given, and with 0 and 115
  // otherwise. The row is inserted after all the checks, so a refused call stores nothing.
  Json& row = s.insert("expenses", Json{{"tenant_id", tenant},
                                        {"branch_id", branch},
                                        {"expense_no", nextExpenseNo(s, tenant)},
                                        {"expense_date", day},
                                        {"category", category},
                                        {"amount", amount},
                                        {"vat", vat},
                                        {"net", round2(amount - vat)},
                                        {"paid_from", paidFrom},
                                        {"cash_session_id", sessionId},
                                        {"supplier_name", nullIfBlank(supplierName)},
                                        {"supplier_vat", supplierVat.empty() ? Json(nullptr) : Json(supplierVat)},
                                        {"note", nullIfBlank(note)},
                                        {"status", "posted"},
                                        {"created_by", text(member, "display_name")},
                                        {"created_by_id", ctx.caller.userId},
                                        {"client_id", nullIfBlank(textParam(p, "p_client_id"))}});
  // Must follow the insert, as it takes the id from the stored row.
  audit(s, ctx.caller, tenant, "expense.created", "expense", row["id"],
        Json{{"expense_no", row["expense_no"]}, {"amount", amount}, {"category", category}, {"paid_from", paidFrom}});
  return expenseAnswer(row);
}

// Compares days as text, which is right for zero-padded, year-first dates. Both end days are
// included.
bool inPeriod(const Json& e, const Period& period) {
  const std::string day = text(e, "expense_date");
  return day >= period.from && day <= period.to;
}

Json periodExpenses(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = requireAny(ctx, tenant, {"expenses.manage", "expenses.drawer", "reports.dashboard"});
  const std::string branch = scopedBranch(s, member, textParam(p, "p_branch"), {"invoices.view_all"});
  const Period period = periodOf(p);
  long long count = 0;
  Sum total, net, vat;
  std::vector<std::pair<std::string, std::pair<long long, double>>> perCategory;
  for (const Json& e : readRows(s, "expenses")) {
    // Only posted expenses count, so a cancelled one leaves these totals while listExpenses still
    // shows it.
    if (text(e, "tenant_id") != tenant || text(e, "status") != "posted" || !inPeriod(e, period)) continue;
    if (!branch.empty() && text(e, "branch_id") != branch) continue;
    ++count;
    total.add(number(e, "amount"));
    net.add(number(e, "net"));
    vat.add(number(e, "vat"));
    const std::string cat = text(e, "category");
    // Categories come from the rows, so one without expenses in the period has no entry. They are
    // then sorted by amount, highest first.
    auto it = std::find_if(perCategory.begin(), perCategory.end(), [&](const auto& c) { return c.first == cat; });
    if (it == perCategory.end()) it = perCategory.insert(perCategory.end(), {cat, {0, 0.0}});
    ++it->second.first;
    it->second.second += number(e, "amount");
  }
  std::stable_sort(perCategory.begin(), perCategory.end(),
                   [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
  Json byCategory = Json::array();
  for (const auto& [cat, v] : perCategory)
    byCategory.push_back(Json{{"category", cat}, {"count", v.first}, {"total", round2(v.second)}});
  return Json{
      {"count", count}, {"total", total.get()}, {"net", net.get()}, {"vat", vat.get()}, {"by_category", byCategory}};
}

Json listExpenses(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = requireAny(ctx, tenant, {"expenses.manage", "expenses.drawer", "reports.dashboard"});
  // Takes no p_branch: a bound member without invoices.view_all gets their own branch, others the
  // whole tenant.
  const std::string branch = scopedBranch(s, member, "", {"invoices.view_all"});
  const Period period = periodOf(p);
  std::vector<const Json*> rows;
  // The status is not tested, so cancelled expenses stay in the list and can be told apart by
  // their status field.
  for (const Json& e : readRows(s, "expenses"))
    if (text(e, "tenant_id") == tenant && inPeriod(e, period) && (branch.empty() || text(e, "branch_id") == branch))
      rows.push_back(&e);
  // Newest first.
  std::stable_sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) {
    // The date decides first and the creation time breaks ties within a day. Both are compared as
    // text, and the greater-than puts the latest in front.
    return std::make_pair(text(*a, "expense_date"), text(*a, "created_at")) >
           std::make_pair(text(*b, "expense_date"), text(*b, "created_at"));
  });
  Json out = Json::array();
  for (const Json* e : rows) out.push_back(expenseAnswer(*e));
  return out;
}

Json cancelExpense(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string& userId = ctx.requireUser();
  Json* e = s.findById("expenses", textParam(p, "p_expense"));
  // Someone outside the tenant gets the same answer as for an unknown id. The permission is
  // checked next, because the tenant is read from the expense itself.
  if (!e || !s.member(text(*e, "tenant_id"), userId)) throw PgError::raise("expense_not_found");
  const std::string tenant = text(*e, "tenant_id");
  const Json& member = ctx.requirePermission(tenant, "expenses.manage");
  const std::string own = text(member, "branch_id");
  if (!own.empty() && own != text(*e, "branch_id")) throw PgError(403, "42501", "permission denied: another branch");
  // A second cancellation is refused, so the time and name of the first one are not overwritten.
  // The row is marked and not deleted, which keeps its number taken. The expected cash of an open
  // session rises again at once, while a closed session keeps the expected amount stored with it.
  if (text(*e, "status") == "cancelled") throw PgError::raise("expense_cancelled");
  (*e)["status"] = "cancelled";
  (*e)["cancelled_at"] = s.nowIso();
  (*e)["cancelled_by"] = text(member, "display_name");
  audit(s, ctx.caller, tenant, "expense.cancelled", "expense", (*e)["id"],
        Json{{"expense_no", orNull(*e, "expense_no")}, {"amount", orNull(*e, "amount")}});
  // Becomes JSON null: the procedure succeeds without a result.
  return nullptr;
}

// The period's purchases: posted purchase invoices of the period's days after what went back to
// suppliers (none while the store keeps no purchases).
Json periodPurchases(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = requireAny(ctx, tenant, {"purchases.manage", "reports.dashboard"});
  const std::string branch = scopedBranch(s, member, textParam(p, "p_branch"), {"invoices.view_all"});
  const Period period = periodOf(p);
  long long count = 0;
  Sum total, vat;
  for (const Json& pu : readRows(s, "purchases")) {
    if (text(pu, "tenant_id") != tenant || text(pu, "status") != "posted") continue;
    if (!branch.empty() && text(pu, "branch_id") != branch) continue;
    const std::string day = text(pu, "invoice_date");
    // Days are compared as text with both ends included, as in inPeriod.
    if (day < period.from || day > period.to) continue;
    ++count;
    // The total goes down by the returned amount kept on the purchase itself, whereas the VAT
    // below goes down by the separate return rows.
    total.add(number(pu, "total") - number(pu, "returned_total"));
    vat.add(number(pu, "vat_total"));
    // The return's own date is not considered: it lowers the period of the purchase it belongs to.
    // A purchase with 150 VAT and a return with 30 leave 120.
    for (const Json& r : readRows(s, "purchase_returns"))
      if (text(r, "purchase_id") == text(pu, "id")) vat.add(-number(r, "vat_total"));
  }
  return Json{{"count", count}, {"total", total.get()}, {"vat", vat.get()}};
}

}  // namespace

// Hands the procedures to the caller's `add` under the names by which they are called. The names
// are part of the interface to clients, so renaming a function here is harmless but changing its
// string is not.
void registerReportProcedures(const std::function<void(const std::string&, Procedure)>& add) {
  add("sales_dashboard", salesDashboard);
  add("cash_overview", cashOverview);
  add("cash_session_report", cashSessionReport);
  add("period_report", periodReport);
  add("period_invoices", periodInvoices);
  add("create_expense", createExpense);
  add("period_expenses", periodExpenses);
  add("list_expenses", listExpenses);
  add("cancel_expense", cancelExpense);
  // The inventory's own procedure takes this name's place once it is registered after this one.
  add("period_purchases", periodPurchases);
}

}  // namespace dm::devbackend
