// Procedures of the documents after the sale and of customer accounts: the invoice list and one
// document, credit notes (returns) and debit notes, customer payments and statements, credit
// reminders and recurring invoices. Every document is made, numbered, stamped and applied to
// stock, balances and the drawer here; the application only sends choices.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include <dm/devbackend/server.h>

#include "audit.h"
#include "documents.h"
#include "whatsapp.h"

namespace dm::devbackend {

namespace {

// ---------------------------------------------------------------------------------------------
// Small readers

Json orNull(const Json& row, const char* key) {
  // The key is tested first because reading a missing key from a constant object is not allowed;
  // rows may lack columns.
  return row.is_object() && row.contains(key) ? row[key] : Json(nullptr);
}

// Missing, null and non-text values all read as empty text, so an empty id below means "none"
// whatever the row held.
std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

std::string trimmed(const std::string& s) {
  // Text of blanks only has no first character to start from and gives an empty string. For " ab "
  // the first is at 1 and the last at 2, so 2 characters are taken.
  const auto b = s.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Counts every byte except the UTF-8 continuation bytes (those of the form 10xxxxxx). An Arabic
// letter takes two bytes but counts once, so the length limits in checkReason hold in characters.
std::size_t codePoints(const std::string& s) {
  return std::size_t(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A number or numeric text; nothing for anything else.
std::optional<double> number(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string s = trimmed(v.get<std::string>());
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    // The whole text must have been used up, so "12abc" and empty text give nothing, while "12.5"
    // passes. The finite test refuses "inf" and "nan", which strtod would accept.
    if (!s.empty() && end == s.c_str() + s.size() && std::isfinite(d)) return d;
  }
  return std::nullopt;
}
// For stored values, where something unreadable may count as zero. Input from a caller goes
// through number instead, so that a missing amount can be told from 0.
double num0(const Json& v) { return number(v).value_or(0); }
double numOf(const Json& row, const char* key) { return row.is_object() && row.contains(key) ? num0(row[key]) : 0; }

// Money in whole halalas, halves away from zero (the stored amounts have at most two decimals;
// the small nudge keeps 1.005 from reading as 1.00499999).
std::int64_t cents(double v) {
  // Rounding is done on the absolute value and the sign put back after, since floor alone would
  // pull negatives the other way: -0.125 scales to 12.5, becomes 13 and gives -13.
  const double scaled = std::fabs(v) * 100;
  const auto c = std::int64_t(std::floor(scaled + 0.5 + 1e-7));
  return v < 0 ? -c : c;
}
double money(std::int64_t c) { return double(c) / 100.0; }
// Used wherever a running amount is stored, so that tiny errors of floating-point sums do not pile
// up.
double round2(double v) { return money(cents(v)); }

// (a * m) / b, halves away from zero: the e-invoicing core's arithmetic of line nets and VAT.
std::int64_t mulDiv(std::int64_t a, std::int64_t m, std::int64_t b) {
  // The product is formed in 128 bits, because two 64-bit factors can exceed 64 bits long before
  // the division makes the result small again.
  __int128 p = __int128(a) * m;
  const bool neg = p < 0;
  if (neg) p = -p;
  // Adding half the divisor before dividing rounds halves up, and the sign is put back afterwards:
  // 5 * 1 / 2 becomes (10 + 2) / 4 = 3. The divisor must be positive.
  const __int128 q = (2 * p + b) / (2 * __int128(b));
  return std::int64_t(neg ? -q : q);
}

// A rate of 15 percent becomes 1500, so later arithmetic can stay in whole numbers; rounding hides
// errors in rates such as 0.07.
std::int64_t basisPoints(double rate) { return std::llround(rate * 100); }

// The days of the store: Riyadh is UTC+3 all year.
std::string riyadhDate(std::int64_t ms) {
  // The three hours are added and the result read as UTC, so the server's own time zone plays no
  // part. An instant of 22:30 UTC on the 1st gives the 2nd. The resulting texts sort in date
  // order, which the due checks rely on.
  const std::time_t s = std::time_t(ms / 1000 + 3 * 3600);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Months run from 1 to 12 and years are full, unlike the fields of std::tm; the conversions below
// shift them.
struct Ymd {
  int y = 0, m = 0, d = 0;
};
std::optional<Ymd> ymdOf(const std::string& date) {
  Ymd out;
  // Only the three numbers are read and whatever follows them is ignored. Nothing is checked
  // against the calendar.
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &out.y, &out.m, &out.d) != 3) return std::nullopt;
  return out;
}
std::string ymdText(const Ymd& v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.y, v.m, v.d);
  return buf;
}
int daysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The century rule makes 2000 a leap year but not 1900. The month has to be 1 to 12, since it
  // indexes the table directly.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}
// Days since 1 January 1970, so that dates can be added and subtracted as plain numbers. timegm
// reads the fields as UTC, which keeps daylight saving out of it and makes the division exact.
std::int64_t dayNumber(const Ymd& v) {
  std::tm tm{};
  tm.tm_year = v.y - 1900;
  tm.tm_mon = v.m - 1;
  tm.tm_mday = v.d;
  return std::int64_t(timegm(&tm)) / 86400;
}
Ymd fromDayNumber(std::int64_t day) {
  const std::time_t s = std::time_t(day * 86400);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}
// The next date of a schedule by the calendar: a week later, or the same day of the next month
// or year, the month's last day when it is shorter (31 January -> 28 or 29 February).
std::string nextDate(const std::string& date, const std::string& every) {
  // A date that cannot be read is given back unchanged.
  const auto v = ymdOf(date);
  if (!v) return date;
  // Going through the day number takes care of month and year ends: 2024-02-26 plus 7 is
  // 2024-03-04, as that February has 29 days.
  if (every == "week") return ymdText(fromDayNumber(dayNumber(*v) + 7));
  Ymd out = *v;
  if (every == "year") {
    out.y += 1;
  } else {
    // Whatever is not week or year is taken as month, so callers must have checked the period
    // before.
    out.m += 1;
    // Month 13 becomes January of the following year, before the length of the month is looked up.
    if (out.m > 12) out = {out.y + 1, 1, out.d};
  }
  // Clamped only once year and month are final, as the limit depends on both: a year after
  // 2024-02-29 is 2025-02-28.
  out.d = std::min(out.d, daysIn(out.y, out.m));
  return ymdText(out);
}

std::string lower(std::string s) {
  // The cast matters: bytes of Arabic text may be negative as char, and tolower is undefined for
  // those.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size and not i < size - 2, because the size is unsigned and would wrap
  // around for inputs shorter than 2 bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += abc[v >> 18 & 63];
    out += abc[v >> 12 & 63];
    out += abc[v >> 6 & 63];
    out += abc[v & 63];
  }
  // One or two bytes left over give two or three characters, padded with = to a group of four: the
  // single byte "M" becomes "TQ==".
  if (i + 1 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16;
    out += abc[v >> 18 & 63];
    out += abc[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += abc[v >> 18 & 63];
    out += abc[v >> 12 & 63];
    out += abc[v >> 6 & 63];
    out += '=';
  }
  return out;
}

std::string twoDecimals(std::int64_t c) {
  char buf[32];
  // The sign is printed apart from the digits because whole units lose it below one: -50 halalas
  // divide to 0, yet must read "-0.50".
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", c < 0 ? "-" : "", (long long)(std::llabs(c) / 100),
                (long long)(std::llabs(c) % 100));
  return buf;
}

// The simplified invoice's QR code: seller, VAT number, time, total and VAT as TLV, base64.
std::string zatcaQr(const std::string& seller, const std::string& vat, const std::string& isoTime,
                    std::int64_t totalCents, std::int64_t vatCents) {
  std::string tlv;
  const auto add = [&tlv](int tag, std::string value) {
    // The length field of an entry is a single byte, so a longer value is cut to 255 bytes to keep
    // length and content in step.
    if (value.size() > 255) value.resize(255);
    tlv += char(tag);
    tlv += char(value.size());
    tlv += value;
  };
  add(1, seller);
  add(2, vat);
  // The first 19 characters are the date and the time to the second; any fraction or zone mark
  // after them is dropped and Z is set.
  add(3, isoTime.substr(0, 19) + "Z");
  add(4, twoDecimals(totalCents));
  add(5, twoDecimals(vatCents));
  return base64(tlv);
}

// International digits of a phone for WhatsApp, or nothing.
std::optional<std::string> waPhone(const std::string& phone) {
  std::string digits;
  for (char c : phone)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  // The order of these steps matters: the international 00 goes first, so that a number written
  // 00966... is seen as starting with the country code by the later tests.
  if (digits.rfind("00", 0) == 0) digits = digits.substr(2);
  // Saudi mobile numbers in local form, 05 with ten digits or 5 with nine, get the country code
  // 966 in place of the leading zero.
  if (digits.size() == 10 && digits.rfind("05", 0) == 0) digits = "966" + digits.substr(1);
  if (digits.size() == 9 && digits.rfind("5", 0) == 0) digits = "966" + digits;
  // Removes a local zero left standing after the country code, as in 96605...
  if (digits.rfind("9660", 0) == 0) digits = "966" + digits.substr(4);
  // Numbers of other countries pass as they are if their length fits; 15 digits is the longest an
  // international number can be.
  if (digits.size() < 9 || digits.size() > 15) return std::nullopt;
  return digits;
}

// ---------------------------------------------------------------------------------------------
// Stores, members, branches

bool has(ProcContext& ctx, const std::string& tenant, const std::string& permission) {
  // A caller who is not a member simply has no right. Nothing is thrown here, so callers can
  // combine several rights before refusing.
  Json* m = ctx.state.member(tenant, ctx.caller.userId);
  return m && ctx.state.permissionsOf(*m).contains(permission);
}

// The member's fixed branch, or empty for one who works in every branch.
std::string fixedBranch(ProcContext& ctx, const std::string& tenant) {
  // Someone who is no member also gets an empty branch, which callers read as "every branch";
  // membership or a right has to be checked besides this.
  Json* m = ctx.state.member(tenant, ctx.caller.userId);
  return m ? text(*m, "branch_id") : std::string();
}

std::string memberName(ProcContext& ctx, const std::string& tenant) {
  Json* m = ctx.state.member(tenant, ctx.caller.userId);
  return m ? text(*m, "display_name") : std::string();
}

// A module of the store is on unless the store, or its business activity's profile, turns it off.
bool moduleOn(State& s, const std::string& tenant, const std::string& module) {
  const Json* t = s.findById("tenants", tenant);
  // An unknown store has no modules, while a known store has each one unless it is turned off
  // below.
  if (!t) return false;
  const Json own = t->value("modules", Json::object());
  // The store's own setting wins when it is a true or false; any other value falls through to the
  // activity's profile. A store that sets recurring to true keeps it even if its activity says
  // false.
  if (own.is_object() && own.contains(module) && own[module].is_boolean()) return own[module].get<bool>();
  if (const Json* act = s.find("business_activities", "key", orNull(*t, "primary_activity"))) {
    const Json mods = act->value("profile", Json::object()).value("modules", Json::object());
    if (mods.is_object() && mods.contains(module) && mods[module].is_boolean()) return mods[module].get<bool>();
  }
  return true;
}

// A document of a store the caller belongs to; anything else is answered as missing.
Json& requireDocument(ProcContext& ctx, const std::string& id) {
  // The reference points into the invoices table. Callers that go on to writeDocument copy the
  // fields they need first and find the row again by id, as the insert there may move it.
  ctx.requireUser();
  Json* inv = ctx.state.findById("invoices", id);
  if (!inv || !ctx.state.member(text(*inv, "tenant_id"), ctx.caller.userId)) throw PgError::raise("invoice_not_found");
  return *inv;
}

Json& requireCustomer(ProcContext& ctx, const std::string& id) {
  ctx.requireUser();
  Json* c = ctx.state.findById("customers", id);
  // A customer of a store the caller does not belong to gives the same answer as one that does not
  // exist.
  if (!c || !ctx.state.member(text(*c, "tenant_id"), ctx.caller.userId)) throw PgError::raise("customer_not_found");
  return *c;
}

// ---------------------------------------------------------------------------------------------
// Stock, drawer, balance

// Changes a branch's stock of one product and writes the movement beside it.
void moveStock(State& s, const std::string& tenant, const std::string& branch, const std::string& product, double delta,
               const std::string& kind, const Json& document) {
  // A line without a product, such as free text, and a zero change leave no trace, so callers can
  // pass every line without testing it.
  if (product.empty() || delta == 0) return;
  const Json* p = s.findById("products", product);
  // Services keep no stock, and for an unknown product nothing is recorded.
  if (!p || p->value("is_service", false)) return;
  Json* row = nullptr;
  for (Json* r : s.where("branch_stock", "product_id", product))
    if (text(*r, "branch_id") == branch) row = r;
  // The first change at a branch creates its stock row at 0, so the change itself always has a row
  // to work on.
  if (!row)
    row = &s.insert("branch_stock",
                    Json{{"product_id", product}, {"branch_id", branch}, {"tenant_id", tenant}, {"quantity", 0}});
  // The result is not held at zero: 5 with a change of -2 gives 3, and 1 with the same change
  // gives -1. The movement stores it beside the change.
  const double after = num0((*row)["quantity"]) + delta;
  (*row)["quantity"] = after;
  // The movement points to its document by id and number, so the document must already be written
  // when this is called.
  s.insert("stock_movements", Json{{"tenant_id", tenant},
                                   {"branch_id", branch},
                                   {"product_id", product},
                                   {"kind", kind},
                                   {"delta", delta},
                                   {"quantity_after", after},
                                   {"reference_id", orNull(document, "id")},
                                   {"reference_no", orNull(document, "invoice_no")}});
}

// Cash paid into or out of the branch's open drawer, when the branch keeps one.
void drawerCash(State& s, const std::string& tenant, const std::string& branch, double in, double out) {
  // Without a drawer table, or without an open session for the branch, the cash is simply not
  // entered anywhere; the document itself still stands.
  if (!s.hasTable("cash_sessions")) return;
  for (Json& session : s.table("cash_sessions")) {
    if (text(session, "tenant_id") != tenant || text(session, "branch_id") != branch) continue;
    // A session row without a status column is judged by its closing time, null meaning still
    // open.
    const bool open =
        text(session, "status") == "open" || (!session.contains("status") && orNull(session, "closed_at").is_null());
    if (!open) continue;
    // Both totals only grow, and callers pass 0 for the side that does not apply. The return
    // leaves after the first open session, so an amount is entered once.
    session["cash_in"] = round2(numOf(session, "cash_in") + in);
    session["cash_out"] = round2(numOf(session, "cash_out") + out);
    return;
  }
}

// A positive balance is what the customer owes: credit sales and debit notes add to it, payments
// and returns to the account take from it. It may fall below zero.
void addToBalance(Json& customer, double delta) { customer["balance"] = round2(numOf(customer, "balance") + delta); }

// ---------------------------------------------------------------------------------------------
// Making documents

const std::map<std::string, std::string> kReasonText = {
    {"returned", "إرجاع البضاعة | Goods returned"},
    {"cancelled", "إلغاء التوريد | Supply cancelled"},
    {"changed", "تغيير في التوريد | Change in the supply"},
    {"price", "تعديل القيمة المتفق عليها | Agreed value amended"},
    {"info", "تغيّر بيانات البائع أو المشتري | Seller's or buyer's details changed"},
};
// Returned and cancelled are open to credit notes only, as a debit note adds to a sale and takes
// nothing back. Other has no entry in kReasonText and rests on the written words alone.
const std::set<std::string> kCreditReasons = {"returned", "cancelled", "changed", "price", "info", "other"};
const std::set<std::string> kDebitReasons = {"price", "changed", "info", "other"};

// The reason written on the note (the e-invoice's instruction note): the reason's text, the
// store's own words after it; "other" is the written reason alone.
std::string reasonText(const std::string& code, const std::string& note) {
  // Must come before the lookup, since at() throws for a code without a text. The remaining codes
  // are all in the table once checkReason has passed them.
  if (code == "other") return note;
  const std::string label = kReasonText.at(code);
  return note.empty() ? label : label + " — " + note;
}

// The reason checks shared by both notes; gives the trimmed note.
std::string checkReason(const Json& p, const std::set<std::string>& allowed, const std::string& reason) {
  if (!allowed.count(reason)) throw PgError::raise("invalid_reason");
  const std::string note = trimmed(textParam(p, "p_reason_note"));
  // Without a ready text the note is all the document would say, so at least 3 characters are
  // asked for, counted after trimming.
  if (reason == "other" && codePoints(note) < 3) throw PgError::raise("reason_required");
  // Answers with PostgreSQL's own code and wording for text too long for its column. The limit is
  // in characters, not bytes, so Arabic notes get the full 300.
  if (codePoints(note) > 300) throw PgError(400, "22001", "value too long for type character varying(300)");
  return note;
}

// The next number of a series: the prefix and the largest number so far plus one, 6 digits.
std::string nextNumber(State& s, const std::string& tenant, const std::string& prefix) {
  long long top = 0;
  for (const Json& inv : s.rows("invoices")) {
    // Each store numbers its own documents; equal numbers in two stores do not affect each other.
    if (text(inv, "tenant_id") != tenant) continue;
    const std::string no = text(inv, "invoice_no");
    if (no.rfind(prefix, 0) != 0) continue;
    const std::string rest = no.substr(prefix.size());
    // Only numbers made of the prefix and digits belong to the series. This keeps INV-B1-R000007
    // out of the series INV-B1-, although it starts with the same text.
    if (rest.empty() ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      continue;
    // The largest number counts, not how many there are, so gaps never lead to a number being
    // given twice: after 000003 and 000041 comes 000042.
    top = std::max(top, std::atoll(rest.c_str()));
  }
  char buf[32];
  // Six digits are the least width, not a limit: 999999 is followed by 1000000.
  std::snprintf(buf, sizeof buf, "%06lld", top + 1);
  return prefix + buf;
}

// One line of a document about to be written. The caller sets the total itself; writeDocument
// takes it as given and does not work it out from quantity and price.
struct NewLine {
  Json source;  // a copy of the original line (name, product, VAT): inserts move the rows
  double quantity = 0;
  double unitPrice = 0;
  std::int64_t total = 0;  // halalas, VAT included
};

// Writes a new document of `kind` with its lines, one payment and the e-invoicing state, and
// gives its id; the totals are worked out in halalas exactly as the e-invoicing core maps them.
// `original` is a copy: the insert may move the rows of the table it came from.
std::string writeDocument(ProcContext& ctx, const Json original, const std::string& kind, const std::string& number,
                          const std::vector<NewLine>& lines, const Json& payment, const Json& extra) {
  // Settles only the document: rows for it, its lines and its payment. Stock, balance, drawer and
  // the credit amount are left to the caller, which does them after this returns.
  State& s = ctx.state;
  const std::string tenant = text(original, "tenant_id");
  const Json* t = s.findById("tenants", tenant);
  std::int64_t net = 0, gross = 0;
  std::map<std::pair<std::string, std::int64_t>, std::int64_t> taxable;  // (category, rate) -> net
  std::vector<std::pair<std::int64_t, std::int64_t>> perLine;            // net, vat
  for (const NewLine& l : lines) {
    const std::int64_t bp = basisPoints(numOf(l.source, "vat_rate"));
    // Prices include VAT, so the net is taken out of the total: 115.00 at 15 percent is 11500 *
    // 10000 / 11500 = 10000 halalas, and the VAT on it 1500. The lower bound of 1 keeps the
    // divisor from reaching zero.
    const std::int64_t lineNet = mulDiv(l.total, 10000, std::max<std::int64_t>(bp + 10000, 1));
    perLine.push_back({lineNet, mulDiv(bp, lineNet, 10000)});
    taxable[{text(l.source, "vat_category"), bp}] += lineNet;
    net += lineNet;
    gross += l.total;
  }
  std::int64_t vat = 0;
  // The document's VAT comes from the net of each category and rate, not from adding up the lines.
  // Three lines of 0.10 at 15 percent have a net of 9 halalas each; the VAT on 27 is 4, while the
  // three line amounts of 1 would give 3.
  for (const auto& [key, amount] : taxable) vat += mulDiv(amount, key.second, 10000);

  // A store that is unknown or has no such flag counts as registered; only an explicit false
  // leaves out the QR code and the e-invoicing state.
  const bool registered = !t || t->value("vat_registered", true) != false;
  const bool standard = text(original, "invoice_type") == "standard";
  const std::string issuedAt = s.nowIso();
  Json zatca = nullptr;
  std::string qr;
  if (registered) {
    // The counter is the number of the store's documents that already carry an e-invoicing state,
    // plus one. It must be taken before the new row is inserted, or the document would count
    // itself.
    std::int64_t icv = 0;
    for (const Json& inv : s.rows("invoices"))
      if (text(inv, "tenant_id") == tenant && orNull(inv, "zatca").is_object()) ++icv;
    qr = zatcaQr(t ? text(*t, "name") : "", t ? text(*t, "vat_number") : "", issuedAt, gross, vat);
    // Standard invoices are marked cleared and simplified ones reported, following the two routes
    // of the Saudi e-invoicing rules.
    zatca = Json{{"status", standard ? "cleared" : "reported"},
                 {"qr", qr},
                 {"standard", standard},
                 {"icv", icv + 1},
                 {"environment", t ? orNull(*t, "zatca_env") : Json()},
                 {"errors", Json::array()}};
  }
  // The notes' link to their original is filled only for kinds other than invoice. A recurring
  // invoice also starts from an older one but is a sale of its own, so its link stays null.
  Json row = {{"tenant_id", tenant},
              {"branch_id", orNull(original, "branch_id")},
              {"device_id", nullptr},
              {"kind", kind},
              {"invoice_no", number},
              {"issued_at", issuedAt},
              {"customer_id", orNull(original, "customer_id")},
              {"customer_name", orNull(original, "customer_name")},
              {"customer_vat", orNull(original, "customer_vat")},
              {"customer_phone", orNull(original, "customer_phone")},
              {"cashier_id", ctx.caller.userId},
              {"cashier_name", memberName(ctx, tenant)},
              {"subtotal", money(net)},
              {"vat_total", money(vat)},
              {"total", money(gross)},
              {"credit_amount", 0},
              {"return_state", "none"},
              {"qr", qr},
              {"original_invoice_id", kind == "invoice" ? Json() : orNull(original, "id")},
              {"original_invoice_no", kind == "invoice" ? Json() : orNull(original, "invoice_no")},
              {"original_issued_at", kind == "invoice" ? Json() : orNull(original, "issued_at")},
              {"invoice_type", original.value("invoice_type", Json("simplified"))},
              {"buyer", orNull(original, "buyer")},
              {"offline", false},
              {"review", Json::array()},
              {"review_done_at", nullptr},
              {"review_note", nullptr},
              {"export", original.value("export", false)},
              {"reason", nullptr},
              {"reason_code", nullptr},
              {"zatca", zatca}};
  // Applied last so that the caller's fields replace the defaults above, such as the null reason
  // of a note, or add new ones, such as the schedule's id.
  for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
  // The id is copied out as text, so it stays good whatever later inserts do to the row.
  const std::string id = s.insert("invoices", std::move(row))["id"];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Json& src = lines[i].source;
    // The lines and perLine run in parallel, so the index picks the VAT worked out for the same
    // line. Each line's VAT is rounded by itself and need not add up to the document's.
    s.insert("invoice_lines", Json{{"invoice_id", id},
                                   {"tenant_id", tenant},
                                   {"product_id", orNull(src, "product_id")},
                                   {"name", orNull(src, "name")},
                                   {"name_en", orNull(src, "name_en")},
                                   {"list_price", lines[i].unitPrice},
                                   {"unit_price", lines[i].unitPrice},
                                   {"quantity", lines[i].quantity},
                                   {"vat_rate", numOf(src, "vat_rate")},
                                   {"line_total", money(lines[i].total)},
                                   {"line_vat", money(perLine[i].second)},
                                   {"returned_quantity", 0},
                                   {"vat_category", src.value("vat_category", Json("S"))},
                                   {"vat_exemption_code", orNull(src, "vat_exemption_code")},
                                   {"vat_exemption_reason", orNull(src, "vat_exemption_reason")},
                                   {"is_service", src.value("is_service", false)},
                                   {"original_line_id", kind == "invoice" ? Json() : orNull(src, "id")},
                                   {"sort", int(i) + 1}});
  }
  Json pay = payment;
  pay["invoice_id"] = id;
  pay["tenant_id"] = tenant;
  // Callers leave the amount out, so the single payment covers the whole document. movementsOf
  // later reads this amount to tell what the document did to the customer's balance.
  if (!pay.contains("amount")) pay["amount"] = money(gross);
  s.insert("invoice_payments", pay);
  return id;
}

// Gives pointers to the stored rows in document order; lines without a sort number count as 0 and
// come first.
std::vector<Json*> linesOf(State& s, const std::string& invoiceId) {
  std::vector<Json*> out = s.where("invoice_lines", "invoice_id", invoiceId);
  std::stable_sort(out.begin(), out.end(),
                   [](const Json* a, const Json* b) { return a->value("sort", 0) < b->value("sort", 0); });
  return out;
}

// Who may return or add a note to an invoice of `branch`: `any` anywhere, `own` in the member's
// branch (everywhere for a member without one).
void requireBranchRight(ProcContext& ctx, const std::string& tenant, const std::string& branch, const std::string& any,
                        const std::string& own) {
  // The wider right is tested first and ends the check, so its holder needs neither the narrower
  // right nor the matching branch.
  if (has(ctx, tenant, any)) return;
  if (!has(ctx, tenant, own)) throw PgError(403, "42501", "permission denied: " + own);
  const std::string mine = fixedBranch(ctx, tenant);
  if (!mine.empty() && mine != branch) throw PgError(403, "42501", "permission denied: another branch");
}

// ---------------------------------------------------------------------------------------------
// Invoice list and one document

Json listRow(State& s, const Json& inv) {
  const Json* branch = s.findById("branches", text(inv, "branch_id"));
  // Each method is named once, in the order the payments are stored: two cash payments and a card
  // payment give cash and card.
  Json methods = Json::array();
  for (const Json* p : s.all("invoice_payments", "invoice_id", orNull(inv, "id"))) {
    const Json m = orNull(*p, "method");
    if (std::find(methods.begin(), methods.end(), m) == methods.end()) methods.push_back(m);
  }
  const Json review = inv.value("review", Json::array());
  // Open means there is something to review and nobody has marked it done; the review filter in
  // keptByFilter uses the same test.
  const bool reviewOpen = review.is_array() && !review.empty() && orNull(inv, "review_done_at").is_null();
  return Json{{"id", orNull(inv, "id")},
              {"kind", orNull(inv, "kind")},
              {"invoice_no", orNull(inv, "invoice_no")},
              {"issued_at", orNull(inv, "issued_at")},
              {"branch_id", orNull(inv, "branch_id")},
              {"branch_name", branch ? orNull(*branch, "name") : Json()},
              {"cashier_name", orNull(inv, "cashier_name")},
              {"customer_name", orNull(inv, "customer_name")},
              {"total", orNull(inv, "total")},
              {"credit_amount", inv.value("credit_amount", Json(0))},
              {"return_state", inv.value("return_state", Json("none"))},
              {"methods", methods},
              {"original_invoice_no", orNull(inv, "original_invoice_no")},
              {"offline", inv.value("offline", false)},
              {"review_open", reviewOpen},
              {"review", review},
              {"invoice_type", inv.value("invoice_type", Json("simplified"))}};
}

bool keptByFilter(const Json& inv, const std::string& filter) {
  const std::string kind = text(inv, "kind");
  if (filter == "all") return true;
  // Amounts under half a halala count as zero, so leftovers of floating-point arithmetic do not
  // turn a paid invoice into a credit one.
  if (filter == "paid") return kind == "invoice" && numOf(inv, "credit_amount") <= 0.004;
  if (filter == "credit") return kind == "invoice" && numOf(inv, "credit_amount") > 0.004;
  if (filter == "returns") return kind == "credit_note";
  if (filter == "debit") return kind == "debit_note";
  // Looks only at the invoice type, so notes to standard invoices appear here beside the invoices.
  if (filter == "b2b") return text(inv, "invoice_type") == "standard";
  if (filter == "review") {
    const Json review = inv.value("review", Json::array());
    return review.is_array() && !review.empty() && orNull(inv, "review_done_at").is_null();
  }
  throw PgError::raise("invalid_filter");
}

Json listInvoices(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requireMember(tenant);
  const bool viewAll = has(ctx, tenant, "invoices.view_all");
  if (!viewAll && !has(ctx, tenant, "invoices.view")) throw PgError(403, "42501", "permission denied: invoices.view");
  std::string branch = textParam(p, "p_branch");
  // A member tied to a branch who may not see every branch sees that branch only.
  const std::string mine = fixedBranch(ctx, tenant);
  // The branch asked for is replaced without an error, so such a member gets the own branch's list
  // whatever was requested.
  if (!viewAll && !mine.empty()) branch = mine;
  std::string filter = textParam(p, "p_filter");
  if (filter.empty()) filter = "all";
  const std::string search = lower(trimmed(textParam(p, "p_search")));
  std::int64_t limit = 120;
  // Held between 0 and 500 whatever the caller asks; 0 gives an empty list, and a limit that is no
  // number leaves the 120.
  if (p.contains("p_limit") && p["p_limit"].is_number())
    limit = std::clamp<std::int64_t>(p["p_limit"].get<std::int64_t>(), 0, 500);

  // The document whose number is the search text comes first (a scanned receipt), then the
  // newest; each document's place is worked out once, and only the page is put in order.
  struct Hit {
    bool exact;
    std::int64_t at;
    std::size_t seq;  // table order, among documents of the same instant
    const Json* row;
  };
  std::vector<Hit> hits;
  for (const Json* inv : ctx.state.all("invoices", "tenant_id", tenant)) {
    if (!branch.empty() && text(*inv, "branch_id") != branch) continue;
    if (!keptByFilter(*inv, filter)) continue;
    // Number and search text are both in lower case, so capitals make no difference. A part of the
    // number or of the customer's name is enough to match.
    const std::string number = search.empty() ? std::string() : lower(text(*inv, "invoice_no"));
    if (!search.empty() && number.find(search) == std::string::npos &&
        lower(text(*inv, "customer_name")).find(search) == std::string::npos)
      continue;
    // An unreadable time counts as the oldest. The size before the push is the row's place in
    // table order.
    hits.push_back({!search.empty() && number == search, State::parseIsoMs(text(*inv, "issued_at")).value_or(0),
                    hits.size(), inv});
  }
  // The end of the page, cut to the number of hits, since sorting past the end is not allowed.
  const auto page = hits.begin() + std::ptrdiff_t(std::min<std::size_t>(hits.size(), std::size_t(limit)));
  // A partial sort does not keep the order of equals, so the place in the table decides between
  // documents of the same instant; without it their order could change from call to call.
  std::partial_sort(hits.begin(), page, hits.end(), [](const Hit& a, const Hit& b) {
    if (a.exact != b.exact) return a.exact;
    if (a.at != b.at) return a.at > b.at;
    return a.seq < b.seq;
  });
  Json out = Json::array();
  for (auto h = hits.begin(); h != page; ++h) out.push_back(listRow(ctx.state, *h->row));
  return out;
}

Json getInvoice(ProcContext& ctx, const Json& p) {
  Json& inv = requireDocument(ctx, textParam(p, "p_invoice"));
  const std::string tenant = text(inv, "tenant_id");
  // Someone who may take returns for any branch has to be able to open those branches' documents,
  // so that right counts as seeing all.
  const bool viewAll = has(ctx, tenant, "invoices.view_all") || has(ctx, tenant, "returns.any_branch");
  // Selling is enough to open a document, though it does not open the list in listInvoices.
  if (!viewAll && !has(ctx, tenant, "invoices.view") && !has(ctx, tenant, "pos.sell"))
    throw PgError(403, "42501", "permission denied: invoices.view");
  const std::string mine = fixedBranch(ctx, tenant);
  // Another branch's document is answered as missing, the same as one of another store, and not as
  // forbidden.
  if (!viewAll && !mine.empty() && mine != text(inv, "branch_id")) throw PgError::raise("invoice_not_found");
  return documentOf(ctx.state, inv);
}

// ---------------------------------------------------------------------------------------------
// Credit notes

Json createReturn(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  Json& inv = requireDocument(ctx, textParam(p, "p_invoice"));
  const std::string tenant = text(inv, "tenant_id");
  const std::string branch = text(inv, "branch_id");
  requireBranchRight(ctx, tenant, branch, "returns.any_branch", "returns.create");
  // Only invoices can be returned; a credit or debit note cannot be the base of another note.
  if (text(inv, "kind") != "invoice") throw PgError::raise("invalid_invoice");
  if (text(inv, "return_state") == "full") throw PgError::raise("return_exceeds");
  const std::string reason = textParam(p, "p_reason");
  const std::string note = checkReason(p, kCreditReasons, reason);
  const std::string method = textParam(p, "p_method");
  const bool withCustomer = !text(inv, "customer_id").empty();
  // Paying back to the balance needs a customer on the invoice, and an exchange needs the right to
  // sell. Of the four methods, only cash and balance have an effect further down; the others are
  // just recorded.
  if (method != "cash" && method != "card" && !(method == "balance" && withCustomer) &&
      !(method == "exchange" && has(ctx, tenant, "pos.sell")))
    throw PgError::raise("invalid_method");

  // Quantities by line, in the order first given.
  std::vector<std::pair<std::string, double>> wanted;
  const Json lines = p.contains("p_lines") ? p["p_lines"] : Json();
  if (!lines.is_array() || lines.empty()) throw PgError::raise("invalid_lines");
  for (const Json& l : lines) {
    Json* line = s.findById("invoice_lines", text(l, "line_id"));
    // The line must belong to this very invoice, as the rights were checked for this invoice
    // alone.
    if (!line || text(*line, "invoice_id") != text(inv, "id")) throw PgError::raise("invalid_lines");
    const auto q = number(orNull(l, "quantity"));
    if (!q || *q <= 0) throw PgError::raise("invalid_quantity");
    // The same line given twice is added up, so the limit below sees the sum: of 3 sold, two
    // entries of 2 make 4 and are refused.
    auto it = std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == text(*line, "id"); });
    if (it == wanted.end())
      wanted.push_back({text(*line, "id"), *q});
    else
      it->second += *q;
  }
  std::vector<NewLine> noteLines;
  for (const auto& [lineId, q] : wanted) {
    const Json& line = *s.findById("invoice_lines", lineId);
    // What earlier returns took is deducted first: of 5 sold with 2 returned, 3 can still come
    // back. All lines pass this test before anything is written.
    const double left = numOf(line, "quantity") - numOf(line, "returned_quantity");
    if (q > left + 1e-9) throw PgError::raise("return_exceeds");
    const double price = numOf(line, "unit_price");
    // The line is stored as a copy, price and VAT rate included, so the note uses the terms of the
    // sale and not today's product data. Two pieces at 11.50 give 2300 halalas.
    noteLines.push_back({line, q, price, cents(price * q)});
  }

  Json payment = {{"method", method}, {"received", nullptr}, {"change", nullptr}, {"reference", nullptr}};
  const Json extra = {{"reason", reasonText(reason, note)},
                      {"reason_code", reason},
                      {"reason_note", note.empty() ? Json() : Json(note)}};
  // The branch code makes a number series for each branch, as in CN-B1-000001; without a branch
  // row the letter B stands in its place.
  const Json* b = s.findById("branches", branch);
  // The id is kept as text because the reference to the invoice must not be used after
  // writeDocument has inserted into the same table.
  const std::string invoiceId = text(inv, "id");
  const std::string noteId =
      writeDocument(ctx, inv, "credit_note", nextNumber(s, tenant, "CN-" + (b ? text(*b, "code") : "B") + "-"),
                    noteLines, payment, extra);
  // A copy of the finished note, read back for its total, number and id.
  const Json cn = *s.findById("invoices", noteId);
  const double total = numOf(cn, "total");

  // The lines are found again by id, since the note's own lines went into the same table and may
  // have moved them. The returned quantity is raised here so the next return finds less left.
  for (const auto& [lineId, q] : wanted) {
    Json& line = *s.findById("invoice_lines", lineId);
    line["returned_quantity"] = numOf(line, "returned_quantity") + q;
    moveStock(s, tenant, branch, text(line, "product_id"), q, "return", cn);
  }
  bool full = true;
  // Full only when no line of the invoice has anything left, counting earlier returns as well. The
  // small allowance lets fractional quantities such as three times 0.1 out of 0.3 close.
  for (const Json* l : linesOf(s, invoiceId)) full &= numOf(*l, "quantity") - numOf(*l, "returned_quantity") <= 1e-9;
  Json& original = *s.findById("invoices", invoiceId);
  original["return_state"] = full ? "full" : "partial";
  // The refund leaves the drawer of the branch that sold, not of the member who takes the return.
  if (method == "cash") drawerCash(s, tenant, branch, 0, total);
  // The credit lowers what the customer owes. If it is more than the debt, the balance goes below
  // zero and stands in the customer's favour.
  if (method == "balance")
    if (Json* c = s.findById("customers", text(original, "customer_id"))) addToBalance(*c, -total);
  audit(s, ctx.caller, tenant, "return", "invoice", cn["id"],
             Json{{"invoice_no", cn["invoice_no"]},
                  {"original_invoice_no", original["invoice_no"]},
                  {"total", total},
                  {"method", method}});
  return documentOf(s, cn);
}

// ---------------------------------------------------------------------------------------------
// Debit notes

Json createDebitNote(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  Json& inv = requireDocument(ctx, textParam(p, "p_invoice"));
  const std::string tenant = text(inv, "tenant_id");
  const std::string branch = text(inv, "branch_id");
  if (!has(ctx, tenant, "invoices.debit_note")) throw PgError(403, "42501", "permission denied: invoices.debit_note");
  const std::string mine = fixedBranch(ctx, tenant);
  // Members tied to a branch may add notes only there, unless they see the invoices of all
  // branches.
  if (!has(ctx, tenant, "invoices.view_all") && !mine.empty() && mine != branch)
    throw PgError(403, "42501", "permission denied: another branch");
  if (text(inv, "kind") != "invoice") throw PgError::raise("invalid_invoice");
  const Json* t = s.findById("tenants", tenant);
  // Only an explicit false refuses; a store without the flag counts as registered, just as in
  // writeDocument.
  if (t && t->value("vat_registered", true) == false) throw PgError::raise("not_vat_registered");
  const std::string reason = textParam(p, "p_reason");
  const std::string note = checkReason(p, kDebitReasons, reason);
  const std::string method = textParam(p, "p_method");
  static const std::set<std::string> kMethods = {"cash", "mada", "credit_card", "transfer", "credit"};
  if (!kMethods.count(method)) throw PgError::raise("invalid_method");
  // Credit needs a customer whose balance can take it and the right to sell on credit; lacking
  // either gives the same error.
  if (method == "credit" && (text(inv, "customer_id").empty() || !has(ctx, tenant, "customers.credit")))
    throw PgError::raise("credit_forbidden");

  std::vector<NewLine> noteLines;
  const Json lines = p.contains("p_lines") ? p["p_lines"] : Json();
  // Missing lines pass this test and are answered below as an empty note, while a value of the
  // wrong kind is invalid.
  if (!lines.is_null() && !lines.is_array()) throw PgError::raise("invalid_lines");
  if (lines.is_array())
    for (const Json& l : lines) {
      Json* line = s.findById("invoice_lines", text(l, "line_id"));
      if (!line || text(*line, "invoice_id") != text(inv, "id")) throw PgError::raise("invalid_lines");
      const auto amount = number(orNull(l, "amount"));
      // Tested after rounding, so an amount like 0.004, which would be stored as 0.00, is refused
      // as well.
      if (!amount || cents(*amount) <= 0) throw PgError::raise("invalid_amount");
      // Each amount becomes a line of quantity 1 with VAT included, and the original line supplies
      // name and VAT rate. No stock moves for a debit note.
      noteLines.push_back({*line, 1, round2(*amount), cents(*amount)});
    }
  if (noteLines.empty()) throw PgError::raise("empty_debit_note");

  const std::string reference = trimmed(textParam(p, "p_reference"));
  // Cash and credit have no transaction to refer to, so a reference sent with them is dropped.
  const Json payment = {
      {"method", method},
      {"received", nullptr},
      {"change", nullptr},
      {"reference", method == "cash" || method == "credit" || reference.empty() ? Json() : Json(reference)}};
  const Json extra = {{"reason", reasonText(reason, note)},
                      {"reason_code", reason},
                      {"reason_note", note.empty() ? Json() : Json(note)}};
  const Json* b = s.findById("branches", branch);
  // Copied before writeDocument, whose insert may move the invoice that inv refers to.
  const std::string originalNo = text(inv, "invoice_no"), customerId = text(inv, "customer_id");
  const std::string noteId =
      writeDocument(ctx, inv, "debit_note", nextNumber(s, tenant, "DN-" + (b ? text(*b, "code") : "B") + "-"),
                    noteLines, payment, extra);
  Json& dn = *s.findById("invoices", noteId);
  const double total = numOf(dn, "total");
  // The unpaid amount is set on the note and added to the customer's balance together. movementsOf
  // shows the same amount again from the note's credit payment, so the statement agrees with the
  // balance.
  if (method == "credit") {
    dn["credit_amount"] = total;
    if (Json* c = s.findById("customers", customerId)) addToBalance(*c, total);
  }
  if (method == "cash") drawerCash(s, tenant, branch, total, 0);
  audit(
      s, ctx.caller, tenant, "debit_note", "invoice", dn["id"],
      Json{
          {"invoice_no", dn["invoice_no"]}, {"original_invoice_no", originalNo}, {"total", total}, {"method", method}});
  return documentOf(s, dn);
}

// ---------------------------------------------------------------------------------------------
// Customer payments and statements

Json recordCustomerPayment(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  Json& customer = requireCustomer(ctx, textParam(p, "p_customer"));
  const std::string tenant = text(customer, "tenant_id");
  if (!has(ctx, tenant, "customers.credit")) throw PgError(403, "42501", "permission denied: customers.credit");
  const std::string branch = textParam(p, "p_branch");
  const Json* b = s.findById("branches", branch);
  // The branch has to belong to the customer's store and be active; a branch row without the flag
  // counts as active.
  if (!b || text(*b, "tenant_id") != tenant || !b->value("is_active", true)) throw PgError::raise("invalid_branch");
  const std::string mine = fixedBranch(ctx, tenant);
  if (!mine.empty() && mine != branch) throw PgError::raise("invalid_branch");
  const auto amount = number(orNull(p, "p_amount"));
  if (!amount || cents(*amount) <= 0) throw PgError::raise("invalid_amount");
  const std::string method = textParam(p, "p_method");
  static const std::set<std::string> kMethods = {"cash", "mada", "credit_card", "applepay", "stcpay", "transfer"};
  if (!kMethods.count(method)) throw PgError::raise("invalid_method");
  const std::string note = trimmed(textParam(p, "p_note"));
  // Rounded once and used for the payment row, the balance and the drawer, so that all three agree
  // to the halala.
  const double paid = round2(*amount);
  s.insert("customer_payments", Json{{"tenant_id", tenant},
                                     {"customer_id", customer["id"]},
                                     {"branch_id", branch},
                                     {"amount", paid},
                                     {"method", method},
                                     {"note", note.empty() ? Json() : Json(note)},
                                     {"paid_at", s.nowIso()},
                                     {"created_by", ctx.caller.userId}});
  // There is no upper limit: paying 150 on a balance of 100 leaves -50, which later credit sales
  // use up.
  addToBalance(customer, -paid);
  if (method == "cash") drawerCash(s, tenant, branch, paid, 0);
  return Json{{"balance", customer["balance"]}};
}

// The instant is kept beside the finished row, so sorting and the due date need not dig it out of
// the output again.
struct Movement {
  std::string at;
  Json row;
};

// Every document and payment of a customer with the change it made to the balance.
std::vector<Movement> movementsOf(State& s, const Json& customer) {
  std::vector<Movement> out;
  const std::string id = text(customer, "id");
  for (const Json* inv : s.where("invoices", "customer_id", id)) {
    const std::string kind = text(*inv, "kind");
    double effect = 0;
    std::vector<std::string> methods;
    for (const Json* pay : s.where("invoice_payments", "invoice_id", orNull(*inv, "id"))) {
      const std::string m = text(*pay, "method");
      if (std::find(methods.begin(), methods.end(), m) == methods.end()) methods.push_back(m);
      // Only the part sold on credit changes the balance. A cash invoice is still listed, with an
      // effect of 0, so the statement shows all the customer's dealings.
      if (kind != "credit_note" && m == "credit") effect += numOf(*pay, "amount");
      // A credit note lowers the balance only when it was paid back to the account; one refunded
      // in cash has no effect.
      if (kind == "credit_note" && m == "balance") effect -= numOf(*pay, "amount");
    }
    // An invoice paid by several methods shows them in one text, such as "cash,credit".
    std::string joined;
    for (const auto& m : methods) joined += (joined.empty() ? "" : ",") + m;
    const Json* branch = s.findById("branches", text(*inv, "branch_id"));
    out.push_back({text(*inv, "issued_at"), Json{{"at", orNull(*inv, "issued_at")},
                                                 {"kind", kind},
                                                 {"ref", orNull(*inv, "invoice_no")},
                                                 {"document_id", orNull(*inv, "id")},
                                                 {"branch_name", branch ? orNull(*branch, "name") : Json()},
                                                 {"total", orNull(*inv, "total")},
                                                 {"effect", round2(effect)},
                                                 {"method", joined.empty() ? Json() : Json(joined)}}});
  }
  for (const Json* pay : s.where("customer_payments", "customer_id", id)) {
    const Json* branch = s.findById("branches", text(*pay, "branch_id"));
    // Payments always lower the balance, hence the minus sign; their note takes the place of a
    // document number.
    out.push_back({text(*pay, "paid_at"), Json{{"at", orNull(*pay, "paid_at")},
                                               {"kind", "payment"},
                                               {"ref", orNull(*pay, "note")},
                                               {"document_id", orNull(*pay, "id")},
                                               {"branch_name", branch ? orNull(*branch, "name") : Json()},
                                               {"total", orNull(*pay, "amount")},
                                               {"effect", -numOf(*pay, "amount")},
                                               {"method", orNull(*pay, "method")}}});
  }
  // Newest first for the statement, with unreadable times last. dueOn depends on this order and
  // reverses it.
  std::stable_sort(out.begin(), out.end(), [](const Movement& a, const Movement& b) {
    return State::parseIsoMs(a.at).value_or(0) > State::parseIsoMs(b.at).value_or(0);
  });
  return out;
}

Json customerStatement(ProcContext& ctx, const Json& p) {
  Json& customer = requireCustomer(ctx, textParam(p, "p_customer"));
  if (!has(ctx, text(customer, "tenant_id"), "customers.view"))
    throw PgError(403, "42501", "permission denied: customers.view");
  Json out = Json::array();
  // The rows are moved out, as the list of movements is made for this call alone.
  for (Movement& m : movementsOf(ctx.state, customer)) out.push_back(std::move(m.row));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Credit reminders

// Whether the store's WhatsApp number is linked and open for automatic messages.
bool whatsappOpen(State& s, const std::string& tenant) { return waLinkedAndUp(s, tenant); }

long long termsOf(const Json& customer) {
  const auto t = number(orNull(customer, "payment_terms_days"));
  // Without a setting the customer has 30 days. A stored 0 is kept as it is and makes credit due
  // on the day of the document.
  return t ? (long long)*t : 30;
}

// The day the oldest unpaid credit falls due: what the customer paid or got back is set against
// the oldest documents first.
std::optional<std::string> dueOn(State& s, const Json& customer) {
  // A balance below half a halala is no debt, and a balance in the customer's favour has no due
  // date either.
  if (numOf(customer, "balance") <= 0.004) return std::nullopt;
  std::vector<Movement> moves = movementsOf(s, customer);
  std::reverse(moves.begin(), moves.end());  // oldest first
  // Collects everything that lowered the balance, whenever it happened, as one positive sum to be
  // spent on the debts in order.
  double credit = 0;
  for (const Movement& m : moves)
    if (num0(m.row["effect"]) < 0) credit -= num0(m.row["effect"]);
  for (const Movement& m : moves) {
    const double owed = num0(m.row["effect"]);
    if (owed <= 0) continue;
    // Credits of 120 against debts of 100, 50 and 80 cover the first and leave 20, which is less
    // than 50, so the second document sets the due date. The small allowance treats rounding
    // leftovers as paid.
    if (credit + 0.004 >= owed) {
      credit -= owed;
      continue;
    }
    const auto ms = State::parseIsoMs(m.at);
    if (!ms) return std::nullopt;
    const auto day = ymdOf(riyadhDate(*ms));
    // The days are counted from the store's calendar day of the document: issued on 1 March with
    // 30 days, it falls due on 31 March.
    return ymdText(fromDayNumber(dayNumber(*day) + termsOf(customer)));
  }
  // Reached when the credits cover every listed document although the balance is positive; there
  // is then no document to date the debt by.
  return std::nullopt;
}

Json customerReminders(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  Json& customer = requireCustomer(ctx, textParam(p, "p_customer"));
  const std::string tenant = text(customer, "tenant_id");
  if (!has(ctx, tenant, "customers.view") && !has(ctx, tenant, "customers.credit"))
    throw PgError(403, "42501", "permission denied: customers.view");
  const auto due = dueOn(s, customer);
  Json overdue = nullptr;
  if (due) {
    // Whole calendar days in Riyadh time. The figure is negative before the due date: due on the
    // 10th and asked on the 7th, it is -3.
    const std::int64_t late = dayNumber(*ymdOf(riyadhDate(s.nowMs()))) - dayNumber(*ymdOf(*due));
    overdue = late;
  }
  // Searches the log for the latest sending and does not rely on the order of the rows; it stays
  // null when no reminder was ever sent.
  Json last = nullptr;
  for (const Json* r : s.where("reminder_log", "customer_id", customer["id"]))
    if (last.is_null() || State::parseIsoMs(text(*r, "sent_at")) > State::parseIsoMs(last.get<std::string>()))
      last = orNull(*r, "sent_at");
  const auto phone = waPhone(text(customer, "phone"));
  return Json{{"auto_remind", orNull(customer, "auto_remind")},
              {"wa_open", whatsappOpen(s, tenant)},
              {"terms", termsOf(customer)},
              {"overdue_days", overdue},
              {"due_on", due ? Json(*due) : Json()},
              {"last_at", last},
              {"phone", phone ? Json(*phone) : Json()}};
}

Json setCustomerReminders(ProcContext& ctx, const Json& p) {
  Json& customer = requireCustomer(ctx, textParam(p, "p_customer"));
  const std::string tenant = text(customer, "tenant_id");
  if (!has(ctx, tenant, "customers.credit") && !has(ctx, tenant, "customers.manage"))
    throw PgError(403, "42501", "permission denied: customers.credit");
  Json changes = Json::object();
  // Missing or null leaves the terms as they are, so the switch can be changed alone.
  if (p.contains("p_terms") && !p["p_terms"].is_null()) {
    const auto terms = number(p["p_terms"]);
    // Whole days from 0 to 365 only; 7.5 is refused and not rounded.
    if (!terms || *terms < 0 || *terms > 365 || *terms != std::floor(*terms)) throw PgError::raise("invalid_terms");
    customer["payment_terms_days"] = (long long)*terms;
    changes["terms"] = (long long)*terms;
  }
  if (p.contains("p_on") && p["p_on"].is_boolean()) {
    customer["auto_remind"] = p["p_on"];
    changes["on"] = p["p_on"];
  }
  // Entered after the settings, so the audit entry names the customer along with just the values
  // that were sent.
  changes["customer"] = customer["name"];
  audit(ctx.state, ctx.caller, tenant, "customer.reminders_changed", "customer", customer["id"], changes);
  return Json{{"auto_remind", orNull(customer, "auto_remind")}, {"terms", termsOf(customer)}};
}

Json sendCustomerReminder(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  Json& customer = requireCustomer(ctx, textParam(p, "p_customer"));
  const std::string tenant = text(customer, "tenant_id");
  if (!has(ctx, tenant, "customers.credit") && !has(ctx, tenant, "whatsapp.chat"))
    throw PgError(403, "42501", "permission denied: customers.credit");
  const double balance = numOf(customer, "balance");
  // Refused before any text is made, so no customer is reminded of a zero balance or of one in the
  // customer's favour.
  if (balance <= 0.004) throw PgError::raise("nothing_due");
  const Json* t = s.findById("tenants", tenant);
  const auto phone = waPhone(text(customer, "phone"));
  // One message in both languages, Arabic first, headed by the store's name. The due date is put
  // between them only when dueOn can name one.
  std::string message = (t ? text(*t, "name") : std::string()) + "\n" + "عميلنا العزيز " + text(customer, "name") +
                        "، رصيدكم المستحق " + twoDecimals(cents(balance)) + " ر.س.";
  if (const auto due = dueOn(s, customer)) message += "\nتاريخ الاستحقاق: " + *due;
  message += "\nDear " + text(customer, "name") + ", your balance due is SAR " + twoDecimals(cents(balance)) + ".";
  // Needs both an open WhatsApp link and a usable phone number.
  const bool sent = whatsappOpen(s, tenant) && phone.has_value();
  // The reminder goes out from the store's number and stands in its chat with the customer.
  if (sent) {
    const Json* me = s.member(tenant, ctx.caller.userId);
    waQueueText(s, tenant, *phone, message, me ? text(*me, "display_name") : std::string());
  }
  // Only a message really queued is logged, so the last reminder shown by customerReminders does
  // not move when nothing went out. The text is returned in either case.
  if (sent)
    s.insert("reminder_log", Json{{"tenant_id", tenant},
                                  {"customer_id", customer["id"]},
                                  {"phone", *phone},
                                  {"text", message},
                                  {"sent_at", s.nowIso()},
                                  {"automatic", false}});
  return Json{{"sent", sent}, {"phone", phone ? Json(*phone) : Json()}, {"text", message}};
}

// ---------------------------------------------------------------------------------------------
// Recurring invoices

double scheduleTotal(const Json& schedule) {
  // Rounds each line on its own, exactly as issueSchedule does, so the total shown is the one the
  // invoice will have: two lines of 0.125 give 13 + 13 halalas, not 25.
  std::int64_t total = 0;
  for (const Json& l : schedule.value("lines", Json::array()))
    total += cents(numOf(l, "quantity") * numOf(l, "unit_price"));
  return money(total);
}

Json scheduleRow(State& s, const Json& r) {
  // The customer's name is read live; if the customer cannot be found, the schedule is still
  // listed with null there.
  const Json* customer = s.findById("customers", text(r, "customer_id"));
  Json lines = Json::array();
  for (const Json& l : r.value("lines", Json::array()))
    lines.push_back(Json{
        {"name", orNull(l, "name")}, {"quantity", orNull(l, "quantity")}, {"unit_price", orNull(l, "unit_price")}});
  return Json{{"id", orNull(r, "id")},
              {"status", orNull(r, "status")},
              {"pending", r.value("pending", false)},
              {"last_error", orNull(r, "last_error")},
              {"customer", customer ? Json{{"id", (*customer)["id"]}, {"name", orNull(*customer, "name")}} : Json()},
              {"every", orNull(r, "every")},
              {"next_date", orNull(r, "next_date")},
              {"last_invoice_no", orNull(r, "last_invoice_no")},
              {"review", r.value("review", false)},
              {"total", scheduleTotal(r)},
              {"lines", lines}};
}

Json& requireSchedule(ProcContext& ctx, const std::string& id) {
  ctx.requireUser();
  Json* r = ctx.state.findById("recurring_invoices", id);
  // Someone outside the store is told the schedule does not exist, while a member without the
  // right gets past this test to the permission check below.
  if (!r || !ctx.state.member(text(*r, "tenant_id"), ctx.caller.userId)) throw PgError::raise("recurring_not_found");
  ctx.requirePermission(text(*r, "tenant_id"), "customers.credit");
  return *r;
}

Json listRecurring(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "customers.credit");
  const std::string customer = textParam(p, "p_customer");
  Json out = Json::array();
  // An empty customer lists the schedules of the whole store.
  for (const Json& r : ctx.state.rows("recurring_invoices"))
    if (text(r, "tenant_id") == tenant && (customer.empty() || text(r, "customer_id") == customer))
      out.push_back(scheduleRow(ctx.state, r));
  return out;
}

Json createRecurring(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  Json& inv = requireDocument(ctx, textParam(p, "p_invoice"));
  const std::string tenant = text(inv, "tenant_id");
  ctx.requirePermission(tenant, "pos.sell");
  ctx.requirePermission(tenant, "customers.credit");
  if (!moduleOn(s, tenant, "recurring")) throw PgError::raise("recurring_off");
  // A schedule bills to an account, so it needs a sale with a customer; notes cannot recur.
  if (text(inv, "kind") != "invoice" || text(inv, "customer_id").empty()) throw PgError::raise("invalid_invoice");
  const std::string every = textParam(p, "p_every");
  if (every != "week" && every != "month" && every != "year") throw PgError::raise("invalid_period");
  // The lines are copied into the schedule, so it keeps its own quantities and prices, which
  // updateRecurring can change without touching the invoice. The line ids are left behind, as the
  // new invoices do not refer back to these lines.
  Json lines = Json::array();
  for (const Json* l : linesOf(s, text(inv, "id"))) {
    Json line = Json::object();
    for (const char* k : {"product_id", "name", "name_en", "quantity", "unit_price", "vat_rate", "vat_category",
                          "vat_exemption_code", "vat_exemption_reason", "is_service"})
      line[k] = orNull(*l, k);
    lines.push_back(std::move(line));
  }
  // The first date is counted from the day of the invoice, not from today: an invoice of 31
  // January repeated monthly is next due on the last day of February.
  const auto issued = State::parseIsoMs(text(inv, "issued_at")).value_or(s.nowMs());
  const std::string next = nextDate(riyadhDate(issued), every);
  Json& r = s.insert("recurring_invoices", Json{{"tenant_id", tenant},
                                                {"customer_id", inv["customer_id"]},
                                                {"branch_id", inv["branch_id"]},
                                                {"invoice_id", inv["id"]},
                                                {"every", every},
                                                {"review", p.value("p_review", false) == true},
                                                {"send_wa", true},
                                                {"status", "active"},
                                                {"pending", false},
                                                {"last_error", nullptr},
                                                {"next_date", next},
                                                {"last_invoice_no", nullptr},
                                                {"lines", lines}});
  audit(s, ctx.caller, tenant, "recurring.created", "recurring", r["id"],
             Json{{"invoice_no", inv["invoice_no"]}, {"every", every}});
  return Json{{"id", r["id"]}, {"next_date", next}};
}

// Issues the schedule's invoice on the customer's account and gives it; throws when it may not.
Json issueSchedule(ProcContext& ctx, Json& r) {
  State& s = ctx.state;
  const std::string tenant = text(r, "tenant_id");
  // An ended schedule gets its own error, apart from one that is only paused.
  if (text(r, "status") == "ended") throw PgError::raise("recurring_ended");
  if (text(r, "status") != "active") throw PgError::raise("recurring_not_active");
  if (!moduleOn(s, tenant, "recurring")) throw PgError::raise("recurring_off");
  Json* customer = s.findById("customers", text(r, "customer_id"));
  if (!customer) throw PgError::raise("customer_not_found");
  const Json* source = s.findById("invoices", text(r, "invoice_id"));
  // The old invoice supplies type, buyer and VAT number. Should it be gone, a bare row with store
  // and branch is enough, and writeDocument fills in the rest with defaults.
  Json original = source ? *source : Json{{"tenant_id", tenant}, {"branch_id", r["branch_id"]}};
  // The customer's current name and phone replace those on the old invoice, so a change made since
  // then shows on the new one.
  original["customer_id"] = (*customer)["id"];
  original["customer_name"] = orNull(*customer, "name");
  original["customer_phone"] = orNull(*customer, "phone");
  const Json lines = r.value("lines", Json::array());
  std::vector<NewLine> newLines;
  for (const Json& l : lines) {
    const double q = numOf(l, "quantity"), price = numOf(l, "unit_price");
    newLines.push_back({l, q, price, cents(q * price)});
  }
  if (newLines.empty()) throw PgError::raise("invalid_lines");
  const Json* b = s.findById("branches", text(r, "branch_id"));
  // The R after the branch code gives recurring invoices a number series of their own, as in
  // INV-B1-R000001.
  const std::string id = writeDocument(
      ctx, original, "invoice", nextNumber(s, tenant, "INV-" + (b ? text(*b, "code") : "B") + "-R"), newLines,
      Json{{"method", "credit"}, {"received", nullptr}, {"change", nullptr}, {"reference", nullptr}},
      Json{{"recurring_id", r["id"]}});
  Json& inv = *s.findById("invoices", id);
  const double total = numOf(inv, "total");
  // The whole total is unpaid, so it goes onto the invoice and the customer's balance alike; the
  // credit payment written above carries the same amount.
  inv["credit_amount"] = total;
  addToBalance(*customer, total);
  // The goods leave the branch as in any sale, hence the minus sign. moveStock passes over
  // services and lines without a product.
  for (const Json& l : lines)
    moveStock(s, tenant, text(r, "branch_id"), text(l, "product_id"), -numOf(l, "quantity"), "sale", inv);
  r["last_invoice_no"] = inv["invoice_no"];
  r["pending"] = false;
  r["last_error"] = nullptr;
  const std::string today = riyadhDate(s.nowMs());
  // The date moves only once it has been reached, so an invoice issued by hand ahead of time does
  // not replace the scheduled one. It moves one period at a time: a weekly schedule three weeks
  // behind takes several runs to catch up.
  if (text(r, "next_date") <= today) r["next_date"] = nextDate(text(r, "next_date"), text(r, "every"));
  return Json(inv);
}

Json issueRecurring(ProcContext& ctx, const Json& p) {
  // This also issues a schedule that runDueRecurring left pending for review; issueSchedule then
  // clears the mark.
  Json& r = requireSchedule(ctx, textParam(p, "p_id"));
  const Json inv = issueSchedule(ctx, r);
  audit(ctx.state, ctx.caller, text(r, "tenant_id"), "recurring.issued", "invoice", inv["id"],
             Json{{"invoice_no", inv["invoice_no"]}, {"total", inv["total"]}});
  return Json{{"invoice_no", inv["invoice_no"]}, {"invoice_id", inv["id"]}};
}

Json updateRecurring(ProcContext& ctx, const Json& p) {
  Json& r = requireSchedule(ctx, textParam(p, "p_id"));
  // Ended is final: nothing can be changed any more, not even the status back to active.
  if (text(r, "status") == "ended") throw PgError::raise("recurring_ended");
  Json changes = Json::object();
  if (p.contains("p_prices") && !p["p_prices"].is_null()) {
    const Json& prices = p["p_prices"];
    Json& lines = r["lines"];
    // Prices are matched to the lines by position, so there must be exactly one for each.
    if (!prices.is_array() || !lines.is_array() || prices.size() != lines.size())
      throw PgError::raise("invalid_amount");
    // All prices are checked before the first is stored, so a bad one cannot leave the lines half
    // changed. Zero is allowed.
    for (const Json& price : prices)
      if (!number(price) || *number(price) < 0) throw PgError::raise("invalid_amount");
    for (std::size_t i = 0; i < prices.size(); ++i) lines[i]["unit_price"] = round2(*number(prices[i]));
    changes["total"] = scheduleTotal(r);
  }
  const std::string status = textParam(p, "p_status");
  if (!status.empty()) {
    if (status != "active" && status != "paused" && status != "ended") throw PgError::raise("invalid_status");
    r["status"] = status;
    // A paused or ended schedule has nothing left to approve, so a pending mark is taken away.
    if (status != "active") r["pending"] = false;
    changes["status"] = status;
  }
  for (const char* k : {"p_every", "p_review", "p_send_wa"})
    if (p.contains(k) && !p[k].is_null()) {
      if (std::string(k) == "p_every") {
        const std::string every = p[k].is_string() ? p[k].get<std::string>() : "";
        if (every != "week" && every != "month" && every != "year") throw PgError::raise("invalid_period");
        // The next date already set stays; the new period takes effect from the step after it.
        r["every"] = every;
      } else {
        // The column is the parameter's name without its first two characters, so p_review sets
        // review. Anything but true switches it off.
        r[std::string(k).substr(2)] = p[k] == true;
      }
    }
  audit(ctx.state, ctx.caller, text(r, "tenant_id"), "recurring.changed", "recurring", r["id"], changes);
  return Json{{"id", r["id"]}, {"status", r["status"]}};
}

}  // namespace

Json runDueRecurring(State& s) {
  const std::string today = riyadhDate(s.nowMs());
  int issued = 0, waiting = 0, failed = 0;
  // The ids are collected first and the rows found again one by one, as issuing changes the
  // schedules while the loop runs. Each schedule is therefore issued at most once in a run.
  std::vector<std::string> due;
  // Dates are compared as text, which works because year, month and day stand in that order at
  // fixed width. A schedule already waiting for approval is passed over.
  for (const Json& r : s.rows("recurring_invoices"))
    if (text(r, "status") == "active" && !r.value("pending", false) && text(r, "next_date") <= today)
      due.push_back(text(r, "id"));
  for (const std::string& id : due) {
    Json* r = s.findById("recurring_invoices", id);
    if (!r) continue;
    // A schedule under review is only marked; no invoice is made and its date stays until
    // issueRecurring is called for it.
    if ((*r).value("review", false)) {
      (*r)["pending"] = true;
      ++waiting;
      continue;
    }
    // The schedule runs as its store's owner would: the server issues it, not a member.
    const Caller system;
    ProcContext ctx{s, system};
    try {
      // Each schedule gets a transaction of its own, so a failure in one does not take the others
      // along.
      inTransaction(s, [&] {
        issueSchedule(ctx, *s.findById("recurring_invoices", id));
        return 0;
      });
      ++issued;
    } catch (const PgError& e) {
      // The reason is kept on the schedule, which is found again after the failed attempt. Its
      // date has not moved, because issueSchedule sets that last, so the next run tries it again;
      // a success clears the error.
      if (Json* again = s.findById("recurring_invoices", id)) (*again)["last_error"] = e.what();
      ++failed;
    }
  }
  return Json{{"issued", issued}, {"waiting", waiting}, {"failed", failed}};
}

// Each name is paired with its procedure here. runDueRecurring is not among them, as it acts for
// no member and checks no rights.
void registerInvoiceProcedures(const std::function<void(const std::string&, Procedure)>& add) {
  add("list_invoices", listInvoices);
  add("get_invoice", getInvoice);
  add("create_return", createReturn);
  add("create_debit_note", createDebitNote);
  add("record_customer_payment", recordCustomerPayment);
  add("customer_statement", customerStatement);
  add("customer_reminders", customerReminders);
  add("set_customer_reminders", setCustomerReminders);
  add("send_customer_reminder", sendCustomerReminder);
  add("list_recurring", listRecurring);
  add("create_recurring", createRecurring);
  add("issue_recurring", issueRecurring);
  add("update_recurring", updateRecurring);
}

}  // namespace dm::devbackend
