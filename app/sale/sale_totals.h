#pragma once

// The whole-halala arithmetic of a sale's document totals. The till's cart and an offline
// e-invoice both total through these two document routines, so the screen, the customer display
// and the invoice agree to the halala.
//
//   documentNetCents({{3000, 15}})  // 2609: 30.00 including 15 % VAT is 26.09 net
//   documentVatCents({{3000, 15}})  // 391

#include <cstdint>
#include <vector>

namespace dm {

// One document line for the totals: its gross amount in whole halalas (VAT included) and its
// VAT rate in percent (15 for standard-rated goods, 0 for zero-rated, exempt or unregistered).
struct LinePair {
  std::int64_t cents = 0;
  double rate = 0;
};

// The rate in basis points, halves away from zero: 15 -> 1500, 7.5 -> 750.
std::int64_t basisPoints(double rate);
// The net of one line, rounded half up: (cents x 20000 + d) / (2 d), d = 10000 + basis points,
// the quotient cut toward zero.
std::int64_t netCents(std::int64_t cents, double rate);
// The sum of the line nets.
std::int64_t documentNetCents(const std::vector<LinePair>& lines);
// The VAT: line nets summed per exact rate, each group's VAT rounded half up, then added.
std::int64_t documentVatCents(const std::vector<LinePair>& lines);

}  // namespace dm
