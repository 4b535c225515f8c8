/*
 * Checks the three text helpers that put user text into pages and scripts: html_escape,
 * json_string and fill_template. Each table pairs an input with the exact output expected, and
 * failures print the input.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "bundle/html.hpp"
#include "bundle/json_text.hpp"
#include "bundle/template_fill.hpp"

namespace tovani::bundle {
namespace {

struct EscapeCase {
  std::string input;
  std::string expected;
};

// Only & < > " ' change. Other bytes pass through, even ones that are not UTF-8. An existing
// entity is escaped again, so "&amp;" becomes "&amp;amp;".
TEST(HtmlEscape, ReplacesTheFiveMarkupCharactersOnly) {
  const EscapeCase cases[] = {
      {"", ""},
      {"plain 中文 text", "plain 中文 text"},
      {"a & b", "a &amp; b"},
      {"<b>\"x\" 'y'</b>", "&lt;b&gt;&quot;x&quot; &#39;y&#39;&lt;/b&gt;"},
      {"&amp;", "&amp;amp;"},
      {"</script><!--<script>", "&lt;/script&gt;&lt;!--&lt;script&gt;"},
      {"$& $` __KVA_NAV_SLOT__", "$&amp; $` __KVA_NAV_SLOT__"},
      {"\xFF\xFE", "\xFF\xFE"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.input), c.expected) << c.input;
}

TEST(JsonString, UsesStandardEscapesAndNeutralisesMarkupAndLineSeparators) {
  const EscapeCase cases[] = {
      {"", R"("")"},
      {"中文 ok", R"("中文 ok")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"</script>", R"("\u003c/script\u003e")"},
      {"<!--<script>", R"("\u003c!--\u003cscript\u003e")"},
      {"a&b", R"("a\u0026b")"},
      {"x\xE2\x80\xA8y\xE2\x80\xA9z", R"("x\u2028y\u2029z")"},
      // U+2027 and U+202A sit beside the separators and stay as they are.
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
      {"$& $` $'", R"("$\u0026 $` $'")"},
      // Invalid UTF-8 (as EXIF texts may hold) becomes U+FFFD, never raw bytes.
      {"Canon\xFF\xC3", "\"Canon\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE2\x80", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.input), c.expected) << c.input;
}

// A whole-string check on top of the table: none of the sequences that could close a script or
// comment may appear anywhere in the output.
TEST(JsonString, NeverWritesTheSequencesThatEndAScriptOrComment) {
  const std::string hostile = "</script><script>alert(1)</script><!-- --> ]]> \xE2\x80\xA8";
  const std::string json = json_string(hostile);
  EXPECT_EQ(json.find("</"), std::string::npos);
  EXPECT_EQ(json.find("<!--"), std::string::npos);
  EXPECT_EQ(json.find("-->"), std::string::npos);
  EXPECT_EQ(json.find("\xE2\x80\xA8"), std::string::npos);
}

TEST(FillTemplate, FillsEveryOccurrenceInOnePass) {
  const std::array subs{Substitution{"__A__", "1"}, Substitution{"__B__", "two"}};
  // "____A__" after __B__ resolves as "__" plus "__A__", giving "two1". Partial names such as
  // "__A_ _A__" match nothing.
  EXPECT_EQ(fill_template("x__A__y__B____A__", subs), "x1ytwo1");
  EXPECT_EQ(fill_template("none here", subs), "none here");
  EXPECT_EQ(fill_template("", subs), "");
  EXPECT_EQ(fill_template("__A_ _A__", subs), "__A_ _A__");
}

TEST(FillTemplate, NeverSubstitutesInsideAnInsertedValue) {
  // A value naming a later placeholder must come out verbatim.
  const std::array subs{Substitution{"__A__", "__B__ and __A__"}, Substitution{"__B__", "SECRET"}};
  // The template is scanned once, and inserted values are never rescanned.
  EXPECT_EQ(fill_template("[__A__][__B__]", subs), "[__B__ and __A__][SECRET]");
}

}  // namespace
}  // namespace tovani::bundle
