// Procedures of the till: the online sale, the sales documents and their list, the cash drawer
// and price quotes. They keep the rules the till leaves to the server: permissions and price
// limits, stock, payments that add up, the drawer, business buyers and exchange credit.
#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include <dm/devbackend/server.h>

#include "audit.h"
#include "documents.h"
#include "stock_moves.h"

namespace dm::devbackend {

namespace {

// Gives null when the row is not an object or lacks the key, so an optional column can be copied
// straight into a new row or reply. The contains check has to come before the lookup, because
// these rows are const and cannot gain the key.
Json orNull(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) ? row[key] : Json(nullptr);
}

// Missing, null and non-string values all come back as an empty string. Callers rely on that to
// treat "not set" and "set to empty" alike, for instance a member without a branch_id.
std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A number, or numeric text; nothing else.
std::optional<double> number(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string t = trimmed(v.get<std::string>());
    // strtod stops at the first character it cannot read, so the end pointer must sit on the
    // terminator: "12.5" passes and "12abc" does not. Empty text would also leave it on the
    // terminator, hence the separate check, and isfinite turns away "inf", "nan" and overflowing
    // exponents.
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (!t.empty() && end && *end == '\0' && std::isfinite(d)) return d;
  }
  return std::nullopt;
}

// The fallback covers both a missing key and a value that number() cannot read, so the two cannot
// be told apart from the result.
double numberOr(const Json& row, const char* key, double fallback = 0) {
  return row.is_object() && row.contains(key) ? number(row[key]).value_or(fallback) : fallback;
}

// Halves away from zero on the decimal the amount stands for, as the database's numerics do.
double round2(double x) {
  // A double such as 1.005 is held slightly below its decimal. Fifteen significant digits print it
  // as 1.005 again, so the scaling in long double starts from the decimal and not from the binary
  // error.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  const long double v = std::strtold(buf, nullptr);
  return double(std::roundl(v * 100) / 100);
}

// The product can land just under the whole number, as 19.99 * 100 does, so llround is needed
// where a cast would give 1998 instead of 1999.
std::int64_t cents(double x) { return std::llround(round2(x) * 100); }

// The document totals in whole halalas, as the till and the offline invoice work them out.
std::int64_t basisPoints(double rate) { return std::llround(rate * 100); }
// Takes the VAT out of a gross amount, gross * 10000 / (10000 + basis points), in integers with
// halves rounded up. For 1000 halalas at 15 percent d is 11500, and 20011500 / 23000 gives 870.
// Adding d before the division rounds correctly only for amounts of zero or more.
std::int64_t netCents(std::int64_t gross, double rate) {
  const std::int64_t d = 10000 + basisPoints(rate);
  return (2 * gross * 10000 + d) / (2 * d);
}

const char* const kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Turns three bytes into four characters. The casts to unsigned char matter because plain char may
// be signed, and the bytes of an Arabic seller name would otherwise spread sign bits over the
// other two.
std::string base64(const std::string& in) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += kBase64[(v >> k) & 63];
  }
  // One or two bytes are left over here. One byte gives two characters and "==", two bytes give
  // three characters and "=", so the length stays a multiple of four.
  if (i < in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Always writes two decimals, so 5 becomes "5.00". Rounding goes through round2 first, so the QR
// text agrees with the stored amounts on halves.
std::string two(double amount) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", round2(amount));
  return buf;
}

// The simplified e-invoice QR: seller, VAT number, time, total and VAT as TLV records, base64.
std::string tlvQr(const std::string& seller, const std::string& vat, const std::string& time, double total,
                  double vatTotal) {
  std::string out;
  int tag = 1;
  // The order of this list sets the tags, 1 to 5, so it must not be rearranged. Each length is
  // written as a single byte and counts bytes, not characters, which is why the seller name is cut
  // at 255.
  for (const std::string& v : {seller.substr(0, 255), vat, time, two(total), two(vatTotal)}) {
    out += char(tag++);
    out += char(v.size());
    out += v;
  }
  return base64(out);
}

// "2026-01-01T09:00:00Z" from the backend's instant text.
std::string zatcaTime(const std::string& iso) {
  // Text that does not parse counts as instant 0 and comes out as 1970-01-01T00:00:00Z. The
  // division below drops the milliseconds, which the format has no place for.
  const auto ms = State::parseIsoMs(iso).value_or(0);
  const std::time_t secs = std::time_t(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The Riyadh day of an instant, "YYYY-MM-DD".
std::string riyadhDay(std::int64_t ms, int plusDays = 0) {
  // Riyadh is three hours ahead of UTC all year, so shifting the instant and reading it as UTC
  // yields the local date. 21:30 UTC on 31 December becomes 00:30 on 1 January. Extra days are
  // added as whole 86400-second steps.
  const std::time_t secs = std::time_t(ms / 1000 + 3 * 3600 + std::int64_t(plusDays) * 86400);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string sixDigits(long long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%06lld", n);
  return buf;
}

// A branch that does not exist, belongs to another tenant or is switched off gives the same error,
// so the reply does not tell which it was. A branch without is_active counts as active.
Json& requireTenantBranch(ProcContext& ctx, const std::string& tenant, const std::string& branchId) {
  Json* branch = ctx.state.findById("branches", branchId);
  if (!branch || text(*branch, "tenant_id") != tenant || branch->value("is_active", true) == false)
    throw PgError::raise("invalid_branch");
  return *branch;
}

// A member tied to one branch sells only there.
void requireOwnBranch(const Json& member, const std::string& branchId) {
  // An empty branch_id means the member is not tied to a branch and may act in each branch of the
  // tenant.
  const std::string own = text(member, "branch_id");
  if (!own.empty() && own != branchId) throw PgError::raise("forbidden_branch");
}

std::string memberName(const Json& member) { return text(member, "display_name"); }

// ---------------------------------------------------------------------------------------------
// Cash drawer

bool drawerTracked(State& s, const std::string& branchId) {
  // One enabled drawer is enough for the whole branch to count as tracked. createSale then insists
  // on an open session.
  for (const Json* d : s.where("cash_drawers", "branch_id", branchId))
    if (d->value("enabled", false) == true) return true;
  return false;
}

// A session is open as long as closed_at is null or absent. The first match is returned, which is
// enough because openCashSession refuses a second one while one is open.
Json* openSession(State& s, const std::string& branchId) {
  for (Json* session : s.where("cash_sessions", "branch_id", branchId))
    if (orNull(*session, "closed_at").is_null()) return session;
  return nullptr;
}

// Totals for one session, filled and rounded by figuresOf. expectedOf combines them with the
// opening amount, and closeCashSession also stores them on the session row.
struct DrawerFigures {
  double cashIn = 0, cashOut = 0, expenses = 0;
};

// Cash taken and paid out by the branch's documents while the session was open, and the
// expenses paid from its drawer.
DrawerFigures figuresOf(State& s, const Json& session) {
  DrawerFigures f;
  const std::string branch = text(session, "branch_id");
  const auto from = State::parseIsoMs(text(session, "opened_at")).value_or(0);
  // A session that is still open has no upper bound, so the same code serves the live summary and
  // the closing count.
  const auto to =
      session["closed_at"].is_string() ? State::parseIsoMs(text(session, "closed_at")).value_or(LLONG_MAX) : LLONG_MAX;
  // Documents are matched by branch and issue time, with both ends included, and not by their
  // cash_session_id. A sale therefore counts for the session that was open at its issued_at, even
  // if it was recorded later.
  for (const Json* inv : s.all("invoices", "branch_id", branch)) {
    const auto at = State::parseIsoMs(text(*inv, "issued_at")).value_or(0);
    if (at < from || at > to) continue;
    // Cash on a credit note was handed back to the customer, so it goes to cashOut. On other
    // documents the payment's amount is cash that stayed in the drawer, since the change is kept
    // in a field of its own.
    const bool out = text(*inv, "kind") == "credit_note";
    for (const Json* pay : s.all("invoice_payments", "invoice_id", (*inv)["id"]))
      if (text(*pay, "method") == "cash") (out ? f.cashOut : f.cashIn) += numberOr(*pay, "amount");
  }
  // Not every state has this table, so it is checked before its rows are read. Expenses are tied
  // to the drawer by session id, not by time, and cancelled ones took nothing out.
  if (s.hasTable("expenses"))
    for (const Json& e : s.rows("expenses"))
      if (text(e, "cash_session_id") == text(session, "id") && text(e, "status") != "cancelled")
        f.expenses += numberOr(e, "amount");
  // Adding many doubles leaves small binary errors, so the sums are brought back to two decimals
  // before anything is compared or stored.
  f.cashIn = round2(f.cashIn);
  f.cashOut = round2(f.cashOut);
  f.expenses = round2(f.expenses);
  return f;
}

// What the drawer should hold. An opening amount of 200 with 350 taken, 50 refunded and 30 of
// expenses gives 470.
double expectedOf(const Json& session, const DrawerFigures& f) {
  return round2(numberOr(session, "opening_amount") + f.cashIn - f.cashOut - f.expenses);
}

// Needs membership only, not the cash.open permission. The reply has the same fields with or
// without an open session, so the caller can read the figures without checking which exist.
Json cashSummary(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  const std::string branch = textParam(p, "p_branch");
  ctx.requireMember(tenant);
  requireTenantBranch(ctx, tenant, branch);
  Json out = {{"enabled", drawerTracked(ctx.state, branch)},
              {"open", false},
              {"session_id", nullptr},
              {"opened_at", nullptr},
              {"opened_by", nullptr},
              {"opening_amount", 0},
              {"cash_in", 0},
              {"cash_out", 0},
              {"expenses", 0},
              {"expected", 0}};
  // The figures are worked out afresh on each call and not written to the session, so they follow
  // sales and expenses as they come in.
  if (Json* session = openSession(ctx.state, branch)) {
    const DrawerFigures f = figuresOf(ctx.state, *session);
    out["open"] = true;
    out["session_id"] = (*session)["id"];
    out["opened_at"] = orNull(*session, "opened_at");
    out["opened_by"] = orNull(*session, "opened_by");
    out["opening_amount"] = numberOr(*session, "opening_amount");
    out["cash_in"] = f.cashIn;
    out["cash_out"] = f.cashOut;
    out["expenses"] = f.expenses;
    out["expected"] = expectedOf(*session, f);
  }
  return out;
}

Json openCashSession(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  const std::string branch = textParam(p, "p_branch");
  const Json& member = ctx.requirePermission(tenant, "cash.open");
  requireTenantBranch(ctx, tenant, branch);
  requireOwnBranch(member, branch);
  // A missing, unreadable or negative amount is refused. Zero is accepted, so a drawer can be
  // opened empty.
  const auto amount = p.contains("p_amount") ? number(p["p_amount"]) : std::nullopt;
  if (!amount || *amount < 0) throw PgError::raise("invalid_amount");
  // Keeps the branch to one open session at a time, which openSession and the session id written
  // on each sale depend on.
  if (openSession(ctx.state, branch)) throw PgError::raise("drawer_already_open");
  // The closing fields are written as null from the start. closed_at must be null here, because
  // that is how openSession recognises the row.
  Json& row = ctx.state.insert("cash_sessions", Json{{"tenant_id", tenant},
                                                     {"branch_id", branch},
                                                     {"opened_at", ctx.state.nowIso()},
                                                     {"opened_by", memberName(member)},
                                                     {"opened_by_id", ctx.caller.userId},
                                                     {"opening_amount", round2(*amount)},
                                                     {"closed_at", nullptr},
                                                     {"closed_by", nullptr},
                                                     {"counted", nullptr},
                                                     {"expected", nullptr},
                                                     {"difference", nullptr}});
  audit(ctx.state, ctx.caller, tenant, "cash.open", "cash_session", row["id"], {{"amount", round2(*amount)}});
  return Json{{"session_id", row["id"]}};
}

Json closeCashSession(ProcContext& ctx, const Json& p) {
  const std::string& userId = ctx.requireUser();
  Json* session = ctx.state.findById("cash_sessions", textParam(p, "p_session"));
  // An unknown session and one of a tenant the caller does not belong to get the same answer. The
  // tenant is read from the session, so membership has to be settled before the permission check
  // below can use it.
  if (!session || !ctx.state.member(text(*session, "tenant_id"), userId)) throw PgError::raise("forbidden");
  const std::string tenant = text(*session, "tenant_id");
  // Closing asks for the same permission as opening; there is no separate one.
  const Json& member = ctx.requirePermission(tenant, "cash.open");
  requireOwnBranch(member, text(*session, "branch_id"));
  // A session is closed once. Letting a second call through would overwrite the counted and
  // expected amounts of the first.
  if (!orNull(*session, "closed_at").is_null()) throw PgError::raise("drawer_closed");
  const auto counted = p.contains("p_counted") ? number(p["p_counted"]) : std::nullopt;
  if (!counted || *counted < 0) throw PgError::raise("invalid_amount");
  // Taken before closed_at is set, so the window still runs without an upper bound and includes
  // the latest sales.
  const DrawerFigures f = figuresOf(ctx.state, *session);
  const double expected = expectedOf(*session, f);
  // Positive when the drawer holds too much, negative when cash is short: 465 counted against 470
  // expected gives -5.
  const double difference = round2(*counted - expected);
  (*session)["closed_at"] = ctx.state.nowIso();
  (*session)["closed_by"] = memberName(member);
  (*session)["counted"] = round2(*counted);
  (*session)["expected"] = expected;
  (*session)["difference"] = difference;
  (*session)["cash_in"] = f.cashIn;
  (*session)["cash_out"] = f.cashOut;
  (*session)["expenses"] = f.expenses;
  audit(ctx.state, ctx.caller, tenant, "cash.close", "cash_session", (*session)["id"],
        {{"counted", round2(*counted)}, {"difference", difference}});
  return Json{{"session_id", (*session)["id"]},
              {"expected", expected},
              {"counted", round2(*counted)},
              {"difference", difference}};
}

// ---------------------------------------------------------------------------------------------
// The sale

const std::set<std::string> kMethods = {"cash",  "mada",   "card",     "credit_card", "applepay", "stcpay",
                                        "tabby", "tamara", "transfer", "credit",      "balance",  "exchange"};

// Builds a copy of the buyer's details for the invoice, so that later edits to the customer leave
// the document as it was issued.
Json buyerOf(const Json& c) {
  std::string address = text(c, "address");
  if (address.empty()) {
    std::string composed;
    // Used only when there is no single address text. The parts are joined in this order and empty
    // ones are skipped, so no stray separators appear.
    for (const char* k : {"building_no", "street", "district", "city", "postal_code"})
      if (!text(c, k).empty()) composed += (composed.empty() ? "" : "، ") + text(c, k);
    address = composed;
  }
  // An explicit scheme takes its value from other_id. Without one the national id is used under
  // "NAT", and with neither both fields are null. The scheme and value must come from the same
  // branch of this choice, or the number would carry the wrong label.
  const std::string scheme = text(c, "other_id_scheme");
  return Json{
      {"name", orNull(c, "name")},
      {"vat_number", orNull(c, "vat_number")},
      {"cr_number", orNull(c, "cr_number")},
      {"address", address.empty() ? Json(nullptr) : Json(address)},
      {"phone", orNull(c, "phone")},
      {"id_scheme", scheme.empty() ? (text(c, "national_id").empty() ? Json(nullptr) : Json("NAT")) : Json(scheme)},
      {"id_value", scheme.empty() ? orNull(c, "national_id") : orNull(c, "other_id")},
      {"country", c.value("country", Json("SA"))}};
}

// What earlier sales already spent of a credit note's exchange credit.
double exchangeSpent(State& s, const std::string& creditNoteId) {
  // Nothing is kept on the credit note itself. The amount used is the sum of the exchange payments
  // that name its id as their reference, so it follows from the stored payments.
  double used = 0;
  for (const Json* pay : s.all("invoice_payments", "reference", creditNoteId))
    if (text(*pay, "method") == "exchange") used += numberOr(*pay, "amount");
  return round2(used);
}

// All the checks run before the first insert, so a refusal here leaves no half-written sale. After
// them come the invoice, its lines with their stock moves, the payments and the customer's
// balance. New checks belong above the insert.
Json createSale(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenantId = textParam(p, "p_tenant");
  const std::string branchId = textParam(p, "p_branch");
  Json& member = ctx.requirePermission(tenantId, "pos.sell");
  const Json& branch = requireTenantBranch(ctx, tenantId, branchId);
  requireOwnBranch(member, branchId);
  const Json* tenant = s.findById("tenants", tenantId);
  // A tenant without this flag counts as registered, and a registered one needs both a VAT number
  // and an address before it can sell.
  const bool registered = tenant->value("vat_registered", true) != false;
  if (registered && (trimmed(text(*tenant, "vat_number")).empty() || trimmed(text(*tenant, "address")).empty()))
    throw PgError::raise("store_tax_details_required");
  const Json perms = s.permissionsOf(member);
  const bool owner = [&] {
    const Json* role = s.findById("roles", text(member, "role_id"));
    return role && role->value("is_owner", false);
  }();

  // The offline form carries the number, time and stamp the till gave it; what the server would
  // have refused is then flagged for review instead, since the customer already has the invoice.
  const bool offline = !textParam(p, "p_number").empty();
  Json review = Json::array();
  // Online this throws; offline it returns after noting the flag, once per kind. Code after a call
  // must therefore cope with the refused condition, such as a missing session. Errors thrown
  // directly below stop offline sales too.
  const auto refuse = [&](const char* code, const char* flag) {
    if (!offline) throw PgError::raise(code);
    if (std::find(review.begin(), review.end(), Json(flag)) == review.end()) review.push_back(flag);
  };

  const std::string type = textParam(p, "p_type").empty() ? "simplified" : textParam(p, "p_type");
  if (type != "simplified" && type != "standard" && type != "export") throw PgError::raise("invalid_type");
  // Stays null for a sale without a customer, which a simplified invoice allows. An id that is
  // unknown or belongs to another tenant is an error and is not quietly dropped.
  Json* customer = nullptr;
  if (const std::string cid = textParam(p, "p_customer"); !cid.empty()) {
    customer = s.findById("customers", cid);
    if (!customer || text(*customer, "tenant_id") != tenantId) throw PgError::raise("customer_required");
  }
  // Business and export invoices need the permission and a customer, offline as well. Only
  // "standard" asks for the buyer's VAT number and address, while "export" asks for a buyer
  // outside SA, a missing country counting as SA.
  if (type != "simplified") {
    if (!perms.contains("invoices.b2b")) throw PgError::raise("b2b_forbidden");
    if (!customer) throw PgError::raise("b2b_customer_required");
    if (type == "standard") {
      if (!registered) throw PgError::raise("store_not_vat_registered");
      if (trimmed(text(*customer, "vat_number")).empty()) throw PgError::raise("b2b_vat_required");
      if (trimmed(text(*customer, "address")).empty()) throw PgError::raise("b2b_address_required");
    } else if (customer->value("country", Json("SA")) == "SA") {
      throw PgError::raise("export_foreign_buyer");
    }
  }

  // Lines: the products as they are now, the price limit and the branch's stock.
  const Json& lines = p.contains("p_lines") ? p["p_lines"] : Json();
  if (!lines.is_array() || lines.empty()) throw PgError::raise("empty_cart");
  // product points at the row in the state instead of copying it, so VAT rate, list price and
  // names are read from there later. unitPrice is already rounded to two decimals.
  struct Line {
    const Json* product;
    long long quantity;
    double unitPrice;
  };
  std::vector<Line> taken;
  std::map<std::string, double> wanted;  // product -> pieces
  // The permission's value is the largest discount in percent. Owners have no limit, and neither
  // has a member whose value is not a number.
  const std::optional<double> limit =
      owner || !perms.contains("pos.edit_price") ? std::nullopt : number(perms["pos.edit_price"]);
  for (const Json& l : lines) {
    const Json* product = s.findById("products", text(l, "product_id"));
    if (!product || text(*product, "tenant_id") != tenantId || product->value("is_active", true) == false)
      throw PgError::raise("invalid_product");
    const auto q = l.is_object() && l.contains("quantity") ? number(l["quantity"]) : std::nullopt;
    const auto price = l.is_object() && l.contains("unit_price") ? number(l["unit_price"]) : std::nullopt;
    // Quantities are whole pieces from 1 to 1,000,000, which also keeps the cast to an integer
    // below in range. A price of zero is allowed.
    if (!q || *q < 1 || *q != std::floor(*q) || *q > 1e6 || !price || *price < 0)
      throw PgError::raise("invalid_quantity");
    const double list = numberOr(*product, "price");
    // The 0.004 is less than half a halala, so binary noise does not pass for a discount. Prices
    // above the list are not examined at all.
    if (*price < list - 0.004) {
      // With a list price of 100 and a limit of 10 percent the floor is 90: a price of 90 passes
      // and 89.99 is refused. Without the permission, any price below the list is refused.
      if (!perms.contains("pos.edit_price"))
        refuse("price_edit_forbidden", "price");
      else if (limit && *price < round2(list * (1 - *limit / 100)) - 0.004)
        refuse("price_below_limit", "price");
    }
    taken.push_back({product, (long long)*q, round2(*price)});
    // Pieces are added up per product, so two lines of 3 and 4 are checked as 7 against the stock
    // and cannot each pass alone. Services hold no stock and are left out.
    if (product->value("is_service", false) != true) wanted[text(*product, "id")] += *q;
  }
  for (const auto& [productId, pieces] : wanted)
    if (stockOf(s, branchId, productId) < pieces - 1e-9) refuse("insufficient_stock", "stock");

  // Totals in halalas.
  std::int64_t totalCents = 0;
  // Net amounts are grouped by rate because VAT is worked out once per rate on the summed net.
  // Basis points serve as the key, since integers compare exactly where doubles might not.
  std::map<std::int64_t, std::int64_t> netByRate;  // basis points -> net
  std::int64_t net = 0;
  for (const Line& l : taken) {
    const std::int64_t c = cents(l.unitPrice * double(l.quantity));
    totalCents += c;
    // A store that is not registered charges no VAT. With a rate of 0 netCents returns the gross
    // unchanged, so no separate path is needed.
    const double rate = registered ? numberOr(*l.product, "vat_rate") : 0;
    const std::int64_t n = netCents(c, rate);
    net += n;
    netByRate[basisPoints(rate)] += n;
  }
  // Net times basis points over 10000, with halves rounded up. A net of 1000 at 15 percent gives
  // 3010000 / 20000, which is 150. Because it starts from the summed net, the result need not
  // equal the sum of the line_vat values.
  std::int64_t vatCents = 0;
  for (const auto& [bp, n] : netByRate) vatCents += (2 * n * bp + 10000) / 20000;
  const double total = double(totalCents) / 100;

  // Payments must add up to the total; each method has its own conditions.
  const Json& payments = p.contains("p_payments") ? p["p_payments"] : Json();
  // A missing list is null, not an array, and is refused even offline. An empty array gets through
  // here and is then held to the total like any other.
  if (!payments.is_array()) throw PgError::raise("payment_mismatch");
  std::int64_t paidCents = 0;
  double credit = 0, cash = 0;
  Json pays = Json::array();
  for (const Json& pay : payments) {
    const std::string method = text(pay, "method");
    const auto amount = pay.is_object() && pay.contains("amount") ? number(pay["amount"]) : std::nullopt;
    // An unknown method or an unreadable or negative amount throws for offline sales too, as no
    // meaningful payment row could be stored for it.
    if (!kMethods.count(method) || !amount || *amount < 0) throw PgError::raise("payment_mismatch");
    paidCents += cents(*amount);
    Json row = {{"method", method},
                {"amount", round2(*amount)},
                {"received", nullptr},
                {"change", nullptr},
                {"reference", pay.contains("reference") && pay["reference"].is_string() ? pay["reference"] : Json()}};
    if (method == "cash") {
      cash += *amount;
      // received is optional. When given it must cover the amount, and the change is the
      // difference: 100 received for 87.50 gives 12.50. The max keeps the change at zero when
      // received falls short within the tolerance.
      if (pay.contains("received")) {
        const auto received = number(pay["received"]);
        if (!received || *received < *amount - 0.004) throw PgError::raise("payment_mismatch");
        row["received"] = round2(*received);
        row["change"] = std::max(0.0, round2(*received - *amount));
      }
    } else if (method == "credit") {
      // Credit without a customer throws even offline, because the amount is added to a customer's
      // balance at the end. A missing permission is only flagged there.
      if (!customer) throw PgError::raise("customer_required");
      if (!perms.contains("customers.credit")) refuse("credit_forbidden", "credit");
      credit += *amount;
    } else if (method == "exchange") {
      // The reference must be the id of a credit note of the same tenant, kept in the invoices
      // table alongside the sales.
      const Json* note = s.findById("invoices", text(pay, "reference"));
      if (!note || text(*note, "tenant_id") != tenantId || text(*note, "kind") != "credit_note")
        throw PgError::raise("invalid_exchange");
      // What earlier sales used plus this amount may not pass the note's total. A note of 100 with
      // 60 already spent still accepts 40 but not 41. This throws offline as well.
      if (exchangeSpent(s, text(*note, "id")) + *amount > numberOr(*note, "total") + 0.004)
        throw PgError::raise("exchange_exceeds");
    }
    pays.push_back(std::move(row));
  }
  // Both sides are whole halalas, so they are compared exactly, without a tolerance.
  if (std::llabs(paidCents - totalCents) > 0) refuse("payment_mismatch", "payment");

  // The drawer of a branch that tracks it must be open.
  Json* session = openSession(s, branchId);
  if (drawerTracked(s, branchId) && !session) refuse("drawer_closed", "drawer_closed");

  // Numbering: the branch's online series, or the till's own number of an offline sale.
  const std::string code = text(branch, "code");
  // From here on this name hides the number() helper, so numeric input has to be read before this
  // line.
  std::string number = textParam(p, "p_number");
  // The next number follows the highest one of this branch and prefix, so 000041 is followed by
  // 000042. The prefix and length test keeps numbers of another form, such as a till's own, from
  // being read as part of this series.
  if (number.empty()) {
    long long top = 0;
    const std::string prefix = "INV-" + code + "-";
    for (const Json* inv : s.all("invoices", "branch_id", branchId)) {
      const std::string no = text(*inv, "invoice_no");
      if (no.rfind(prefix, 0) == 0 && no.size() == prefix.size() + 6)
        top = std::max(top, std::atoll(no.c_str() + prefix.size()));
    }
    number = prefix + sixDigits(top + 1);
  } else if (s.find("invoices", "invoice_no", number)) {
    // Thrown and not flagged, since a second document must not be stored under a number already in
    // use.
    throw PgError::raise("offline_number_used");
  }
  const std::string issuedAt =
      offline && !textParam(p, "p_issued_at").empty() ? textParam(p, "p_issued_at") : s.nowIso();
  // Without registration the QR still carries its VAT number record, only with length zero, so the
  // tags that follow keep their places.
  const std::string vatNumber = registered ? text(*tenant, "vat_number") : std::string();
  const std::string qr = tlvQr(text(*tenant, "name"), vatNumber, zatcaTime(issuedAt), total, double(vatCents) / 100);
  Json zatca = nullptr;
  // Documents get a stamp only when the store is registered and has an environment set; otherwise
  // the field stays null and advanceStamp ignores it. A stamp sent by the till makes it "signed",
  // none makes it "pending". due_ms is one second ahead, the earliest moment advanceStamp moves it
  // on.
  if (registered && !text(*tenant, "zatca_env").empty()) {
    const Json& stamp = p.contains("p_zatca") ? p["p_zatca"] : Json();
    zatca = Json{{"status", stamp.is_object() ? "signed" : "pending"},
                 {"qr", stamp.is_object() ? orNull(stamp, "qr") : Json(nullptr)},
                 {"standard", type != "simplified"},
                 {"icv", stamp.is_object() ? orNull(stamp, "icv") : Json(nullptr)},
                 {"environment", orNull(*tenant, "zatca_env")},
                 {"errors", Json::array()},
                 {"due_ms", s.nowMs() + 1000}};
  }

  // Customer name, VAT number and phone are copied next to the id, so the document keeps what was
  // true at the time of sale. buyer is filled only for business and export invoices, and review
  // holds the flags that refuse collected.
  Json& inv = s.insert(
      "invoices", Json{{"tenant_id", tenantId},
                       {"branch_id", branchId},
                       {"device_id", offline ? Json(textParam(p, "p_device")) : Json(nullptr)},
                       {"kind", "invoice"},
                       {"invoice_no", number},
                       {"issued_at", issuedAt},
                       {"customer_id", customer ? (*customer)["id"] : Json(nullptr)},
                       {"customer_name", customer ? orNull(*customer, "name") : Json(nullptr)},
                       {"customer_vat", customer ? orNull(*customer, "vat_number") : Json(nullptr)},
                       {"customer_phone", customer ? orNull(*customer, "phone") : Json(nullptr)},
                       {"cashier_id", ctx.caller.userId},
                       {"cashier_name", memberName(member)},
                       {"subtotal", double(net) / 100},
                       {"vat_total", double(vatCents) / 100},
                       {"total", total},
                       {"credit_amount", round2(credit)},
                       {"return_state", "none"},
                       {"qr", qr},
                       {"original_invoice_no", nullptr},
                       {"original_issued_at", nullptr},
                       {"invoice_type", type},
                       {"buyer", type != "simplified" && customer ? buyerOf(*customer) : Json(nullptr)},
                       {"offline", offline},
                       {"review", review},
                       {"review_done_at", nullptr},
                       {"review_note", nullptr},
                       {"export", type == "export"},
                       {"reason", nullptr},
                       {"reason_code", nullptr},
                       {"zatca", zatca},
                       {"cash_session_id",
                        session ? (*session)["id"] : Json(offline ? Json(textParam(p, "p_cash_session")) : Json())},
                       {"client_id", textParam(p, "p_client_id")}});
  const std::string invoiceId = text(inv, "id");
  // Names the document behind each stock move; moveStock reads these three keys.
  const Json docRef = {{"doc_type", "invoice"}, {"doc_id", invoiceId}, {"doc_no", number}};
  int sort = 0;
  for (const Line& l : taken) {
    // The same calculation as for the totals, from the same rounded price, so the line totals add
    // up to the invoice total. Change both together.
    const std::int64_t c = cents(l.unitPrice * double(l.quantity));
    const double rate = registered ? numberOr(*l.product, "vat_rate") : 0;
    // line_vat is the gross less the net, so each line's net and VAT add up to line_total exactly.
    // Names, list price and VAT fields are copied from the product, so later edits to it do not
    // reach the invoice.
    s.insert("invoice_lines",
             Json{{"invoice_id", invoiceId},
                  {"tenant_id", tenantId},
                  {"product_id", (*l.product)["id"]},
                  {"name", orNull(*l.product, "name")},
                  {"name_en", orNull(*l.product, "name_en")},
                  {"list_price", numberOr(*l.product, "price")},
                  {"unit_price", l.unitPrice},
                  {"quantity", l.quantity},
                  {"vat_rate", rate},
                  {"line_total", double(c) / 100},
                  {"line_vat", double(c - netCents(c, rate)) / 100},
                  {"returned_quantity", 0},
                  {"vat_category", registered ? l.product->value("vat_category", Json("S")) : Json("O")},
                  {"vat_exemption_code", orNull(*l.product, "vat_exemption_code")},
                  {"vat_exemption_reason", orNull(*l.product, "vat_exemption_note")},
                  {"is_service", l.product->value("is_service", false)},
                  {"sort", ++sort}});
    // Stock leaves the branch as a negative delta. The test matches the one that filled wanted, so
    // exactly the products checked for stock are moved.
    if (l.product->value("is_service", false) != true)
      moveStock(s, ctx.caller, tenantId, branchId, text(*l.product, "id"), -double(l.quantity), "sale", docRef);
  }
  // The rows were prepared during validation, before the invoice had an id, and receive it only
  // now. They are moved into the table, so pays must not be read afterwards.
  for (Json& pay : pays) {
    pay["invoice_id"] = invoiceId;
    pay["tenant_id"] = tenantId;
    s.insert("invoice_payments", std::move(pay));
  }
  // The balance grows by what the customer now owes, once for the sale and summed over all its
  // credit payments.
  if (customer && credit > 0) (*customer)["balance"] = round2(numberOr(*customer, "balance") + credit);
  (void)cash;
  return documentOf(s, inv);
}

// ---------------------------------------------------------------------------------------------
// Quotes

void requireQuotes(State& s, const std::string& tenantId) {
  // Quotes are off unless the module is explicitly true. An unknown tenant, missing modules or a
  // value of another type all end in quotes_off.
  const Json* t = s.findById("tenants", tenantId);
  const Json modules = t ? t->value("modules", Json::object()) : Json::object();
  if (!modules.is_object() || modules.value("quotes", false) != true) throw PgError::raise("quotes_off");
}

// A stored quote as the till reads it, with whether its validity has passed.
Json quoteMap(State& s, const Json& q) {
  Json out = q;
  // Dates in YYYY-MM-DD form sort as text, so a plain comparison works. A quote is still valid on
  // its last day and expires the day after, by Riyadh time. The stored status is not touched.
  out["expired"] = text(q, "valid_until") < riyadhDay(s.nowMs());
  // Customer and seller are looked up on each read and added only to the reply, so they show
  // current details, whereas the quote's lines keep the names and prices copied at creation.
  const Json* c = s.findById("customers", text(q, "customer_id"));
  out["customer"] = c ? Json{{"name", orNull(*c, "name")}, {"phone", orNull(*c, "phone")}} : Json(nullptr);
  const Json* t = s.findById("tenants", text(q, "tenant_id"));
  out["seller"] = t ? Json{{"name", orNull(*t, "name")},
                           {"name_en", orNull(*t, "name_en")},
                           {"vat_number", orNull(*t, "vat_number")},
                           {"phone", orNull(*t, "phone")}}
                    : Json(nullptr);
  return out;
}

// Membership is checked before the permission, so someone outside the tenant gets quote_not_found,
// just as for an id that does not exist. The returned reference is the stored row, which
// cancelQuote and linkQuoteInvoice change in place.
Json& quoteOfCaller(ProcContext& ctx, const std::string& quoteId) {
  const std::string& userId = ctx.requireUser();
  Json* q = ctx.state.findById("quotes", quoteId);
  if (!q || !ctx.state.member(text(*q, "tenant_id"), userId)) throw PgError::raise("quote_not_found");
  ctx.requirePermission(text(*q, "tenant_id"), "pos.sell");
  requireQuotes(ctx.state, text(*q, "tenant_id"));
  return *q;
}

Json getQuote(ProcContext& ctx, const Json& p) {
  return quoteMap(ctx.state, quoteOfCaller(ctx, textParam(p, "p_quote")));
}

Json listQuotes(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "pos.sell");
  requireQuotes(ctx.state, tenant);
  // An empty status or customer means no filter on that field; when both are given, a quote must
  // match both.
  const std::string status = textParam(p, "p_status");
  const std::string customer = textParam(p, "p_customer");
  std::vector<Json*> rows;
  for (Json* q : ctx.state.where("quotes", "tenant_id", tenant))
    if ((status.empty() || text(*q, "status") == status) && (customer.empty() || text(*q, "customer_id") == customer))
      rows.push_back(q);
  // Newest first, comparing the instants as text, which works because nowIso writes them all. The
  // sort is stable, so quotes with equal times keep their order from the table.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json* a, const Json* b) { return text(*a, "created_at") > text(*b, "created_at"); });
  Json out = Json::array();
  for (Json* q : rows) out.push_back(quoteMap(ctx.state, *q));
  return out;
}

Json createQuote(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  const std::string tenant = textParam(p, "p_tenant");
  const std::string branchId = textParam(p, "p_branch");
  const Json& member = ctx.requirePermission(tenant, "pos.sell");
  requireQuotes(s, tenant);
  const Json& branch = requireTenantBranch(ctx, tenant, branchId);
  requireOwnBranch(member, branchId);
  std::string customerId = textParam(p, "p_customer");
  if (!customerId.empty()) {
    const Json* c = s.findById("customers", customerId);
    if (!c || text(*c, "tenant_id") != tenant) throw PgError::raise("customer_required");
  }
  // One side of the choice is a temporary, so the result is one too, and binding it to a const
  // reference keeps it alive for the rest of the function.
  const Json& lines = p.contains("p_lines") ? p["p_lines"] : Json();
  if (!lines.is_array() || lines.empty()) throw PgError::raise("invalid_lines");
  Json stored = Json::array();
  std::int64_t totalCents = 0;
  for (const Json& l : lines) {
    const Json* product = s.findById("products", text(l, "product_id"));
    if (!product || text(*product, "tenant_id") != tenant) throw PgError::raise("invalid_product");
    const auto q = l.is_object() && l.contains("quantity") ? number(l["quantity"]) : std::nullopt;
    const auto price = l.is_object() && l.contains("unit_price") ? number(l["unit_price"]) : std::nullopt;
    // Only the form of the input is checked. Price limits and stock are left to createSale, so a
    // quote reserves nothing and may hold a price that the sale then refuses.
    if (!q || *q < 1 || *q != std::floor(*q) || !price || *price < 0) throw PgError::raise("invalid_quantity");
    const std::int64_t c = cents(*price * *q);
    totalCents += c;
    stored.push_back(Json{{"product_id", (*product)["id"]},
                          {"name", orNull(*product, "name")},
                          {"name_en", orNull(*product, "name_en")},
                          {"quantity", (long long)*q},
                          {"unit_price", round2(*price)},
                          {"list_price", numberOr(*product, "price")},
                          {"line_total", double(c) / 100}});
  }
  // The sequence runs per tenant, not per branch: after number 7 in one branch the next quote is
  // 8, whichever branch writes it. The branch code in quote_no is only a label.
  long long top = 0;
  for (const Json* q : s.where("quotes", "tenant_id", tenant)) top = std::max(top, (long long)q->value("seq", 0));
  // valid_until is the Riyadh date fourteen days from now, so a quote made on the 1st is good
  // through the 15th. invoice_id stays null until linkQuoteInvoice fills it.
  Json& q = s.insert("quotes", Json{{"tenant_id", tenant},
                                    {"branch_id", branchId},
                                    {"seq", top + 1},
                                    {"quote_no", "QT-" + text(branch, "code") + "-" + sixDigits(top + 1)},
                                    {"status", "open"},
                                    {"customer_id", customerId.empty() ? Json(nullptr) : Json(customerId)},
                                    {"note", p.contains("p_note") && p["p_note"].is_string() ? p["p_note"] : Json()},
                                    {"total", double(totalCents) / 100},
                                    {"valid_until", riyadhDay(s.nowMs(), 14)},
                                    {"created_at", s.nowIso()},
                                    {"created_by", memberName(member)},
                                    {"lines", stored},
                                    {"invoice_id", nullptr},
                                    {"client_id", textParam(p, "p_client_id")}});
  return quoteMap(s, q);
}

Json cancelQuote(ProcContext& ctx, const Json& p) {
  Json& q = quoteOfCaller(ctx, textParam(p, "p_quote"));
  // Only an open quote can be cancelled; a sold or already cancelled one gives quote_closed.
  // Expiry is not considered, so an expired quote can still be cancelled.
  if (text(q, "status") != "open") throw PgError::raise("quote_closed");
  q["status"] = "cancelled";
  q["cancelled_at"] = ctx.state.nowIso();
  return nullptr;
}

Json linkQuoteInvoice(ProcContext& ctx, const Json& p) {
  Json& q = quoteOfCaller(ctx, textParam(p, "p_quote"));
  const std::string invoiceId = textParam(p, "p_invoice");
  const Json* inv = ctx.state.findById("invoices", invoiceId);
  // Checked against the quote's own tenant, so an invoice of another tenant looks the same as a
  // missing one.
  if (!inv || text(*inv, "tenant_id") != text(q, "tenant_id")) throw PgError::raise("invoice_not_found");
  // Linking the same invoice again succeeds without a change, so a caller may repeat the request.
  // This has to come before the test for "open", which would refuse the repeat.
  if (text(q, "status") == "sold" && text(q, "invoice_id") == invoiceId) return nullptr;
  if (text(q, "status") != "open") throw PgError::raise("quote_closed");
  q["status"] = "sold";
  q["invoice_id"] = invoiceId;
  q["invoice_no"] = orNull(*inv, "invoice_no");
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared with the other areas

void advanceStamp(State& s, Json& inv) {
  // Documents of stores without stamping carry null here and are left alone.
  if (!inv.contains("zatca") || !inv["zatca"].is_object()) return;
  Json& z = inv["zatca"];
  const std::string status = z.value("status", "pending");
  // Only documents this backend issued are in the worker's queue; the seed's waiting ones stay.
  if ((status != "pending" && status != "signed") || !z.contains("due_ms") || !z["due_ms"].is_number()) return;
  // Nothing changes until the due time, which createSale sets one second after the sale. Once the
  // status has moved on, the check above ends further calls, so calling this repeatedly does no
  // harm.
  if (s.nowMs() < z["due_ms"].get<std::int64_t>()) return;
  // Business and export invoices end as "cleared", simplified ones as "reported". When the stamp
  // does not say which it is, the invoice type decides.
  const bool standard = z.value("standard", text(inv, "invoice_type") != "simplified");
  z["status"] = standard ? "cleared" : "reported";
  // A QR supplied with the stamp is kept; only a missing or null one is filled from the document's
  // own.
  if (!z.contains("qr") || z["qr"].is_null()) z["qr"] = orNull(inv, "qr");
}

// Gathers the move, its document and the name of the person behind it into one StockChange and
// passes on what applyStockChange returns. delta is signed, so a sale passes a negative number.
// Keys missing from doc become null.
double moveStock(State& s, const Caller& caller, const std::string& tenantId, const std::string& branchId,
                 const std::string& productId, double delta, const std::string& kind, const Json& doc) {
  StockChange change(tenantId, branchId, productId, delta, kind);
  change.docType = orNull(doc, "doc_type");
  change.docId = orNull(doc, "doc_id");
  change.docNo = orNull(doc, "doc_no");
  change.by = memberName(s, tenantId, caller);
  return applyStockChange(s, change);
}

// The procedures above have internal linkage, so this is how they reach the rest of the program. A
// new one must be added here under the name callers use.
void registerSalesProcedures(const std::function<void(const std::string&, Procedure)>& add) {
  add("create_sale", createSale);
  add("cash_summary", cashSummary);
  add("open_cash_session", openCashSession);
  add("close_cash_session", closeCashSession);
  add("get_quote", getQuote);
  add("list_quotes", listQuotes);
  add("create_quote", createQuote);
  add("cancel_quote", cancelQuote);
  add("link_quote_invoice", linkQuoteInvoice);
}

}  // namespace dm::devbackend
