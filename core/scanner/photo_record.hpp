#pragma once
// One photo of the library as the scan finds it: a rendered image, a camera
// RAW file, or a RAW file with its rendered twin.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tovani::scanner {

struct PhotoRecord {
  std::string id;        // 16 lower-case hexadecimal digits, stable across rescans
  std::string name;      // file stem as on disk, of the group's first file met
  std::string taken_at;  // "YYYY-MM-DD hh:mm:ss", from EXIF else the file time (UTC)
  std::string folder;    // last component of the scanned folder's path
  std::string camera;    // empty when none
  std::string exif;      // exposure summary; empty when none
  std::optional<std::filesystem::path> rendered_path;
  std::optional<std::filesystem::path> raw_path;
  std::uint32_t width = 0;  // as displayed (swapped for orientations 5 to 8); 0 when unknown
  std::uint32_t height = 0;
  std::uint8_t orientation = 1;  // EXIF orientation 1 to 8

  friend bool operator==(const PhotoRecord&, const PhotoRecord&) = default;
};

// The photo order: by capture time, then name, then id, each compared byte
// by byte (unsigned); chronological because the time text is fixed-width.
std::strong_ordering compare_photos(const PhotoRecord& a, const PhotoRecord& b);

}  // namespace tovani::scanner
