#pragma once
// Unsigned sums that stop at the largest value instead of wrapping: byte
// totals that may not overflow into a small number, and file offsets taken
// from untrusted headers (a wrapped offset would point somewhere valid).
#include <cstdint>
#include <limits>

namespace tovani {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace tovani
