/*
 * Tests check_jpeg_candidate, which returns an EmbeddedPreview only when the given offset and
 * length hold a JPEG it accepts, and offer_preview, which keeps the better of the held preview and
 * a new one. Each candidate sits inside a buffer with filler bytes on both sides. So a result
 * shows the check began at the given offset and stayed within the given length.
 */
#include "raw/jpeg_candidate.hpp"

#include <gtest/gtest.h>

#include "fixtures/jpeg_builder.hpp"

namespace tovani::raw {
namespace {

using namespace tovani::fixtures;

// The JPEG placed at offset 100 of a larger buffer.
struct Placed {
  Bytes bytes;
  // Fixed at 100 because place() always writes 100 filler bytes before the JPEG.
  std::uint64_t offset = 100;
  std::uint64_t length = 0;
};

// A 300-byte JPEG gives a 450-byte buffer: 100 filler bytes, the JPEG at offset 100 with length
// 300, then 50 trailing bytes.
Placed place(const Bytes& jpeg, std::size_t trailing = 50) {
  Placed p;
  p.bytes.assign(100, 0xAA);
  put_bytes(p.bytes, jpeg);
  p.bytes.insert(p.bytes.end(), trailing, 0xBB);
  p.length = jpeg.size();
  return p;
}

std::optional<EmbeddedPreview> check(const Placed& p, std::optional<std::uint8_t> orientation = std::nullopt) {
  return check_jpeg_candidate(MemorySource(p.bytes), p.offset, p.length, orientation);
}

TEST(JpegCandidate, AcceptsEightBitBaselineExtendedAndProgressiveFrames) {
  // Three frame types times one or three components: six accepted combinations, each reporting the
  // frame's width and height.
  for (std::uint8_t sof : {std::uint8_t{0xC0}, std::uint8_t{0xC1}, std::uint8_t{0xC2}}) {
    for (std::uint8_t components : {std::uint8_t{1}, std::uint8_t{3}}) {
      const Placed p = place(make_jpeg({.sof = sof, .width = 1616, .height = 1080, .components = components}));
      EXPECT_EQ(check(p, 6), (EmbeddedPreview{100, p.length, 1616, 1080, 6})) << int(sof);
    }
  }
}

TEST(JpegCandidate, RejectsFramesItCannotUse) {
  struct Case {
    JpegSpec spec;
    const char* why;
  };
  const Case cases[] = {
      {{.precision = 12}, "12-bit"},
      {{.sof = 0xC3}, "lossless"},
      {{.sof = 0xC5}, "hierarchical"},
      {{.sof = 0xC9}, "arithmetic"},
      {{.sof = 0xCF}, "arithmetic lossless"},
      {{.width = 0}, "zero width"},
      {{.height = 0}, "zero height"},
      {{.components = 2}, "two components"},
      {{.components = 4}, "CMYK"},
      {{.comment_segments = 256}, "too many markers before the frame"},
  };
  // Each case changes one field of the builder's defaults; 256 comments plus the frame make 257
  // markers, one past the limit.
  for (const Case& c : cases) EXPECT_EQ(check(place(make_jpeg(c.spec))), std::nullopt) << c.why;
  // 255 segments and the frame make 256 markers: still accepted.
  EXPECT_NE(check(place(make_jpeg({.comment_segments = 255}))), std::nullopt);
}

TEST(JpegCandidate, RejectsBadRangesAndMarkers) {
  const Bytes jpeg = make_jpeg({});
  Placed p = place(jpeg);
  const MemorySource source(p.bytes);
  EXPECT_EQ(check_jpeg_candidate(source, 100, 15, {}), std::nullopt);                     // too short
  EXPECT_EQ(check_jpeg_candidate(source, 100, 64ULL * 1024 * 1024 + 1, {}), std::nullopt);  // too long
  // 100 + (size − 99) = size + 1, so the range ends one byte past the buffer.
  EXPECT_EQ(check_jpeg_candidate(source, 100, p.bytes.size() - 99, {}), std::nullopt);     // past the end
  // Offset plus length wraps past the 64-bit maximum and must be refused, not wrapped to a small
  // end.
  EXPECT_EQ(check_jpeg_candidate(source, ~0ULL - 10, 20, {}), std::nullopt);               // overflow
  EXPECT_EQ(check_jpeg_candidate(source, 99, p.length, {}), std::nullopt);                 // not at SOI
  // The frame header must end inside the candidate.
  EXPECT_EQ(check_jpeg_candidate(source, 100, 16, {}), std::nullopt);

  // Each of the three buffers below is padded to 64 bytes, so rejection comes from its marker
  // sequence and not from a short range.
  Bytes scan_first{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08};
  scan_first.resize(64, 0);
  EXPECT_EQ(check(place(scan_first)), std::nullopt);
  Bytes not_a_marker{0xFF, 0xD8, 0x12, 0x34};
  not_a_marker.resize(64, 0);
  EXPECT_EQ(check(place(not_a_marker)), std::nullopt);
  Bytes short_segment{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01};
  short_segment.resize(64, 0);
  EXPECT_EQ(check(place(short_segment)), std::nullopt);
}

TEST(JpegCandidate, SkipsFillBytesAndStandaloneMarkers) {
  // Fill bytes and stand-alone markers come right after SOI; begin() + 2 drops the second JPEG's
  // own SOI so the frame follows them.
  Bytes jpeg{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xD0};
  const Bytes rest = make_jpeg({.width = 640, .height = 480});
  jpeg.insert(jpeg.end(), rest.begin() + 2, rest.end());
  Placed p = place(jpeg);
  const auto preview = check(p);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->width, 640U);
  EXPECT_EQ(preview->height, 480U);
}

TEST(JpegCandidate, HugeFrameIsStillACandidate) {
  // The largest 16-bit width and height are reported as stored.
  const auto preview = check(place(make_jpeg({.width = 65535, .height = 65535})));
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->width, 65535U);
}

TEST(OfferPreview, LargestAreaThenLongestThenEarliestWins) {
  std::optional<EmbeddedPreview> chosen;
  // Areas tie at 19200 (160 × 120 and 120 × 160) and lengths tie at 100, so the earlier offset 10
  // stays.
  offer_preview(chosen, {10, 100, 160, 120, {}});
  offer_preview(chosen, {20, 100, 120, 160, {}});  // same area, same length: the first stays
  EXPECT_EQ(chosen->offset, 10U);
  offer_preview(chosen, {30, 200, 120, 160, {}});  // same area, longer
  EXPECT_EQ(chosen->offset, 30U);
  // 1616 × 1080 = 1745280 beats 19200, so area outranks the shorter length of 50.
  offer_preview(chosen, {40, 50, 1616, 1080, {}});  // larger area, shorter
  EXPECT_EQ(chosen->offset, 40U);
  // A length of 5000 cannot outweigh a smaller area.
  offer_preview(chosen, {50, 5000, 160, 120, {}});
  EXPECT_EQ(chosen->offset, 40U);
}

}  // namespace
}  // namespace tovani::raw
