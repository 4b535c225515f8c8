/*
 * Builds bindings from their written keystrokes and appends them to the keymap in the order given.
 */
#include "ui/keymap.hpp"

namespace tovani::ui {

KeyBinding key_binding(std::string_view keystroke, std::string action_name, std::string context) {
  return {Keystroke::parse(keystroke), std::move(action_name), std::move(context)};
}

void Keymap::add(std::vector<KeyBinding> bindings) {
  for (auto& b : bindings) bindings_.push_back(std::move(b));
}

}  // namespace tovani::ui
