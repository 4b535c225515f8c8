// What a record takes from EXIF, the RAW inspector and file headers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tiff_builder.hpp"
#include "raw/exif_reader.hpp"
#include "scanner/folder_scanner.hpp"

namespace tovani::scanner {
namespace {

namespace fs = std::filesystem;
using fixtures::PictureOptions;

using fixtures::set_file_time;

PhotoRecord only_record(const fs::path& folder) {
  auto records = scan_folder(folder).value();
  EXPECT_EQ(records.size(), 1U);
  return records.empty() ? PhotoRecord{} : records.front();
}

TEST(PhotoMetadata, RenderedPhotoTakesItsExifAndShowsItsSizeUpright) {
  fixtures::TempDir scratch;
  fixtures::write_jpeg(scratch / "IMG_0042.jpg", 400, 300,
                       PictureOptions{.orientation = 6,
                                      .exif = {{"exif-ifd0-Make", "Canon"},
                                               {"exif-ifd0-Model", "Canon EOS R5"},
                                               {"exif-ifd2-DateTimeOriginal", "2023:07:14 18:03:27"}}});
  const PhotoRecord r = only_record(scratch.path());
  EXPECT_EQ(r.name, "IMG_0042");
  EXPECT_EQ(r.camera, "Canon EOS R5");
  EXPECT_EQ(r.taken_at, "2023-07-14 18:03:27");
  EXPECT_EQ(r.orientation, 6);
  EXPECT_EQ(r.width, 300U);
  EXPECT_EQ(r.height, 400U);
}

// A NEF-like TIFF: IFD0 with camera and date, a SubIFD holding a 1616 x 1080
// JPEG with orientation 6, which is what the studio will show of it.
fixtures::Bytes raw_with_preview() {
  fixtures::JpegSpec spec;
  spec.width = 1616;
  spec.height = 1080;
  const fixtures::Bytes preview = fixtures::make_jpeg(spec);
  fixtures::TiffBuilder tiff(true);
  const auto jpeg = tiff.add_blob(preview);
  const std::uint64_t jpeg_size = preview.size();
  const auto sub = tiff.add_ifd({fixtures::shorts(0x0112, {6}), fixtures::offset_to(0x0201, fixtures::blob_ref(jpeg)),
                                 fixtures::longs(0x0202, {jpeg_size})});
  const auto ifd0 = tiff.add_ifd({fixtures::ascii(0x010F, "NIKON CORPORATION"), fixtures::ascii(0x0110, "NIKON Z 6"),
                                  fixtures::ascii(0x0132, "2022:01:02 03:04:05"),
                                  fixtures::offsets_to(0x014A, {fixtures::ifd_ref(sub)})});
  tiff.set_ifd0(ifd0);
  return tiff.build();
}

TEST(PhotoMetadata, RawOnlyPhotoTakesSizeAndOrientationFromItsEmbeddedPreview) {
  fixtures::TempDir scratch;
  fixtures::write_file(scratch / "DSC_0001.NEF", raw_with_preview());
  const PhotoRecord r = only_record(scratch.path());
  EXPECT_EQ(r.name, "DSC_0001");
  EXPECT_FALSE(r.rendered_path.has_value());
  EXPECT_EQ(r.raw_path, scratch / "DSC_0001.NEF");
  EXPECT_EQ(r.camera, "NIKON CORPORATION NIKON Z 6");
  EXPECT_EQ(r.taken_at, "2022-01-02 03:04:05");
  EXPECT_EQ(r.orientation, 6);
  EXPECT_EQ(r.width, 1080U);
  EXPECT_EQ(r.height, 1616U);
}

// A 500-byte RAW file whose JPEG claims 7000 x 7 is listed with that size;
// whether it can be decoded is the preview cache's question.
TEST(PhotoMetadata, RawOnlyPhotoKeepsAnExtremeClaimedSize) {
  fixtures::TempDir scratch;
  const fixtures::Bytes preview = fixtures::make_jpeg({.width = 7000, .height = 7});
  fixtures::TiffBuilder tiff(true);
  const auto jpeg = tiff.add_blob(preview);
  tiff.add_ifd({fixtures::offset_to(0x0201, fixtures::blob_ref(jpeg)), fixtures::longs(0x0202, {preview.size()})});
  const fixtures::Bytes file = tiff.build();
  ASSERT_LT(file.size(), 500U);
  fixtures::write_file(scratch / "narrow.nef", file);
  const PhotoRecord r = only_record(scratch.path());
  EXPECT_EQ(r.width, 7000U);
  EXPECT_EQ(r.height, 7U);
}

TEST(PhotoMetadata, RawOnlyPhotoWithoutPreviewFallsBackToHeaderAndFileTime) {
  fixtures::TempDir scratch;
  fixtures::TiffBuilder tiff(false);
  tiff.add_ifd({fixtures::longs(0x0100, {6048}), fixtures::longs(0x0101, {4024})});
  fixtures::write_file(scratch / "plain.dng", tiff.build());
  set_file_time(scratch / "plain.dng", 1'709'967'900);
  fixtures::write_file(scratch / "opaque.CR3", std::string("not a container at all"));
  set_file_time(scratch / "opaque.CR3", 1'709'967'900);

  const auto records = scan_folder(scratch.path()).value();
  ASSERT_EQ(records.size(), 2U);
  for (const PhotoRecord& r : records) {
    EXPECT_EQ(r.taken_at, "2024-03-09 07:05:00") << r.name;
    EXPECT_EQ(r.camera, "") << r.name;
    EXPECT_EQ(r.orientation, 1) << r.name;
    if (r.name == "plain") {
      EXPECT_EQ(r.width, 6048U);
      EXPECT_EQ(r.height, 4024U);
    } else {
      EXPECT_EQ(r.width, 0U);
      EXPECT_EQ(r.height, 0U);
    }
  }
}

// RAW files the EXIF reader cannot read (no standard TIFF header): the
// capture time is the RAW inspector's, from the container (an ORF's IFD0)
// or from the embedded preview's own EXIF (a RAF). Touching the file does
// not move it; only a file where the inspector finds none takes the file
// time, and follows a change of it.
TEST(PhotoMetadata, RawOnlyPhotoTakesTheInspectorsCaptureTimeOverTheFileTime) {
  fixtures::TiffBuilder orf(true, 0x4F52);
  orf.add_ifd({fixtures::ascii(0x010F, "OLYMPUS"), fixtures::ascii(0x0132, "2021:05:06 07:08:09")});
  const fixtures::Bytes preview_exif =
      fixtures::exif_tiff({fixtures::ascii(0x010F, "FUJIFILM")}, {fixtures::ascii(0x9003, "2019:10:11 12:13:14")});
  struct Case {
    const char* name;
    fixtures::Bytes bytes;
    const char* taken_at;  // none: the file time
  };
  const Case cases[] = {
      {"P1.ORF", orf.build(), "2021-05-06 07:08:09"},
      {"F1.RAF", fixtures::make_raf(fixtures::make_jpeg({.exif_tiff = preview_exif})), "2019-10-11 12:13:14"},
      {"N1.RW2", fixtures::Bytes{'I', 'I', 0x55, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    fixtures::TempDir scratch;
    fixtures::write_file(scratch / c.name, c.bytes);
    ASSERT_FALSE(raw::exiv2_exif_reader().read_file(raw::MemorySource(c.bytes)).has_value()) << c.name;
    for (const auto& [seconds, file_time] :
         {std::pair{1'709'967'900L, "2024-03-09 07:05:00"}, std::pair{1'600'000'000L, "2020-09-13 12:26:40"}}) {
      set_file_time(scratch / c.name, seconds);
      const PhotoRecord r = only_record(scratch.path());
      EXPECT_EQ(r.taken_at, c.taken_at != nullptr ? c.taken_at : file_time) << c.name << " at " << seconds;
    }
  }
}

// The same IFDs give the same capture time whichever reader finds it: the
// EXIF reader for a NEF (standard TIFF header), the RAW inspector alone for
// an RW2 or ORF. DateTimeOriginal wins over IFD0's DateTime in each.
TEST(PhotoMetadata, RawCaptureTimeIsDateTimeOriginalWhateverTheHeader) {
  fixtures::TempDir scratch;
  for (const auto& [name, magic] : {std::pair{"a.nef", 42}, std::pair{"b.rw2", 85}, std::pair{"c.orf", 0x4F52}}) {
    fixtures::TiffBuilder tiff(true, static_cast<std::uint16_t>(magic));
    tiff.add_ifd({fixtures::ascii(0x0132, "2020:06:01 12:00:00"), fixtures::offset_to(0x8769, fixtures::ifd_ref(1))});
    tiff.add_ifd({fixtures::ascii(0x9003, "2010:01:02 03:04:05")});
    fixtures::write_file(scratch / name, tiff.build());
  }
  const auto records = scan_folder(scratch.path()).value();
  ASSERT_EQ(records.size(), 3U);
  for (const PhotoRecord& r : records) EXPECT_EQ(r.taken_at, "2010-01-02 03:04:05") << r.name;
}

// With a rendered twin the RAW file is only recorded: facts come from the JPEG.
TEST(PhotoMetadata, TwinTakesItsFactsFromTheRenderedFile) {
  fixtures::TempDir scratch;
  fixtures::write_file(scratch / "DSC_0001.NEF", raw_with_preview());
  fixtures::write_jpeg(scratch / "dsc_0001.jpg", 640, 427, PictureOptions{.exif = {{"exif-ifd0-Model", "X100V"}}});
  const PhotoRecord r = only_record(scratch.path());
  EXPECT_EQ(r.camera, "X100V");
  EXPECT_EQ(r.orientation, 1);
  EXPECT_EQ(r.width, 640U);
  EXPECT_EQ(r.height, 427U);
  EXPECT_EQ(r.raw_path, scratch / "DSC_0001.NEF");
  EXPECT_EQ(r.rendered_path, scratch / "dsc_0001.jpg");
}

}  // namespace
}  // namespace tovani::scanner
