/*
 * Replaces each "{}" of a pattern with the next value, from left to right.
 */
#include "app/message_text.hpp"

namespace tovani::app {

std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = values.begin();
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    std::size_t hole = pattern.find("{}", pos);
    // Holes left over when the values run out stay literal, and spare values are ignored: "{}-{}"
    // with {"a"} gives "a-{}".
    if (hole == std::string_view::npos || next == values.end()) {
      out.append(pattern.substr(pos));
      break;
    }
    out.append(pattern.substr(pos, hole - pos));
    out.append(*next++);
    pos = hole + 2;
  }
  return out;
}

}  // namespace tovani::app
