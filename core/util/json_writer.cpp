/*
 * Turns values into JSON text with a fixed byte form. Writer appends to `out_` as calls arrive.
 * `levels_` holds one entry per open object or array, recording whether it has a value yet, so
 * `before_value` knows whether to write a comma first. `key` sets `after_key_` so that the
 * member's value follows the colon directly. Every text goes through `append_quoted`, which turns
 * invalid UTF-8 into valid text before escaping.
 */
#include "util/json_writer.hpp"

#include <array>

#include "util/text.hpp"

namespace tovani::json {
namespace {

constexpr std::array<char, 16> kHexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void append_u_escape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(code >> shift) & 0xF]);
}

// Works byte by byte, so the bytes of a multi-byte character are copied unchanged unless they form
// U+2028 or U+2029 in script-safe mode.
void append_escaped_valid(std::string& out, std::string_view text, Escaping escaping) {
  const bool script_safe = escaping == Escaping::ScriptSafe;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      // In standard escaping these leave the switch and are copied as plain bytes.
      case '<': case '>': case '&':
        if (script_safe) {
          append_u_escape(out, byte);
          continue;
        }
        break;
      default: break;
    }
    if (byte < 0x20) {
      append_u_escape(out, byte);
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line in older JavaScript.
    if (script_safe && byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xA8 || last == 0xA9) {
        append_u_escape(out, 0x2028u + (last - 0xA8u));
        i += 2;
        continue;
      }
    }
    out.push_back(ch);
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text, Escaping escaping) {
  out.push_back('"');
  // Invalid input is replaced first, so the escaper only ever sees valid UTF-8.
  if (text::is_valid_utf8(text)) {
    append_escaped_valid(out, text, escaping);
  } else {
    append_escaped_valid(out, text::utf8_lossy(text), escaping);
  }
  out.push_back('"');
}

std::string quote(std::string_view text, Escaping escaping) {
  std::string out;
  // The 2 is for the quotes; escapes can still make the string grow.
  out.reserve(text.size() + 2);
  append_quoted(out, text, escaping);
  return out;
}

void Writer::newline_and_indent(std::size_t level) {
  out_.push_back('\n');
  out_.append(level * 2, ' ');
}

// A value after a key sits right after the colon. A top-level value gets no separator.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  auto& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  // The depth is the indent: a member of the outermost container gets two spaces, as in ",\n  ".
  if (style_ == Style::Pretty) newline_and_indent(levels_.size());
}

void Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  levels_.push_back({});
}

// The level is popped before indenting, so the bracket lines up with its opener, and an empty
// container stays {} or []. Each call pairs with an earlier `open`.
void Writer::close(char bracket) {
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (style_ == Style::Pretty && !empty) newline_and_indent(levels_.size());
  out_.push_back(bracket);
}

Writer& Writer::begin_object() {
  open('{');
  return *this;
}

Writer& Writer::end_object() {
  close('}');
  return *this;
}

Writer& Writer::begin_array() {
  open('[');
  return *this;
}

Writer& Writer::end_array() {
  close(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  append_quoted(out_, name, escaping_);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view value) {
  before_value();
  append_quoted(out_, value, escaping_);
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

Writer& Writer::signed_integer(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

}  // namespace tovani::json
