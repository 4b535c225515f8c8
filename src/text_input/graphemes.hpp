#pragma once
// Cursor steps by user-perceived character: Unicode extended grapheme
// clusters, so that a letter with its combining accent or an emoji with its
// skin-tone modifier moves and deletes as one.
#include <cstddef>
#include <string_view>

namespace tovani::text_input {

// Start of the first cluster that starts after `offset`; the length when
// there is none.
std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset);

// Start of the last cluster that starts before `offset`; 0 when there is none.
std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset);

}  // namespace tovani::text_input
