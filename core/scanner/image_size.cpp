#include "scanner/image_size.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "raw/jpeg_markers.hpp"
#include "raw/tiff_walk.hpp"
#include "util/byte_order.hpp"

namespace tovani::scanner {
namespace {

constexpr std::size_t kHeadBytes = 64;

using byte_order::be32;
using byte_order::le16;
using byte_order::le24;
using byte_order::le32;

// The largest side each format allows. A header past it is as broken as
// one of 0 pixels: no decoder makes that picture, and a photo listed at
// that size would be laid out as a sliver.
enum class Format : std::uint8_t { jpeg, png, webp, tiff };

// The largest side the picture decoder addresses (libvips refuses any
// image past ten million pixels a side); PNG's and TIFF's own fields allow
// more, but no preview of such a picture can ever be made.
constexpr std::uint32_t kDecoderMaxSide = 10'000'000;

std::uint32_t max_side(Format format) {
  switch (format) {
    case Format::jpeg:
      return 65535;  // 16-bit fields
    case Format::png:
      return kDecoderMaxSide;  // the format's own 2^31 - 1 is past it
    case Format::webp:
      return 16383;  // the largest canvas a WebP may hold
    case Format::tiff:
      return kDecoderMaxSide;  // 32-bit fields
  }
  return 0;
}

std::optional<PixelSize> within_limits(Format format, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > max_side(format) || height > max_side(format)) return std::nullopt;
  return PixelSize{width, height};
}

// Any frame kind counts here (lossless and arithmetic ones too): only the
// size is wanted.
std::optional<PixelSize> jpeg_size(const raw::ByteSource& file) {
  const auto frame = raw::find_jpeg_frame_header(file, 0, file.size(), raw::kMaxJpegHeaderMarkers);
  if (!frame) return std::nullopt;
  return within_limits(Format::jpeg, frame->width, frame->height);
}

std::optional<PixelSize> webp_size(std::span<const std::uint8_t> head) {
  if (head.size() < 30) return std::nullopt;
  const std::uint8_t* chunk = head.data() + 12;
  if (std::memcmp(chunk, "VP8 ", 4) == 0) {
    // Lossy: a key frame's start code, then 14-bit width and height.
    if (head[23] != 0x9D || head[24] != 0x01 || head[25] != 0x2A) return std::nullopt;
    return within_limits(Format::webp, le16(&head[26]) & 0x3FFFu, le16(&head[28]) & 0x3FFFu);
  }
  if (std::memcmp(chunk, "VP8L", 4) == 0) {
    if (head[20] != 0x2F) return std::nullopt;
    const std::uint32_t bits = le32(&head[21]);
    return within_limits(Format::webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (std::memcmp(chunk, "VP8X", 4) == 0) return within_limits(Format::webp, le24(&head[24]) + 1, le24(&head[27]) + 1);
  return std::nullopt;
}

// ImageWidth and ImageLength of the first IFD, as SHORT or LONG.
std::optional<PixelSize> tiff_size(const raw::ByteSource& file, std::span<const std::uint8_t> head) {
  const bool little = head[0] == 'I';
  const raw::IfdReadOptions options{.little_endian = little};
  const auto ifd = raw::read_ifd(file, byte_order::read32(&head[4], little), options);
  if (!ifd) return std::nullopt;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  for (const raw::IfdEntry& entry : ifd->entries) {
    if (entry.tag != 0x0100 && entry.tag != 0x0101) continue;
    const auto value = raw::value_numbers(entry.value_field, entry.type, little, 1);
    if (value.empty()) continue;
    (entry.tag == 0x0100 ? width : height) = value.front();
  }
  return within_limits(Format::tiff, width, height);
}

}  // namespace

std::optional<PixelSize> read_image_size(const raw::ByteSource& file) {
  std::array<std::uint8_t, kHeadBytes> buffer{};
  const auto head = std::span(buffer).first(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kHeadBytes)));
  if (file.read_exact(0, head)) return std::nullopt;
  const auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return head.size() >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
  };
  if (starts("\xFF\xD8")) return jpeg_size(file);
  if (starts("\x89PNG\r\n\x1A\n") && starts("IHDR", 12) && head.size() >= 24)
    return within_limits(Format::png, be32(&head[16]), be32(&head[20]));
  if (starts("RIFF") && starts("WEBP", 8)) return webp_size(head);
  if (head.size() >= 8 && raw::has_standard_tiff_header(head)) return tiff_size(file, head);
  return std::nullopt;
}

std::optional<PixelSize> read_image_size(const std::filesystem::path& path) {
  auto file = raw::FileSource::open(path);
  if (!file) return std::nullopt;
  // The walks make many small reads close together: serve them from a few
  // blocks read once.
  return read_image_size(raw::CachedSource(*file));
}

std::optional<PixelSize> read_image_size(std::span<const unsigned char> bytes) {
  return read_image_size(raw::MemorySource(bytes));
}

}  // namespace tovani::scanner
