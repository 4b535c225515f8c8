#include "scanner/image_size.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixtures/filled_source.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "raw/jpeg_candidate.hpp"
#include "raw/jpeg_markers.hpp"

namespace tovani::scanner {
namespace {

using fixtures::PictureOptions;

std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A TIFF header and an IFD0 with ImageWidth (LONG) and ImageLength (SHORT),
// in either byte order.
std::string tiff(bool little, unsigned width, unsigned height) {
  const auto u16 = little ? le16 : be16;
  const auto u32 = little ? le32 : be32;
  std::string bytes = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  bytes += u32(8) + u16(3);
  bytes += u16(0x00FE) + u16(4) + u32(1) + u32(0);                // NewSubfileType
  bytes += u16(0x0100) + u16(4) + u32(1) + u32(width);            // ImageWidth LONG
  bytes += u16(0x0101) + u16(3) + u32(1) + u16(height) + u16(0);  // ImageLength SHORT
  bytes += u32(0);
  return bytes + std::string(64, '\0');
}

struct SizeCase {
  std::string name;
  std::function<void(const std::filesystem::path&)> make;
  std::optional<PixelSize> expected;
};

TEST(ImageSize, ReadsTheHeaderOfEachFormat) {
  fixtures::TempDir scratch;
  const std::vector<SizeCase> cases{
      {"baseline.jpg", [](const auto& p) { fixtures::write_jpeg(p, 640, 480); }, PixelSize{640, 480}},
      {"grey.jpg", [](const auto& p) { fixtures::write_jpeg(p, 33, 17, PictureOptions{.bands = 1}); },
       PixelSize{33, 17}},
      {"exif.jpg",
       [](const auto& p) {
         fixtures::write_jpeg(p, 300, 200, PictureOptions{.orientation = 6, .exif = {{"exif-ifd0-Make", "Canon"}}});
       },
       PixelSize{300, 200}},  // stored size: orientation is the caller's business
      {"rgb.png", [](const auto& p) { fixtures::write_png(p, 1000, 1); }, PixelSize{1000, 1}},
      {"rgba.png", [](const auto& p) { fixtures::write_png(p, 12, 34, PictureOptions{.bands = 4}); },
       PixelSize{12, 34}},
      {"lossy.webp", [](const auto& p) { fixtures::write_webp(p, 321, 123); }, PixelSize{321, 123}},
      {"alpha.webp", [](const auto& p) { fixtures::write_webp(p, 77, 99, PictureOptions{.bands = 4}); },
       PixelSize{77, 99}},
      {"le.tif", [](const auto& p) { fixtures::write_file(p, tiff(true, 6000, 4000)); }, PixelSize{6000, 4000}},
      {"be.tif", [](const auto& p) { fixtures::write_file(p, tiff(false, 160, 120)); }, PixelSize{160, 120}},
      {"text.jpg", [](const auto& p) { fixtures::write_file(p, "hello"); }, std::nullopt},
      {"empty.png", [](const auto& p) { fixtures::write_file(p, ""); }, std::nullopt},
      {"soi-only.jpg", [](const auto& p) { fixtures::write_file(p, "\xFF\xD8\xFF\xE0\x00\x10JFIF"); }, std::nullopt},
      {"bad-tiff.tif", [](const auto& p) { fixtures::write_file(p, std::string("II*\0\xFF\xFF\xFF\x0F", 8)); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = scratch / c.name;
    c.make(path);
    EXPECT_EQ(read_image_size(path), c.expected) << c.name;
    const std::string bytes = fixtures::read_file(path);
    EXPECT_EQ(read_image_size(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())),
              c.expected)
        << c.name << " in memory";
  }
  EXPECT_EQ(read_image_size(scratch / "missing.jpg"), std::nullopt);
}

std::string png_header(unsigned width, unsigned height) {
  return std::string("\x89PNG\r\n\x1A\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
         std::string("\x08\x02\0\0\0", 5) + std::string(64, '\0');
}

std::string webp_header(const char* chunk, const std::string& body) {
  return "RIFF" + le32(4 + 8 + static_cast<unsigned>(body.size())) + "WEBP" + chunk +
         le32(static_cast<unsigned>(body.size())) + body + std::string(64, '\0');
}

// VP8X: flags, then the canvas size less one in 24 bits each.
std::string webp_extended(unsigned width, unsigned height) {
  const auto le24 = [](unsigned v) { return le32(v).substr(0, 3); };
  return webp_header("VP8X", std::string(4, '\0') + le24(width - 1) + le24(height - 1));
}

// VP8L: the signature byte, then the size less one in 14 bits each.
std::string webp_lossless(unsigned width, unsigned height) {
  return webp_header("VP8L", "\x2F" + le32((width - 1) | (height - 1) << 14));
}

// A header past its format's own limit is as broken as one of 0 pixels:
// the photo is listed without a size, not as a sliver of that size.
TEST(ImageSize, SizesPastTheFormatsLimitAreNoSize) {
  const std::pair<std::string, std::optional<PixelSize>> cases[] = {
      {png_header(10'000'000, 1), PixelSize{10'000'000, 1}},
      {png_header(1, 10'000'000), PixelSize{1, 10'000'000}},
      {png_header(10'000'001, 1), std::nullopt},
      {png_header(0x7FFFFFFF, 1), std::nullopt},
      {png_header(1, 0x7FFFFFFF), std::nullopt},
      {png_header(0x80000000, 1), std::nullopt},
      {png_header(0xFFFFFFFF, 1), std::nullopt},
      {png_header(1, 0xFFFFFFFF), std::nullopt},
      {webp_extended(16383, 16383), PixelSize{16383, 16383}},
      {webp_extended(16384, 1), std::nullopt},
      {webp_extended(1, 16384), std::nullopt},
      {webp_extended(16777216, 1), std::nullopt},
      {webp_lossless(16383, 2), PixelSize{16383, 2}},
      {webp_lossless(16384, 1), std::nullopt},
      {webp_lossless(1, 16384), std::nullopt},
      {tiff(true, 10'000'000, 2), PixelSize{10'000'000, 2}},
      {tiff(true, 10'000'001, 2), std::nullopt},
  };
  int i = 0;
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(read_image_size(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())), expected)
        << "case " << i++;
  }
}

// Frame headers found past the first block read, behind many segments,
// including the progressive and extended kinds; lossless and arithmetic
// frames count as well (only their size is wanted here).
TEST(ImageSize, FrameHeaderBehindManySegments) {
  fixtures::TempDir scratch;
  for (int sof : {0xC0, 0xC1, 0xC2, 0xC3, 0xC9}) {
    fixtures::JpegSpec spec;
    spec.sof = static_cast<std::uint8_t>(sof);
    spec.width = 6000;
    spec.height = 4000;
    spec.comment_segments = 600;  // about 6.6 KB of comments before the frame
    const auto path = scratch / "far.jpg";
    fixtures::write_file(path, fixtures::make_jpeg(spec));
    EXPECT_EQ(read_image_size(path), (PixelSize{6000, 4000})) << sof;
  }
  fixtures::JpegSpec too_many;
  too_many.comment_segments = 1100;
  fixtures::write_file(scratch / "endless.jpg", fixtures::make_jpeg(too_many));
  EXPECT_EQ(read_image_size(scratch / "endless.jpg"), std::nullopt);
}

// The size reader and the RAW preview check walk markers the same way:
// they agree on fill and on what comes before the frame.
TEST(ImageSize, WalksMarkersLikeTheRawPreviewCheck) {
  struct Case {
    const char* name;
    fixtures::Bytes jpeg;
    bool found;
  };
  fixtures::Bytes scan_first{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08};
  scan_first.resize(64, 0);
  fixtures::Bytes not_a_marker{0xFF, 0xD8, 0x12, 0x34};
  not_a_marker.resize(64, 0);
  const Case cases[] = {
      {"no fill", fixtures::make_jpeg({.comment_segments = 2}), true},
      {"64 fill bytes", fixtures::make_jpeg({.comment_segments = 2, .fill_bytes = 64}), true},
      {"65 fill bytes", fixtures::make_jpeg({.comment_segments = 2, .fill_bytes = 65}), true},
      {"1000 fill bytes", fixtures::make_jpeg({.comment_segments = 2, .fill_bytes = 1000}), true},
      {"scan before the frame", scan_first, false},
      {"no marker after SOI", not_a_marker, false},
  };
  for (const Case& c : cases) {
    const raw::MemorySource source(c.jpeg);
    EXPECT_EQ(read_image_size(source).has_value(), c.found) << c.name;
    EXPECT_EQ(raw::check_jpeg_candidate(source, 0, c.jpeg.size(), std::nullopt).has_value(), c.found) << c.name;
  }
}

// A JPEG with 65 fill bytes before its frame header keeps its size.
TEST(ImageSize, JpegWithSixtyFiveFillBytesBeforeItsFrameHasItsSize) {
  const fixtures::Bytes jpeg = fixtures::make_jpeg({.width = 6000, .height = 4000, .fill_bytes = 65});
  EXPECT_EQ(read_image_size(raw::MemorySource(jpeg)), (PixelSize{6000, 4000}));
}

// FF D8 and 64 MiB of 0xFF: each byte of the run is read once, so the work
// stays linear in the file.
TEST(ImageSize, ReadsEachFillByteOfAHostileJpegOnce) {
  const std::uint64_t run = 64ULL * 1024 * 1024;
  const fixtures::FilledSource file(fixtures::Bytes{0xFF, 0xD8}, 2 + run, 0xFF);
  EXPECT_EQ(read_image_size(file), std::nullopt);
  EXPECT_LE(file.fill_bytes_read(), run + 64);  // the run, and the 64 header bytes sniffed
}

TEST(ImageSize, LosslessWebpHeader) {
  fixtures::TempDir scratch;
  // A VP8L bitstream header for 1000 x 3 (fields store size minus one).
  const unsigned bits = (1000 - 1) | (3 - 1) << 14;
  std::string body = std::string("VP8L") + le32(5) + "\x2F" + le32(bits);
  fixtures::write_file(scratch / "l.webp",
                       "RIFF" + le32(static_cast<unsigned>(body.size() + 4)) + "WEBP" + body + std::string(32, '\0'));
  EXPECT_EQ(read_image_size(scratch / "l.webp"), (PixelSize{1000, 3}));
}

}  // namespace
}  // namespace tovani::scanner
