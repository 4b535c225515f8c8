/*
 * Formats values as display text for the views: numbers zero-padded to two digits, a folder's last
 * path component with a lossy whole-path fallback, a cache size in GB, MB or bytes, and text
 * trimmed into an owned string.
 */
#include "views/view_text.hpp"

#include <cstdio>

#include "util/text.hpp"

namespace tovani::views {

std::string two_digit_number(std::uint64_t n) {
  std::string digits = std::to_string(n);
  return digits.size() < 2 ? "0" + digits : digits;
}

std::string folder_label(const std::filesystem::path& folder) {
  // A trailing separator names no component of its own: "/a/trip/" is "trip".
  const std::filesystem::path named = folder.has_filename() || !folder.has_relative_path() ? folder : folder.parent_path();
  const std::string last = named.filename().native();
  if (!last.empty() && text::is_valid_utf8(last)) return last;
  return text::utf8_lossy(folder.native());
}

std::string cache_size_text(std::uint64_t bytes) {
  const double mib = static_cast<double>(bytes) / 1048576.0;
  char buffer[64];
  // The unit follows the size: 1536 MiB prints "1.5 GB", 2 MiB prints "2.0 MB", anything under 1
  // MiB prints its exact byte count, and zero alone prints "0 GB".
  if (mib >= 1024.0) {
    std::snprintf(buffer, sizeof buffer, "%.1f GB", mib / 1024.0);
    return buffer;
  }
  if (mib >= 1.0) {
    std::snprintf(buffer, sizeof buffer, "%.1f MB", mib);
    return buffer;
  }
  if (bytes > 0) return std::to_string(bytes) + " B";
  return "0 GB";
}

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

}  // namespace tovani::views
