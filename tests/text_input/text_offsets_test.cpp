#include "text_input/text_offsets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text_input/graphemes.hpp"

namespace ti = tovani::text_input;

namespace {

// A letter, an emoji above U+FFFF (four bytes, a surrogate pair) and a letter.
const std::string kAstral = "a\U0001F600b";

TEST(TextOffsets, ByteRangesToUtf16) {
  struct Case {
    std::string text;
    ti::ByteRange bytes;
    ti::Utf16Range expected;
  };
  const Case cases[] = {
      {kAstral, {0, 6}, {0, 4}},
      {kAstral, {1, 5}, {1, 3}},
      {kAstral, {0, 2}, {0, 3}},     // inside the emoji: it starts before the end, so it counts
      {kAstral, {5, 99}, {3, 4}},    // beyond the text: the whole text
      {"", {0, 0}, {0, 0}},
      {"", {0, 5}, {0, 0}},
      {"h\u00e9\u4f60", {0, 6}, {0, 3}},  // two- and three-byte characters are one unit each
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ti::range_to_utf16(c.text, c.bytes), c.expected) << c.text << " " << c.bytes.start << "," << c.bytes.end;
  }
}

TEST(TextOffsets, Utf16RangesToBytes) {
  struct Case {
    std::string text;
    ti::Utf16Range units;
    ti::ByteRange expected;
  };
  const Case cases[] = {
      {kAstral, {0, 2}, {0, 5}},  // an end inside the surrogate pair lands after the emoji
      {kAstral, {1, 3}, {1, 5}},
      {kAstral, {0, 4}, {0, 6}},
      {kAstral, {3, 4}, {5, 6}},
      {kAstral, {2, 2}, {5, 5}},
      {kAstral, {0, 50}, {0, 6}},
      {"", {3, 7}, {0, 0}},
      {"h\u00e9\u4f60", {1, 2}, {1, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ti::range_from_utf16(c.text, c.units), c.expected) << c.text << " " << c.units.start << "," << c.units.end;
  }
}

TEST(TextOffsets, ClampStepsBackToACharacterBoundary) {
  const std::string text = "a\u00e9\U0001F600";  // 1 + 2 + 4 bytes
  struct Case {
    std::size_t offset;
    std::size_t expected;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 7}, {100, 7}};
  for (const Case& c : cases) EXPECT_EQ(ti::clamp_to_char_boundary(text, c.offset), c.expected) << c.offset;
}

TEST(TextOffsets, CharacterCounting) {
  EXPECT_EQ(ti::chars_before(kAstral, 6), 3u);
  EXPECT_EQ(ti::chars_before(kAstral, 5), 2u);
  EXPECT_EQ(ti::byte_offset_of_char(kAstral, 2), 5u);
  EXPECT_EQ(ti::byte_offset_of_char(kAstral, 3), 6u);
  EXPECT_EQ(ti::byte_offset_of_char(kAstral, 9), 6u);
}

// Each text is a sequence of clusters; stepping forward from the start must
// stop exactly at each cluster's end, and backward from the end at each start.
TEST(Graphemes, StepsWholeClusters) {
  struct Case {
    const char* name;
    std::vector<std::string> clusters;
  };
  const Case cases[] = {
      {"ascii", {"a", "b", "c"}},
      {"combining acute accent", {"e\u0301", "x", "a\u0308\u0323"}},
      {"skin-tone emoji", {"a", "\U0001F44D\U0001F3FD", "b"}},
      {"family joined by ZWJ", {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
      {"flag pair", {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"}},
      {"hangul jamo", {"\u1100\u1161\u11A8", "\u4f60"}},
      {"CR LF", {"a", "\r\n", "b"}},
  };
  for (const Case& c : cases) {
    std::string text;
    std::vector<std::size_t> bounds{0};
    for (const auto& cluster : c.clusters) {
      text += cluster;
      bounds.push_back(text.size());
    }
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      EXPECT_EQ(ti::next_grapheme_boundary(text, bounds[i]), bounds[i + 1]) << c.name << " at " << bounds[i];
      EXPECT_EQ(ti::previous_grapheme_boundary(text, bounds[i + 1]), bounds[i]) << c.name << " at " << bounds[i + 1];
    }
    EXPECT_EQ(ti::next_grapheme_boundary(text, text.size()), text.size()) << c.name;
    EXPECT_EQ(ti::previous_grapheme_boundary(text, 0), 0u) << c.name;
  }
}

TEST(Graphemes, OffsetInsideAClusterGoesToItsNeighbours) {
  const std::string text = "xe\u0301y";  // x, e + combining accent (bytes 1..4), y
  EXPECT_EQ(ti::next_grapheme_boundary(text, 2), 4u);
  EXPECT_EQ(ti::previous_grapheme_boundary(text, 2), 1u);
  EXPECT_EQ(ti::next_grapheme_boundary("", 0), 0u);
  EXPECT_EQ(ti::previous_grapheme_boundary("", 0), 0u);
}

}  // namespace
