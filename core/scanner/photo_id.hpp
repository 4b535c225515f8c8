#pragma once
// The stable id of a photo: where its directory really is, and its stem.
#include <filesystem>
#include <string>
#include <string_view>

namespace tovani::scanner {

// The directory's canonical absolute path (links, "." and ".." resolved)
// as UTF-8 text with invalid sequences replaced; the path as walked when it
// cannot be resolved.
std::string canonical_directory_text(const std::filesystem::path& directory);

// The first 8 bytes of SHA-256 over the directory text, a NUL byte and the
// lower-cased stem, as 16 lower-case hexadecimal digits.
std::string photo_id_from(std::string_view directory_text, std::string_view lower_stem);

}  // namespace tovani::scanner
