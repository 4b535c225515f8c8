/*
 * Converts keystrokes to and from their written form: to_string writes modifiers in the fixed
 * order ctrl, alt, shift, cmd, and parse strips known modifier words until it meets the last part
 * or an unknown word.
 */
#include <string>
#include <string_view>

#include "ui/input_events.hpp"

namespace tovani::ui {

std::string Keystroke::to_string() const {
  std::string out;
  if (modifiers.control) out += "ctrl-";
  if (modifiers.alt) out += "alt-";
  if (modifiers.shift) out += "shift-";
  if (modifiers.platform) out += "cmd-";
  return out + key;
}

Keystroke Keystroke::parse(std::string_view source) {
  Keystroke k;
  for (;;) {
    auto dash = source.find('-');
    // A trailing "-" is the minus key itself.
    if (dash == std::string_view::npos || dash + 1 == source.size()) break;
    std::string_view part = source.substr(0, dash);
    if (part == "ctrl") {
      k.modifiers.control = true;
    } else if (part == "alt") {
      k.modifiers.alt = true;
    } else if (part == "shift") {
      k.modifiers.shift = true;
    } else if (part == "cmd" || part == "super") {
      k.modifiers.platform = true;
    } else {
      // An unknown word ends parsing: "hyper-a" keeps "hyper-a" whole as the key.
      break;
    }
    source.remove_prefix(dash + 1);
  }
  k.key = std::string(source);
  return k;
}

}  // namespace tovani::ui
