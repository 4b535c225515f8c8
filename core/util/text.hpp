#pragma once
// Text helpers shared by every module: the library keeps text as UTF-8 bytes
// in std::string and converts only at the edges.
#include <optional>
#include <string>
#include <string_view>

namespace tovani::text {

// True when `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes every White_Space character at both ends and nothing inside.
// Bytes that are not valid UTF-8 stop the trimming where they stand.
std::string_view trim(std::string_view s);

bool is_valid_utf8(std::string_view bytes);

// True when `s` holds a character that changes how the text around it shows
// instead of showing itself: a C0 or C1 control or DEL (except those listed
// in `allowed`, such as a line break), or a bidirectional embedding, override
// or isolate (U+202A..U+202E, U+2066..U+2069). Bytes that are not UTF-8
// count as such a character too.
bool has_hidden_controls(std::string_view s, std::u32string_view allowed = {});

// Decodes `bytes` as UTF-8, writing one U+FFFD for each maximal invalid
// subpart (the replacement practice Unicode recommends).
std::string utf8_lossy(std::string_view bytes);

// Lower-cases A-Z only; every other byte is kept as it is.
std::string ascii_lower(std::string_view s);

// The text after the last dot of a file name; none when the name has no
// dot or its only dot leads it (".profile" is a hidden name, not an
// extension). "a.tar.gz" gives "gz", "a." an empty extension.
std::optional<std::string_view> file_name_extension(std::string_view name);

// Appends the UTF-8 form of `c` (a scalar value) to `out`.
void append_utf8(std::string& out, char32_t c);

// Lower-case hexadecimal form of `bytes`.
std::string hex(std::string_view bytes);

}  // namespace tovani::text
