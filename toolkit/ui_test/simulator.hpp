#pragma once
// Input simulators for tests. They call the window's input dispatch, the
// same path real Qt events take, then run queued work (and so render).
#include <optional>
#include <string>
#include <string_view>

#include "ui/window_input.hpp"
#include "ui_test/harness.hpp"

namespace tovani::ui_test {

class Simulator {
 public:
  Simulator(TestAppContext& cx, ui::Window& window) : cx_(cx), window_(window) {}

  // A click count of 0 lets the window count presses itself.
  void mouse_down(ui::Point p, ui::MouseButton button = ui::MouseButton::Left, int click_count = 0,
                  ui::Modifiers modifiers = {});
  void mouse_up(ui::Point p, ui::MouseButton button = ui::MouseButton::Left, int click_count = 0,
                ui::Modifiers modifiers = {});
  void mouse_move(ui::Point p, bool left_pressed = false);
  void click(ui::Point p, int click_count = 0, ui::Modifiers modifiers = {});
  // Press at `from`, move to `to` in `steps`, keep the button held.
  void drag_to(ui::Point from, ui::Point to, int steps = 4);
  void wheel(ui::Point p, ui::Point delta);
  // One keystroke as bindings write it ("cmd-a", "shift-left", "escape", "a").
  bool keystroke(std::string_view keystroke);
  // Types every character of `text` as its own keystroke.
  void type(std::string_view text);
  void ime_preedit(const std::string& text, std::optional<ui::Utf16Range> selection = std::nullopt);
  void ime_commit(const std::string& text);

  // The middle of an element of the last frame.
  ui::Point center_of(const ui::ElementId& id);

 private:
  TestAppContext& cx_;
  ui::Window& window_;
};

}  // namespace tovani::ui_test
