/*
 * UTF-8 helpers built on one strict decoder. decode_at checks a lead byte's sequence length and
 * the allowed range of its second byte. trim, is_valid_utf8, has_hidden_controls and utf8_lossy
 * each walk the input by calling decode_at at successive positions, stepping by the decoded length
 * or, in utf8_lossy, by the reported invalid length. The white-space test, extension lookup, ASCII
 * lower-casing, scalar encoding and hex form stand alone and share no state.
 */
#include "util/text.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace tovani::text {
namespace {

// One decoded scalar value and the number of bytes it took, so a caller can step straight to the
// next sequence.
struct Decoded {
  char32_t c;
  std::size_t length;
};

// Length of a sequence that starts with `lead`, or 0 for a byte that can
// never start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 are refused because they could only start overlong two-byte forms, and F5..FF would
  // encode values above U+10FFFF; continuation bytes 80..BF also give 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The range the second byte must fall in; the others are 80..BF.
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
  // The narrowed ranges reject overlong forms (E0, F0), the surrogates U+D800..U+DFFF (ED) and
  // values above U+10FFFF (F4); for example ED A0 80 fails here because A0 is above 9F.
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

// Decodes the sequence at `pos`. On failure returns nullopt and sets
// `invalid` to the length of the maximal invalid subpart (at least 1).
std::optional<Decoded> decode_at(std::string_view s, std::size_t pos, std::size_t& invalid) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  const std::size_t len = sequence_length(lead);
  if (len == 0) {
    invalid = 1;
    return std::nullopt;
  }
  if (len == 1) return Decoded{lead, 1};
  // Keeps only the payload bits of the lead: for len 2 the mask is 0xFF >> 3 = 0x1F, for len 3 it
  // is 0x0F, for len 4 it is 0x07.
  char32_t c = lead & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) {
    // A sequence cut off by the end of input is invalid over the i bytes already present, so E2 82
    // at the very end reports 2.
    if (pos + i >= s.size()) {
      invalid = i;
      return std::nullopt;
    }
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const auto [lo, hi] = i == 1 ? second_byte_range(lead) : std::pair<unsigned char, unsigned char>{0x80, 0xBF};
    // invalid = i counts the lead and the good continuations before the bad byte, which is left
    // unconsumed; E2 41 gives 1, so the 41 is decoded next on its own.
    if (b < lo || b > hi) {
      invalid = i;
      return std::nullopt;
    }
    // Each continuation adds six bits: E2 82 AC gives 0x2, then (0x2 << 6) | 0x02 = 0x82, then
    // (0x82 << 6) | 0x2C = 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // No range check is needed after the loop, because the lead ranges and second_byte_range already
  // rule out overlong forms, surrogates and values above U+10FFFF.
  return Decoded{c, len};
}

}  // namespace

bool is_white_space(char32_t c) {
  // Tab through carriage return (09..0D) and the spaces U+2000..U+200A are ranges; the switch
  // lists the remaining single code points.
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  // The front is trimmed one sequence at a time, and an invalid sequence ends the loop because
  // decode_at returns nullopt.
  while (begin < s.size()) {
    std::size_t invalid = 0;
    const auto d = decode_at(s, begin, invalid);
    if (!d || !is_white_space(d->c)) break;
    begin += d->length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back over at most three continuation bytes to the lead byte.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t invalid = 0;
    const auto d = decode_at(s, start, invalid);
    // The candidate counts only if it decodes and ends exactly at end; otherwise the tail is a
    // stray continuation or a cut sequence and trimming stops. A trailing E3 80 80 (U+3000) steps
    // back two bytes, decodes three bytes ending at end, and is removed.
    if (!d || start + d->length != end || !is_white_space(d->c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t invalid = 0;
    const auto d = decode_at(bytes, pos, invalid);
    // Fails on the first invalid sequence; an empty input is valid.
    if (!d) return false;
    pos += d->length;
  }
  return true;
}

bool has_hidden_controls(std::string_view s, std::u32string_view allowed) {
  // Covers the C0 controls, DEL and the C1 controls, the bidirectional embeddings and overrides
  // U+202A..U+202E, and the isolates U+2066..U+2069.
  const auto hidden = [](char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  };
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t invalid = 0;
    const auto d = decode_at(s, pos, invalid);
    // Bytes that are not UTF-8 always count as hidden, so a false result also means the text is
    // valid UTF-8.
    if (!d) return true;
    // An allowed code point such as U+000A passes, but allowed can never exempt bytes that are not
    // UTF-8.
    if (hidden(d->c) && allowed.find(d->c) == std::u32string_view::npos) return true;
    pos += d->length;
  }
  return false;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Valid input is copied byte for byte, so the reservation fits it exactly; each replacement is
  // three bytes and can make the output longer.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t invalid = 0;
    if (const auto d = decode_at(bytes, pos, invalid)) {
      out.append(bytes.substr(pos, d->length));
      pos += d->length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Skipping the maximal invalid subpart means E2 82 41 yields one U+FFFD followed by "A", and
      // a lone 80 yields one U+FFFD.
      pos += invalid;
    }
  }
  return out;
}

std::optional<std::string_view> file_name_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // Only a last dot at index 0 is refused, so "..x" still gives "x"; the returned view points into
  // name and is valid only while name is.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    // Bytes outside A-Z pass unchanged, including every byte of a multi-byte UTF-8 sequence (all
    // of them are 80..FF), so valid UTF-8 stays valid.
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // c must be a scalar value, since surrogates and values above U+10FFFF are not checked. U+00E9
  // takes the second branch: C0 | 0x03 = C3, then 80 | 0x29 = A9.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string hex(std::string_view bytes) {
  // Each byte becomes two digits, high nibble first, so 0xA5 gives "a5".
  static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

}  // namespace tovani::text
