#include "raw/bmff_walk.hpp"

#include <gtest/gtest.h>

#include "fixtures/bmff_builder.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/tiff_builder.hpp"
#include "raw/exif_reader.hpp"

namespace tovani::raw {
namespace {

using namespace tovani::fixtures;

Bytes jpeg(std::uint16_t width, std::uint16_t height, std::size_t scan = 16) {
  return make_jpeg({.width = width, .height = height, .scan_bytes = scan});
}

Bytes cmt1() { return box("CMT1", exif_tiff({ascii(0x010F, "Canon"), ascii(0x0110, "Canon EOS R6"), shorts(0x0112, {8})}, {})); }

Bytes cmt2() {
  // The Exif block is a TIFF block of its own: its tags stand in its IFD0.
  TiffBuilder b;
  b.add_ifd({rationals(0x829A, {{1, 200}}), rationals(0x829D, {{18, 10}}), shorts(0x8827, {800}),
             ascii(0x9003, "2024:03:09 07:05:00"), rationals(0x920A, {{50, 1}})});
  return box("CMT2", b.build());
}

const RawMetadata kCr3Metadata{"Canon EOS R6", "50 mm \xC2\xB7 f/1.8 \xC2\xB7 1/200 s \xC2\xB7 ISO 800",
                               "2024-03-09 07:05:00", 8};

// A CR3-style file: ftyp, moov (metadata uuid, one track), the preview
// uuid, and mdat holding the first track sample.
struct Cr3 {
  Bytes bytes;
  std::uint64_t sample_offset = 0;
};

Cr3 make_cr3(const Bytes& moov_payload, const Bytes& sample, const Bytes& preview_payload, bool wide = false) {
  // The track's chunk offset depends on where mdat lands, which does not
  // depend on the offset's value: build twice.
  Cr3 out;
  for (int pass = 0; pass < 2; ++pass) {
    const Bytes moov = container("moov", {uuid_box(kCr3MetadataUuid, moov_payload),
                                          track(out.sample_offset, static_cast<std::uint32_t>(sample.size()), wide)});
    Bytes head = concat({ftyp_crx(), moov, uuid_box(kCr3PreviewUuid, preview_payload)});
    out.sample_offset = head.size() + 8;
    out.bytes = concat({head, box("mdat", sample)});
  }
  return out;
}

RawInfo walk(const Bytes& bytes, const ExifReader& reader = exiv2_exif_reader()) {
  return walk_bmff_boxes(MemorySource(bytes), reader);
}

TEST(Cr3Walk, ChoosesTheLargestOfThumbnailPreviewAndFirstTrackJpeg) {
  for (bool wide : {false, true}) {
    const Cr3 file = make_cr3(concat({cmt1(), cmt2(), preview_box("THMB", jpeg(160, 120))}), jpeg(6000, 4000, 2048),
                              concat({Bytes(8, 0), preview_box("PRVW", jpeg(1620, 1080))}), wide);
    const RawInfo info = walk(file.bytes);
    ASSERT_TRUE(info.preview.has_value());
    EXPECT_EQ(info.preview->width, 6000U);
    EXPECT_EQ(info.preview->height, 4000U);
    EXPECT_EQ(info.preview->offset, file.sample_offset);
    EXPECT_EQ(info.metadata, kCr3Metadata);
  }
}

TEST(Cr3Walk, PreviewBoxWinsWhenTheTrackSampleIsRawData) {
  Bytes raw_data(4096, 0x12);
  const Cr3 file = make_cr3(cmt1(), raw_data, concat({Bytes(8, 0), preview_box("PRVW", jpeg(1620, 1080))}));
  const RawInfo info = walk(file.bytes);
  ASSERT_TRUE(info.preview.has_value());
  EXPECT_EQ(info.preview->width, 1620U);
  EXPECT_EQ(info.preview->orientation, std::nullopt);
  // The candidate starts at the JPEG inside the box and runs to the box's end.
  EXPECT_EQ(file.bytes[info.preview->offset], 0xFF);
  EXPECT_EQ(file.bytes[info.preview->offset + 1], 0xD8);
}

TEST(Cr3Walk, MetadataComesFromTheDirectParseWithoutTheReader) {
  const Cr3 file = make_cr3(concat({cmt1(), cmt2()}), Bytes(64, 0), {});
  EXPECT_EQ(walk(file.bytes, null_exif_reader()).metadata, kCr3Metadata);
}

TEST(Cr3Walk, FirstCmtBlockDecidesEachField) {
  const Bytes other = box("CMT1", exif_tiff({ascii(0x010F, "Other"), ascii(0x0110, "Camera")}, {}));
  const Cr3 file = make_cr3(concat({cmt1(), other, cmt2()}), Bytes(64, 0), {});
  EXPECT_EQ(walk(file.bytes).metadata.camera, "Canon EOS R6");
}

// Within one CMT box the EXIF reader's reading wins and the direct parse
// only fills its gaps: a Make stored in double quotes reads "Canon" through
// the reader (which strips them) and keeps its quotes in the direct parse;
// the LONG orientation only the direct parse takes.
TEST(Cr3Walk, WithinOneCmtBoxTheReadersReadingWins) {
  const Bytes quoted =
      box("CMT1", exif_tiff({ascii(0x010F, "\"Canon\""), ascii(0x0110, "EOS R6"), longs(0x0112, {6})}, {}));
  const Cr3 file = make_cr3(quoted, Bytes(64, 0), {});
  const RawMetadata read = walk(file.bytes).metadata;
  EXPECT_EQ(read.camera, "Canon EOS R6");
  EXPECT_EQ(read.orientation, 6);
  EXPECT_EQ(walk(file.bytes, null_exif_reader()).metadata.camera, "\"Canon\" EOS R6");
}

TEST(Cr3Walk, BoxHeaderRules) {
  const Bytes meta = uuid_box(kCr3MetadataUuid, cmt1());
  // A size-0 moov runs to the end of the file.
  Bytes open_ended = concat({ftyp_crx(), container("moov", {meta})});
  open_ended[ftyp_crx().size() + 3] = 0;
  open_ended[ftyp_crx().size() + 2] = 0;
  EXPECT_EQ(walk(open_ended).metadata.camera, "Canon EOS R6");

  // A 64-bit size is read.
  EXPECT_EQ(walk(concat({ftyp_crx(), box("moov", meta, true)})).metadata.camera, "Canon EOS R6");

  // A box whose size is below 8 ends the walk of its parent.
  Bytes broken{0, 0, 0, 4, 'f', 'r', 'e', 'e'};
  EXPECT_EQ(walk(concat({ftyp_crx(), broken, container("moov", {meta})})).metadata, RawMetadata{});
  // So does a box that runs past its parent.
  Bytes past = concat({ftyp_crx(), container("moov", {meta})});
  past[ftyp_crx().size() + 3] = static_cast<std::uint8_t>(past[ftyp_crx().size() + 3] + 1);
  EXPECT_EQ(walk(past).metadata, RawMetadata{});
  // A 64-bit size below 16.
  Bytes small_large{0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 0, 0, 0, 8};
  EXPECT_EQ(walk(concat({ftyp_crx(), small_large, meta})).metadata, RawMetadata{});
}

TEST(Cr3Walk, UuidBoxesWithOtherIdentifiersArePassedOver) {
  std::array<std::uint8_t, 16> other = kCr3MetadataUuid;
  other[15] ^= 1;
  EXPECT_EQ(walk(concat({ftyp_crx(), container("moov", {uuid_box(other, cmt1())})})).metadata, RawMetadata{});
  // The metadata container counts only inside moov.
  EXPECT_EQ(walk(concat({ftyp_crx(), uuid_box(kCr3MetadataUuid, cmt1())})).metadata, RawMetadata{});
}

TEST(Cr3Walk, OversizedCmtBlockIsSkipped) {
  Bytes huge = exif_tiff({ascii(0x010F, "Canon")}, {});
  huge.resize(512 * 1024 + 1, 0);
  EXPECT_EQ(walk(concat({ftyp_crx(), container("moov", {uuid_box(kCr3MetadataUuid, box("CMT1", huge))})})).metadata,
            RawMetadata{});
}

TEST(Cr3Walk, PreviewBoxSearchesOnlyItsFirst48Bytes) {
  EXPECT_TRUE(walk(concat({ftyp_crx(), uuid_box(kCr3PreviewUuid, preview_box("PRVW", jpeg(100, 100), 45))}))
                  .preview.has_value());
  EXPECT_FALSE(walk(concat({ftyp_crx(), uuid_box(kCr3PreviewUuid, preview_box("PRVW", jpeg(100, 100), 46))}))
                   .preview.has_value());
}

TEST(CmtDirectParse, LaterTagsReplaceEarlierOnesAndOriginalDateWins) {
  TiffBuilder b(false);
  b.add_ifd({ascii(0x010F, "First"), ascii(0x010F, "Canon"), ascii(0x0132, "2020:01:01 00:00:00"),
             ascii(0x9003, "2024:03:09 07:05:00"), rationals(0x829D, {{28, 10}}), rationals(0x829D, {{18, 0}}),
             shorts(0x0112, {9}), rationals(0x829A, {{0, 1}}), ascii(0x9003, "bad")});
  const Bytes block = b.build();
  // Unusable later values (x/0, 0/1, a short date, orientation 9) erase nothing.
  EXPECT_EQ(parse_cmt_ifd0(block), (RawMetadata{"Canon", "f/2.8", "2024-03-09 07:05:00", std::nullopt}));
  EXPECT_EQ(parse_cmt_ifd0(Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}), RawMetadata{});
}

}  // namespace
}  // namespace tovani::raw
