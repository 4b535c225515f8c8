// The JPEG marker walk shared by the size reader and the RAW preview check:
// what it returns, its fill budget, and what a run of fill costs.
#include "raw/jpeg_markers.hpp"

#include <gtest/gtest.h>

#include "fixtures/filled_source.hpp"
#include "fixtures/jpeg_builder.hpp"

namespace tovani::raw {
namespace {

using namespace tovani::fixtures;

std::optional<JpegFrameHeader> walk(const Bytes& bytes, int max_markers = 256) {
  return find_jpeg_frame_header(MemorySource(bytes), 0, bytes.size(), max_markers);
}

TEST(JpegMarkerWalk, ReturnsTheFirstFrameHeaderAsStoredWithoutJudgingIt) {
  const Bytes jpeg =
      make_jpeg({.sof = 0xC3, .precision = 12, .width = 6000, .height = 4000, .components = 4, .comment_segments = 2});
  const auto frame = walk(jpeg);
  ASSERT_TRUE(frame.has_value());
  // SOI, two 11-byte comment segments, then the frame's marker code.
  EXPECT_EQ(*frame, (JpegFrameHeader{0xC3, 2 + 2 * 11 + 2, 8 + 3 * 4, 12, 4000, 6000, 4}));
}

// Encoders may pad any marker with 0xFF; the walk skips fill whatever its
// length (a frame after 65 fill bytes keeps its size).
TEST(JpegMarkerWalk, SkipsFillOfAnyLength) {
  for (const std::size_t fill : {0U, 1U, 64U, 65U, 255U, 256U, 257U, 1000U}) {
    // Every marker (three comments and the frame) carries the same fill.
    const Bytes jpeg = make_jpeg({.width = 640, .height = 480, .comment_segments = 3, .fill_bytes = fill});
    const auto frame = walk(jpeg);
    ASSERT_TRUE(frame.has_value()) << fill;
    EXPECT_EQ(frame->width, 640) << fill;
    EXPECT_EQ(frame->height, 480) << fill;
  }
}

TEST(JpegMarkerWalk, CountsMarkersIncludingTheFrame) {
  EXPECT_TRUE(walk(make_jpeg({.comment_segments = 9}), 10).has_value());
  EXPECT_FALSE(walk(make_jpeg({.comment_segments = 10}), 10).has_value());
  // Stand-alone markers count too.
  Bytes standalone{0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD0};
  const Bytes rest = make_jpeg({});
  standalone.insert(standalone.end(), rest.begin() + 2, rest.end());
  EXPECT_TRUE(walk(standalone, 3).has_value());
  EXPECT_FALSE(walk(standalone, 2).has_value());
}

TEST(JpegMarkerWalk, StaysBeforeTheEndItIsGiven) {
  const Bytes jpeg = make_jpeg({.comment_segments = 1});
  const MemorySource source(jpeg);
  const std::uint64_t frame_end = 2 + 11 + 2 + 2 + 6;  // SOI, comment, frame code, length, six header bytes
  EXPECT_TRUE(find_jpeg_frame_header(source, 0, frame_end, 256).has_value());
  EXPECT_FALSE(find_jpeg_frame_header(source, 0, frame_end - 1, 256).has_value());
  // A segment running past the end fails at once.
  EXPECT_FALSE(find_jpeg_frame_header(source, 0, 2 + 10, 256).has_value());
}

// FF D8 and then 64 MiB of 0xFF: the run is read once, in chunks, and the
// walk finds no marker in it.
TEST(JpegMarkerWalk, ReadsEachByteOfALongRunOfFillOnce) {
  const std::uint64_t run = 64ULL * 1024 * 1024;
  const FilledSource fill(Bytes{0xFF, 0xD8}, 2 + run, 0xFF);
  EXPECT_FALSE(find_jpeg_frame_header(fill, 0, fill.size(), 1024).has_value());
  EXPECT_LE(fill.fill_bytes_read(), run);
}

// The Exif segment is taken out by its length; what comes after it (an ICC
// profile in hundreds of segments, megabytes of zeros) is not read.
TEST(JpegExifBlock, IsTheFirstExifSegmentAndNothingAfterItIsRead) {
  const Bytes tiff = text_bytes("II*\0 stands for the TIFF block");
  Bytes jpeg = make_jpeg({.exif_tiff = tiff, .comment_segments = 2});
  jpeg.resize(jpeg.size() - 2);  // no end of image
  const FilledSource file(jpeg, jpeg.size() + (1ULL << 30), 0x00);
  EXPECT_EQ(read_jpeg_exif_block(file), tiff);
  EXPECT_EQ(file.fill_bytes_read(), 0U);

  // An APP1 that is XMP, not Exif, is passed over for the next.
  Bytes with_xmp{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x0A};
  put_text(with_xmp, "http:/x");
  with_xmp.push_back(0);
  const Bytes rest = make_jpeg({.exif_tiff = tiff});
  with_xmp.insert(with_xmp.end(), rest.begin() + 2, rest.end());
  EXPECT_EQ(read_jpeg_exif_block(MemorySource(with_xmp)), tiff);

  // The first Exif segment counts even when it holds nothing past its
  // "Exif\0\0" header: the real one behind it is not the photo's.
  Bytes empty_first{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08};
  put_text(empty_first, std::string_view("Exif\0\0", 6));
  empty_first.insert(empty_first.end(), rest.begin() + 2, rest.end());
  EXPECT_EQ(read_jpeg_exif_block(MemorySource(empty_first)), Bytes{});
  // One byte shorter, the segment cannot hold the header, and is passed over.
  Bytes short_first{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x07};
  put_text(short_first, std::string_view("Exif\0", 5));
  short_first.insert(short_first.end(), rest.begin() + 2, rest.end());
  EXPECT_EQ(read_jpeg_exif_block(MemorySource(short_first)), tiff);

  // Looked for among the first 1024 markers only.
  const auto behind_comments = [&](std::size_t comments) {
    Bytes head = make_jpeg({.comment_segments = comments});
    head.resize(2 + comments * 11);  // SOI and the 11-byte comments
    const Bytes exif_jpeg = make_jpeg({.exif_tiff = tiff});
    head.insert(head.end(), exif_jpeg.begin() + 2, exif_jpeg.end());
    return read_jpeg_exif_block(MemorySource(head));
  };
  EXPECT_EQ(behind_comments(kMaxJpegHeaderMarkers - 1), tiff);
  EXPECT_EQ(behind_comments(kMaxJpegHeaderMarkers), std::nullopt);

  // None before the first scan: none at all, the picture data is not searched.
  EXPECT_EQ(read_jpeg_exif_block(MemorySource(make_jpeg({}))), std::nullopt);
  Bytes scan_first = make_jpeg({});
  put_bytes(scan_first, make_jpeg({.exif_tiff = tiff}));
  EXPECT_EQ(read_jpeg_exif_block(MemorySource(scan_first)), std::nullopt);
}

TEST(JpegLayout, CountsScansAcrossTheirDataToTheLimit) {
  struct Case {
    const char* name;
    JpegSpec spec;
    std::uint32_t max_scans;
    std::uint32_t scans;
    std::uint8_t first_scan_components;
  };
  const Case cases[] = {
      {"one scan", {.scan_bytes = 100}, 500, 1, 3},
      {"escapes in the data end no scan", {.scan_bytes = 100, .escapes_in_scan_data = true}, 500, 1, 3},
      {"progressive, ten scans", {.sof = 0xC2, .scans = 10, .escapes_in_scan_data = true}, 500, 10, 3},
      {"one scan per component", {.scans = 3, .scan_components = 1}, 500, 3, 1},
      {"at the limit", {.sof = 0xC2, .scan_bytes = 2, .scans = 500}, 500, 500, 3},
      {"past the limit stops counting", {.sof = 0xC2, .scan_bytes = 2, .scans = 20000}, 500, 501, 3},
  };
  for (const Case& c : cases) {
    const Bytes jpeg = make_jpeg(c.spec);
    const auto layout = read_jpeg_layout(MemorySource(jpeg), c.max_scans);
    ASSERT_TRUE(layout.has_value()) << c.name;
    EXPECT_EQ(layout->scans, c.scans) << c.name;
    EXPECT_EQ(layout->first_scan_components, c.first_scan_components) << c.name;
    EXPECT_EQ(layout->first_scan_bytes, c.spec.scan_bytes) << c.name;
  }
  // A scan before any frame: no layout.
  Bytes scan_first{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08};
  scan_first.resize(64, 0);
  EXPECT_EQ(read_jpeg_layout(MemorySource(scan_first), 500), std::nullopt);
}

// Counting 20,000 scans stops at the limit: what is read is the first
// 501 scans, not the file.
TEST(JpegLayout, StopsReadingPastTheScanLimit) {
  const Bytes jpeg = make_jpeg({.sof = 0xC2, .scan_bytes = 100, .scans = 20000});
  const MemorySource memory(jpeg);
  const CountingSource counted(memory);
  const auto layout = read_jpeg_layout(counted, 500);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->scans, 501U);
  EXPECT_LT(counted.bytes_read(), jpeg.size() / 10);
}

TEST(JpegLayout, FileCutInItsFirstScanKeepsWhatItHolds) {
  Bytes jpeg = make_jpeg({.scan_bytes = 1000});
  jpeg.resize(jpeg.size() - 2 - 400);  // the end of image and 400 bytes of data gone
  const auto cut = read_jpeg_layout(MemorySource(jpeg), 500);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->scans, 1U);
  EXPECT_EQ(cut->first_scan_bytes, 600U);
  jpeg.resize(jpeg.size() - 600);  // cut right after the scan header
  EXPECT_EQ(read_jpeg_layout(MemorySource(jpeg), 500)->first_scan_bytes, 0U);
}

// 128 bytes per 8 x 8 block of each component, blocks rounded up to whole
// sampling units; held whole only for progressive or one-scan-per-component files.
TEST(JpegLayout, CoefficientBufferFollowsTheSampling) {
  struct Case {
    std::uint16_t width, height;
    std::vector<JpegComponent> components;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {8, 8, {{1, 1}}, 128},
      {9, 8, {{1, 1}}, 2 * 128},
      {30000, 30000, {{1, 1}}, 3750ULL * 3750 * 128},
      // 4:2:0: luma 125 x 75 blocks rounded to 126 x 76; chroma 63 x 38 each.
      {1000, 600, {{2, 2}, {1, 1}, {1, 1}}, (126ULL * 76 + 2 * 63 * 38) * 128},
  };
  for (const Case& c : cases) {
    JpegLayout layout;
    layout.frame.width = c.width;
    layout.frame.height = c.height;
    layout.frame.components = static_cast<std::uint8_t>(c.components.size());
    layout.components = c.components;
    EXPECT_EQ(layout.coefficient_bytes(), c.bytes) << c.width << "x" << c.height;
  }
  JpegLayout layout;
  layout.frame.components = 3;
  layout.first_scan_components = 3;
  layout.frame.marker = 0xC0;
  EXPECT_FALSE(layout.buffers_whole_frame());
  layout.frame.marker = 0xC2;
  EXPECT_TRUE(layout.buffers_whole_frame());
  layout.frame.marker = 0xC0;
  layout.first_scan_components = 1;
  EXPECT_TRUE(layout.buffers_whole_frame());
}

}  // namespace
}  // namespace tovani::raw
