/*
 * Tests read_photo_exif, which reduces a picture file to an ExifSummary of camera, joined exposure
 * line, capture time and orientation. Each test writes a file into a temporary folder, either a
 * built JPEG or a real encoder's output, carrying an EXIF block from exif_tiff. That block puts
 * its first entry list in IFD0 and its second in the Exif IFD. One overload reads a path with the
 * default reader; another takes a source or path together with a reader to use instead. The cases
 * cover JPEG, PNG, WebP, HEIF and TIFF-based raw files, damaged and missing input, and concurrent
 * calls.
 */
#include "scanner/exif_summary.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vips/vips.h>

#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tiff_builder.hpp"

namespace tovani::scanner {
namespace {

using namespace tovani::fixtures;

// The date's fraction and offset are cut to 19 characters, and the model alone is used because it
// repeats the make.
TEST(ReadPhotoExif, ReadsTheSummaryOfAJpeg) {
  TempDir dir;
  const Bytes exif = exif_tiff({ascii(0x010F, "Canon"), ascii(0x0110, "Canon EOS R5"), shorts(0x0112, {6})},
                               {rationals(0x920A, {{35, 1}}), rationals(0x829D, {{18, 10}}),
                                rationals(0x829A, {{1, 125}}), shorts(0x8827, {400}),
                                ascii(0x9003, "2023:07:14 18:03:27.123+02:00")});
  write_file(dir.file("a.jpg"), make_jpeg({.exif_tiff = exif}));
  EXPECT_EQ(read_photo_exif(dir.file("a.jpg")),
            (ExifSummary{"Canon EOS R5", "35 mm \xC2\xB7 f/1.8 \xC2\xB7 1/125 s \xC2\xB7 ISO 400",
                         "2023-07-14 18:03:27", 6}));
}

TEST(ReadPhotoExif, ReadsRealJpegPngAndWebpFiles) {
  TempDir dir;
  const Bytes exif = exif_tiff({ascii(0x010F, "FUJIFILM"), ascii(0x0110, "X-T5"), shorts(0x0112, {8})},
                               {rationals(0x829A, {{1, 4000}}), shorts(0x8827, {125}),
                                ascii(0x9003, "2024:03:09 07:05:00")});
  const ExifSummary expected{"FUJIFILM X-T5", "1/4000 s \xC2\xB7 ISO 125", "2024-03-09 07:05:00", 8};
  // Each format writes the same EXIF block through a real encoder. Only exposure and ISO are
  // present, so the summary joins just those two.
  for (auto [name, format] : {std::pair{"a.jpg", ImageFormat::jpeg}, std::pair{"a.png", ImageFormat::png},
                              std::pair{"a.webp", ImageFormat::webp}}) {
    write_file(dir.file(name), real_image(format, 48, 32, exif));
    EXPECT_EQ(read_photo_exif(dir.file(name)), expected) << name;
  }
}

// Unlike the raw walk's optional orientation, the summary always holds one: 1 unless the tag is a
// SHORT from 1 to 8. So 0, 9 and a LONG 6 all give 1.
TEST(ReadPhotoExif, OrientationIsOneUnlessAShortFromOneToEight) {
  TempDir dir;
  struct Case {
    TiffEntry entry;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {shorts(0x0112, {8}), 8}, {shorts(0x0112, {0}), 1}, {shorts(0x0112, {9}), 1}, {longs(0x0112, {6}), 1}};
  int i = 0;
  for (const Case& c : cases) {
    const auto path = dir.file("o" + std::to_string(i++) + ".jpg");
    write_file(path, make_jpeg({.exif_tiff = exif_tiff({c.entry}, {})}));
    // i has already been incremented, so the message shows the case's 1-based position.
    EXPECT_EQ(read_photo_exif(path).orientation, c.expected) << i;
  }
}

TEST(ReadPhotoExif, DateTimeIsOnlyTheSecondChoice) {
  TempDir dir;
  write_file(dir.file("a.jpg"), make_jpeg({.exif_tiff = exif_tiff({ascii(0x0132, "2020:01:01 10:00:00")}, {})}));
  EXPECT_EQ(read_photo_exif(dir.file("a.jpg")).taken_at, "2020-01-01 10:00:00");
  // An unusable DateTimeOriginal still hides DateTime.
  write_file(dir.file("b.jpg"), make_jpeg({.exif_tiff = exif_tiff({ascii(0x0132, "2020:01:01 10:00:00")},
                                                                  {ascii(0x9003, "2023:07:14 18:03:2")})}));
  // Here a present but unusable DateTimeOriginal leaves no time at all, whereas walk_tiff_ifd
  // falls back to DateTime in the same situation.
  EXPECT_EQ(read_photo_exif(dir.file("b.jpg")).taken_at, std::nullopt);
}

// A real HEIF written by libvips with our EXIF block attached.
bool write_heif(const std::filesystem::path& path, const Bytes& exif) {
  start_vips();
  // A libvips build without the heifsave operation makes the caller skip the test.
  if (vips_type_find("VipsOperation", "heifsave") == 0) return false;
  VipsImage* image = nullptr;
  // 64 x 64: smaller images become grid items, whose EXIF Exiv2 0.27 misses.
  if (vips_black(&image, 64, 64, "bands", 3, nullptr) != 0) return false;
  // The exif-data blob starts with the six-byte Exif header, including its two NUL bytes, ahead of
  // the TIFF data.
  Bytes blob = text_bytes(std::string_view("Exif\0\0", 6));
  put_bytes(blob, exif);
  // The blob is copied onto the image, so the local Bytes may go out of scope before the save.
  vips_image_set_blob_copy(image, "exif-data", blob.data(), blob.size());
  const bool ok = vips_heifsave(image, path.c_str(), "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr) == 0;
  g_object_unref(image);
  return ok;
}

// The scan lists no HEIF files, and the EXIF reader's parser of ISO media
// boxes needs memory quadratic in a file's nesting: such a file, whatever
// its name, is never handed to it, and gives the empty summary after its
// first bytes were looked at.
TEST(ReadPhotoExif, IsoMediaFilesAreNeverHandedToTheExifReader) {
  TempDir dir;
  const Bytes exif = exif_tiff({ascii(0x010F, "Apple"), ascii(0x0110, "iPhone 15"), shorts(0x0112, {6})},
                               {rationals(0x829D, {{16, 10}}), ascii(0x9003, "2024:05:01 09:30:00")});
  if (!write_heif(dir.file("a.heic"), exif)) GTEST_SKIP() << "libvips cannot write HEIF here";
  const std::string heif = read_file(dir.file("a.heic"));
  // The same HEIF bytes under a .jpg name show that the file's content, not its extension, decides
  // whether it is turned away.
  write_file(dir.file("a.jpg"), heif);
  for (const char* name : {"a.heic", "a.jpg"}) EXPECT_EQ(read_photo_exif(dir.file(name)), ExifSummary{}) << name;
  const Bytes bytes(heif.begin(), heif.end());
  const raw::MemorySource memory(bytes);
  const raw::CountingSource counted(memory);
  EXPECT_EQ(read_photo_exif(counted, raw::exiv2_exif_reader()), ExifSummary{});
  // At most the first 12 bytes are read before the file is turned away.
  EXPECT_LE(counted.bytes_read(), 12U);
}

// A NEF with the standard magic 42 yields camera and ISO, with orientation defaulting to 1. An
// ORF-magic file gives the empty summary, although walk_tiff_ifd accepts that header.
TEST(ReadPhotoExif, ReadsRawFilesWithAStandardTiffHeaderOnly) {
  TempDir dir;
  TiffBuilder nef;
  nef.add_ifd({ascii(0x010F, "NIKON CORPORATION"), ascii(0x0110, "NIKON Z 6"), offset_to(0x8769, ifd_ref(1))});
  nef.add_ifd({shorts(0x8827, {800})});
  write_file(dir.file("a.nef"), nef.build());
  EXPECT_EQ(read_photo_exif(dir.file("a.nef")),
            (ExifSummary{"NIKON CORPORATION NIKON Z 6", "ISO 800", std::nullopt, 1}));

  TiffBuilder orf(true, 0x4F52);
  orf.add_ifd({ascii(0x010F, "OLYMPUS")});
  write_file(dir.file("a.orf"), orf.build());
  EXPECT_EQ(read_photo_exif(dir.file("a.orf")), ExifSummary{});
}

// Junk, a missing file, an EXIF block overwritten with 0xFF bytes, and a directory path (checked
// below) all give a summary rather than an error. Orientation stays 1 and the time stays absent.
TEST(ReadPhotoExif, NeverFails) {
  TempDir dir;
  write_file(dir.file("plain.jpg"), make_jpeg({}));
  write_file(dir.file("junk.jpg"), text_bytes("junk"));
  Bytes broken = make_jpeg({.exif_tiff = exif_tiff({ascii(0x010F, "Canon")}, {})});
  broken[30] = 0xFF, broken[31] = 0xFF, broken[32] = 0xFF;  // damage the EXIF block
  write_file(dir.file("broken.jpg"), broken);
  for (const char* name : {"plain.jpg", "junk.jpg", "missing.jpg", "broken.jpg"}) {
    const ExifSummary summary = read_photo_exif(dir.file(name));
    EXPECT_EQ(summary.orientation, 1) << name;
    EXPECT_EQ(summary.taken_at, std::nullopt) << name;
  }
  EXPECT_EQ(read_photo_exif(dir.file("plain.jpg")), ExifSummary{});
  EXPECT_EQ(read_photo_exif(dir.path()), ExifSummary{});
}

// Four threads each read the file 100 times and compare against one single-threaded result. The
// atomic counter collects mismatches across threads.
TEST(ReadPhotoExif, ConcurrentScansReadTheSameSummaries) {
  // Folder scans run on background threads and may overlap.
  TempDir dir;
  const Bytes exif = exif_tiff({ascii(0x010F, "Canon"), ascii(0x0110, "Canon EOS R5")}, {shorts(0x8827, {100})});
  write_file(dir.file("a.jpg"), real_jpeg(32, 32, exif));
  const ExifSummary expected = read_photo_exif(dir.file("a.jpg"));
  ASSERT_EQ(expected.camera, "Canon EOS R5");
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        if (read_photo_exif(dir.file("a.jpg")) != expected) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(ReadPhotoExif, ReaderCanBeReplaced) {
  TempDir dir;
  write_file(dir.file("a.jpg"), make_jpeg({.exif_tiff = exif_tiff({ascii(0x010F, "Canon")}, {})}));
  // The camera tag is present in the file, yet the summary is empty, so only the reader passed in
  // is consulted.
  EXPECT_EQ(read_photo_exif(dir.file("a.jpg"), raw::null_exif_reader()), ExifSummary{});
}

}  // namespace
}  // namespace tovani::scanner
