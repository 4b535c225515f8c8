/*
 * Checks validate_slug. It trims white space from a candidate, then rejects it as empty or as
 * holding anything but lowercase letters, digits and hyphens. Otherwise it fails when another
 * gallery already holds the slug. Each result is either the cleaned slug or a CoreError, whose
 * display text the tests compare.
 */
#include "model/slug.hpp"

#include <gtest/gtest.h>

namespace tovani::model {
namespace {

Gallery gallery(std::string id, std::string slug, std::string title) {
  Gallery g;
  g.id = std::move(id);
  g.slug = std::move(slug);
  g.title = std::move(title);
  return g;
}

TEST(ValidateSlug, CleansOrRejectsTheCandidate) {
  struct Case {
    std::string candidate;
    std::string expected;  // the cleaned slug, or the error's display text
  };
  const std::string empty = "链接路径不能为空";
  const std::string invalid = "链接路径仅支持小写字母、数字和连字符";
  const Case cases[] = {
      {"  my-trip  ", "my-trip"},
      {"\t\xE3\x80\x80my-trip\xC2\xA0\n", "my-trip"},  // U+3000 and U+00A0 are white space too
      {"", empty},
      {"   ", empty},
      {"\xE3\x80\x80\xE2\x80\xA8", empty},
      {"---", "---"},
      {"2026", "2026"},
      {"-a-", "-a-"},
      {"My-trip", invalid},
      {"my_trip", invalid},
      {"my.trip", invalid},
      {"my/trip", invalid},
      {"my trip", invalid},
      {"巴黎", invalid},
      {"\xE2\x80\x8Bparis", invalid},  // U+200B is not white space
      {"paris\xFF", invalid},
  };
  for (const auto& c : cases) {
    // With an empty gallery list, only trimming and the character rules decide the result.
    const auto result = validate_slug(c.candidate, "g0", {});
    EXPECT_EQ(result ? *result : result.error().display(), c.expected) << c.candidate;
  }
}

TEST(ValidateSlug, TakenByAnotherGalleryInListOrder) {
  const std::vector<Gallery> galleries = {gallery("g1", "paris", "巴黎一"), gallery("g2", "paris", "巴黎二"),
                                          gallery("g3", " rome", "罗马")};
  // g1's own entry is skipped, so the error names g2, the next gallery holding "paris" in list
  // order.
  const auto for_first = validate_slug("paris", "g1", galleries);
  ASSERT_FALSE(for_first);
  ASSERT_TRUE(for_first.error().is<CoreError::SlugTaken>());
  EXPECT_EQ(for_first.error().display(), "链接路径「paris」已被画廊「巴黎二」占用");

  // The candidate is trimmed before the conflict check, and the unknown id g9 skips no gallery, so
  // g1, first in the list, is named.
  const auto for_third = validate_slug(" paris ", "g9", galleries);
  ASSERT_FALSE(for_third);
  EXPECT_EQ(for_third.error().display(), "链接路径「paris」已被画廊「巴黎一」占用");

  // Its own stored slug is no conflict; a stored slug with a blank is another slug.
  const std::vector<Gallery> own = {gallery("g1", "paris", "巴黎")};
  EXPECT_EQ(validate_slug("paris", "g1", own).value(), "paris");
  // g3's stored " rome" is compared untrimmed, so "rome" is free.
  EXPECT_EQ(validate_slug("rome", "g1", galleries).value(), "rome");
}

TEST(ValidateSlug, ErrorsBeforeTheConflictCheck) {
  // Neither the empty stored slug nor the stored "A" is reported as taken, because the candidate's
  // own emptiness or casing error comes first.
  const std::vector<Gallery> galleries = {gallery("g1", "", "空"), gallery("g2", "A", "大写")};
  EXPECT_TRUE(validate_slug("", "g9", galleries).error().is<CoreError::EmptySlug>());
  EXPECT_TRUE(validate_slug("A", "g9", galleries).error().is<CoreError::InvalidSlug>());
}

}  // namespace
}  // namespace tovani::model
