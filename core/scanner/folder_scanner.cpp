#include "scanner/folder_scanner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "scanner/folder_walk.hpp"
#include "scanner/image_size.hpp"
#include "raw/inspect.hpp"
#include "scanner/exif_summary.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"

namespace tovani::scanner {
namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// Rank of a rendered kind: a JPEG beats a PNG beats a WebP.
std::optional<int> rendered_rank(std::string_view lower_extension) {
  if (lower_extension == "jpg" || lower_extension == "jpeg") return 3;
  if (lower_extension == "png") return 2;
  if (lower_extension == "webp") return 1;
  return std::nullopt;
}

// Stem and extension split at the last dot; a name whose only dot leads it
// (".profile") has no extension.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

NameParts split_name(std::string_view name) {
  const auto extension = text::file_name_extension(name);
  if (!extension) return {name, std::nullopt};
  return {name.substr(0, name.size() - extension->size() - 1), extension};
}

// The last component of a path as a user would name the folder: trailing
// separators and "." components do not count; none for "/" or "..".
std::optional<std::string> last_component(const std::filesystem::path& path) {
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
  if (auto last = last_component(folder); last && text::is_valid_utf8(*last)) return *last;
  return text::utf8_lossy(folder.native());
}

struct GroupKey {
  std::string directory;
  std::string lower_stem;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct GroupKeyHash {
  std::size_t operator()(const GroupKey& key) const {
    const std::size_t a = std::hash<std::string>{}(key.directory);
    return a ^ (std::hash<std::string>{}(key.lower_stem) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

struct FileGroup {
  std::filesystem::path directory;
  std::string name;
  std::optional<std::filesystem::path> rendered;
  int rendered_rank = 0;
  std::optional<std::filesystem::path> raw;
};

// The canonical form of each directory, resolved once per directory rather
// than once per photo.
class CanonicalDirectories {
 public:
  const std::string& text_of(const std::filesystem::path& directory) {
    auto [it, inserted] = texts_.try_emplace(directory.native());
    if (inserted) {
      // An empty directory is the working directory (a photo file given by
      // a bare relative name).
      const std::string& given = directory.native();
      std::unique_ptr<char, FreeDeleter> resolved(::realpath(given.empty() ? "." : given.c_str(), nullptr));
      it->second = text::utf8_lossy(resolved ? std::string_view(resolved.get()) : std::string_view(given));
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string> texts_;
};

std::string id_from_text(std::string_view directory_text, std::string_view lower_stem) {
  std::string input;
  input.reserve(directory_text.size() + 1 + lower_stem.size());
  input.append(directory_text);
  input.push_back('\0');
  input.append(lower_stem);
  const auto digest = crypto::sha256(input);
  return text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), 8));
}

PixelSize displayed(PixelSize size, std::uint8_t orientation) {
  if (orientation >= 5 && orientation <= 8) return {size.height, size.width};
  return size;
}

void fill_from_rendered(PhotoRecord& record, const std::filesystem::path& rendered) {
  const ExifSummary exif = read_photo_exif(rendered);
  record.taken_at = exif.taken_at ? *exif.taken_at : file_time_taken_at(rendered);
  record.camera = exif.camera;
  record.exif = exif.exif;
  record.orientation = exif.orientation;
  const PixelSize size = read_image_size(rendered).value_or(PixelSize{});
  const PixelSize shown = displayed(size, record.orientation);
  record.width = shown.width;
  record.height = shown.height;
}

// A RAW file alone: its EXIF where the reader can parse it, the inspector's
// own facts for the gaps, and the embedded preview for size and orientation
// (that preview is what the studio will show).
void fill_from_raw(PhotoRecord& record, const std::filesystem::path& raw) {
  const ExifSummary exif = read_photo_exif(raw);
  // An inspection that fails (the file cannot be opened or read) counts as
  // one that found nothing.
  const raw::RawInfo inspected = raw::inspect_raw_file(raw).value_or(raw::RawInfo{});
  const raw::RawMetadata& facts = inspected.metadata;
  const std::optional<raw::EmbeddedPreview>& preview = inspected.preview;
  record.camera = !exif.camera.empty() ? exif.camera : facts.camera;
  record.exif = !exif.exif.empty() ? exif.exif : facts.exif;
  if (exif.taken_at) record.taken_at = *exif.taken_at;
  else if (facts.taken_at) record.taken_at = *facts.taken_at;
  else record.taken_at = file_time_taken_at(raw);

  if (preview && preview->orientation) record.orientation = *preview->orientation;
  else if (exif.orientation != 1) record.orientation = exif.orientation;
  else if (facts.orientation) record.orientation = *facts.orientation;
  else record.orientation = 1;

  PixelSize size;
  if (preview) size = {preview->width, preview->height};
  else size = read_image_size(raw).value_or(PixelSize{});
  const PixelSize shown = displayed(size, record.orientation);
  record.width = shown.width;
  record.height = shown.height;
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
  if (seconds < 0) seconds = 0;
  const std::int64_t days = seconds / 86'400;
  const std::int64_t of_day = seconds % 86'400;
  // Proleptic Gregorian civil date from days since 1970-01-01, counted in
  // 400-year eras starting 0000-03-01 so leap days fall at the end of a year.
  const std::int64_t z = days + 719'468;
  const std::int64_t era = z / 146'097;
  const std::int64_t doe = z - era * 146'097;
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

std::string file_time_taken_at(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return format_utc_seconds(0);
  return format_utc_seconds(static_cast<std::int64_t>(info.st_mtim.tv_sec));
}

std::string photo_id(const std::filesystem::path& directory, std::string_view lower_stem) {
  CanonicalDirectories canonical;
  return id_from_text(canonical.text_of(directory), lower_stem);
}

Result<std::vector<PhotoRecord>> scan_folder(const std::filesystem::path& folder) {
  std::vector<PhotoRecord> records;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return records;
  const std::string label = folder_label(folder);

  std::unordered_map<GroupKey, FileGroup, GroupKeyHash> groups;
  walk_photo_tree(folder, [&](const std::filesystem::path& directory, std::string_view name) {
    const NameParts parts = split_name(name);
    if (!parts.extension || !text::is_valid_utf8(*parts.extension)) return;
    const std::string extension = text::ascii_lower(*parts.extension);
    const std::optional<int> rank = rendered_rank(extension);
    const bool raw = !rank && raw::is_raw_extension(extension);
    if (!rank && !raw) return;

    auto [it, inserted] = groups.try_emplace(GroupKey{directory.native(), text::ascii_lower(parts.stem)});
    FileGroup& group = it->second;
    if (inserted) {
      group.directory = directory;
      group.name = text::utf8_lossy(parts.stem);
    }
    // The first RAW file met stays; a rendered file replaces one of lower
    // rank only, so between equals the first met stays too.
    if (raw) {
      if (!group.raw) group.raw = directory / name;
    } else if (!group.rendered || *rank > group.rendered_rank) {
      group.rendered = directory / name;
      group.rendered_rank = *rank;
    }
  });

  CanonicalDirectories canonical;
  records.reserve(groups.size());
  for (auto& [key, group] : groups) {
    PhotoRecord record;
    record.id = id_from_text(canonical.text_of(group.directory), key.lower_stem);
    record.name = std::move(group.name);
    record.folder = label;
    if (group.rendered) fill_from_rendered(record, *group.rendered);
    else fill_from_raw(record, *group.raw);
    record.rendered_path = std::move(group.rendered);
    record.raw_path = std::move(group.raw);
    records.push_back(std::move(record));
  }
  std::stable_sort(records.begin(), records.end(), photo_less);
  return records;
}

std::vector<PhotoRecord> scan_folders(std::span<const std::filesystem::path> folders) {
  std::vector<PhotoRecord> all;
  std::unordered_set<std::string> seen;
  for (const std::filesystem::path& folder : folders) {
    auto records = scan_folder(folder);
    if (!records) continue;
    for (PhotoRecord& record : *records) {
      if (seen.insert(record.id).second) all.push_back(std::move(record));
    }
  }
  std::stable_sort(all.begin(), all.end(), photo_less);
  return all;
}

}  // namespace tovani::scanner
