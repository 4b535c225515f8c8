#pragma once
// Byte-exact JSON writing. The workspace file is written in the two-space
// pretty form, request bodies in the compact form; both must come out the
// same byte for byte on every run and every machine, so the form is fixed
// here rather than left to a library's defaults:
//   - pretty: each member or element on its own line, indented by two spaces
//     per level, "key": value, an empty object or array as {} or [];
//     compact: no white space at all;
//   - texts escape only the double quote, the backslash and U+0000..U+001F
//     (\b \t \n \f \r, else \u00XX in lower case); "/" and every other
//     character are written as their UTF-8 bytes;
//   - no newline at the end.
//
//   json::Writer w(json::Writer::Style::Pretty);
//   w.begin_object().key("name").string("x").key("tags").begin_array().end_array().end_object();
//   std::string text = std::move(w).take();   // {\n  "name": "x",\n  "tags": []\n}
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovani::json {

// Which characters of a text are escaped beyond the ones above.
enum class Escaping {
  Standard,
  // For JSON that is placed inside HTML or JavaScript source: "<", ">", "&",
  // U+2028 and U+2029 are written as \u escapes (lower case) too, so that
  // no text can close a script element, open a comment or end a JavaScript
  // string literal.
  ScriptSafe,
};

// Appends `text` as a JSON string literal. Bytes that are not valid UTF-8
// become U+FFFD (one per maximal invalid sequence), so the output is
// always valid JSON.
void append_quoted(std::string& out, std::string_view text, Escaping escaping = Escaping::Standard);
std::string quote(std::string_view text, Escaping escaping = Escaping::Standard);

class Writer {
 public:
  enum class Style { Compact, Pretty };

  explicit Writer(Style style, Escaping escaping = Escaping::Standard) : style_(style), escaping_(escaping) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The key of the next member; the member's value follows.
  Writer& key(std::string_view name);

  Writer& string(std::string_view value);
  Writer& boolean(bool value);
  Writer& null();
  Writer& unsigned_integer(std::uint64_t value);
  Writer& signed_integer(std::int64_t value);

  const std::string& text() const& { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  // Line break and separator before a value (or key) inside a container.
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_and_indent(std::size_t level);

  struct Level {
    bool empty = true;
  };
  Style style_;
  Escaping escaping_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

}  // namespace tovani::json
