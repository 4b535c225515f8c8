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
  const Bytes jpeg = make_jpeg({.sof = 0xC3, .precision = 12, .width = 6000, .height = 4000, .components = 4,
                                .comment_segments = 2});
  const auto frame = walk(jpeg);
  ASSERT_TRUE(frame.has_value());
  // SOI, two 11-byte comment segments, then the frame's marker code.
  EXPECT_EQ(*frame, (JpegFrameHeader{0xC3, 2 + 2 * 11 + 2, 8 + 3 * 4, 12, 4000, 6000, 4}));
}

TEST(JpegMarkerWalk, FillBudgetHoldsForEachMarker) {
  struct Case {
    std::size_t fill;
    bool found;
  };
  for (const Case c : {Case{0, true}, Case{1, true}, Case{kMaxJpegFillBytes, true}, Case{kMaxJpegFillBytes + 1, false}}) {
    // Every marker (three comments and the frame) carries the same fill.
    const Bytes jpeg = make_jpeg({.comment_segments = 3, .fill_bytes = c.fill});
    EXPECT_EQ(walk(jpeg).has_value(), c.found) << c.fill;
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

// FF D8 and then 64 MiB of 0xFF: the walk gives up after the budget, it
// does not read the run.
TEST(JpegMarkerWalk, ReadsOnlyTheBudgetOfALongRunOfFill) {
  const FilledSource fill(Bytes{0xFF, 0xD8}, 2 + 64ULL * 1024 * 1024, 0xFF);
  EXPECT_FALSE(find_jpeg_frame_header(fill, 0, fill.size(), 1024).has_value());
  EXPECT_LE(fill.fill_bytes_read(), 2 + kMaxJpegFillBytes);
}

}  // namespace
}  // namespace tovani::raw
