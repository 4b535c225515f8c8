/*
 * Tests the record-driven JSON reader. A Record names a type and lists its fields, each built with
 * required, optional, defaulted or optional_or_default plus an optional value reader such as
 * enumeration or list. read() parses text against a record, a list or ignored(), and returns
 * either the value or an error message. A record is read from an object keyed by field name, or
 * from an array matched by position in record order. A table of cases checks which texts are
 * accepted and which part of the error message each refused text must produce.
 */
#include "util/json_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovani::json {
namespace {

enum class Color { Red, Green };

// The nested record: id must be present, label may be absent or null, and the defaulted equality
// lets whole vectors of Inner be compared in one EXPECT_EQ.
struct Inner {
  std::string id;
  std::optional<std::string> label;
  friend bool operator==(const Inner&, const Inner&) = default;
};

// One member for each way of reading a field. The member initializers are the values that absent
// defaulted fields keep, such as small 1 and big 20. The 11 members, in the order sample_record
// lists them, are the positions of the array form.
struct Sample {
  std::string name;
  std::optional<std::string> note;
  std::uint32_t small = 1;
  std::uint64_t big = 20;
  std::int64_t code = 0;
  bool flag = false;
  std::vector<std::string> tags;
  Color color = Color::Red;
  std::optional<std::uint64_t> when;
  std::vector<Inner> inners;
  std::vector<std::string> extras;
};

// A function-local static, so the record is built once and the reference handed to list<Inner> in
// sample_record stays valid for the whole program.
const Record<Inner>& inner_record() {
  static const Record<Inner> record{"struct Inner", {required("id", &Inner::id), optional("label", &Inner::label)}};
  return record;
}

// The order of entries fixes the positions of the array form: ["a",null,7] gives name "a", note
// empty and small 7. A defaulted field still refuses null by position, so ["a",null,null] fails
// with "expected u32".
const Record<Sample>& sample_record() {
  static const Record<Sample> record{
      "struct Sample",
      {
          required("name", &Sample::name),
          optional("note", &Sample::note),
          defaulted("small", &Sample::small),
          defaulted("big", &Sample::big),
          defaulted("code", &Sample::code),
          defaulted("flag", &Sample::flag),
          defaulted("tags", &Sample::tags),
          defaulted("color", &Sample::color,
                    enumeration<Color>("enum Color", {{"red", Color::Red}, {"green", Color::Green}})),
          optional("when", &Sample::when),
          defaulted("inners", &Sample::inners, list<Inner>(inner_record())),
          optional_or_default("extras", &Sample::extras),
      }};
  return record;
}

std::expected<Sample, std::string> read_sample(std::string_view text) { return read(text, sample_record()); }

// Only name is required, so every other member must come out exactly as its initializer left it.
TEST(JsonRecord, AbsentDefaultedAndOptionalFieldsKeepTheirDefaults) {
  const auto sample = read_sample(R"({"name":"a"})");
  ASSERT_TRUE(sample) << sample.error();
  EXPECT_EQ(sample->name, "a");
  EXPECT_EQ(sample->note, std::nullopt);
  EXPECT_EQ(sample->small, 1u);
  EXPECT_EQ(sample->big, 20u);
  EXPECT_EQ(sample->color, Color::Red);
  EXPECT_EQ(sample->when, std::nullopt);
  EXPECT_TRUE(sample->inners.empty());
}

TEST(JsonRecord, ReadsEveryFieldType) {
  const auto sample = read_sample(
      "\r\n\t {\"name\":\"\\u00e9\\\"x\\u4e2d\", \"note\":\"n\", \"small\":4294967295, \"big\":18446744073709551615,"
      " \"code\":-9223372036854775808, \"flag\":true, \"tags\":[\"a\",\"b\"], \"color\":{\"green\":null},"
      " \"when\":0, \"inners\":[{\"id\":\"i\",\"label\":null},[\"j\",\"l\"]], \"extras\":null} \n");
  ASSERT_TRUE(sample) << sample.error();
  EXPECT_EQ(sample->name, "\xC3\xA9\"x\xE4\xB8\xAD");
  EXPECT_EQ(sample->note, "n");
  EXPECT_EQ(sample->small, 4294967295u);
  EXPECT_EQ(sample->big, 18446744073709551615u);
  EXPECT_EQ(sample->code, INT64_MIN);
  EXPECT_TRUE(sample->flag);
  EXPECT_EQ(sample->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sample->color, Color::Green);
  EXPECT_EQ(sample->when, 0u);
  EXPECT_EQ(sample->inners, (std::vector<Inner>{{"i", std::nullopt}, {"j", "l"}}));
  EXPECT_TRUE(sample->extras.empty());
}

// name becomes the gtest test name through the lambda at the end of INSTANTIATE_TEST_SUITE_P, so
// it may hold only letters, digits and underscores.
struct Case {
  const char* name;
  std::string text;
  // Empty when the read must succeed; else a part of the expected message.
  std::string error;
};

class JsonRules : public ::testing::TestWithParam<Case> {};

TEST_P(JsonRules, AcceptOrRejectAsTheRulesSay) {
  const auto& c = GetParam();
  const auto sample = read_sample(c.text);
  if (c.error.empty()) {
    // The streamed message runs only when the check fails, which is the only case where the
    // expected holds an error to print.
    EXPECT_TRUE(sample) << sample.error();
  } else {
    // ASSERT stops the test here, so error() below is never called on a successful read.
    ASSERT_FALSE(sample) << "accepted: " << c.text;
    // A substring match, so each case pins only the part of the message that matters to it.
    EXPECT_NE(sample.error().find(c.error), std::string::npos) << sample.error();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRules,
    ::testing::Values(
        // Keys
        Case{"unknown_key_skipped", R"({"name":"a","other":{"x":[1,2.5,{"y":null}]},"more":-0})", ""},
        Case{"unknown_key_value_must_be_json", R"({"name":"a","other":[1,}])", "syntax error"},
        Case{"keys_match_case", R"({"Name":"a"})", "missing field `name`"},
        Case{"missing_required", R"({"note":"x"})", "missing field `name`"},
        Case{"duplicate_key", R"({"name":"a","name":"b"})", "duplicate field `name`"},
        Case{"duplicate_optional_null", R"({"name":"a","note":null,"note":null})", "duplicate field `note`"},
        Case{"duplicate_nested", R"({"name":"a","inners":[{"id":"x","id":"y"}]})", "duplicate field `id`"},
        Case{"duplicate_unknown_key_is_fine", R"({"name":"a","z":1,"z":2})", ""},
        // Nulls
        Case{"null_optional", R"({"name":"a","note":null,"when":null})", ""},
        Case{"null_required", R"({"name":null})", "invalid type: null, expected a string"},
        Case{"null_defaulted", R"({"name":"a","tags":null})", "invalid type: null, expected a sequence"},
        Case{"null_list_element", R"({"name":"a","tags":["x",null]})", "invalid type: null"},
        // Integers
        Case{"fraction", R"({"name":"a","big":20.0})", "invalid type: floating point `20.0`, expected u64"},
        Case{"exponent", R"({"name":"a","big":1e2})", "floating point `1e2`"},
        Case{"negative_unsigned", R"({"name":"a","when":-1})", "invalid value: integer `-1`, expected u64"},
        Case{"minus_zero_unsigned", R"({"name":"a","big":-0})", "invalid value: integer `-0`, expected u64"},
        Case{"u32_overflow", R"({"name":"a","small":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        Case{"u64_overflow", R"({"name":"a","big":18446744073709551616})",
             "invalid value: integer `18446744073709551616`, expected u64"},
        Case{"i64_overflow", R"({"name":"a","code":9223372036854775808})",
             "invalid value: integer `9223372036854775808`, expected i64"},
        Case{"i64_underflow", R"({"name":"a","code":-9223372036854775809})",
             "invalid value: integer `-9223372036854775809`, expected i64"},
        Case{"i64_fraction", R"({"name":"a","code":-1.0})", "invalid type: floating point `-1.0`, expected i64"},
        Case{"i64_minus_zero", R"({"name":"a","code":-0})", ""},
        Case{"number_as_text", R"({"name":"a","big":"20"})", "invalid type: string \"20\", expected u64"},
        Case{"leading_zero", R"({"name":"a","big":020})", "parse error"},
        // Other types
        Case{"bool_as_number", R"({"name":"a","flag":1})", "expected a boolean"},
        Case{"text_as_number", R"({"name":5})", "invalid type: integer `5`, expected a string"},
        Case{"top_level_not_record", R"("x")", "expected struct Sample"},
        Case{"top_level_number", "5", "expected struct Sample"},
        Case{"nested_not_record", R"({"name":"a","inners":[5]})", "expected struct Inner"},
        // Text around the value
        Case{"bom", "\xEF\xBB\xBF{\"name\":\"a\"}", "byte-order mark"},
        Case{"trailing_text", R"({"name":"a"} x)", "end of input"},
        Case{"second_value", R"({"name":"a"}{})", "end of input"},
        Case{"trailing_comma", R"({"name":"a",})", "syntax error"},
        Case{"comment", R"({"name":"a"} // c)", "syntax error"},
        Case{"empty_text", "", "unexpected end of input"},
        Case{"white_space_only", " \n", "unexpected end of input"},
        Case{"invalid_utf8_in_text", "{\"name\":\"\xFF\"}", "invalid string"},
        Case{"lone_surrogate", R"({"name":"\ud800"})", "surrogate"},
        Case{"control_in_text", "{\"name\":\"a\tb\"}", "control character"},
        Case{"nul_after_value", std::string("{\"name\":\"a\"}\0x", 14), "NUL byte at offset 12"},
        Case{"nul_in_text", std::string("{\"name\":\"a\0\"}", 13), "NUL byte"},
        Case{"escaped_nul_in_text", R"({"name":"a\u0000"})", ""},
        // Array form
        Case{"array_form_all_required", R"(["a"])", ""},
        Case{"array_form_with_nulls", R"(["a",null,7])", ""},
        Case{"array_form_missing_required", R"([])", "missing field `name`"},
        Case{"array_form_too_many", R"(["a",null,1,2,3,true,[],"red",null,[],[],"extra"])",
             "invalid length 12, expected struct Sample with at most 11 elements"},
        Case{"array_form_null_defaulted", R"(["a",null,null])", "expected u32"},
        Case{"nested_array_form_too_many", R"({"name":"a","inners":[["i","l","x"]]})", "invalid length 3"},
        // Enumerations
        Case{"enum_text", R"({"name":"a","color":"green"})", ""},
        Case{"enum_object", R"({"name":"a","color":{"green":null}})", ""},
        Case{"enum_wrong_case", R"({"name":"a","color":"Green"})",
             "unknown variant `Green`, expected one of `red`, `green`"},
        Case{"enum_object_unknown", R"({"name":"a","color":{"blue":null}})", "unknown variant `blue`"},
        Case{"enum_object_value_not_null", R"({"name":"a","color":{"green":1}})", "invalid type: integer `1`"},
        Case{"enum_object_two_members", R"({"name":"a","color":{"green":null,"red":null}})", "map with 2 members"},
        Case{"enum_object_same_member_twice", R"({"name":"a","color":{"green":null,"green":null}})",
             "map with 2 members"},
        Case{"enum_object_empty", R"({"name":"a","color":{}})", "map with 0 members"},
        Case{"enum_number", R"({"name":"a","color":0})", "expected enum Color"},
        Case{"enum_null", R"({"name":"a","color":null})", "expected enum Color"}),
    [](const ::testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

// 100000 nested arrays under an unknown key. Skipping that value must succeed at this depth, not
// fail or run out of stack.
TEST(JsonRecord, DeeplyNestedSkippedValuesAreFine) {
  const std::string deep(100000, '[');
  const auto text = "{\"name\":\"a\",\"deep\":" + deep + std::string(100000, ']') + "}";
  EXPECT_TRUE(read_sample(text));
}

// ignored() takes any well-formed value, including the floating-point number that integer fields
// refuse, but it still refuses text that is not JSON.
TEST(JsonRecord, IgnoredAcceptsAnyValue) {
  for (const char* text : {"null", "[1,{\"a\":[]}]", "\"x\"", "-0", "1.5e300"}) {
    EXPECT_TRUE(read(text, ignored())) << text;
  }
  EXPECT_FALSE(read("[1,]", ignored()));
}

// A list reader can be the top-level reader, and each element may be in either record form. An
// object where a list is expected fails.
TEST(JsonRecord, ListsOfRecordsReadAtTheTop) {
  const auto inners = read(R"([{"id":"a"},["b"]])", list<Inner>(inner_record()));
  ASSERT_TRUE(inners) << inners.error();
  EXPECT_EQ(*inners, (std::vector<Inner>{{"a", std::nullopt}, {"b", std::nullopt}}));
  EXPECT_FALSE(read(R"({"id":"a"})", list<Inner>(inner_record())));
}

TEST(JsonRecord, ParseErrorsCarryTheParsersPosition) {
  const auto result = read_sample("{\n\"name\": tru}");
  ASSERT_FALSE(result);
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix. The line is 2 because of
  // the newline after the opening brace.
  EXPECT_EQ(result.error().rfind("parse error at line 2, column", 0), 0u) << result.error();
}

}  // namespace
}  // namespace tovani::json
