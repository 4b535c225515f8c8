/*
 * Drives walk_tiff_ifd over byte images laid out by TiffBuilder and checks which embedded JPEG it
 * picks as the preview and what metadata it reads. Each test declares IFDs as entry lists, adds
 * JPEG blobs, links IFDs through ifd_ref and blob_ref references that the builder turns into
 * offsets, then compares the returned RawInfo. The cases cover both byte orders, the TIFF-family
 * magic numbers, loops, limits on chain length and IFD count, and entries that point outside the
 * file.
 */
#include "raw/tiff_walk.hpp"

#include <gtest/gtest.h>

#include "fixtures/jpeg_builder.hpp"
#include "fixtures/tiff_builder.hpp"

namespace tovani::raw {
namespace {

using namespace tovani::fixtures;

RawInfo walk(const Bytes& bytes) { return walk_tiff_ifd(MemorySource(bytes)); }

// The preview's width and height checked below come from this JPEG's own header, not from any TIFF
// tag.
Bytes jpeg(std::uint16_t width, std::uint16_t height, std::size_t scan = 16) {
  return make_jpeg({.width = width, .height = height, .scan_bytes = scan});
}

// JPEG offset and length entries for a blob of the builder.
std::vector<TiffEntry> jpeg_entries(TiffBuilder& b, const Bytes& bytes) {
  // The blob is added before its IFD, and blob_ref lets the builder fill in the blob's final
  // offset at build time.
  const std::size_t blob = b.add_blob(bytes);
  return {offset_to(0x0201, blob_ref(blob)), longs(0x0202, {bytes.size()})};
}

// Takes a by value and appends b, so entry lists can be combined inline in add_ifd calls.
std::vector<TiffEntry> with(std::vector<TiffEntry> a, const std::vector<TiffEntry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// IFD0 holds orientation 8 and a SubIFD pointer to IFD 1, whose larger JPEG has orientation 6. The
// thumbnail IFD is chained as IFD0's next. The larger JPEG wins and carries its own IFD's
// orientation, while the file's orientation stays IFD0's 8.
TEST(TiffWalk, ChoosesTheSubIfdJpegWithItsOrientationOverTheThumbnail) {
  for (bool little : {true, false}) {
    const Bytes small = jpeg(160, 120), large = jpeg(1616, 1080);
    TiffBuilder final_b(little);
    final_b.add_ifd({shorts(0x0112, {8}), offsets_to(0x014A, {ifd_ref(1)})});
    final_b.add_ifd(with({shorts(0x0112, {6})}, jpeg_entries(final_b, large)));
    const std::size_t thumb = final_b.add_ifd(jpeg_entries(final_b, small));
    final_b.set_next(0, ifd_ref(thumb));
    const RawInfo info = walk(final_b.build());
    ASSERT_TRUE(info.preview.has_value());
    EXPECT_EQ(info.preview->width, 1616U);
    EXPECT_EQ(info.preview->height, 1080U);
    EXPECT_EQ(info.preview->orientation, 6);
    // Blob 0 is the large JPEG, because jpeg_entries for it ran before the thumbnail's.
    EXPECT_EQ(info.preview->offset, final_b.offset_of(blob_ref(0)));
    EXPECT_EQ(info.metadata.orientation, 8);
  }
}

// A JPEG in IFD0 takes no orientation of its own; IFD0's tag 6 goes only to the file metadata.
TEST(TiffWalk, JpegInIfdZeroCarriesNoOrientation) {
  TiffBuilder b;
  b.add_ifd(with({shorts(0x0112, {6})}, jpeg_entries(b, jpeg(1616, 1080))));
  const RawInfo info = walk(b.build());
  ASSERT_TRUE(info.preview.has_value());
  EXPECT_EQ(info.preview->orientation, std::nullopt);
  EXPECT_EQ(info.metadata.orientation, 6);
}

// The summary is ordered focal length, f-number, exposure, ISO, whatever the entry order. A file
// with no orientation tag reports nullopt.
TEST(TiffWalk, ReadsMetadataFromIfdZeroAndTheExifIfd) {
  for (bool little : {true, false}) {
    TiffBuilder b(little);
    b.add_ifd({ascii(0x010F, "NIKON CORPORATION"), ascii(0x0110, "NIKON Z 6"), offset_to(0x8769, ifd_ref(1))});
    b.add_ifd({rationals(0x829A, {{1, 125}}), rationals(0x829D, {{18, 10}}), shorts(0x8827, {400}),
               ascii(0x9003, "2023:07:14 18:03:27"), rationals(0x920A, {{35, 1}})});
    EXPECT_EQ(walk(b.build()).metadata,
              (RawMetadata{"NIKON CORPORATION NIKON Z 6", "35 mm \xC2\xB7 f/1.8 \xC2\xB7 1/125 s \xC2\xB7 ISO 400",
                           "2023-07-14 18:03:27", std::nullopt}));
  }
}

// The capture time is DateTimeOriginal wherever it stands; IFD0's DateTime
// (rewritten by tools that save the file) only stands in for a missing or
// unusable one. The same for every TIFF-family header.
TEST(TiffWalk, DateTimeOriginalWinsOverIfdZeroDateTime) {
  struct Case {
    const char* name;
    std::optional<std::string> original;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"both", "2010:01:02 03:04:05", "2010-01-02 03:04:05"},
      {"no DateTimeOriginal", std::nullopt, "2020-06-01 12:00:00"},
      {"DateTimeOriginal too short", "2010:01:02 03:04:0", "2020-06-01 12:00:00"},
  };
  // Each magic number must reach the Exif IFD through the same tag.
  for (const std::uint16_t magic :
       {std::uint16_t{42}, std::uint16_t{85}, std::uint16_t{0x4F52}, std::uint16_t{0x5352}}) {
    for (const Case& c : cases) {
      TiffBuilder b(true, magic);
      b.add_ifd({ascii(0x0132, "2020:06:01 12:00:00"), offset_to(0x8769, ifd_ref(1))});
      if (c.original) {
        b.add_ifd({ascii(0x9003, *c.original)});
      } else {
        // Without a DateTimeOriginal the Exif IFD still needs an entry, since an IFD with zero
        // entries is unreadable.
        b.add_ifd({shorts(0x8827, {100})});
      }
      EXPECT_EQ(walk(b.build()).metadata.taken_at, c.expected) << c.name << ", magic " << magic;
    }
  }
}

TEST(TiffWalk, ExifValuesThatCannotBeShownAreLeftOut) {
  TiffBuilder b;
  b.add_ifd({offset_to(0x8769, ifd_ref(1))});
  b.add_ifd({rationals(0x829A, {{0, 1}}), rationals(0x829D, {{18, 0}}), shorts(0x8827, {100}),
             rationals(0x920A, {{50, 1}}), rationals(0x920A, {{24, 1}}), shorts(0x829D, {4})});
  // ExposureTime 0/1 and FNumber x/0 give nothing; the first usable focal length wins;
  // a SHORT FNumber has too few bytes for a RATIONAL.
  EXPECT_EQ(walk(b.build()).metadata.exif, "50 mm \xC2\xB7 ISO 100");
}

// IFD0 and the JPEG IFD point to each other as next. The walk stops at the repeat but keeps both
// the camera and the preview.
TEST(TiffWalk, StopsAtLoopsAndKeepsWhatItFound) {
  TiffBuilder b;
  const std::size_t a = b.add_ifd({ascii(0x010F, "Maker")});
  const std::size_t c = b.add_ifd(jpeg_entries(b, jpeg(320, 240)));
  b.set_next(a, ifd_ref(c));
  b.set_next(c, ifd_ref(a));  // back to IFD0
  const RawInfo info = walk(b.build());
  EXPECT_EQ(info.metadata.camera, "Maker");
  ASSERT_TRUE(info.preview.has_value());
  EXPECT_EQ(info.preview->width, 320U);
}

// IFD i (for i > 0) holds a JPEG 100 + i wide, so the last IFD read decides the width. Reading 16
// IFDs ends at index 15, giving 115.
TEST(TiffWalk, FollowsAtMostSixteenIfdsPerChain) {
  TiffBuilder b;
  for (int i = 0; i < 17; ++i) {
    // A larger JPEG further down the chain, so each one read replaces the choice.
    b.add_ifd(i == 0 ? std::vector<TiffEntry>{ascii(0x010F, "x")}
                     : jpeg_entries(b, jpeg(static_cast<std::uint16_t>(100 + i), 100)));
    if (i > 0) b.set_next(static_cast<std::size_t>(i - 1), ifd_ref(static_cast<std::size_t>(i)));
  }
  const RawInfo info = walk(b.build());
  ASSERT_TRUE(info.preview.has_value());
  EXPECT_EQ(info.preview->width, 115U);  // the 16th IFD; the 17th is not read
}

// The count covers every IFD visited in the file: IFD0 plus 63 sub IFDs. That is three whole
// chains (48) and 15 of the fourth, so the last one read is at index 14 of chain 3, giving 100 +
// 48 + 14 = 162.
TEST(TiffWalk, VisitsAtMostSixtyFourIfdsPerFile) {
  // IFD0 with five sub chains of sixteen IFDs: 81 in all.
  std::vector<Ref> heads;
  // IFD0 has id 0 and each chain takes 16 consecutive ids, so the heads are 1, 17, 33, 49 and 65.
  for (std::size_t chain = 0; chain < 5; ++chain) heads.push_back(ifd_ref(1 + chain * 16));
  TiffBuilder with_subs;
  // Same layout, IFD0 now naming the chain heads.
  with_subs.add_ifd({offsets_to(0x014A, heads)});
  for (int chain = 0; chain < 5; ++chain) {
    for (int i = 0; i < 16; ++i) {
      const auto width = static_cast<std::uint16_t>(100 + chain * 16 + i);
      const std::size_t id = with_subs.add_ifd(jpeg_entries(with_subs, jpeg(width, 100)));
      if (i != 0) with_subs.set_next(id - 1, ifd_ref(id));
    }
  }
  // IFD0 plus 63 sub IFDs: the last one read is the 15th of the fourth chain.
  EXPECT_EQ(walk(with_subs.build()).preview->width, 100U + 3 * 16 + 14);
}

// Each case adds one bad entry beside a valid Model entry. The walk must skip only the bad entry,
// still reading the model but finding no preview.
TEST(TiffWalk, SkipsUnreadableStructures) {
  struct Case {
    const char* why;
    std::vector<TiffEntry> entries;
  };
  const Case cases[] = {
      {"value offset outside the file", {raw_entry(0x010F, 2, 20, 0x7FFFFFF0)}},
      {"value longer than 1 KiB", {raw_entry(0x010F, 2, 1025, 8)}},
      {"unknown type", {raw_entry(0x010F, 14, 4, 0x41414141)}},
      {"zero count", {raw_entry(0x010F, 2, 0, 0x41414141)}},
      {"SubIFD outside the file", {raw_entry(0x014A, 4, 1, 0x7FFFFFF0)}},
      {"Exif IFD at offset 2", {raw_entry(0x8769, 4, 1, 2)}},
      {"JPEG outside the file", {raw_entry(0x0201, 4, 1, 0x7FFFFFF0), longs(0x0202, {100})}},
  };
  for (const Case& c : cases) {
    TiffBuilder b;
    b.add_ifd(with(c.entries, {ascii(0x0110, "Model")}));
    const RawInfo info = walk(b.build());
    EXPECT_EQ(info.metadata.camera, "Model") << c.why;
    EXPECT_EQ(info.preview, std::nullopt) << c.why;
  }
}

// The file is padded to hold all 513 entries, so rejection comes from the count itself and not
// from running out of bytes. Both counts give an empty RawInfo.
TEST(TiffWalk, IfdsWithNoOrTooManyEntriesAreUnreadable) {
  for (std::uint16_t count : {std::uint16_t{0}, std::uint16_t{513}}) {
    Bytes bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
    put16(bytes, count, true);
    bytes.resize(8 + 2 + 513 * 12 + 4, 0);
    EXPECT_EQ(walk(bytes), RawInfo{}) << count;
  }
}

TEST(TiffWalk, AcceptsTheTiffFamilyHeadersOnly) {
  const auto with_magic = [](std::uint16_t magic, bool little) {
    TiffBuilder b(little, magic);
    b.add_ifd({ascii(0x010F, "Maker")});
    return b.build();
  };
  for (int magic : {42, 85, 0x4F52, 0x524F, 0x5352}) {
    EXPECT_EQ(walk(with_magic(static_cast<std::uint16_t>(magic), true)).metadata.camera, "Maker") << magic;
    EXPECT_EQ(walk(with_magic(static_cast<std::uint16_t>(magic), false)).metadata.camera, "Maker") << magic;
  }
  EXPECT_EQ(walk(with_magic(43, true)), RawInfo{});
  Bytes mixed = with_magic(42, true);
  mixed[1] = 'M';
  EXPECT_EQ(walk(mixed), RawInfo{});
  EXPECT_EQ(walk(text_bytes("II*")), RawInfo{});
}

// A single strip is described by tags 0x0111 and 0x0117. The RW2-style entry 0x002E of type 7 uses
// its count as the length and its value field as the offset.
TEST(TiffWalk, FindsSingleStripAndRw2Jpegs) {
  TiffBuilder strip;
  const Bytes image = jpeg(800, 600);
  const std::size_t blob = strip.add_blob(image);
  strip.add_ifd({ascii(0x010F, "x"), offset_to(0x0111, blob_ref(blob)), longs(0x0117, {image.size()})});
  EXPECT_EQ(walk(strip.build()).preview->width, 800U);

  TiffBuilder rw2(true, 85);
  const Bytes rw2_image = jpeg(1920, 1080);
  const std::size_t rw2_blob = rw2.add_blob(rw2_image);
  // count = length, value field = offset
  rw2.add_ifd({pointer_entry(0x002E, 7, static_cast<std::uint32_t>(rw2_image.size()), blob_ref(rw2_blob))});
  const RawInfo info = walk(rw2.build());
  ASSERT_TRUE(info.preview.has_value());
  EXPECT_EQ(info.preview->width, 1920U);
  EXPECT_EQ(info.preview->offset, rw2.offset_of(blob_ref(rw2_blob)));
  EXPECT_EQ(info.preview->length, rw2_image.size());
}

// The 12-bit and the arithmetic-coded JPEGs are far larger but rejected, so the valid 320-wide
// JPEG stays chosen.
TEST(TiffWalk, RejectedCandidateLeavesTheBestValidOne) {
  TiffBuilder b;
  const Bytes good = jpeg(320, 240);
  const Bytes twelve_bit = make_jpeg({.precision = 12, .width = 4000, .height = 3000});
  const Bytes arithmetic = make_jpeg({.sof = 0xC9, .width = 4000, .height = 3000});
  b.add_ifd(with(jpeg_entries(b, good), {offsets_to(0x014A, {ifd_ref(1), ifd_ref(2)})}));
  b.add_ifd(jpeg_entries(b, twelve_bit));
  b.add_ifd(jpeg_entries(b, arithmetic));
  EXPECT_EQ(walk(b.build()).preview->width, 320U);
}

}  // namespace
}  // namespace tovani::raw
