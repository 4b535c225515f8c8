#pragma once
// Pixel size of a JPEG, PNG, WebP or TIFF-based file or buffer from its first bytes,
// without decoding anything. The scanner measures every photo this way.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "raw/byte_source.hpp"

namespace tovani::scanner {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size stored in the file's header (as stored: EXIF orientation is not
// applied); none when the file cannot be read or is not a known format.
std::optional<PixelSize> read_image_size(const std::filesystem::path& path);

// The same from an open file (or any source).
std::optional<PixelSize> read_image_size(const raw::ByteSource& file);

// The same for a file held in memory.
std::optional<PixelSize> read_image_size(std::span<const unsigned char> bytes);

}  // namespace tovani::scanner
