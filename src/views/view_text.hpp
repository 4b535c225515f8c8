#pragma once
// Texts the panels derive from the state while rendering: position labels,
// folder labels, the cache usage and the file-limit notices. Pure
// functions, so the panels stay plain descriptions of their trees.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovani::views {

// The free plan's limit of static files, and where the notices start.
inline constexpr std::uint64_t kFreePlanFileLimit = 20000;
inline constexpr std::uint64_t kFileNoticeFrom = 16000;

// n written with at least two digits, zero-padded: 1 -> "01", 123 -> "123".
std::string two_digit_number(std::uint64_t n);

// The last component of a folder path when it exists and is valid UTF-8,
// else the whole path as text with invalid sequences replaced.
std::string folder_label(const std::filesystem::path& folder);

// The size part of the cache usage line: "2.5 GB", "1.0 MB", "1048575 B", "0 GB".
std::string cache_size_text(std::uint64_t bytes);

// Unicode White_Space trimmed at both ends, as an owned text.
std::string trimmed(std::string_view text);

}  // namespace tovani::views
