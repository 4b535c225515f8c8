#pragma once
// The EXIF facts of one photo file as the library shows them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "raw/exif_block.hpp"
#include "raw/exif_reader.hpp"

namespace tovani::scanner {

struct ExifSummary {
  std::string camera;                   // empty when none
  std::string exif;                     // exposure summary, empty when none
  std::optional<std::string> taken_at;  // 19 characters
  std::uint8_t orientation = 1;         // 1 to 8; 1 when absent or out of range

  friend bool operator==(const ExifSummary&, const ExifSummary&) = default;
};

// Never fails: an unreadable file, a file without EXIF or a malformed block
// gives the empty summary. Reads JPEG, PNG, WebP and files with a standard
// TIFF header; other RAW containers (CR3, RAF, ORF, RW2) give the empty
// summary here and are read by raw::inspect_raw_file, and so do ISO media
// files (HEIF), which the scan does not list.
ExifSummary read_photo_exif(const std::filesystem::path& path);
ExifSummary read_photo_exif(const std::filesystem::path& path, const raw::ExifReader& reader);

// The same from a file the caller opened; a read that fails because the
// file shrank meanwhile gives the empty summary.
ExifSummary read_photo_exif(const raw::ByteSource& file, const raw::ExifReader& reader);

// The summary of an already parsed block.
ExifSummary summarize_photo_exif(const raw::ExifBlock& block);

}  // namespace tovani::scanner
