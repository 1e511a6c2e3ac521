#include "sale/sale_totals.h"

#include <cmath>
#include <map>

namespace dm {

std::int64_t basisPoints(double rate) { return std::int64_t(std::llround(rate * 100.0)); }

std::int64_t netCents(std::int64_t cents, double rate) {
  const std::int64_t d = 10000 + basisPoints(rate);
  // C++ division cuts toward zero, as the rule asks, for refunds (negative amounts) too.
  return (cents * 20000 + d) / (2 * d);
}

std::int64_t documentNetCents(const std::vector<LinePair>& lines) {
  std::int64_t sum = 0;
  for (const LinePair& l : lines) sum += netCents(l.cents, l.rate);
  return sum;
}

std::int64_t documentVatCents(const std::vector<LinePair>& lines) {
  // Grouped by the exact rate given, not by its basis points: 15 and 15.001 are two groups.
  std::map<double, std::int64_t> netByRate;
  for (const LinePair& l : lines) netByRate[l.rate] += netCents(l.cents, l.rate);
  std::int64_t vat = 0;
  for (const auto& [rate, net] : netByRate) vat += (2 * net * basisPoints(rate) + 10000) / 20000;
  return vat;
}

}  // namespace dm
