/*
 * Turns a version text into three unsigned numbers for comparison: a leading "v" and any "-" or
 * "+" suffix are dropped, and exactly three dot-separated runs of digits must remain.
 */
#include "update/update_check.hpp"

#include "util/text.hpp"

namespace tovani::update {
namespace {

std::optional<std::uint64_t> parse_number(std::string_view digits) {
  // An empty run, as in "1..3" or "1.2.", makes the whole version absent.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so 18446744073709551616 is refused instead of wrapping.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<VersionTriple> parse_semver(std::string_view input) {
  std::string_view s = text::trim(input);
  if (s.starts_with('v') || s.starts_with('V')) s.remove_prefix(1);
  // "1.2.3-rc.1" keeps "1.2.3".
  s = s.substr(0, s.find_first_of("-+"));
  const auto first = s.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = s.find('.', first + 1);
  if (second == std::string_view::npos || s.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  const auto major = parse_number(s.substr(0, first));
  const auto minor = parse_number(s.substr(first + 1, second - first - 1));
  const auto patch = parse_number(s.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  return VersionTriple{*major, *minor, *patch};
}

}  // namespace tovani::update
