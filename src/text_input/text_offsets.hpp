#pragma once
// Offsets into the input's text. The text is kept as UTF-8 and addressed by
// byte offsets; the platform's input-method protocol counts UTF-16 code
// units, so every range it hands over or asks for is converted here.
#include <cstddef>
#include <string_view>

namespace tovani::text_input {

// A range of byte offsets into UTF-8 text; start <= end where the input keeps one.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool empty() const { return start == end; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// A range of UTF-16 code units, as input methods count them.
struct Utf16Range {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

// Bytes of the UTF-8 sequence that `lead` starts (1 to 4). A byte that starts
// no sequence counts as 1, so a walk over the text always advances.
std::size_t utf8_sequence_length(unsigned char lead);

// True when `offset` lies between two characters (0 and the length count).
bool is_char_boundary(std::string_view text, std::size_t offset);

// min(offset, length), then back to the nearest character boundary at or
// before it.
std::size_t clamp_to_char_boundary(std::string_view text, std::size_t offset);

// Number of characters (code points) that start before `offset`.
std::size_t chars_before(std::string_view text, std::size_t offset);

// Byte offset where character number `index` starts; the length when the
// text has fewer characters.
std::size_t byte_offset_of_char(std::string_view text, std::size_t index);

// UTF-16 units of the characters that start before byte `offset`.
std::size_t utf16_offset_of_byte(std::string_view text, std::size_t offset);

// UTF-8 bytes of the characters walked while the UTF-16 count is below
// `offset`: an offset inside a surrogate pair lands after that character, an
// offset beyond the text gives the length.
std::size_t byte_offset_of_utf16(std::string_view text, std::size_t offset);

Utf16Range range_to_utf16(std::string_view text, ByteRange range);
ByteRange range_from_utf16(std::string_view text, Utf16Range range);

}  // namespace tovani::text_input
