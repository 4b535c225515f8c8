#pragma once
// What the scanner asks of the EXIF reader and the RAW inspector, in the
// shape the record builder needs. Kept apart so the scan rules read the same
// whichever component answers.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovani::scanner {

struct ExifFacts {
  std::string camera;
  std::string exif;
  std::optional<std::string> taken_at;
  std::uint8_t orientation = 1;  // 1 when absent or out of range
};

struct RawPreviewFacts {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint8_t> orientation;
};

struct RawFacts {
  std::string camera;
  std::string exif;
  std::optional<std::string> taken_at;
  std::optional<std::uint8_t> orientation;
  std::optional<RawPreviewFacts> preview;
};

// The EXIF facts of a rendered image or of a RAW file with a TIFF header.
ExifFacts exif_facts(const std::filesystem::path& file);

// The RAW inspector's facts; empty when the file cannot be inspected.
RawFacts raw_facts(const std::filesystem::path& file);

// True for the RAW extensions (ASCII lower-cased text expected).
bool is_raw_file_extension(std::string_view lower_extension);

}  // namespace tovani::scanner
