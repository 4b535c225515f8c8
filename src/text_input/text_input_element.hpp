#pragma once
// The line inside a text input's box: laid out as a leaf one line high,
// shaped with the placeholder, bullets or text, the composition underline,
// the selection and the cursor, and painted. While the input has keyboard
// focus, painting installs the input as the window's platform input
// handler, through which input methods read and replace its text.
#include <memory>
#include <optional>

#include "text_input/text_input.hpp"
#include "ui/color.hpp"
#include "ui/custom_element.hpp"
#include "ui/input_handler.hpp"
#include "ui/text_system.hpp"

namespace tovani::text_input {

// The cursor's width; the line scrolls so that all of it shows.
inline constexpr float kCursorWidth = 1.5f;

struct FilledRect {
  ui::Rect bounds;
  ui::Color color;
};

// What prepaint works out for paint.
struct TextInputPrepaint {
  ui::ShapedLine line;
  float line_height = 0;
  std::optional<FilledRect> cursor;
  std::optional<FilledRect> selection;
  ui::Point line_origin;
  float scroll_x = 0;  // how far the line is scrolled left in the box
};

class TextInputElement final : public ui::CustomElement {
 public:
  explicit TextInputElement(ui::Entity<TextInput> input) : input_(std::move(input)) {}

  void request_layout(ui::Style& style, ui::Window& window, ui::App& app) override;
  void prepaint(const ui::Rect& bounds, ui::Window& window, ui::App& app) override;
  void paint(const ui::Rect& bounds, ui::PaintContext& cx) override;

  // The shaped line and its decorations for `bounds`, in `weight`. A line
  // wider than the box scrolls, while the input is `focused`, just enough
  // to keep the cursor (the selection's head) inside it.
  TextInputPrepaint compute_prepaint(const ui::Rect& bounds, ui::App& app, int weight, bool focused) const;

 private:
  ui::Entity<TextInput> input_;
  std::optional<TextInputPrepaint> prepaint_;
};

// The platform's text-input protocol answered by one input. Every call
// updates the input entity; it is dropped quietly once the input is gone.
class TextInputHandler final : public ui::InputHandler {
 public:
  TextInputHandler(ui::WeakEntity<TextInput> input, ui::App& app, ui::Rect handler_bounds);

  std::optional<std::string> text_for_range(ui::Utf16Range range, ui::Utf16Range* adjusted) override;
  std::optional<ui::SelectionRange> selected_text_range() override;
  std::optional<ui::Utf16Range> marked_text_range() override;
  void unmark_text() override;
  void replace_text_in_range(std::optional<ui::Utf16Range> range, const std::string& text) override;
  void replace_and_mark_text_in_range(std::optional<ui::Utf16Range> range, const std::string& text,
                                      std::optional<ui::Utf16Range> selected) override;
  std::optional<ui::Rect> bounds_for_range(ui::Utf16Range range) override;
  std::optional<std::size_t> character_index_for_point(ui::Point point) override;
  bool sensitive() const override { return sensitive_; }

 private:
  ui::WeakEntity<TextInput> input_;
  ui::App* app_;
  ui::Rect handler_bounds_;
  bool sensitive_ = false;
};

}  // namespace tovani::text_input
