/*
 * Reads JSON rows and parameters leniently and checks members, branches, products and lines
 * strictly: the readers fall back to empty text, null or zero, while the checks throw PgError. The
 * checks are built on the readers, so a row without a tenant_id never matches a non-empty store
 * id. Branch and product lookups hand out the found row itself, not a copy.
 */
#include "inventory_rules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "stock_moves.h"

namespace dm::devbackend::inv {

std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

Json orNull(const Json& row, const char* key) { return row.is_object() && row.contains(key) ? row[key] : Json(nullptr); }

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Text must be numeric to its last character: " 2.5 " gives 2.5 and "12abc" gives none. The
// isfinite test also turns away "inf", "nan" and overflowing text such as "1e999".
std::optional<double> number(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string t = trimmed(v.get<std::string>());
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end && *end == '\0' && std::isfinite(d)) return d;
  }
  return std::nullopt;
}

// A caller that must tell a missing value from a real 0 needs number() instead.
double num(const Json& v) { return number(v).value_or(0); }

Json blankAsNull(const Json& params, const char* name) {
  const std::string t = trimmed(text(params, name));
  return t.empty() ? Json(nullptr) : Json(t);
}

double round2(double value) {
  if (!std::isfinite(value)) return value;
  // The 15 significant digits the double stands for decide, not its binary expansion.
  char buf[40];
  // One digit before the point and 14 after make the 15 significant digits: 1.005 prints as
  // 1.00500000000000e+00.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  const char* e = std::strchr(buf, 'e');
  if (!e) return value;
  const int exponent = std::atoi(e + 1);
  std::string digits;
  for (const char* c = buf; c < e; ++c)
    if (*c >= '0' && *c <= '9') digits += *c;
  // How many leading digits make up whole cents. For 1.005 the exponent 0 gives three digits, 100,
  // and the next digit 5 lifts them to 101, so 1.01. For 0.285 the exponent -1 gives 28, then 29.
  const int centsDigits = exponent + 3;
  // From 1e14 upward the 15 digits hold no decimals to round, and the limit keeps cents within a
  // long long.
  if (centsDigits > 16) return value;
  long long cents = 0;
  for (int i = 0; i < centsDigits; ++i) cents = cents * 10 + (i < int(digits.size()) ? digits[i] - '0' : 0);
  // 0.005 has no cents digits, so its first digit decides and gives 0.01. Below 0.001 the count is
  // negative and the result stays 0.
  if (centsDigits >= 0 && centsDigits < int(digits.size()) && digits[centsDigits] >= '5') ++cents;
  // The sign returns only after the magnitude is rounded, so -1.005 becomes -1.01.
  return double(value < 0 ? -cents : cents) / 100.0;
}

std::string riyadhToday(const State& s) {
  // The clock is shifted by three hours and then read as UTC: 22:30 UTC on 6 March falls on 7
  // March.
  const std::time_t t = std::time_t(s.nowS() + 3 * 3600);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::optional<std::string> validDay(const std::string& text) {
  int y = 0, m = 0, d = 0;
  // Filled only when something follows the day, which raises the sscanf count to 4 and refuses the
  // text.
  char tail = 0;
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || m < 1 || m > 12 || d < 1) return std::nullopt;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // 29 February passes for 2024 and 2000 but not for 2023 or 1900.
  if (d > days[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
  return text;
}

Json& requireAct(ProcContext& ctx, const std::string& tenant, const std::string& permission) {
  return ctx.requirePermission(tenant, permission);
}

std::string fixedBranch(const Json& member) { return text(member, "branch_id"); }

void requireWorksIn(const Json& member, const std::string& branch) {
  const std::string own = fixedBranch(member);
  if (!own.empty() && own != branch) throw PgError(403, "42501", "permission denied: another branch");
}

const Json& activeBranch(State& s, const std::string& tenant, const std::string& branch) {
  const Json* b = branch.empty() ? nullptr : s.findById("branches", branch);
  // A branch without is_active counts as active. Unknown, foreign and inactive branches all get
  // the same error.
  if (!b || text(*b, "tenant_id") != tenant || b->value("is_active", true) != true)
    throw PgError::raise("invalid_branch");
  return *b;
}

void putBranchNames(State& s, Json& row, const std::string& prefix, const std::string& branch) {
  const Json* b = s.findById("branches", branch);
  // Both keys are written even when the branch is not found, so readers can rely on them being
  // there.
  row[prefix + "_name"] = b ? orNull(*b, "name") : Json(nullptr);
  row[prefix + "_name_en"] = b ? orNull(*b, "name_en") : Json(nullptr);
}

const Json& stockItem(State& s, const std::string& tenant, const Json& productId, const char* failure) {
  const Json* p = productId.is_string() ? s.findById("products", productId.get<std::string>()) : nullptr;
  // A product without is_service counts as stock.
  if (!p || text(*p, "tenant_id") != tenant || p->value("is_service", false) == true) throw PgError::raise(failure);
  return *p;
}

// The number rests on a count of the store's rows, so it stays unique only while those rows are
// kept in the table. Three rows give 000004, and past 999999 the number simply grows wider.
std::string nextNumber(State& s, const std::string& table, const std::string& tenant, const std::string& prefix) {
  std::size_t n = 0;
  for (const Json& row : s.table(table))
    if (text(row, "tenant_id") == tenant) ++n;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%06zu", n + 1);
  return prefix + buf;
}

std::string actorName(State& s, const std::string& tenant, const Caller& caller) {
  return memberName(s, tenant, caller);
}

std::vector<Json> requireLines(const Json& params) {
  const Json lines = orNull(params, "p_lines");
  std::vector<Json> out;
  if (lines.is_array())
    for (const Json& l : lines) {
      // A single element that is not an object refuses the whole list.
      if (!l.is_object()) throw PgError::raise("invalid_lines");
      out.push_back(l);
    }
  if (out.empty()) throw PgError::raise("invalid_lines");
  return out;
}

}  // namespace dm::devbackend::inv
