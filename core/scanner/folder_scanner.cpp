/*
 * Scans photo folders into sorted PhotoRecord lists. scan_folder walks one folder's tree and
 * gathers each listed directory's photos under a single label taken from the folder's last
 * component. scan_folders merges several scans and keeps the first record met for each id. Both
 * sort with compare_photos, and format_utc_seconds gives the modification-time text used as
 * taken_at when EXIF has none.
 */
#include "scanner/folder_scanner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "scanner/directory_photos.hpp"
#include "scanner/folder_walk.hpp"
#include "scanner/photo_id.hpp"
#include "util/regular_file.hpp"
#include "util/text.hpp"

namespace tovani::scanner {
namespace {

// The last component of a path as a user would name the folder: trailing
// separators and "." components do not count; none for "/" or "..".
std::optional<std::string> last_component(const std::filesystem::path& path) {
  // Trailing '/' and "/." are peeled off in turns. For example, "/a/b/./" becomes "/a/b/." and
  // then "/a/b", which gives "b". "/" ends empty and "x/.." ends at "..", so both give none.
  std::string_view text = path.native();
  for (;;) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.size() >= 2 && text.substr(text.size() - 2) == "/.") {
      text.remove_suffix(2);
      continue;
    }
    break;
  }
  const auto slash = text.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::string folder_label(const std::filesystem::path& folder) {
  // A folder with no usable last component, or one that is not valid UTF-8, is labelled with its
  // whole path decoded lossily.
  if (auto last = last_component(folder); last && text::is_valid_utf8(*last)) return *last;
  return text::utf8_lossy(folder.native());
}

bool photo_less(const PhotoRecord& a, const PhotoRecord& b) { return compare_photos(a, b) < 0; }

}  // namespace

std::strong_ordering compare_photos(const PhotoRecord& a, const PhotoRecord& b) {
  // std::string compares as unsigned bytes, a proper prefix first.
  if (auto c = a.taken_at.compare(b.taken_at); c != 0) return c <=> 0;
  if (auto c = a.name.compare(b.name); c != 0) return c <=> 0;
  return a.id.compare(b.id) <=> 0;
}

std::string format_utc_seconds(std::int64_t seconds) {
  // Negative times clamp to the epoch, so the era arithmetic below only ever sees nonnegative
  // days.
  if (seconds < 0) seconds = 0;
  const std::int64_t days = seconds / 86'400;
  const std::int64_t of_day = seconds % 86'400;
  // Proleptic Gregorian civil date from days since 1970-01-01, counted in
  // 400-year eras starting 0000-03-01 so leap days fall at the end of a year.
  const std::int64_t z = days + 719'468;
  const std::int64_t era = z / 146'097;
  const std::int64_t doe = z - era * 146'097;
  // Worked for seconds 0: z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1, month 1,
  // year 1970, giving "1970-01-01 00:00:00".
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(of_day / 3600), static_cast<long long>(of_day / 60 % 60),
                static_cast<long long>(of_day % 60));
  return buffer;
}

std::string file_time_taken_at(const struct stat& info) {
  return format_utc_seconds(static_cast<std::int64_t>(info.st_mtim.tv_sec));
}

std::string file_time_taken_at(const std::filesystem::path& file) {
  struct stat info {};
  // A path with a NUL or a file that cannot be stat'ed gives the epoch text.
  if (has_nul_byte(file) || ::stat(file.c_str(), &info) != 0) return format_utc_seconds(0);
  return file_time_taken_at(info);
}

std::string photo_id(const std::filesystem::path& directory, std::string_view lower_stem) {
  return photo_id_from(canonical_directory_text(directory), lower_stem);
}

Result<std::vector<PhotoRecord>> scan_folder(const std::filesystem::path& folder) {
  // The system would take a NUL for the end of the path and scan another
  // folder ("/" for "/\0x"): such a folder cannot be examined.
  if (has_nul_byte(folder)) {
    return fail(CoreError::io(std::make_error_code(std::errc::invalid_argument), "folder path holds a NUL byte"));
  }
  std::vector<PhotoRecord> records;
  struct stat info {};
  // A folder that is missing or cannot be stat'ed gives an empty list, not an error.
  // folder_reachable is what tells such a folder apart from an empty one.
  if (::stat(folder.c_str(), &info) != 0) return records;
  const std::string label = folder_label(folder);
  walk_photo_tree(folder, [&](const ListedDirectory& directory) {
    std::vector<PhotoRecord> found = directory_photos(directory, label);
    std::move(found.begin(), found.end(), std::back_inserter(records));
  });
  std::stable_sort(records.begin(), records.end(), photo_less);
  return records;
}

std::vector<PhotoRecord> scan_folders(std::span<const std::filesystem::path> folders) {
  std::vector<PhotoRecord> all;
  std::unordered_set<std::string> seen;
  for (const std::filesystem::path& folder : folders) {
    auto records = scan_folder(folder);
    // A folder whose scan fails, which happens when its path holds a NUL, adds nothing.
    if (!records) continue;
    for (PhotoRecord& record : *records) {
      // A record whose id an earlier folder already gave is dropped, so the first folder's record
      // and label win.
      if (seen.insert(record.id).second) all.push_back(std::move(record));
    }
  }
  std::stable_sort(all.begin(), all.end(), photo_less);
  return all;
}

}  // namespace tovani::scanner
