#pragma once
// The editing state of one single-line text input, without any drawing or
// platform: text, selection, input-method composition and the rules of
// every edit. The toolkit view (TextInput) derives from it and turns the
// effects it records (events, re-render requests) into toolkit calls.
//
// Invariants: the text is valid UTF-8; every offset of the selection and of
// the marked range is a byte offset on a character boundary; the selection
// has start <= end, and `selection_reversed` says the cursor is at its start.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_input/text_input_event.hpp"
#include "text_input/text_input_style.hpp"
#include "text_input/text_offsets.hpp"

namespace tovani::text_input {

// What an operation asks of its surroundings; collected until taken.
struct TextInputEffects {
  std::vector<TextInputEvent> events;
  bool render_requested = false;
};

class TextInputModel {
 public:
  TextInputModel(std::string initial_text, std::string placeholder, bool masked, TextInputStyle style);

  const std::string& content() const { return content_; }
  const std::string& placeholder() const { return placeholder_; }
  ByteRange selected_range() const { return selected_range_; }
  bool selection_reversed() const { return selection_reversed_; }
  std::optional<ByteRange> marked_range() const { return marked_range_; }
  bool is_selecting() const { return is_selecting_; }
  bool masked() const { return masked_; }
  const TextInputStyle& style() const { return style_; }

  // ---- offsets
  // Where the cursor (the selection head) stands.
  std::size_t cursor_offset() const;
  std::size_t clamp_offset(std::size_t offset) const;
  // What the line shows: the placeholder for an empty text, one bullet per
  // character of a masked text, else the text.
  std::string display_text() const;
  std::size_t content_to_display_offset(std::size_t offset) const;
  std::size_t display_to_content_offset(std::size_t offset) const;
  Utf16Range range_to_utf16(ByteRange range) const;
  ByteRange range_from_utf16(Utf16Range range) const;
  std::size_t next_boundary(std::size_t offset) const;
  std::size_t previous_boundary(std::size_t offset) const;

  // ---- selection
  void move_to(std::size_t offset);
  void select_to(std::size_t offset);

  // ---- the actions
  void on_left();
  void on_right();
  void on_select_left();
  void on_select_right();
  void on_select_all();
  void on_home();
  void on_end();
  void backspace();
  void delete_forward();
  // Records Submitted; the caller then takes keyboard focus away.
  void submit();
  // The text to put on the clipboard, if any. A masked input gives none.
  std::optional<std::string> copy() const;
  // Deletes the selection and returns the text for the clipboard (none for a
  // masked input, which still deletes).
  std::optional<std::string> cut();
  // Inserts the clipboard text with line breaks turned into spaces.
  void paste(const std::optional<std::string>& clipboard);

  // ---- edits (also the input-method entry points)
  void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text);
  void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                      std::optional<Utf16Range> selected);
  // Input-method queries, in UTF-16 units.
  std::optional<std::string> text_for_range(Utf16Range range, Utf16Range* adjusted) const;
  Utf16Range selected_text_range() const { return range_to_utf16(selected_range_); }
  std::optional<Utf16Range> marked_text_range() const;
  void unmark_text() { marked_range_.reset(); }
  // A masked input holds a secret: input methods get no text from it.
  bool sensitive() const { return masked_; }

  // ---- owner operations; neither emits an event
  void set_text(std::string text);
  void clear();

  // ---- mouse selection, given content offsets already hit-tested
  void mouse_down_at(std::size_t offset, bool extend);
  void mouse_move_to(std::size_t offset);
  void mouse_up() { is_selecting_ = false; }

  // Keyboard focus left the input.
  void on_blur();

  TextInputEffects take_effects();

 private:
  // Where every replacement begins, with or without a composition: picks the
  // byte range (the given one, else the marked range, else the selection),
  // clamps it to character boundaries with its end never before its start,
  // and splices `text` in. Returns the offset where `text` now starts.
  std::size_t splice(std::optional<Utf16Range> range, std::string_view text);
  void emit(TextInputEvent::Kind kind);
  void request_render() { effects_.render_requested = true; }

  std::string content_;
  std::string placeholder_;
  ByteRange selected_range_;
  bool selection_reversed_ = false;
  std::optional<ByteRange> marked_range_;
  bool is_selecting_ = false;
  bool masked_ = false;
  TextInputStyle style_;
  TextInputEffects effects_;
};

}  // namespace tovani::text_input
