/*
 * Tests the RAW inspection entry points against files assembled by the fixture builders: a TIFF
 * layout with a SubIFD preview and an IFD1 thumbnail, a RAF wrapper and a CR3 box tree.
 * inspect_raw_file and inspect_raw return a RawInfo holding the chosen EmbeddedPreview and
 * RawMetadata. extract_preview_jpeg returns the chosen JPEG's bytes or a CoreError. The tests fix
 * the empty result for unusable shapes, Io errors for missing or shortened files, and how
 * container metadata and the preview's own Exif merge through a replaceable reader. They also
 * cover how many bytes a large file costs and, when exiftool is installed, agreement with it on
 * where the preview lies.
 */
#include "raw/inspect.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "fixtures/bmff_builder.hpp"
#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tiff_builder.hpp"

namespace tovani::raw {
namespace {

using namespace tovani::fixtures;

TEST(RawExtension, MatchesTheEightExtensionsIgnoringAsciiCase) {
  for (const char* ext : {"arw", "CR2", "cr3", "Nef", "raf", "dng", "ORF", "rw2"}) EXPECT_TRUE(is_raw_extension(ext));
  // The rejected spellings show the match is on the whole string: a leading dot, a longer or
  // shorter suffix and an unlisted extension all fail.
  for (const char* ext : {"", "jpg", "tif", "nefx", "ne", ".nef", "raw"}) EXPECT_FALSE(is_raw_extension(ext));
}

// A NEF-like file: IFD0 with camera and SubIFD, the SubIFD's large JPEG,
// IFD1's thumbnail.
TiffBuilder nef_like(const Bytes& large, const Bytes& small) {
  TiffBuilder b;
  // IFD entries refer to other IFDs and blobs by index, so IFD0 can point at the SubIFD (index 1)
  // before its offset is known; the two ASCII values come back joined with a space as the camera
  // string.
  b.add_ifd({ascii(0x010F, "NIKON CORPORATION"), ascii(0x0110, "NIKON D850"), offsets_to(0x014A, {ifd_ref(1)})});
  const std::size_t large_blob = b.add_blob(large);
  b.add_ifd({longs(0x00FE, {1}), offset_to(0x0201, blob_ref(large_blob)), longs(0x0202, {large.size()})});
  const std::size_t small_blob = b.add_blob(small);
  // The third IFD is linked as IFD0's next IFD, making it IFD1 in the chain, while the large JPEG
  // hangs off the SubIFD.
  b.set_next(0, ifd_ref(b.add_ifd({offset_to(0x0201, blob_ref(small_blob)), longs(0x0202, {small.size()})})));
  return b;
}

Bytes exif_of(std::string_view make, std::uint16_t orientation) {
  return exif_tiff({ascii(0x010F, make), shorts(0x0112, {orientation})},
                   {ascii(0x9003, "2022:02:02 12:00:00"), shorts(0x8827, {200})});
}

TEST(InspectRawFile, TinyFileIsEmptyAndMissingFileIsAnIoError) {
  TempDir dir;
  // A 15-byte file that opens fine gives an empty RawInfo, not an error; only a path that cannot
  // be opened is an Io error.
  write_file(dir.file("tiny.nef"), Bytes(15, 'I'));
  const auto tiny = inspect_raw_file(dir.file("tiny.nef"));
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(*tiny, RawInfo{});

  const auto missing = inspect_raw_file(dir.file("missing.nef"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<CoreError::Io>());

  // A FIFO named like a RAW file neither blocks nor yields anything.
  ASSERT_EQ(::mkfifo(dir.file("pipe.nef").c_str(), 0600), 0);
  const auto pipe = inspect_raw_file(dir.file("pipe.nef"));
  // Either an error or an empty result passes: what matters is that the call returns.
  EXPECT_TRUE(!pipe.has_value() || *pipe == RawInfo{});
}

TEST(InspectRawFile, RafHeaderNamesTheJpegAndItsExifFillsTheMetadata) {
  TempDir dir;
  const Bytes preview = make_jpeg({.width = 1920, .height = 1280, .exif_tiff = exif_of("FUJIFILM", 6)});
  write_file(dir.file("a.raf"), make_raf(preview));
  const auto info = inspect_raw_file(dir.file("a.raf"));
  ASSERT_TRUE(info.has_value());
  ASSERT_TRUE(info->preview.has_value());
  // The offset (160 here) comes from the RAF header, the length is the whole JPEG, and orientation
  // 6 and the metadata come from the JPEG's own Exif.
  EXPECT_EQ(*info->preview, (EmbeddedPreview{160, preview.size(), 1920, 1280, 6}));
  EXPECT_EQ(info->metadata, (RawMetadata{"FUJIFILM", "ISO 200", "2022-02-02 12:00:00", 6}));

  // 91 bytes are not enough for a RAF header.
  Bytes short_raf = make_raf(preview);
  // Cut to 91 bytes, the file still yields an empty RawInfo rather than an error.
  short_raf.resize(91);
  write_file(dir.file("b.raf"), short_raf);
  EXPECT_EQ(*inspect_raw_file(dir.file("b.raf")), RawInfo{});
}

TEST(InspectRawFile, ContainerMetadataWinsOverThePreviewsOwnExif) {
  TempDir dir;
  // The preview's Exif names another maker and orientation 8; the container's IFD0 camera wins,
  // while the preview fills the date and orientation the container lacks.
  const Bytes large = make_jpeg({.width = 1616, .height = 1080, .exif_tiff = exif_of("Preview Maker", 8)});
  write_file(dir.file("a.nef"), nef_like(large, make_jpeg({})).build());
  const auto info = inspect_raw_file(dir.file("a.nef"));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->metadata.camera, "NIKON CORPORATION NIKON D850");
  EXPECT_EQ(info->metadata.taken_at, "2022-02-02 12:00:00");  // a gap the preview fills
  EXPECT_EQ(info->metadata.orientation, 8);
  EXPECT_EQ(info->preview->orientation, 8);  // the SubIFD had none
  // The reader can be replaced: without it the gaps stay.
  const auto bare = inspect_raw_file(dir.file("a.nef"), null_exif_reader());
  EXPECT_EQ(bare->metadata.taken_at, std::nullopt);
  EXPECT_EQ(bare->preview->orientation, std::nullopt);
}

TEST(InspectRawFile, ReadsOnlyBoundedBytesOfALargeFile) {
  const Bytes large = make_jpeg({.width = 1616, .height = 1080, .scan_bytes = 300 * 1024});
  TiffBuilder b = nef_like(large, make_jpeg({}));
  // The 300 KiB scan and the 8 MiB tail make the file far larger than the read budget checked
  // below.
  b.set_tail_padding(8 * 1024 * 1024);  // stands in for sensor data
  const Bytes bytes = b.build();
  const MemorySource memory(bytes);
  const CountingSource counting(memory);
  // inspect_raw takes any source and Exif reader, so a CountingSource over memory measures the
  // bytes read without touching the file system.
  const auto info = inspect_raw(counting, exiv2_exif_reader());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->preview->width, 1616U);
  EXPECT_LT(counting.bytes_read(), 128 * 1024 + 16 * 1024);  // the preview's first 128 KiB and small reads
}

// A tiny file whose JPEG claims an extreme size is still a candidate: the
// check neither divides nor allocates by the claimed size (the decoder
// owns that question).
TEST(InspectRawFile, ExtremeClaimedSizesAreStillOffered) {
  TempDir dir;
  // Each pair claims a huge area or a lopsided shape, yet the whole file stays under 600 bytes, so
  // acceptance cannot depend on the data matching the claim.
  for (auto [width, height] : {std::pair<std::uint16_t, std::uint16_t>{7000, 7}, {1, 65535}, {65535, 65535}}) {
    const Bytes jpeg = make_jpeg({.width = width, .height = height});
    const Bytes file = nef_like(jpeg, make_jpeg({.width = 1, .height = 1})).build();
    ASSERT_LT(file.size(), 600U);
    write_file(dir.file("tiny.nef"), file);
    const auto info = inspect_raw_file(dir.file("tiny.nef"));
    ASSERT_TRUE(info.has_value());
    ASSERT_TRUE(info->preview.has_value());
    EXPECT_EQ(info->preview->width, width);
    EXPECT_EQ(info->preview->height, height);
    // Extraction returns exactly the candidate's bytes, whatever size its frame claims.
    EXPECT_EQ(extract_preview_jpeg(dir.file("tiny.nef")), jpeg);
  }
}

TEST(ExtractPreviewJpeg, ReturnsTheChosenJpegOrSaysThereIsNone) {
  TempDir dir;
  const Bytes large = make_jpeg({.width = 1616, .height = 1080});
  write_file(dir.file("a.nef"), nef_like(large, make_jpeg({})).build());
  const auto bytes = extract_preview_jpeg(dir.file("a.nef"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, large);

  TiffBuilder plain;
  // This IFD has no JPEG offset and length entries, so there is nothing to extract and the error
  // carries the given path.
  plain.add_ifd({ascii(0x010F, "x"), longs(0x0100, {10})});
  write_file(dir.file("plain.dng"), plain.build());
  const auto none = extract_preview_jpeg(dir.file("plain.dng"));
  ASSERT_FALSE(none.has_value());
  const auto* unsupported = none.error().get_if<CoreError::UnsupportedPreviewSource>();
  ASSERT_NE(unsupported, nullptr);
  EXPECT_EQ(unsupported->path, dir.file("plain.dng"));

  EXPECT_TRUE(extract_preview_jpeg(dir.file("missing.nef")).error().is<CoreError::Io>());
}

// Inspection and extraction read one open file: a file renamed over the
// path meanwhile does not lend its bytes, and one cut short is a read error.
TEST(ExtractPreviewJpeg, ReadsTheFileItInspected) {
  TempDir dir;
  const Bytes first = make_jpeg({.width = 1616, .height = 1080});
  const Bytes second = make_jpeg({.width = 640, .height = 480, .scan_bytes = 100});
  write_file(dir.file("a.nef"), nef_like(first, make_jpeg({})).build());
  write_file(dir.file("b.nef"), nef_like(second, make_jpeg({})).build());
  auto opened = FileSource::open(dir.file("a.nef"));
  ASSERT_TRUE(opened.has_value());
  std::filesystem::rename(dir.file("b.nef"), dir.file("a.nef"));
  // The result is the first file's preview: the bytes come from the open source, not from whatever
  // the path now names.
  EXPECT_EQ(extract_preview_jpeg(*opened, dir.file("a.nef")), first);

  auto cut = FileSource::open(dir.file("a.nef"));
  ASSERT_TRUE(cut.has_value());
  // Truncating the still-open file to 200 bytes makes the preview unreadable through the same
  // source; that is reported as Io, not as an unsupported source.
  std::filesystem::resize_file(dir.file("a.nef"), 200);
  const auto none = extract_preview_jpeg(*cut, dir.file("a.nef"));
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().is<CoreError::Io>()) << none.error().display();
}

// Runs a command and returns its standard output.
std::string run(const std::string& command) {
  std::string out;
  // pclose as deleter closes the pipe on every return; if popen fails, the output is empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

// Empty output from command -v, or a failed popen, counts as exiftool being absent.
bool have_exiftool() { return !run("command -v exiftool").empty(); }

TEST(ExiftoolCrossCheck, AgreesOnWhereThePreviewLies) {
  if (!have_exiftool()) GTEST_SKIP() << "exiftool is not installed";
  TempDir dir;
  const Bytes large = make_jpeg({.width = 1616, .height = 1080, .scan_bytes = 300});
  write_file(dir.file("a.nef"), nef_like(large, make_jpeg({})).build());
  const auto nef = inspect_raw_file(dir.file("a.nef"));
  ASSERT_TRUE(nef.has_value());
  const std::string q = "'" + dir.file("a.nef").string() + "'";
  // -s3 prints the bare value, -n keeps it numeric, and exiftool ends the line with a newline,
  // hence the appended "\n".
  EXPECT_EQ(run("exiftool -s3 -n -SubIFD:JpgFromRawStart " + q), std::to_string(nef->preview->offset) + "\n");
  EXPECT_EQ(run("exiftool -s3 -n -SubIFD:JpgFromRawLength " + q), std::to_string(nef->preview->length) + "\n");

  const Bytes preview = make_jpeg({.width = 1620, .height = 1080, .scan_bytes = 100});
  // The metadata uuid box in moov holds a small THMB thumbnail, and the preview uuid box holds 8
  // zero bytes and then the larger PRVW JPEG that extraction must choose.
  const Bytes cr3 = concat({ftyp_crx(), container("moov", {uuid_box(kCr3MetadataUuid, preview_box("THMB", make_jpeg({})))}),
                            uuid_box(kCr3PreviewUuid, concat({Bytes(8, 0), preview_box("PRVW", preview, 16)}))});
  write_file(dir.file("a.cr3"), cr3);
  const auto ours = extract_preview_jpeg(dir.file("a.cr3"));
  ASSERT_TRUE(ours.has_value());
  const std::string theirs = run("exiftool -b -PreviewImage '" + dir.file("a.cr3").string() + "'");
  ASSERT_FALSE(theirs.empty());
  // Only a prefix is compared: our bytes must begin with exactly what exiftool wrote and may run
  // longer.
  ASSERT_GE(ours->size(), theirs.size());
  EXPECT_EQ(std::string(ours->begin(), ours->begin() + static_cast<std::ptrdiff_t>(theirs.size())), theirs);
}

}  // namespace
}  // namespace tovani::raw
