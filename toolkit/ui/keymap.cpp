#include "ui/keymap.hpp"

namespace tovani::ui {

void Keymap::add(std::vector<KeyBinding> bindings) {
  for (auto& b : bindings) bindings_.push_back(std::move(b));
}

}  // namespace tovani::ui
