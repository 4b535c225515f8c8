/*
 * Carries out every edit, selection move and input-method call on content_ in byte offsets kept on
 * character boundaries. It converts to UTF-16 only for input methods, and to bullet offsets for
 * display when the input is masked. Nothing here draws or calls the toolkit. Operations record
 * events, each carrying a copy of the text, and render requests in effects_, which the owner
 * drains with take_effects. Every replacement goes through splice, so keyboard edits, paste and
 * composition all choose their range the same way: the given range, else the marked range, else
 * the selection.
 */
#include "text_input/text_input_model.hpp"

#include <algorithm>
#include <utility>

#include "text_input/graphemes.hpp"
#include "util/text.hpp"

namespace tovani::text_input {

namespace {

// The bullet takes three bytes in UTF-8, so in a masked input each character spans three display
// bytes.
constexpr std::string_view kBullet = "\u2022";

// Text reaches the input from the owner, the clipboard and input methods;
// whatever is not valid UTF-8 is repaired so that every offset rule holds.
std::string valid_utf8(std::string_view text) {
  return text::is_valid_utf8(text) ? std::string(text) : text::utf8_lossy(text);
}

std::string bullets(std::size_t count) {
  std::string out;
  out.reserve(count * kBullet.size());
  for (std::size_t i = 0; i < count; ++i) out += kBullet;
  return out;
}

}  // namespace

// Both strings are repaired before use. The cursor starts at the end of the initial text with
// nothing selected.
TextInputModel::TextInputModel(std::string initial_text, std::string placeholder, bool masked, TextInputStyle style)
    : content_(valid_utf8(initial_text)),
      placeholder_(valid_utf8(placeholder)),
      selected_range_{content_.size(), content_.size()},
      masked_(masked),
      style_(style) {}

// ------------------------------------------------------------------ offsets

std::size_t TextInputModel::cursor_offset() const {
  // The head is end normally and start when reversed. Selecting leftward from 5 to 2 gives {2,5}
  // reversed, with the cursor at 2.
  return selection_reversed_ ? selected_range_.start : selected_range_.end;
}

std::size_t TextInputModel::clamp_offset(std::size_t offset) const {
  return clamp_to_char_boundary(content_, offset);
}

std::string TextInputModel::display_text() const {
  if (content_.empty()) return placeholder_;
  // The bullets are counted in characters, not bytes, so a two-byte character shows as one bullet.
  if (masked_) return bullets(chars_before(content_, content_.size()));
  return content_;
}

std::size_t TextInputModel::content_to_display_offset(std::size_t offset) const {
  if (masked_) return kBullet.size() * chars_before(content_, offset);
  return offset;
}

std::size_t TextInputModel::display_to_content_offset(std::size_t offset) const {
  // Integer division maps any byte inside a bullet to the character it stands for. Display offset
  // 7 gives 7/3 = 2, the byte offset of character 2.
  if (masked_) return byte_offset_of_char(content_, offset / kBullet.size());
  return clamp_offset(offset);
}

Utf16Range TextInputModel::range_to_utf16(ByteRange range) const {
  return text_input::range_to_utf16(content_, range);
}

ByteRange TextInputModel::range_from_utf16(Utf16Range range) const {
  return text_input::range_from_utf16(content_, range);
}

std::size_t TextInputModel::next_boundary(std::size_t offset) const {
  return next_grapheme_boundary(content_, offset);
}

std::size_t TextInputModel::previous_boundary(std::size_t offset) const {
  return previous_grapheme_boundary(content_, offset);
}

// ---------------------------------------------------------------- selection

void TextInputModel::move_to(std::size_t offset) {
  selected_range_ = {offset, offset};
  selection_reversed_ = false;
  request_render();
}

void TextInputModel::select_to(std::size_t offset) {
  // Only the head moves; the other end stays as the anchor. If the head crosses the anchor, the
  // ends swap and reversal flips. For example, {2,5} not reversed with select_to(1) sets end to 1,
  // then swaps to {1,2} reversed.
  if (selection_reversed_) {
    selected_range_.start = offset;
  } else {
    selected_range_.end = offset;
  }
  if (selected_range_.end < selected_range_.start) {
    std::swap(selected_range_.start, selected_range_.end);
    selection_reversed_ = !selection_reversed_;
  }
  request_render();
}

// ------------------------------------------------------------------ actions

void TextInputModel::on_left() {
  // With a selection, Left collapses the selection to its start instead of moving by a grapheme.
  if (!selected_range_.empty()) {
    move_to(clamp_offset(selected_range_.start));
  } else {
    move_to(clamp_offset(previous_boundary(cursor_offset())));
  }
}

void TextInputModel::on_right() {
  if (!selected_range_.empty()) {
    move_to(clamp_offset(selected_range_.end));
  } else {
    move_to(clamp_offset(next_boundary(selected_range_.end)));
  }
}

void TextInputModel::on_select_left() { select_to(clamp_offset(previous_boundary(cursor_offset()))); }

void TextInputModel::on_select_right() { select_to(clamp_offset(next_boundary(cursor_offset()))); }

void TextInputModel::on_select_all() {
  // move_to(0) clears reversal, so select_to moves end to the text's size and selects everything.
  move_to(0);
  select_to(content_.size());
}

void TextInputModel::on_home() { move_to(0); }

void TextInputModel::on_end() { move_to(content_.size()); }

void TextInputModel::backspace() {
  // With nothing selected, the grapheme before the cursor is selected first, so the shared replace
  // path deletes it. replace_text_in_range emits Changed even when the range it removes is empty.
  if (selected_range_.empty()) select_to(clamp_offset(previous_boundary(cursor_offset())));
  replace_text_in_range(std::nullopt, "");
}

void TextInputModel::delete_forward() {
  if (selected_range_.empty()) select_to(clamp_offset(next_boundary(cursor_offset())));
  replace_text_in_range(std::nullopt, "");
}

void TextInputModel::submit() { emit(TextInputEvent::Submitted); }

std::optional<std::string> TextInputModel::copy() const {
  if (masked_ || selected_range_.empty()) return std::nullopt;
  std::size_t start = clamp_offset(selected_range_.start);
  // std::max keeps end at or after start after clamping, so the length given to substr never
  // wraps.
  std::size_t end = std::max(clamp_offset(selected_range_.end), start);
  return content_.substr(start, end - start);
}

std::optional<std::string> TextInputModel::cut() {
  if (selected_range_.empty()) return std::nullopt;
  // copy runs before the deletion, while the selection still covers the text. For a masked input
  // it returns none, but the deletion still happens.
  std::optional<std::string> taken = copy();
  replace_text_in_range(std::nullopt, "");
  return taken;
}

void TextInputModel::paste(const std::optional<std::string>& clipboard) {
  if (!clipboard || clipboard->empty()) return;
  // One line only: each line break becomes a space of its own, so a CR LF
  // pair becomes two.
  std::string text = *clipboard;
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  replace_text_in_range(std::nullopt, text);
}

// -------------------------------------------------------------------- edits

std::size_t TextInputModel::splice(std::optional<Utf16Range> range, std::string_view text) {
  // A pending composition takes precedence over the selection, so an input method replacing
  // without a range overwrites its own marked text.
  ByteRange bytes = range ? range_from_utf16(*range) : marked_range_.value_or(selected_range_);
  std::size_t start = clamp_offset(bytes.start);
  std::size_t end = std::max(clamp_offset(bytes.end), start);
  content_.replace(start, end - start, text);
  return start;
}

void TextInputModel::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) {
  // The text is repaired before splicing, so the cursor lands right after the bytes actually
  // inserted even if repair changed their length.
  std::string inserted = valid_utf8(text);
  std::size_t start = splice(range, inserted);
  std::size_t cursor = start + inserted.size();
  selected_range_ = {cursor, cursor};
  selection_reversed_ = false;
  // A plain replacement always ends any composition.
  marked_range_.reset();
  emit(TextInputEvent::Changed);
  request_render();
}

void TextInputModel::replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                                    std::optional<Utf16Range> selected) {
  std::string inserted = valid_utf8(text);
  std::size_t start = splice(range, inserted);
  // Marking an empty string cancels the composition instead of leaving a zero-length marked range.
  if (inserted.empty()) {
    marked_range_.reset();
  } else {
    marked_range_ = ByteRange{start, start + inserted.size()};
  }
  if (selected) {
    // The input method's selection is in UTF-16 units of the inserted text, so it is converted
    // against that string and then shifted by start. Inserting "ab" at byte 4 with selected {1,1}
    // puts the cursor at byte 5.
    ByteRange within = text_input::range_from_utf16(inserted, *selected);
    std::size_t sel_start = clamp_offset(start + within.start);
    std::size_t sel_end = std::max(clamp_offset(start + within.end), sel_start);
    selected_range_ = {sel_start, sel_end};
  } else {
    std::size_t cursor = start + inserted.size();
    selected_range_ = {cursor, cursor};
  }
  selection_reversed_ = false;
  emit(TextInputEvent::Changed);
  request_render();
}

std::optional<std::string> TextInputModel::text_for_range(Utf16Range range, Utf16Range* adjusted) const {
  ByteRange bytes = range_from_utf16(range);
  if (adjusted) *adjusted = range_to_utf16(bytes);
  // An inverted range, or one that lands inside a character, yields no text. adjusted is written
  // before this check, so the caller still learns the converted range.
  if (bytes.end < bytes.start || !is_char_boundary(content_, bytes.start) || !is_char_boundary(content_, bytes.end)) {
    return std::nullopt;
  }
  // Input methods may run in another process; a masked text (the API
  // token) is never handed out, only what the line shows for it.
  if (masked_) return bullets(chars_before(content_, bytes.end) - chars_before(content_, bytes.start));
  return content_.substr(bytes.start, bytes.end - bytes.start);
}

std::optional<Utf16Range> TextInputModel::marked_text_range() const {
  if (!marked_range_) return std::nullopt;
  return range_to_utf16(*marked_range_);
}

// ----------------------------------------------------------- owner operations

void TextInputModel::set_text(std::string text) {
  std::string replacement = valid_utf8(text);
  // Identical text returns early and keeps the selection and composition. Different text puts the
  // cursor at the end and drops any composition.
  if (replacement == content_) return;
  content_ = std::move(replacement);
  selected_range_ = {content_.size(), content_.size()};
  selection_reversed_ = false;
  marked_range_.reset();
  request_render();
}

void TextInputModel::clear() {
  if (content_.empty()) return;
  content_.clear();
  selected_range_ = {0, 0};
  selection_reversed_ = false;
  marked_range_.reset();
  request_render();
}

// ------------------------------------------------------------------- mouse

void TextInputModel::mouse_down_at(std::size_t offset, bool extend) {
  // is_selecting_ lets later mouse_move_to calls drag the selection until mouse_up or on_blur
  // clears it.
  is_selecting_ = true;
  if (extend) {
    select_to(offset);
  } else {
    move_to(offset);
  }
}

void TextInputModel::mouse_move_to(std::size_t offset) {
  if (is_selecting_) select_to(offset);
}

void TextInputModel::on_blur() {
  is_selecting_ = false;
  // Losing focus drops the composition and any drag, but leaves the text and the selection as they
  // are.
  marked_range_.reset();
  emit(TextInputEvent::Blurred);
}

// The exchange returns everything recorded and leaves effects_ empty, so each event is taken
// exactly once.
TextInputEffects TextInputModel::take_effects() { return std::exchange(effects_, {}); }

// Each event stores the text as it stands after the operation that emitted it.
void TextInputModel::emit(TextInputEvent::Kind kind) { effects_.events.push_back({kind, content_}); }

}  // namespace tovani::text_input
