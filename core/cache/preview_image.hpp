#pragma once
// Decoding, scaling, turning and encoding of one preview with libvips.
// Internal to the cache module.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "cache/vips_runtime.hpp"
#include "model/error.hpp"

namespace tovani::cache {

enum class ImageFormat { Jpeg, Png, Webp, Unknown };

// The format named by a file's first bytes; Unknown when they match none of
// the three we decode.
ImageFormat sniff_image_format(std::span<const unsigned char> head);

// The format an ASCII lower-cased extension names; Unknown for RAW and others.
ImageFormat image_format_for_extension(std::string_view lower_extension);

// Sources whose header claims more pixels than this are refused before any
// pixel is decoded: a small file can declare a huge canvas, and one preview
// must not be able to exhaust memory or hold a worker for minutes.
inline constexpr std::uint64_t kMaxSourcePixels = 200'000'000;

// Where the encoded picture comes from: an open file or bytes in memory
// (the JPEG embedded in a RAW file). Neither is owned; both must outlive
// every image made from them.
struct ImageInput {
  int fd = -1;
  std::span<const unsigned char> bytes;
};

// Decodes `input` in `format`, shrinking while decoding where the format
// allows it, and returns it as 8-bit sRGB without alpha, no side longer than
// `bound`, turned upright by `orientation`. The file's own EXIF orientation
// is never applied. Failures are image errors.
Result<VipsPtr<VipsImage>> decode_preview(const ImageInput& input, ImageFormat format, std::uint32_t bound,
                                          std::uint8_t orientation);

// Turns `image` upright for an EXIF orientation (1 to 8; other values leave
// it as it is).
Result<VipsPtr<VipsImage>> apply_exif_orientation(VipsImage* image, std::uint8_t orientation);

// Creates `temp_path` exclusively, encodes `image` into it as JPEG at
// `quality` and flushes it to disk. On failure the file is removed; encoding
// failures are image errors, file failures I/O errors.
Result<void> write_preview_jpeg(VipsImage* image, const std::filesystem::path& temp_path, int quality);

}  // namespace tovani::cache
