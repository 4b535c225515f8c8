#pragma once
// The thirteen editing actions of the text inputs and their key bindings.
// Each action is registered under its full name ("kv_text_input::Backspace")
// when the program loads, so that key bindings can build it by name.
#include <string_view>
#include <vector>

#include "ui/action.hpp"
#include "ui/keymap.hpp"

namespace tovani::ui {
class App;
}

namespace tovani::kv_text_input {

// The key context that the input's box carries; the bindings hold only
// while the focus is inside such a box.
inline constexpr std::string_view kKeyContext = "TextInput";

#define TOVANI_TEXT_INPUT_ACTION(Name)                                             \
  struct Name : ui::SimpleAction<Name> {                                           \
    static constexpr std::string_view kName = "kv_text_input::" #Name;            \
  }

TOVANI_TEXT_INPUT_ACTION(Backspace);
TOVANI_TEXT_INPUT_ACTION(Delete);
TOVANI_TEXT_INPUT_ACTION(Left);
TOVANI_TEXT_INPUT_ACTION(Right);
TOVANI_TEXT_INPUT_ACTION(SelectLeft);
TOVANI_TEXT_INPUT_ACTION(SelectRight);
TOVANI_TEXT_INPUT_ACTION(Home);
TOVANI_TEXT_INPUT_ACTION(End);
TOVANI_TEXT_INPUT_ACTION(Submit);
TOVANI_TEXT_INPUT_ACTION(SelectAll);
TOVANI_TEXT_INPUT_ACTION(Paste);
TOVANI_TEXT_INPUT_ACTION(Copy);
TOVANI_TEXT_INPUT_ACTION(Cut);

#undef TOVANI_TEXT_INPUT_ACTION

}  // namespace tovani::kv_text_input

namespace tovani::text_input {

// The seventeen bindings, in the order they are registered.
std::vector<ui::KeyBinding> text_input_key_bindings();

// Adds `bindings` to the application's key map and has every window pick
// them up on its next frame.
void register_key_bindings(ui::App& app, std::vector<ui::KeyBinding> bindings);

// Registers the text-input bindings; called once at launch, before the
// window opens.
void text_input_bindings(ui::App& app);

}  // namespace tovani::text_input
