/*
 * Turns stored JSON rows into typed sales records dated in Riyadh time, with the day arithmetic
 * and rounding that reports need. Local days come from shifting an instant by three hours and
 * reading it as UTC. documents() picks the invoices by tenant, branch and day, then joins lines
 * and payments to them through an index by id, reading fields with helpers that turn missing
 * values into empty text or zero. Each record keeps a pointer to its stored row, so it must not be
 * used after that row moves or goes.
 */
#include "reports_rules.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <unordered_map>

namespace dm::devbackend::reports {

// 22:30 UTC on 6 March becomes 01:30 on 7 March after the shift, so the text starts with the 7th.
std::string riyadhDay(std::int64_t ms) { return State::isoAt(ms + kRiyadhOffsetMs).substr(0, 10); }

int riyadhHour(std::int64_t ms) {
  const std::int64_t local = ms + kRiyadhOffsetMs;
  // The % of a negative number is negative, so a day is added for instants before 1970: a local
  // time of -1 hour becomes 23 hours, not -1.
  const std::int64_t inDay = ((local % kDayMs) + kDayMs) % kDayMs;
  return int(inDay / kHourMs);
}

std::optional<std::int64_t> riyadhMidnight(const std::string& day) {
  if (day.size() != 10) return std::nullopt;
  const auto utc = State::parseIsoMs(day);
  if (!utc) return std::nullopt;
  // parseIsoMs takes 31 February for 3 March: only a day that reads back the same is real.
  if (State::isoAt(*utc).substr(0, 10) != day) return std::nullopt;
  // "2026-03-07" gives 21:00 UTC on 6 March.
  return *utc - kRiyadhOffsetMs;
}

std::string addDays(const std::string& day, int days) {
  const auto utc = State::parseIsoMs(day);
  if (!utc) return day;
  // Steps between UTC midnights, which are exactly a day apart: "2026-02-27" plus 2 is
  // "2026-03-01". Text that is not a date comes back unchanged.
  return State::isoAt(*utc + std::int64_t(days) * kDayMs).substr(0, 10);
}

double round2(double v) {
  // The decimal the double stands for, to 15 significant digits, rounded half away from zero
  // (to_chars and from_chars: a year's report rounds millions of figures).
  char buf[64];
  // 1.005 * 100 is 100.49999999999999 as a double and would round down; written with 15 digits it
  // is 100.5, which gives 1.01.
  const auto written = std::to_chars(buf, buf + sizeof buf, v * 100, std::chars_format::general, 15);
  double scaled = v * 100;
  std::from_chars(buf, written.ptr, scaled);
  return std::round(scaled) / 100;
}

const Rows& readRows(const State& s, const std::string& table) {
  // Static, so the reference returned for a missing table stays valid after the call, and the
  // table is not created by reading it.
  static const Rows none;
  const auto it = s.tables.find(table);
  return it == s.tables.end() ? none : it->second;
}

std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

double number(const Json& row, const char* key) {
  if (!row.is_object() || !row.contains(key)) return 0;
  const Json& v = row[key];
  if (v.is_number()) return v.get<double>();
  // Amounts stored as text are read too; text without a leading number counts as 0.
  if (v.is_string()) {
    try {
      return std::stod(v.get<std::string>());
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

Json orNull(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) ? row[key] : Json(nullptr);
}

namespace {

// A row's text without copying it (a year of documents is hundreds of thousands of rows).
bool textIs(const Json& row, const char* key, const std::string& value) {
  // A missing or non-string field equals an empty value, the same result as comparing with text().
  if (!row.is_object()) return value.empty();
  const auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return value.empty();
  return it->get_ref<const std::string&>() == value;
}

const std::string* textOf(const Json& row, const char* key) {
  if (!row.is_object()) return nullptr;
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::vector<Document> documents(const State& s, const std::string& tenant, const std::string& branch,
                                const std::string& from, const std::string& to) {
  std::vector<Document> out;
  std::unordered_map<std::string_view, std::size_t> byId;
  for (const Json& inv : readRows(s, "invoices")) {
    if (!textIs(inv, "tenant_id", tenant)) continue;
    if (!branch.empty() && !textIs(inv, "branch_id", branch)) continue;
    const auto at = State::parseIsoMs(text(inv, "issued_at"));
    // A document without a readable time belongs to no day and is left out, even with open bounds.
    if (!at) continue;
    Document d;
    d.day = riyadhDay(*at);
    // Days in this form sort as text in calendar order. The test comes before the other fields are
    // read, which spares that work for documents outside the range.
    if ((!from.empty() && d.day < from) || (!to.empty() && d.day > to)) continue;
    d.row = &inv;
    d.id = text(inv, "id");
    d.kind = text(inv, "kind");
    // A row without a kind counts as an invoice, so its sign is +1.
    if (d.kind.empty()) d.kind = "invoice";
    d.branchId = text(inv, "branch_id");
    d.cashierName = text(inv, "cashier_name");
    d.invoiceType = text(inv, "invoice_type");
    d.sessionId = text(inv, "cash_session_id");
    d.at = *at;
    d.hour = riyadhHour(*at);
    d.subtotal = number(inv, "subtotal");
    d.vat = number(inv, "vat_total");
    d.total = number(inv, "total");
    out.push_back(std::move(d));
  }
  if (out.empty()) return out;
  // Keyed by the rows' own ids, which outlive this call.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (const std::string* id = textOf(*out[i].row, "id")) byId.emplace(*id, i);
  // One pass over the table serves all documents; lines of documents filtered out above find no
  // entry and are skipped.
  for (const Json& l : readRows(s, "invoice_lines")) {
    const std::string* invoice = textOf(l, "invoice_id");
    const auto it = invoice ? byId.find(*invoice) : byId.end();
    if (it == byId.end()) continue;
    Line line{text(l, "product_id"),   text(l, "name"),         text(l, "name_en"),
              number(l, "quantity"),   number(l, "list_price"), number(l, "unit_price"),
              number(l, "line_total"), number(l, "line_vat"),   text(l, "vat_category")};
    out[it->second].lines.push_back(std::move(line));
  }
  for (const Json& p : readRows(s, "invoice_payments")) {
    const std::string* invoice = textOf(p, "invoice_id");
    const auto it = invoice ? byId.find(*invoice) : byId.end();
    if (it == byId.end()) continue;
    out[it->second].payments.push_back(Payment{text(p, "method"), number(p, "amount")});
  }
  return out;
}

}  // namespace dm::devbackend::reports
