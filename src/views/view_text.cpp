#include "views/view_text.hpp"

#include <chrono>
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

std::string utc_date(std::uint64_t epoch_seconds) {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_seconds(seconds(static_cast<std::int64_t>(epoch_seconds))));
  const year_month_day ymd(day);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buffer;
}

std::uint64_t unix_now(const ui::Clock& clock) {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(clock.utc_now().time_since_epoch()).count();
  return since < 0 ? 0 : static_cast<std::uint64_t>(since);
}

std::string cache_size_text(std::uint64_t bytes) {
  const double mib = static_cast<double>(bytes) / 1048576.0;
  char buffer[64];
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

bool path_is_under(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto it = path.begin();
  for (const std::filesystem::path& part : folder) {
    if (part.empty()) continue;  // a trailing separator names no component
    if (it == path.end() || *it != part) return false;
    ++it;
  }
  return true;
}

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

}  // namespace tovani::views
