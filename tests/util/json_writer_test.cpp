/*
 * Tests the JSON writing helpers. quote() turns a string into a JSON string literal, in the
 * standard or the script-safe escaping. Writer builds text through chained begin, key, value and
 * end calls in Pretty or Compact style; text() reads the result, and take() moves it out of an
 * rvalue writer. The last test writes random values with Writer and compares the result with what
 * nlohmann::ordered_json prints for the same values.
 */
#include "util/json_writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace tovani::json {
namespace {

TEST(JsonQuoted, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"/ \x7f", "\"/ \x7f\""},
      {"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", "\"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\""},
      // Invalid bytes become U+FFFD so the output stays valid JSON.
      {"a\xFF\xE4\xB8", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.input), c.expected);
}

// Script-safe texts may sit inside HTML or JavaScript: the characters that
// could end a script element or a JavaScript string become \u escapes, in
// keys as well as values; the standard form leaves them as they are.
TEST(JsonQuoted, ScriptSafeAlsoEscapesMarkupAndLineSeparators) {
  const std::string text = "</script><!--&\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA";
  EXPECT_EQ(quote(text), "\"" + text + "\"");
  // The last three-byte character is neither a markup character nor a line separator, so it stays
  // raw even in the script-safe form.
  const std::string safe = R"("\u003c/script\u003e\u003c!--\u0026\u2028\u2029)" "\xE2\x80\xAA\"";
  EXPECT_EQ(quote(text, Escaping::ScriptSafe), safe);

  // The escaping passed to the Writer applies to the key as well as to the value.
  Writer w(Writer::Style::Compact, Escaping::ScriptSafe);
  w.begin_object().key(text).string(text).end_object();
  EXPECT_EQ(w.text(), "{" + safe + ":" + safe + "}");
}

// Covers the largest u64, a negative number, both empty containers, and containers nested in
// arrays and objects. Both style tests write this same value.
void write_sample(Writer& w) {
  w.begin_object();
  w.key("n").unsigned_integer(18446744073709551615u);
  w.key("i").signed_integer(-5);
  w.key("empty_list").begin_array().end_array();
  w.key("empty_object").begin_object().end_object();
  w.key("list").begin_array().string("a").null().boolean(true).begin_object().key("k").boolean(false).end_object().end_array();
  w.key("nested").begin_object().key("x").string("y").end_object();
  w.end_object();
}

TEST(JsonWriter, PrettyForm) {
  Writer w(Writer::Style::Pretty);
  write_sample(w);
  // Pretty form indents by two spaces and puts ": " after keys. Empty containers stay on one line
  // as [] and {}.
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"n\": 18446744073709551615,\n"
            "  \"i\": -5,\n"
            "  \"empty_list\": [],\n"
            "  \"empty_object\": {},\n"
            "  \"list\": [\n"
            "    \"a\",\n"
            "    null,\n"
            "    true,\n"
            "    {\n"
            "      \"k\": false\n"
            "    }\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"x\": \"y\"\n"
            "  }\n"
            "}");
}

TEST(JsonWriter, CompactForm) {
  Writer w(Writer::Style::Compact);
  write_sample(w);
  // take() is called on an rvalue, so the text is moved out and w is not used afterward.
  EXPECT_EQ(std::move(w).take(),
            R"({"n":18446744073709551615,"i":-5,"empty_list":[],"empty_object":{},"list":["a",null,true,{"k":false}],)"
            R"("nested":{"x":"y"}})");
}

// Writes `value` with our writer, to compare with what the JSON library
// itself prints for the same value.
void write_value(Writer& w, const nlohmann::ordered_json& value) {
  // random_value never makes floating-point numbers, so the default branch is reached only for
  // null.
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      w.begin_object();
      for (const auto& [k, v] : value.items()) {
        w.key(k);
        write_value(w, v);
      }
      w.end_object();
      break;
    case nlohmann::json::value_t::array:
      w.begin_array();
      for (const auto& v : value) write_value(w, v);
      w.end_array();
      break;
    case nlohmann::json::value_t::string: w.string(value.get<std::string>()); break;
    case nlohmann::json::value_t::boolean: w.boolean(value.get<bool>()); break;
    case nlohmann::json::value_t::number_unsigned: w.unsigned_integer(value.get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_integer: w.signed_integer(value.get<std::int64_t>()); break;
    default: w.null(); break;
  }
}

// Past depth 3 only the leaf kinds 0 to 3 are picked, so recursion stops. The strings are joined
// from whole characters, so they are valid UTF-8 and dump() can print them. Object keys are text
// plus a distinct index, so no key repeats within one object. ordered_json keeps insertion order,
// so dump() prints keys in the order write_value writes them.
nlohmann::ordered_json random_value(std::mt19937& rng, int depth) {
  const auto pick = std::uniform_int_distribution<int>(0, depth > 3 ? 3 : 5)(rng);
  std::string text;
  for (int i = std::uniform_int_distribution<int>(0, 6)(rng); i > 0; --i) {
    static const char* pieces[] = {"a", "\"", "\\", "\n", "\x01", "/", "\xE4\xB8\xAD", " ", "\x1f"};
    text += pieces[std::uniform_int_distribution<std::size_t>(0, 8)(rng)];
  }
  switch (pick) {
    case 0: return text;
    case 1: return std::uniform_int_distribution<std::uint64_t>()(rng);
    // Drawing from 1 to INT64_MAX and negating keeps the value negative without overflow, so it
    // goes through signed_integer.
    case 2: return -std::uniform_int_distribution<std::int64_t>(1, INT64_MAX)(rng);
    case 3: return nullptr;
    case 4: {
      auto object = nlohmann::ordered_json::object();
      for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i) object[text + std::to_string(i)] = random_value(rng, depth + 1);
      return object;
    }
    default: {
      auto array = nlohmann::ordered_json::array();
      for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i) array.push_back(random_value(rng, depth + 1));
      return array;
    }
  }
}

TEST(JsonWriter, MatchesTheJsonLibrarysOwnPrintingForValidText) {
  // The fixed seed makes the 300 values the same on every run. dump(2) is the library's two-space
  // pretty form and dump() its compact form.
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    const auto value = random_value(rng, 0);
    Writer pretty(Writer::Style::Pretty);
    write_value(pretty, value);
    EXPECT_EQ(pretty.text(), value.dump(2));
    Writer compact(Writer::Style::Compact);
    write_value(compact, value);
    EXPECT_EQ(compact.text(), value.dump());
  }
}

}  // namespace
}  // namespace tovani::json
