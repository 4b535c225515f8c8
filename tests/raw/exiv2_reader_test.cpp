#include <gtest/gtest.h>

#include "fixtures/bmff_builder.hpp"
#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tiff_builder.hpp"
#include "raw/exif_reader.hpp"

namespace tovani::raw {
namespace {

using namespace tovani::fixtures;

const std::string kSummary = "35 mm \xC2\xB7 f/1.8 \xC2\xB7 1/125 s \xC2\xB7 ISO 400";

Bytes sample_exif(bool little = true) {
  return exif_tiff({ascii(0x010F, "SONY"), ascii(0x0110, "ILCE-7M4"), shorts(0x0112, {6}),
                    ascii(0x0132, "2020:01:01 00:00:00")},
                   {rationals(0x829A, {{1, 125}}), rationals(0x829D, {{18, 10}}), shorts(0x8827, {400}),
                    ascii(0x9003, "2023:07:14 18:03:27"), rationals(0x920A, {{35, 1}})},
                   // The thumbnail's directory must never be read.
                   {ascii(0x010F, "THUMB"), shorts(0x0112, {3})}, little);
}

const RawMetadata kSampleMetadata{"SONY ILCE-7M4", kSummary, "2023-07-14 18:03:27", 6};

TEST(Exiv2Reader, ReadsTheFieldsOfJpegPngWebpAndTiffFiles) {
  TempDir dir;
  const Bytes exif = sample_exif();
  const std::pair<const char*, Bytes> files[] = {
      {"a.jpg", make_jpeg({.exif_tiff = exif})},
      {"b.png", make_png(exif)},
      {"c.webp", make_webp(exif)},
      {"d.tif", exif},                     // II*\0: a standard TIFF header
      {"e.tif", sample_exif(false)},       // MM\0*
  };
  for (const auto& [name, bytes] : files) {
    write_file(dir.file(name), bytes);
    const auto block = exiv2_exif_reader().read_file(dir.file(name));
    ASSERT_TRUE(block.has_value()) << name;
    EXPECT_EQ(summarize_exif(*block), kSampleMetadata) << name;
  }
}

TEST(Exiv2Reader, FindsNothingInOtherContainersOrBrokenFiles) {
  TempDir dir;
  const Bytes exif = sample_exif();
  Bytes orf = exif;
  orf[2] = 'R', orf[3] = 'O';  // Olympus magic
  Bytes rw2 = exif;
  rw2[2] = 0x55;  // Panasonic magic
  Bytes cr3 = concat({ftyp_crx(), container("moov", {uuid_box(kCr3MetadataUuid, box("CMT1", exif))})});
  const std::pair<const char*, Bytes> files[] = {
      {"a.orf", orf},
      {"b.rw2", rw2},
      {"c.cr3", cr3},
      {"d.raf", make_raf(make_jpeg({.exif_tiff = exif}))},
      {"e.jpg", make_jpeg({})},                                   // no EXIF
      {"f.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x7F, 0xFF, 'E'}},   // cut short
      {"g.jpg", text_bytes("not an image at all")},
      {"h.jpg", {}},
  };
  for (const auto& [name, bytes] : files) {
    write_file(dir.file(name), bytes);
    EXPECT_FALSE(exiv2_exif_reader().read_file(dir.file(name)).has_value()) << name;
  }
  EXPECT_FALSE(exiv2_exif_reader().read_file(dir.file("missing.jpg")).has_value());
  EXPECT_FALSE(exiv2_exif_reader().read_file(dir.path()).has_value());
}

TEST(Exiv2Reader, ReadsJpegBytesAndBareTiffBlocks) {
  const Bytes exif = sample_exif();
  Bytes jpeg = make_jpeg({.exif_tiff = exif, .scan_bytes = 4096});
  const auto from_jpeg = exiv2_exif_reader().read_jpeg(jpeg);
  ASSERT_TRUE(from_jpeg.has_value());
  EXPECT_EQ(summarize_exif(*from_jpeg), kSampleMetadata);

  jpeg.resize(jpeg.size() - 2000);  // cut in the scan, as the inspector reads only a prefix
  ASSERT_TRUE(exiv2_exif_reader().read_jpeg(jpeg).has_value());

  const auto from_block = exiv2_exif_reader().read_tiff_block(exif);
  ASSERT_TRUE(from_block.has_value());
  EXPECT_EQ(summarize_exif(*from_block), kSampleMetadata);

  EXPECT_FALSE(exiv2_exif_reader().read_tiff_block(text_bytes("garbage, not a TIFF block")).has_value());
  EXPECT_FALSE(exiv2_exif_reader().read_jpeg(text_bytes("garbage")).has_value());
  EXPECT_FALSE(exiv2_exif_reader().read_jpeg({}).has_value());
}

TEST(Exiv2Reader, KeepsRawValuesForTheDisplayRules) {
  const Bytes exif = exif_tiff({longs(0x0112, {6})}, {rationals(0x829A, {{0, 1}}), rationals(0x920A, {{10, 3}}),
                                                      rationals(0x829D, {{28, 10}}, 10)});
  const auto block = exiv2_exif_reader().read_tiff_block(exif);
  ASSERT_TRUE(block.has_value());
  const RawMetadata m = summarize_exif(*block);
  EXPECT_EQ(m.orientation, std::nullopt);  // LONG does not count
  EXPECT_EQ(m.exif, "3.3333333333333335 mm \xC2\xB7 f/2.8 \xC2\xB7 0/1 s");
}

}  // namespace
}  // namespace tovani::raw
