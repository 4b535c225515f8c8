/*
 * Turns a failing answer into one error text, from its error items when there are any and from a
 * cut of its body otherwise. It also sorts failures into missing permission and not found, by
 * status or platform error code.
 */
#include "cloudflare/api_errors.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace tovani::cloudflare {
namespace {

// Counted in Unicode scalar values, not bytes.
constexpr std::size_t kSnippetCharacters = 160;

bool has_code(const std::vector<CfErrorItem>& errors, std::int64_t code) {
  return std::any_of(errors.begin(), errors.end(), [&](const CfErrorItem& e) { return e.code == code; });
}

// The first `count` Unicode scalar values of UTF-8 text; never splits one.
std::string_view first_characters(std::string_view s, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < s.size(); ++taken) {
    // Each step takes one lead byte, then every continuation byte (10xxxxxx) after it. For
    // example, "é" (C3 A9) takes both bytes in one step. A count of 0 gives an empty view.
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0u) == 0x80u) ++at;
  }
  return s.substr(0, at);
}

}  // namespace

std::string format_error_item(const CfErrorItem& item) {
  const std::string message = item.message.value_or("未知错误");
  // For example, code 10000 with message "x" gives "[10000] x". With no code there is no bracket.
  if (item.code) return "[" + std::to_string(*item.code) + "] " + message;
  return message;
}

std::string api_error_text(std::uint16_t status, const std::vector<CfErrorItem>& errors, std::string_view body) {
  // Items win over the body whenever any are present, whatever the status.
  if (!errors.empty()) {
    std::string joined;
    for (const auto& item : errors) {
      if (!joined.empty()) joined += "; ";
      joined += format_error_item(item);
    }
    return joined;
  }
  // Trimming comes before the cut, so leading whitespace uses none of the 160 characters.
  const std::string_view snippet = first_characters(text::trim(body), kSnippetCharacters);
  if (snippet.empty()) return "HTTP " + std::to_string(status);
  return "HTTP " + std::to_string(status) + ": " + std::string(snippet);
}

bool is_permission_error(std::uint16_t status, const std::vector<CfErrorItem>& errors) {
  return status == 401 || status == 403 || has_code(errors, 9109) || has_code(errors, 10000);
}

bool is_not_found_error(std::uint16_t status, const std::vector<CfErrorItem>& errors) {
  return status == 404 || has_code(errors, 10007);
}

}  // namespace tovani::cloudflare
