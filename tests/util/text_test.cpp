/*
 * Tests the text helpers: trim by Unicode White_Space, UTF-8 validation and lossy repair, the
 * check for hidden control and direction characters, ASCII-only lowercasing, file-name extensions
 * and UTF-8 encoding of a single code point.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace tovani::text {
namespace {

struct TrimCase {
  std::string input;
  std::string expected;
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesWhiteSpaceAtBothEndsOnly) { EXPECT_EQ(trim(GetParam().input), GetParam().expected); }

// A string of only whitespace trims to empty. The whitespace on both sides of an invalid byte is
// still removed; only the byte itself stops trimming.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trim,
    ::testing::Values(TrimCase{"", ""}, TrimCase{"  my-trip  ", "my-trip"}, TrimCase{"\t\n\v\f\r x \r\n", "x"},
                      TrimCase{"a b", "a b"},
                      // U+3000 ideographic space, U+00A0, U+2028, U+0085 and U+202F are White_Space.
                      TrimCase{"\xE3\x80\x80\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x80", "\xE4\xB8\xAD\xE6\x96\x87"},
                      TrimCase{"\xC2\xA0x\xE2\x80\xA8", "x"}, TrimCase{"\xC2\x85x\xE2\x80\xAF", "x"},
                      // U+200B zero width space is not White_Space.
                      TrimCase{"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
                      // Invalid bytes stop trimming where they stand.
                      TrimCase{" \xFF ", "\xFF"}, TrimCase{"   ", ""}));

TEST(Utf8, ValidityFollowsTheStandardRanges) {
  EXPECT_TRUE(is_valid_utf8("plain ascii"));
  EXPECT_TRUE(is_valid_utf8("\xE4\xB8\xAD\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));          // truncated
}

TEST(Utf8, LossyWritesOneReplacementPerMaximalInvalidSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string expected;
  };
  // A valid but truncated prefix counts as one subpart and gives one replacement. Each byte that
  // cannot continue or start a sequence gives its own replacement. A valid character before an
  // invalid byte is kept.
  const Case cases[] = {
      {"abc", "abc"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE4\xB8", fffd},                        // one truncated sequence is one subpart
      {"\xE4\xB8" "a", fffd + "a"},
      {"\xF0\x9F\x98", fffd},
      {"\xC0\xAF", fffd + fffd},                 // C0 never starts a sequence
      {"\xED\xA0\x80", fffd + fffd + fffd},      // surrogates: A0 is outside ED's range
      {"\x80\x80", fffd + fffd},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"\xE4\xB8\xAD\xFF", "\xE4\xB8\xAD" + fffd},
  };
  // hex() goes into the failure message because raw invalid bytes print unreadably.
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.input), c.expected) << hex(c.input);
}

TEST(HiddenControls, ControlsAndDirectionChangesOnly) {
  struct Case {
    std::string text;
    std::u32string allowed;
    bool hidden;
  };
  // The edges of each range are tested from both sides: 202A and 202E are hidden but 202F is not,
  // and 2066 and 2069 are hidden but 2065 and 206A are not. The allowed list exempts only the
  // characters it names, so \r stays hidden when only \n is allowed. Invalid UTF-8 counts as
  // hidden.
  const std::vector<Case> cases = {
      {"plain 中文 ✓", U"", false},
      {std::string("a\0b", 3), U"", true},
      {"a\x1f", U"", true},
      {"a\x20", U"", false},
      {"a\x7f", U"", true},
      {"a\u009f", U"", true},
      {"a\u00a0", U"", false},
      {"a\u2029", U"", false},
      {"a\u202a", U"", true},
      {"a\u202e", U"", true},
      {"a\u202f", U"", false},
      {"a\u2065", U"", false},
      {"a\u2066", U"", true},
      {"a\u2069", U"", true},
      {"a\u206a", U"", false},
      {"a\nb", U"", true},
      {"a\nb", U"\n", false},
      {"a\r\nb", U"\n", true},
      {"a\xff" "b", U"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_hidden_controls(c.text, c.allowed), c.hidden) << c.text;
}

TEST(AsciiLower, LeavesNonAsciiAlone) {
  EXPECT_EQ(ascii_lower("IMG_0001.CR3"), "img_0001.cr3");
  EXPECT_EQ(ascii_lower("\xC3\x84Z"), "\xC3\x84z");  // Ä stays as it is
}

TEST(FileNameExtension, IsTheTextAfterTheLastDotUnlessItLeadsTheName) {
  // The leading dot of ".profile" starts the name, so there is no extension. In "..jpg" the last
  // dot is not the leading one, so the extension is jpg. "a." has an extension that is present but
  // empty.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"IMG_0001.JPG", "JPG"}, {"a.tar.gz", "gz"}, {"a.", ""},         {"..jpg", "jpg"},
      {"name", std::nullopt},  {"", std::nullopt}, {".profile", std::nullopt},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(file_name_extension(name), extension) << name;
}

TEST(AppendUtf8, EncodesEveryLength) {
  std::string out;
  // One code point for each UTF-8 length from one to four bytes.
  for (char32_t c : {U'A', U'\u00E9', U'\u4E2D', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace tovani::text
