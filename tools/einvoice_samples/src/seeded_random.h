#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace dm::samples {

// Random draws that depend on the seed alone. std::mt19937_64 produces the same sequence on every
// standard library (its output is fixed by the standard), but the library's distributions are
// not, so every distribution here is written out by hand: the same seed gives the same documents
// with any compiler, library or machine.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t next() { return engine_(); }

  // Uniform in [0, n), n > 0. Draws at or above the largest multiple of n are thrown back so
  // that no value is favoured.
  std::uint64_t below(std::uint64_t n) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t v = engine_();
    while (v >= limit) v = engine_();
    return v % n;
  }

  // Uniform in [lo, hi], lo <= hi.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + std::int64_t(below(std::uint64_t(hi - lo) + 1));
  }

  // True in `percent` cases out of 100.
  bool chance(int percent) { return below(100) < std::uint64_t(percent); }

  // An index drawn with the given weights (at least one above 0).
  std::size_t weighted(std::initializer_list<int> weights) {
    std::uint64_t total = 0;
    for (int w : weights) total += std::uint64_t(w);
    std::uint64_t r = below(total);
    std::size_t i = 0;
    for (int w : weights) {
      if (r < std::uint64_t(w)) return i;
      r -= std::uint64_t(w);
      ++i;
    }
    return i - 1;
  }

  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[std::size_t(below(items.size()))];
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace dm::samples
