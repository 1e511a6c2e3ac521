#pragma once

// What the reports' procedures and their seed share: Riyadh days and hours of the backend's
// clock, the money rounding of the documents, and the sales documents of a store read as plain
// records (without copying the tables a transaction keeps).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <dm/devbackend/state.h>

namespace dm::devbackend::reports {

inline constexpr std::int64_t kHourMs = 3'600'000, kDayMs = 86'400'000;
// Riyadh keeps UTC+3 all year.
inline constexpr std::int64_t kRiyadhOffsetMs = 3 * kHourMs;

// The Riyadh calendar day of an instant: "2026-03-07".
std::string riyadhDay(std::int64_t ms);
// The Riyadh hour of an instant, 0 to 23.
int riyadhHour(std::int64_t ms);
// The instant of a Riyadh day's midnight, or nothing for text that is not a real day.
std::optional<std::int64_t> riyadhMidnight(const std::string& day);
// The day before or after a day, by whole calendar days.
std::string addDays(const std::string& day, int days);

// Halves away from zero, on the decimal the amount stands for.
double round2(double v);

// The rows of a table for reading only: no copy is kept for a rollback.
const Rows& readRows(const State& s, const std::string& table);

struct Line {
  std::string productId, name, nameEn;
  double quantity = 0, listPrice = 0, unitPrice = 0, total = 0, vat = 0;
  std::string vatCategory;
};

struct Payment {
  std::string method;
  double amount = 0;
};

// A sales document of a store: an invoice, a credit note or a debit note.
struct Document {
  const Json* row = nullptr;
  std::string id, kind, branchId, day, cashierName, invoiceType, sessionId;
  std::int64_t at = 0;
  int hour = 0;
  double subtotal = 0, vat = 0, total = 0;
  std::vector<Line> lines;
  std::vector<Payment> payments;
  bool credit() const { return kind == "credit_note"; }
  bool debit() const { return kind == "debit_note"; }
  // +1 for an invoice or debit note, -1 for a credit note.
  double sign() const { return credit() ? -1 : 1; }
};

// The store's documents (of one branch when given) issued in the Riyadh days from..to (both
// included; empty bounds leave that side open), in the order they were stored.
std::vector<Document> documents(const State& s, const std::string& tenant, const std::string& branch,
                                const std::string& from, const std::string& to);

std::string text(const Json& row, const char* key);
double number(const Json& row, const char* key);
Json orNull(const Json& row, const char* key);

}  // namespace dm::devbackend::reports
