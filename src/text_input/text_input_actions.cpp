/*
 * Registers the thirteen text-input actions with the toolkit when the program loads, and builds
 * the keystroke-to-action bindings that hold only inside the TextInput key context.
 * text_input_bindings passes text_input_key_bindings into register_key_bindings, which adds the
 * bindings to the app's key map and refreshes the windows. Each binding names its action by kName,
 * so the registrations must run before any binding is resolved.
 */
#include "text_input/text_input_actions.hpp"

#include <string>

#include "ui/app.hpp"

namespace tovani::kv_text_input {

namespace {

// At program load, before main: the toolkit builds actions by name from
// the key map, so every type must be known before the first keystroke.
const bool kRegistered = [] {
  // These calls are a side effect of initializing kRegistered; the true it holds means nothing on
  // its own.
  ui::register_action<Backspace>();
  ui::register_action<Delete>();
  ui::register_action<Left>();
  ui::register_action<Right>();
  ui::register_action<SelectLeft>();
  ui::register_action<SelectRight>();
  ui::register_action<Home>();
  ui::register_action<End>();
  ui::register_action<Submit>();
  ui::register_action<SelectAll>();
  ui::register_action<Paste>();
  ui::register_action<Copy>();
  ui::register_action<Cut>();
  return true;
}();

}  // namespace

}  // namespace tovani::kv_text_input

namespace tovani::text_input {

namespace {

// Pairs the parsed keystroke with the action's kName and kKeyContext, so the binding fires only
// while focus is inside a text input box.
template <class A>
ui::KeyBinding bind(std::string_view keystroke) {
  return {ui::Keystroke::parse(keystroke), std::string(A::kName), std::string(kv_text_input::kKeyContext)};
}

}  // namespace

std::vector<ui::KeyBinding> text_input_key_bindings() {
  namespace kv = kv_text_input;
  (void)kv::kRegistered;
  // SelectAll, Paste, Copy and Cut each get both a cmd- and a ctrl- keystroke, which gives
  // seventeen bindings for thirteen actions.
  return {
      bind<kv::Backspace>("backspace"),
      bind<kv::Delete>("delete"),
      bind<kv::Left>("left"),
      bind<kv::Right>("right"),
      bind<kv::SelectLeft>("shift-left"),
      bind<kv::SelectRight>("shift-right"),
      bind<kv::Home>("home"),
      bind<kv::End>("end"),
      bind<kv::Submit>("enter"),
      bind<kv::SelectAll>("cmd-a"),
      bind<kv::SelectAll>("ctrl-a"),
      bind<kv::Paste>("cmd-v"),
      bind<kv::Paste>("ctrl-v"),
      bind<kv::Copy>("cmd-c"),
      bind<kv::Copy>("ctrl-c"),
      bind<kv::Cut>("cmd-x"),
      bind<kv::Cut>("ctrl-x"),
  };
}

void register_key_bindings(ui::App& app, std::vector<ui::KeyBinding> bindings) {
  app.keymap().add(std::move(bindings));
  app.refresh_windows();
}

void text_input_bindings(ui::App& app) { register_key_bindings(app, text_input_key_bindings()); }

}  // namespace tovani::text_input
