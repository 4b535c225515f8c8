#pragma once
// Pointer and keyboard events as handlers receive them. Positions are window
// coordinates in logical pixels.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/geometry.hpp"

namespace tovani::ui {

enum class MouseButton : std::uint8_t { Left, Right, Middle };

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool platform = false;  // the command key; Super on Linux
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct MouseDownEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseUpEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseMoveEvent {
  Point position;
  Modifiers modifiers;
  bool left_pressed = false;
};

// A press and a release of the same button on the same element.
struct ClickEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct ScrollWheelEvent {
  Point position;
  Point delta;  // pixels; positive y scrolls the content up (towards its end)
  Modifiers modifiers;
};

// A keystroke as the key bindings name it: "escape", "shift-left", "cmd-a".
struct Keystroke {
  Modifiers modifiers;
  std::string key;               // "a", "enter", "left", "space", ...
  std::string text;              // the text the key types, if any
  std::string to_string() const;  // "ctrl-shift-a"
  // Parses "cmd-a", "shift-left", "enter"; unknown modifiers keep the key.
  static Keystroke parse(std::string_view source);
  friend bool operator==(const Keystroke& a, const Keystroke& b) {
    return a.modifiers == b.modifiers && a.key == b.key;
  }
};

struct KeyDownEvent {
  Keystroke keystroke;
  bool is_repeat = false;
};

}  // namespace tovani::ui
