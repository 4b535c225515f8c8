#pragma once
// The studio's single-line text field as a toolkit entity. It keeps its own
// text, selection, drag state and input-method composition (TextInputModel)
// and reports every edit, enter and loss of focus to its owner as a
// TextInputEvent. Its box is built by render(); the line inside it is drawn
// by TextInputElement, which hands the painted line back (store_layout) for
// hit testing.
//
//   auto title = TextInput::create(window, app, "", "画廊标题", false, TextInputStyle::stage_title());
//   subscription = cx.subscribe<TextInputEvent>(title, [](Owner& me, const auto&, const TextInputEvent& e, auto& cx) {...});
//   ... .child(ui::view(title))
#include <optional>
#include <string>
#include <string_view>

#include "text_input/text_input_actions.hpp"
#include "text_input/text_input_model.hpp"
#include "ui/app.hpp"
#include "ui/elements.hpp"
#include "ui/focus.hpp"
#include "ui/geometry.hpp"
#include "ui/input_events.hpp"
#include "ui/subscription.hpp"
#include "ui/text_system.hpp"
#include "ui/window.hpp"

namespace tovani::text_input {

class TextInput : public TextInputModel {
 public:
  using Cx = ui::Context<TextInput>;

  // A new input with the cursor after `initial_text`, a focus handle of its
  // own and a blur listener on it for as long as the input lives.
  static ui::Entity<TextInput> create(ui::Window& window, ui::App& app, std::string initial_text,
                                      std::string placeholder, bool masked, TextInputStyle style);
  // The same, from a text fixed in the program (the search field's empty one).
  static ui::Entity<TextInput> new_static(ui::Window& window, ui::App& app, std::string_view initial_text,
                                          std::string placeholder, bool masked, TextInputStyle style);

  TextInput(TextInputModel model, ui::FocusHandle focus_handle);

  const ui::FocusHandle& focus_handle() const { return focus_handle_; }
  const std::optional<ui::ShapedLine>& last_layout() const { return last_layout_; }
  const std::optional<ui::Rect>& last_bounds() const { return last_bounds_; }
  // How far the last painted line was scrolled left to keep the cursor in a
  // box narrower than the line (0 when it fits).
  float scroll_x() const { return scroll_x_; }

  // ---- owner operations; no event
  void set_text(std::string text, Cx& cx);
  void clear(Cx& cx);

  // ---- the box (TextInputElement draws the line inside it)
  ui::Div render(ui::Window& window, Cx& cx);

  // ---- action handlers
  void on_left(const kv_text_input::Left&, ui::Window&, Cx& cx);
  void on_right(const kv_text_input::Right&, ui::Window&, Cx& cx);
  void on_select_left(const kv_text_input::SelectLeft&, ui::Window&, Cx& cx);
  void on_select_right(const kv_text_input::SelectRight&, ui::Window&, Cx& cx);
  void on_select_all(const kv_text_input::SelectAll&, ui::Window&, Cx& cx);
  void on_home(const kv_text_input::Home&, ui::Window&, Cx& cx);
  void on_end(const kv_text_input::End&, ui::Window&, Cx& cx);
  void backspace(const kv_text_input::Backspace&, ui::Window&, Cx& cx);
  void delete_forward(const kv_text_input::Delete&, ui::Window&, Cx& cx);
  void submit(const kv_text_input::Submit&, ui::Window& window, Cx& cx);
  void paste(const kv_text_input::Paste&, ui::Window&, Cx& cx);
  void cut(const kv_text_input::Cut&, ui::Window&, Cx& cx);
  void copy(const kv_text_input::Copy&, ui::Window&, Cx& cx);

  // ---- mouse
  // The content offset under a window point, from the last painted line.
  std::size_t index_for_mouse_position(ui::Point point) const;
  void mouse_down(const ui::MouseDownEvent& event, ui::Window&, Cx& cx);
  void on_mouse_up(const ui::MouseUpEvent& event, ui::Window&, Cx& cx);
  void mouse_move(const ui::MouseMoveEvent& event, ui::Window&, Cx& cx);

  // Keyboard focus moved away from the input.
  void on_blur(Cx& cx);

  // The painted line, where it was painted (its origin, scroll included)
  // and how far it was scrolled; no re-render.
  void store_layout(ui::ShapedLine line, ui::Rect bounds, float scroll_x);

  // ---- the platform input handler (TextInputElement installs it); UTF-16 units
  std::optional<std::string> handle_text_for_range(Utf16Range range, Utf16Range* adjusted) const;
  Utf16Range handle_selected_text_range(bool* reversed) const;
  std::optional<Utf16Range> handle_marked_text_range() const;
  void handle_unmark_text();
  void handle_replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Cx& cx);
  void handle_replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                             std::optional<Utf16Range> selected, Cx& cx);
  std::optional<ui::Rect> handle_bounds_for_range(Utf16Range range, ui::Rect handler_bounds) const;
  std::optional<std::size_t> handle_character_index_for_point(ui::Point point) const;

 private:
  // Hands what the model recorded to the toolkit: events to the
  // subscribers, re-render requests to the windows.
  void flush(Cx& cx);

  ui::FocusHandle focus_handle_;
  ui::Subscription blur_subscription_;
  std::optional<ui::ShapedLine> last_layout_;
  std::optional<ui::Rect> last_bounds_;
  float scroll_x_ = 0;
};

}  // namespace tovani::text_input
