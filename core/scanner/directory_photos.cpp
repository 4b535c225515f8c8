#include "scanner/directory_photos.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "raw/byte_source.hpp"
#include "raw/exif_reader.hpp"
#include "raw/inspect.hpp"
#include "scanner/exif_summary.hpp"
#include "scanner/folder_scanner.hpp"
#include "scanner/image_size.hpp"
#include "scanner/photo_id.hpp"
#include "util/text.hpp"

namespace tovani::scanner {
namespace {

// Rank of a rendered kind: a JPEG beats a PNG beats a WebP.
std::optional<int> rendered_rank(std::string_view lower_extension) {
  if (lower_extension == "jpg" || lower_extension == "jpeg") return 3;
  if (lower_extension == "png") return 2;
  if (lower_extension == "webp") return 1;
  return std::nullopt;
}

// One file of a group, in the order the walk met it.
struct Member {
  std::string_view name;
  std::string_view stem;
  int rank = 0;  // 1 to 3 for a rendered file, 0 for a RAW file
};

// The member's stem and rank; none for a file the scan does not read.
// A name whose only dot leads it (".profile") has no extension.
std::optional<Member> member_of(std::string_view name) {
  const auto extension = text::file_name_extension(name);
  if (!extension || !text::is_valid_utf8(*extension)) return std::nullopt;
  const std::string lower = text::ascii_lower(*extension);
  const std::string_view stem = name.substr(0, name.size() - extension->size() - 1);
  if (const auto rank = rendered_rank(lower)) return Member{name, stem, *rank};
  if (raw::is_raw_extension(lower)) return Member{name, stem, 0};
  return std::nullopt;
}

PixelSize displayed(PixelSize size, std::uint8_t orientation) {
  if (orientation >= 5 && orientation <= 8) return {size.height, size.width};
  return size;
}

void set_size(PhotoRecord& record, PixelSize size) {
  const PixelSize shown = displayed(size, record.orientation);
  record.width = shown.width;
  record.height = shown.height;
}

// A rendered file: its EXIF, and the size in its header.
void fill_from_rendered(PhotoRecord& record, RegularFile file) {
  const std::string file_time = file_time_taken_at(file.info);
  const raw::FileSource source(std::move(file));
  const raw::CachedSource cached(source);
  const ExifSummary exif = read_photo_exif(cached, raw::exiv2_exif_reader());
  record.taken_at = exif.taken_at.value_or(file_time);
  record.camera = exif.camera;
  record.exif = exif.exif;
  record.orientation = exif.orientation;
  set_size(record, read_image_size(cached).value_or(PixelSize{}));
}

// A RAW file alone: its EXIF where the reader can parse it, the inspector's
// own facts for the gaps, and the embedded preview for size and orientation
// (that preview is what the studio will show).
void fill_from_raw(PhotoRecord& record, RegularFile file) {
  const std::string file_time = file_time_taken_at(file.info);
  const raw::FileSource source(std::move(file));
  const raw::CachedSource cached(source);
  const ExifSummary exif = read_photo_exif(cached, raw::exiv2_exif_reader());
  // An inspection that fails (the file cannot be read) counts as one that
  // found nothing.
  const raw::RawInfo inspected = raw::inspect_raw(cached, raw::exiv2_exif_reader()).value_or(raw::RawInfo{});
  const raw::RawMetadata& facts = inspected.metadata;
  const std::optional<raw::EmbeddedPreview>& preview = inspected.preview;
  record.camera = !exif.camera.empty() ? exif.camera : facts.camera;
  record.exif = !exif.exif.empty() ? exif.exif : facts.exif;
  record.taken_at = exif.taken_at.value_or(facts.taken_at.value_or(file_time));

  if (preview && preview->orientation)
    record.orientation = *preview->orientation;
  else if (exif.orientation != 1)
    record.orientation = exif.orientation;
  else if (facts.orientation)
    record.orientation = *facts.orientation;
  else
    record.orientation = 1;

  if (preview)
    set_size(record, {preview->width, preview->height});
  else
    set_size(record, read_image_size(cached).value_or(PixelSize{}));
}

}  // namespace

std::vector<PhotoRecord> directory_photos(const ListedDirectory& directory, const std::string& folder_label) {
  // Groups by lower-cased stem: pairing is exact on the directory and
  // ASCII-case-insensitive on the stem.
  std::unordered_map<std::string, std::vector<Member>> groups;
  for (const std::string& name : directory.files) {
    if (const auto member = member_of(name)) groups[text::ascii_lower(member->stem)].push_back(*member);
  }
  std::vector<PhotoRecord> records;
  if (groups.empty()) return records;
  const std::string directory_text = canonical_directory_text(directory.path);

  for (const auto& [lower_stem, members] : groups) {
    std::vector<std::string_view> gone;
    const auto open = [&](const Member& member) -> std::optional<RegularFile> {
      auto file = open_regular_file(directory.fd, std::filesystem::path(member.name), directory.final_link);
      if (!file) {
        gone.push_back(member.name);
        return std::nullopt;
      }
      return std::move(*file);
    };
    // The best rendered file (a higher rank wins, between equals the first
    // met), else the first RAW file met; the next one when it is gone.
    std::vector<Member> rendered;
    std::copy_if(members.begin(), members.end(), std::back_inserter(rendered),
                 [](const Member& m) { return m.rank > 0; });
    std::stable_sort(rendered.begin(), rendered.end(),
                     [](const Member& a, const Member& b) { return a.rank > b.rank; });
    const auto first_raw = std::find_if(members.begin(), members.end(), [](const Member& m) { return m.rank == 0; });

    PhotoRecord record;
    for (const Member& member : rendered) {
      if (auto file = open(member)) {
        fill_from_rendered(record, std::move(*file));
        record.rendered_path = directory.path / member.name;
        // A twin's RAW file is only recorded, not opened.
        if (first_raw != members.end()) record.raw_path = directory.path / first_raw->name;
        break;
      }
    }
    if (!record.rendered_path) {
      for (const Member& member : members) {
        if (member.rank != 0) continue;
        if (auto file = open(member)) {
          fill_from_raw(record, std::move(*file));
          record.raw_path = directory.path / member.name;
          break;
        }
      }
    }
    if (!record.rendered_path && !record.raw_path) continue;  // every file of the group is gone

    // The name of the first file met that is still there.
    const auto named = std::find_if(members.begin(), members.end(), [&](const Member& m) {
      return std::find(gone.begin(), gone.end(), m.name) == gone.end();
    });
    record.name = text::utf8_lossy(named->stem);
    record.id = photo_id_from(directory_text, lower_stem);
    record.folder = folder_label;
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace tovani::scanner
