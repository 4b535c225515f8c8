// Files that name the same bytes as a preview candidate over and over: each
// (offset, length) is checked once per inspection, so the work is that of
// one check, counted in the bytes read from the fill.
#include <gtest/gtest.h>

#include "fixtures/containers.hpp"
#include "fixtures/filled_source.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "raw/bmff_walk.hpp"
#include "raw/inspect.hpp"
#include "raw/jpeg_candidate.hpp"
#include "raw/jpeg_markers.hpp"
#include "raw/tiff_walk.hpp"

namespace tovani::raw {
namespace {

using namespace tovani::fixtures;

// The longest candidate accepted: FF D8 and the fill after it.
constexpr std::uint64_t kLength = 64ULL * 1024 * 1024;
// What one check of "FF D8, then fill" reads from the fill: each byte of
// the run once.
constexpr std::uint64_t kOneCheck = kLength;

// The structure, then FF D8 and 64 MiB of 0xFF that every candidate names.
FilledSource tiff_pointing_at_fill() {
  const auto structure_size = static_cast<std::uint32_t>(tiff_repeating_one_candidate(0, 0).size());
  Bytes head = tiff_repeating_one_candidate(structure_size, static_cast<std::uint32_t>(kLength));
  head.push_back(0xFF);
  head.push_back(0xD8);
  return FilledSource(std::move(head), structure_size + kLength, 0xFF);
}

TEST(RepeatedCandidates, ThirtyThousandTiffCandidatesOnOneRunOfFillCostOneCheck) {
  const FilledSource file = tiff_pointing_at_fill();
  EXPECT_EQ(walk_tiff_ifd(file).preview, std::nullopt);
  EXPECT_GT(file.fill_bytes_read(), 0U);  // the fill was looked at
  EXPECT_LE(file.fill_bytes_read(), kOneCheck);

  // The whole inspection reads the file through its block cache: still the
  // run once, and a block or two around it.
  const FilledSource again = tiff_pointing_at_fill();
  ASSERT_TRUE(inspect_raw(again, null_exif_reader()).has_value());
  EXPECT_LE(again.fill_bytes_read(), kOneCheck + 2 * CachedSource::kBlockSize);
}

TEST(RepeatedCandidates, Cr3TracksThatAllNameTheSameFillCostOneCheck) {
  const std::uint64_t structure_size = cr3_repeating_one_track_sample(0, 0).size();
  Bytes head = cr3_repeating_one_track_sample(structure_size, static_cast<std::uint32_t>(kLength));
  head.push_back(0xFF);
  head.push_back(0xD8);
  const FilledSource file(std::move(head), structure_size + kLength, 0xFF);
  EXPECT_EQ(walk_bmff_boxes(file, null_exif_reader()).preview, std::nullopt);
  EXPECT_GT(file.fill_bytes_read(), 0U);
  // The top-level walk also reads the fill once as the next box header.
  EXPECT_LE(file.fill_bytes_read(), kOneCheck + 8);
}

TEST(PreviewChoice, ChecksEachOffsetAndLengthOnceAndKeepsItsAnswer) {
  Bytes bytes(100, 0xAA);
  const Bytes jpeg = make_jpeg({.width = 640, .height = 480});
  put_bytes(bytes, jpeg);
  const MemorySource memory(bytes);
  const CountingSource counting(memory);
  PreviewChoice choice(counting);

  EXPECT_TRUE(choice.offer(100, jpeg.size(), 6));
  EXPECT_FALSE(choice.offer(101, jpeg.size(), std::nullopt));
  const std::uint64_t reads = counting.reads();
  // Repeats answer as before, read nothing and leave the choice alone.
  EXPECT_TRUE(choice.offer(100, jpeg.size(), 3));
  EXPECT_FALSE(choice.offer(101, jpeg.size(), std::nullopt));
  EXPECT_EQ(counting.reads(), reads);
  EXPECT_EQ(choice.chosen(), (EmbeddedPreview{100, jpeg.size(), 640, 480, 6}));
  // Another length is another candidate.
  EXPECT_TRUE(choice.offer(100, jpeg.size() - 1, std::nullopt));
  EXPECT_GT(counting.reads(), reads);
}

}  // namespace
}  // namespace tovani::raw
