#include "bundle/json_text.hpp"

#include <charconv>

#include "util/json_writer.hpp"

namespace tovani::bundle {

void append_json_string(std::string& out, std::string_view text) {
  json::append_quoted(out, text, json::Escaping::ScriptSafe);
}

std::string json_string(std::string_view text) { return json::quote(text, json::Escaping::ScriptSafe); }

void append_json_uint(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace tovani::bundle
