/*
 * Table-checks parse_semver: one leading v or V, surrounding whitespace including Unicode spaces,
 * leading zeros and any pre-release or build suffix are accepted and dropped, leaving three
 * numbers. Fewer or more parts, empty parts, a second v, signs, trailing letters, inner spaces,
 * full-width digits and any part above the largest 64-bit unsigned value give no result.
 */
#include <gtest/gtest.h>

#include "update/update_check.hpp"

namespace tovani::update {
namespace {

TEST(ParseSemver, Table) {
  struct Case {
    std::string text;
    std::optional<VersionTriple> expected;
  };
  const std::vector<Case> cases = {
      {"v1.2.3-rc+b", VersionTriple{1, 2, 3}},
      {" V2.0.10 ", VersionTriple{2, 0, 10}},
      {"01.02.03", VersionTriple{1, 2, 3}},
      {"1.2.3+build.7", VersionTriple{1, 2, 3}},
      {"\u30000.1.0\u00a0", VersionTriple{0, 1, 0}},
      {"18446744073709551615.0.0", VersionTriple{18446744073709551615ull, 0, 0}},
      {"00000000000000000000000001.0.0", VersionTriple{1, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..3", std::nullopt},
      {"vv1.2.3", std::nullopt},
      {"", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"1.2.-3", std::nullopt},
      {"1.2.3a", std::nullopt},
      {"1.2. 3", std::nullopt},
      {"１.2.3", std::nullopt},  // full-width digit
      {"latest", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text), c.expected) << "[" << c.text << "]";
}

}  // namespace
}  // namespace tovani::update
