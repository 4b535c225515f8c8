#pragma once
// Decoding, scaling, turning and encoding of one preview with libvips.
// Internal to the cache module.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "cache/cache_entries.hpp"
#include "cache/decode_budget.hpp"
#include "cache/vips_runtime.hpp"
#include "model/error.hpp"
#include "raw/byte_source.hpp"

namespace tovani::cache {

enum class ImageFormat { Jpeg, Png, Webp, Unknown };

// The format named by a file's first bytes; Unknown when they match none of
// the three we decode.
ImageFormat sniff_image_format(std::span<const unsigned char> head);

// The format an ASCII lower-cased extension names; Unknown for RAW and others.
ImageFormat image_format_for_extension(std::string_view lower_extension);

// Scans a JPEG may have. Encoders write one, or about ten for a
// progressive file; a decoder makes a pass over the whole picture for each.
inline constexpr std::uint32_t kMaxJpegScans = 500;

// Width and height in pixels.
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(PixelSize, PixelSize) = default;
};

// The size that fits within bound x bound with the aspect kept; the longer
// side becomes exactly `bound`, the shorter is rounded and at least 1.
// Pictures that already fit are never enlarged.
PixelSize fitted_size(PixelSize size, std::uint32_t bound);

// The JPEG decoder's own reduction (1, 2, 4 or 8) for a picture of `size`
// made `target`: the largest whose output, which libvips rounds down on
// each side, still covers the target on both sides. So no side ever drops
// to 0 pixels (a sliver 20000 x 1 is never shrunk), and the final resize
// only ever reduces.
int jpeg_shrink_for(PixelSize size, PixelSize target);

// How a picture will be decoded into a preview within `bound`.
struct DecodePlan {
  PixelSize full;    // as the file's header says
  PixelSize target;  // the preview's size
  int jpeg_shrink = 1;
  double webp_scale = 1.0;
  // What the decode holds at its peak, reserved from the budget: rows
  // streamed through the scaling and the preview itself, plus a whole
  // frame where the decoder keeps one (an interlaced PNG, a WebP, the
  // coefficients of a progressive or multi-scan JPEG).
  std::uint64_t held_bytes = 0;
};

// Reads as far as the plan needs: the header, and for a JPEG its markers
// and scans (refusing one with more than kMaxJpegScans scans, or with no
// picture data at all). No pixels are decoded.
Result<DecodePlan> plan_decode(const raw::ByteSource& input, ImageFormat format, std::uint32_t bound);

// Decodes `input` in `format`, shrinking while decoding where the format
// allows it, and returns it in memory as 8-bit sRGB without alpha, no side
// longer than `bound`, turned upright by `orientation`. The file's own EXIF
// orientation is never applied. What the decode holds is reserved from
// `budget` while decoding. A JPEG cut short decodes as far as it holds; one
// with more than kMaxJpegScans scans is refused before decoding. Failures
// are image errors, but for a failed read of the input (an I/O error).
// With `held`, a decode that succeeds hands its reservation over to it
// instead of giving it back (the caller keeps the place while it encodes
// the picture).
Result<VipsPtr<VipsImage>> decode_preview(const raw::ByteSource& input, ImageFormat format, std::uint32_t bound,
                                          std::uint8_t orientation, DecodeBudget& budget = preview_decode_budget(),
                                          DecodeReservation* held = nullptr);

// The preview decode_preview makes, encoded as JPEG at `quality`. An
// upright picture streams from the decoder through the scaling into the
// encoder, so only rows are held, never the scaled picture whole; one to be
// turned is held whole while it is turned. The reservation is kept until the
// bytes are made. Failures as decode_preview's.
Result<std::string> encode_preview_jpeg(const raw::ByteSource& input, ImageFormat format, std::uint32_t bound,
                                        std::uint8_t orientation, int quality,
                                        DecodeBudget& budget = preview_decode_budget());

// Turns `image` upright for an EXIF orientation (1 to 8; other values leave
// it as it is).
Result<VipsPtr<VipsImage>> apply_exif_orientation(VipsImage* image, std::uint8_t orientation);

// What was written to disk.
struct WrittenFile {
  std::uint64_t size = 0;
  Uint128 mtime_ns = 0;
};

// Creates `temp_path` exclusively, encodes `image` into it as JPEG at
// `quality` and flushes it to disk. On failure the file is removed; encoding
// failures are image errors, file failures I/O errors.
Result<WrittenFile> write_preview_jpeg(VipsImage* image, const std::filesystem::path& temp_path, int quality);
// Creates `temp_path` exclusively, writes the encoded `bytes` into it and
// flushes it to disk. On failure the file is removed (I/O errors).
Result<WrittenFile> write_preview_file(std::string_view bytes, const std::filesystem::path& temp_path);

}  // namespace tovani::cache
