/*
 * Converts positions in UTF-8 text between byte offsets, character counts and UTF-16 code units by
 * walking the text one character at a time from its start. Every walk steps with step_at, which
 * reads the lead byte's sequence length, cuts it at the text's end, and counts four-byte
 * characters as two UTF-16 units. Because of this, stray continuation bytes or a truncated last
 * character still move the walk forward. The range converters map each end of a range separately.
 */
#include "text_input/text_offsets.hpp"

#include <algorithm>

namespace tovani::text_input {

namespace {

// Continuation bytes have the form 10xxxxxx; the 0xC0 mask keeps just those two top bits.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

unsigned char byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// One character of the walk: its UTF-8 length (never past the end) and its
// UTF-16 length (2 for the four-byte characters above U+FFFF).
struct CharStep {
  std::size_t bytes;
  std::size_t units;
};

CharStep step_at(std::string_view text, std::size_t i) {
  // Example: for "a😀" at i = 1 the lead byte gives 4, so the step is 4 bytes and 2 units.
  std::size_t len = std::min(utf8_sequence_length(byte_at(text, i)), text.size() - i);
  return {len, len == 4 ? std::size_t{2} : std::size_t{1}};
}

}  // namespace

std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  return !is_continuation(byte_at(text, offset));
}

std::size_t clamp_to_char_boundary(std::string_view text, std::size_t offset) {
  // With valid text this walks back over at most three continuation bytes, and offset 0 always
  // stops it.
  offset = std::min(offset, text.size());
  while (offset > 0 && !is_char_boundary(text, offset)) --offset;
  return offset;
}

std::size_t chars_before(std::string_view text, std::size_t offset) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && i < offset; i += step_at(text, i).bytes) ++count;
  return count;
}

std::size_t byte_offset_of_char(std::string_view text, std::size_t index) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < index && i < text.size(); ++n) i += step_at(text, i).bytes;
  return i;
}

std::size_t utf16_offset_of_byte(std::string_view text, std::size_t offset) {
  std::size_t units = 0;
  // A byte offset inside a character still counts that whole character, because the loop tests
  // only where each character starts. For "é" (2 bytes), offset 1 gives 1 unit.
  for (std::size_t i = 0; i < text.size() && i < offset;) {
    CharStep s = step_at(text, i);
    units += s.units;
    i += s.bytes;
  }
  return units;
}

std::size_t byte_offset_of_utf16(std::string_view text, std::size_t offset) {
  std::size_t units = 0;
  std::size_t i = 0;
  // Example: for "a😀b" with offset 2, the walk passes "a" (1 unit) and then the emoji (3 units in
  // total), so it ends at byte 5 instead of inside the pair.
  while (units < offset && i < text.size()) {
    CharStep s = step_at(text, i);
    units += s.units;
    i += s.bytes;
  }
  return i;
}

Utf16Range range_to_utf16(std::string_view text, ByteRange range) {
  return {utf16_offset_of_byte(text, range.start), utf16_offset_of_byte(text, range.end)};
}

ByteRange range_from_utf16(std::string_view text, Utf16Range range) {
  return {byte_offset_of_utf16(text, range.start), byte_offset_of_utf16(text, range.end)};
}

}  // namespace tovani::text_input
