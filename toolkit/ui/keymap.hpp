#pragma once
// Key bindings: keystrokes mapped to actions, each binding valid only where
// its key-context predicate holds on the focus path ("TextInput").
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/action.hpp"
#include "ui/input_events.hpp"

namespace tovani::ui {

struct KeyBinding {
  Keystroke keystroke;
  std::string action_name;
  std::string context;  // the key context that must be on the focus path; empty: anywhere
};

// A binding from its written form: key_binding("cmd-a", "kv_text_input::SelectAll", "TextInput").
KeyBinding key_binding(std::string_view keystroke, std::string action_name, std::string context = {});

class Keymap {
 public:
  // Adds bindings; later bindings win over earlier ones for one keystroke.
  void add(std::vector<KeyBinding> bindings);
  const std::vector<KeyBinding>& bindings() const { return bindings_; }
  void clear() { bindings_.clear(); }

 private:
  std::vector<KeyBinding> bindings_;
};

}  // namespace tovani::ui
