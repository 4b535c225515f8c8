#include <gtest/gtest.h>

#include "fixtures/bmff_builder.hpp"
#include "fixtures/containers.hpp"
#include "fixtures/filled_source.hpp"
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
  const Bytes exif = sample_exif();
  const std::pair<const char*, Bytes> files[] = {
      {"a.jpg", make_jpeg({.exif_tiff = exif})},
      {"b.png", make_png(exif)},
      {"c.webp", make_webp(exif)},
      {"d.tif", exif},                     // II*\0: a standard TIFF header
      {"e.tif", sample_exif(false)},       // MM\0*
  };
  for (const auto& [name, bytes] : files) {
    const auto block = exiv2_exif_reader().read_file(MemorySource(bytes));
    ASSERT_TRUE(block.has_value()) << name;
    EXPECT_EQ(summarize_exif(*block), kSampleMetadata) << name;
  }
}

TEST(Exiv2Reader, FindsNothingInOtherContainersOrBrokenFiles) {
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
    EXPECT_FALSE(exiv2_exif_reader().read_file(MemorySource(bytes)).has_value()) << name;
  }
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

// Tags that stand only in IFD1, the thumbnail's directory, are not the
// photo's, whatever the container.
TEST(Exiv2Reader, TagsOnlyInTheThumbnailDirectoryAreNotRead) {
  const auto thumbnail_only = [](bool little) {
    return exif_tiff({ascii(0x0131, "Firmware 1.0")}, {},
                     {ascii(0x010F, "THUMB"), ascii(0x0110, "THUMB 1"), shorts(0x0112, {3}),
                      ascii(0x0132, "2020:01:01 00:00:00"), ascii(0x9003, "2021:01:01 00:00:00"),
                      rationals(0x920A, {{50, 1}}), rationals(0x829D, {{28, 10}}), rationals(0x829A, {{1, 60}}),
                      shorts(0x8827, {100})},
                     little);
  };
  const std::pair<const char*, Bytes> files[] = {
      {"jpeg", make_jpeg({.exif_tiff = thumbnail_only(true)})},
      {"png", make_png(thumbnail_only(true))},
      {"webp", make_webp(thumbnail_only(true))},
      {"tiff", thumbnail_only(true)},
      {"big-endian tiff", thumbnail_only(false)},
  };
  for (const auto& [name, bytes] : files) {
    const auto block = exiv2_exif_reader().read_file(MemorySource(bytes));
    EXPECT_EQ(block ? summarize_exif(*block) : RawMetadata{}, RawMetadata{}) << name;
  }
}

// Reports the whole size but fails every read after the first `good` ones,
// as a file cut short while it is read does.
class ShrinkingSource final : public ByteSource {
 public:
  ShrinkingSource(const Bytes& bytes, int good) : memory_(bytes), good_(good) {}
  std::uint64_t size() const override { return memory_.size(); }
  std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (reads_++ >= good_) return std::make_error_code(std::errc::io_error);
    return memory_.read_exact(offset, out);
  }

 private:
  MemorySource memory_;
  int good_;
  mutable int reads_ = 0;
};

// Whenever the file stops giving its bytes, the reader gives nothing rather
// than what it had assembled so far.
TEST(Exiv2Reader, AFileThatShrinksWhileReadGivesNothingOrEverything) {
  const Bytes exif = sample_exif();
  TiffBuilder far_exif;  // the Exif IFD behind a blob, read last
  const std::size_t blob = far_exif.add_blob(Bytes(5000, 0));
  far_exif.add_ifd({ascii(0x010F, "SONY"), ascii(0x0110, "ILCE-7M4"), offset_to(0x8769, ifd_ref(1)),
                    offset_to(0x0201, blob_ref(blob))});
  far_exif.add_ifd({shorts(0x8827, {400}), rationals(0x920A, {{35, 1}})});
  const std::pair<const char*, Bytes> files[] = {
      {"jpeg", make_jpeg({.exif_tiff = exif, .scan_bytes = 4096})},
      {"png", make_png(exif)},
      {"webp", make_webp(exif)},
      {"tiff", far_exif.build()},
  };
  for (const auto& [name, bytes] : files) {
    const auto whole = exiv2_exif_reader().read_file(MemorySource(bytes));
    ASSERT_TRUE(whole.has_value()) << name;
    const RawMetadata expected = summarize_exif(*whole);
    int good = 0;
    for (;; ++good) {
      const auto block = exiv2_exif_reader().read_file(ShrinkingSource(bytes, good));
      if (!block) continue;
      EXPECT_EQ(summarize_exif(*block), expected) << name << " after " << good << " reads";
      break;
    }
    EXPECT_GT(good, 1) << name;
  }
}

// The same with a real file truncated between its opening and the read: no
// signal (nothing is mapped), and nothing read.
TEST(Exiv2Reader, FileTruncatedAfterItWasOpenedGivesNothing) {
  TempDir dir;
  // IFD0, 1 MiB standing in for sensor data, then the Exif IFD (ISO 800).
  TiffBuilder nef;
  const std::size_t sensor = nef.add_blob(Bytes(1 << 20, 0x12));
  Bytes exif_ifd;
  put16(exif_ifd, 1, true);
  put16(exif_ifd, 0x8827, true), put16(exif_ifd, 3, true), put32(exif_ifd, 1, true), put32(exif_ifd, 800, true);
  put32(exif_ifd, 0, true);
  const std::size_t exif = nef.add_blob(exif_ifd);
  nef.add_ifd({ascii(0x010F, "NIKON CORPORATION"), offset_to(0x8769, blob_ref(exif)), offset_to(0x0111, blob_ref(sensor))});
  ASSERT_EQ(summarize_exif(*exiv2_exif_reader().read_file(MemorySource(nef.build()))).exif, "ISO 800");
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t cut;
  };
  const Case cases[] = {
      {"a.jpg", make_jpeg({.exif_tiff = sample_exif(), .scan_bytes = 64 * 1024}), 20},
      {"a.nef", nef.build(), 64 * 1024},  // IFD0 stays, the Exif IFD after the blob goes
      {"b.nef", nef.build(), 10},
  };
  for (const Case& c : cases) {
    write_file(dir.file(c.name), c.bytes);
    auto file = FileSource::open(dir.file(c.name));
    ASSERT_TRUE(file.has_value()) << c.name;
    std::filesystem::resize_file(dir.file(c.name), c.cut);
    EXPECT_FALSE(exiv2_exif_reader().read_file(*file).has_value()) << c.name;
  }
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

// Files a damaged card or a hostile sender produces, each counted in the
// bytes the reader takes from it: an ISO media file of nested boxes (which
// Exiv2's BMFF parser would walk with memory quadratic in the depth) is
// never handed over, and of a JPEG only the Exif segment is, found by its
// markers, whatever follows or precedes it.
TEST(Exiv2Reader, TakesOnlyTheExifSegmentAndNeverAnIsoMediaFile) {
  // 800 APP2 ICC_PROFILE segments of 64 KiB before the Exif segment.
  Bytes icc{0xFF, 0xD8};
  Bytes profile_part = text_bytes(std::string_view("ICC_PROFILE\0", 12));
  profile_part.resize(65533 - 2, 0x42);
  for (int i = 0; i < 800; ++i) {
    icc.push_back(0xFF), icc.push_back(0xE2);
    put16(icc, 65533, false);
    profile_part[12] = static_cast<std::uint8_t>(i + 1), profile_part[13] = 800 & 0xFF;
    put_bytes(icc, profile_part);
  }
  const Bytes exif_jpeg = make_jpeg({.exif_tiff = sample_exif()});
  icc.insert(icc.end(), exif_jpeg.begin() + 2, exif_jpeg.end());
  const std::uint64_t exif_segment = sample_exif().size() + 6 + 4;

  const MemorySource icc_memory(icc);
  const CountingSource icc_counted(icc_memory);
  const auto from_icc = exiv2_exif_reader().read_file(icc_counted);
  ASSERT_TRUE(from_icc.has_value());
  EXPECT_EQ(summarize_exif(*from_icc), kSampleMetadata);
  // The 12 bytes sniffed, SOI, four bytes per segment header, the Exif segment.
  EXPECT_LE(icc_counted.bytes_read(), 12 + 2 + 801 * 4 + exif_segment);

  // SOI, one APP0, then a gigabyte of zeros: nothing of the zeros but the
  // two bytes where the next marker should stand.
  Bytes app0{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  put_text(app0, std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  const FilledSource sparse(app0, 1ULL << 30, 0x00);
  EXPECT_FALSE(exiv2_exif_reader().read_file(sparse).has_value());
  EXPECT_LE(sparse.fill_bytes_read(), 2U);

  // ftyp heic and 20,000 nested boxes (160 KB): only the sniffed bytes.
  const Bytes nested = nested_boxes("heic", 20000);
  const MemorySource nested_memory(nested);
  const CountingSource nested_counted(nested_memory);
  EXPECT_FALSE(exiv2_exif_reader().read_file(nested_counted).has_value());
  EXPECT_LE(nested_counted.bytes_read(), 12U);
}

}  // namespace
}  // namespace tovani::raw
