// Texts from photos and the workspace end up inside the site's HTML and
// JavaScript. Whatever the bytes, the JSON written for them must be valid
// UTF-8 that cannot close a script element or break a JavaScript string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bundle/html.hpp"
#include "bundle/json_text.hpp"
#include "util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string json = tovani::bundle::json_string(input);
  if (!tovani::text::is_valid_utf8(json)) std::abort();
  if (json.find('<') != std::string::npos || json.find('>') != std::string::npos) std::abort();
  if (json.find("\xE2\x80\xA8") != std::string::npos || json.find("\xE2\x80\xA9") != std::string::npos) std::abort();
  for (const char c : json) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }

  const std::string html = tovani::bundle::html_escape(input);
  if (html.find_first_of("<>\"'") != std::string::npos) std::abort();
  return 0;
}
