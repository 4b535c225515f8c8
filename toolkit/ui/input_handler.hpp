#pragma once
// The platform's text-input protocol, as the focused element answers it.
// Every range and offset is in UTF-16 code units of the element's text.
#include <cstddef>
#include <optional>
#include <string>

#include "ui/geometry.hpp"

namespace tovani::ui {

struct Utf16Range {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct SelectionRange {
  Utf16Range range;
  bool reversed = false;
};

class InputHandler {
 public:
  virtual ~InputHandler() = default;
  // The text of `range`; `adjusted` receives the range actually used.
  virtual std::optional<std::string> text_for_range(Utf16Range range, Utf16Range* adjusted) = 0;
  virtual std::optional<SelectionRange> selected_text_range() = 0;
  virtual std::optional<Utf16Range> marked_text_range() = 0;
  virtual void unmark_text() = 0;
  virtual void replace_text_in_range(std::optional<Utf16Range> range, const std::string& text) = 0;
  virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, const std::string& text,
                                              std::optional<Utf16Range> selected) = 0;
  // Window rectangle of `range`, where the platform puts its candidate window.
  virtual std::optional<Rect> bounds_for_range(Utf16Range range) = 0;
  virtual std::optional<std::size_t> character_index_for_point(Point point) = 0;
  // A sensitive handler (a password field) gives no text to queries and asks
  // input methods for hidden-text behaviour.
  virtual bool sensitive() const { return false; }
};

}  // namespace tovani::ui
