// Files built to make an EXIF parser work out of all proportion to their
// size (XMP packets of many properties, ICC profiles that inflate to
// gigabytes, hundreds of EXIF chunks, oversized blocks), read as the scan
// reads a photo: the parser gets one small block of the summary's entries,
// and the file is read only as far as the block it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "fixtures/bmff_builder.hpp"
#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/tiff_builder.hpp"
#include "raw/container_exif.hpp"
#include "raw/exif_reader.hpp"
#include "raw/inspect.hpp"
#include "scanner/exif_summary.hpp"

namespace tovani::scanner {
namespace {

using namespace tovani::fixtures;

bool contains(std::span<const std::uint8_t> bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end(),
                     [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }) != bytes.end();
}

// Parses through Exiv2, noting every block it is handed.
class RecordingReader final : public raw::ExifReader {
 public:
  int blocks() const { return blocks_; }
  std::size_t largest_block() const { return largest_; }
  bool saw_xmp() const { return saw_xmp_; }

 private:
  std::optional<raw::ExifBlock> parse_summary_block(std::span<const std::uint8_t> block) const override {
    ++blocks_;
    largest_ = std::max(largest_, block.size());
    saw_xmp_ = saw_xmp_ || contains(block, "xmpmeta");
    return raw::exiv2_exif_reader().read_tiff_block(block);
  }

  mutable int blocks_ = 0;
  mutable std::size_t largest_ = 0;
  mutable bool saw_xmp_ = false;
};

// IFD0 with the camera and, when asked, an XMP packet under tag 0x02BC (as
// cameras and editors store one), and ISO in the Exif IFD.
Bytes exif_with(std::string_view model, std::size_t xmp_properties = 0) {
  std::vector<TiffEntry> ifd0{ascii(0x010F, "Canon"), ascii(0x0110, model)};
  if (xmp_properties > 0) ifd0.push_back(bytes_entry(0x02BC, 1, xmp_packet(xmp_properties)));
  return exif_tiff(ifd0, {shorts(0x8827, {400})});
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) put_bytes(out, part);
  return out;
}

Bytes itxt_xmp(std::size_t properties) {
  return joined({text_bytes(std::string_view("XML:com.adobe.xmp\0\0\0\0\0", 22)), xmp_packet(properties)});
}

// An ICC profile chunk whose profile inflates to 33 MiB.
Bytes iccp_bomb() {
  static const Bytes packed = zlib_stream(Bytes(33 << 20, 0));  // 33 KB
  return joined({text_bytes(std::string_view("icc\0\0", 5)), packed});
}

Bytes raw_profile_chunk(std::string_view type, const Bytes& block) {
  Bytes out = text_bytes(std::string_view("Raw profile type exif\0", 22));
  if (type == "zTXt") {
    out.push_back(0);  // method: zlib
    put_bytes(out, zlib_stream(raw_profile_text(block)));
  } else {
    put_bytes(out, raw_profile_text(block));
  }
  return out;
}

// A raw profile whose text inflates to 33 MiB of digits.
const Bytes& raw_profile_bomb() {
  static const Bytes chunk = [] {
    Bytes text = text_bytes("\nexif\n 99999999\n");
    text.resize(33 << 20, '0');
    return joined({text_bytes(std::string_view("Raw profile type exif\0\0", 23)), zlib_stream(text)});
  }();
  return chunk;
}

Bytes cr3_with_cmt1(const Bytes& tiff) {
  return concat({ftyp_crx(), container("moov", {uuid_box(kCr3MetadataUuid, box("CMT1", tiff))})});
}

TEST(MetadataBlocks, TheParserGetsOneSmallBlockAndTheFileIsReadOnlyToIt) {
  const Bytes plain = exif_with("Canon EOS R5");
  const Bytes other = exif_with("Other Camera");
  std::vector<Chunk> many_exif_chunks{{"XMP ", xmp_packet(5000)}, {"EXIF", plain}};
  for (int i = 0; i < 499; ++i) many_exif_chunks.push_back({"EXIF", exif_with("Other Camera", 50)});
  std::vector<Chunk> icc_bombs;
  for (int i = 0; i < 100; ++i) icc_bombs.push_back({"iCCP", iccp_bomb()});
  icc_bombs.push_back({"eXIf", plain});
  Bytes oversized = plain;
  oversized.resize(2 * raw::kMaxContainerExifBytes, 0);

  struct Case {
    const char* name;
    Bytes file;
    const char* camera;
    std::uint64_t most_read;  // bytes read from the file
  };
  // Reading a chunk walk's headers costs 8 bytes a chunk, and the keyword
  // of a text chunk 80 more.
  const std::uint64_t walk = 2048;
  const Case cases[] = {
      {"PNG, XMP in an iTXt chunk", make_png_chunks({{"iTXt", itxt_xmp(20000)}, {"eXIf", plain}}), "Canon EOS R5",
       plain.size() + walk},
      {"PNG, XMP under tag 0x02BC of its eXIf", make_png(exif_with("Canon EOS R5", 5000)), "Canon EOS R5",
       raw::kMaxContainerExifBytes},
      {"PNG, eXIf chunk of 2 MiB", make_png(oversized), "Canon EOS R5", raw::kMaxContainerExifBytes + walk},
      {"PNG, 100 iCCP chunks inflating to 33 MiB", make_png_chunks(icc_bombs), "Canon EOS R5",
       plain.size() + walk + 100 * 8},
      {"PNG, raw profile in tEXt", make_png_chunks({{"tEXt", raw_profile_chunk("tEXt", plain)}}), "Canon EOS R5",
       3 * plain.size() + walk},
      {"PNG, raw profile in zTXt", make_png_chunks({{"zTXt", raw_profile_chunk("zTXt", plain)}}), "Canon EOS R5",
       3 * plain.size() + walk},
      {"PNG, raw profile in iTXt, as it stands",
       make_png_chunks(
           {{"iTXt", joined({text_bytes(std::string_view("Raw profile type APP1\0\0\0\0\0Exif\0\0", 32)), plain})}}),
       "Canon EOS R5", plain.size() + walk},
      {"PNG, the first block counts (text)",
       make_png_chunks({{"tEXt", raw_profile_chunk("tEXt", plain)}, {"eXIf", other}}), "Canon EOS R5",
       3 * plain.size() + walk},
      {"PNG, the first block counts (eXIf)",
       make_png_chunks({{"eXIf", plain}, {"tEXt", raw_profile_chunk("tEXt", other)}}), "Canon EOS R5",
       plain.size() + walk},
      {"PNG, raw profile inflating to 33 MiB, then eXIf",
       make_png_chunks({{"zTXt", raw_profile_bomb()}, {"eXIf", plain}}), "Canon EOS R5",
       raw_profile_bomb().size() + plain.size() + walk},
      {"WebP, XMP chunk and 500 EXIF chunks", make_webp_chunks(many_exif_chunks), "Canon EOS R5", plain.size() + walk},
      {"WebP, EXIF chunk of 2 MiB", make_webp_chunks({{"EXIF", oversized}}), "Canon EOS R5",
       raw::kMaxContainerExifBytes + walk},
      {"WebP, Exif header before the block",
       make_webp_chunks({{"EXIF", joined({text_bytes(std::string_view("Exif\0\0", 6)), plain})}}), "Canon EOS R5",
       plain.size() + walk},
      {"JPEG, XMP under tag 0x02BC", make_jpeg({.exif_tiff = exif_with("Canon EOS R5", 4000)}), "Canon EOS R5",
       64 * 1024 + walk},
      {"CR3, XMP under tag 0x02BC of CMT1", cr3_with_cmt1(exif_with("Canon EOS R5", 20000)), "Canon EOS R5",
       1024 * 1024},
  };
  for (const Case& c : cases) {
    const raw::MemorySource memory(c.file);
    const raw::CountingSource counted(memory);
    const raw::CountingSource counted_by_inspector(memory);
    const RecordingReader reader;
    // As the scan reads a photo: the EXIF reader, then for a RAW file the
    // inspector (which reads whole blocks of 4 KiB).
    const ExifSummary summary = read_photo_exif(counted, reader);
    const auto inspected = raw::inspect_raw(counted_by_inspector, reader);
    ASSERT_TRUE(inspected.has_value()) << c.name;
    EXPECT_EQ(summary.camera.empty() ? inspected->metadata.camera : summary.camera, c.camera) << c.name;
    if (summary.camera.empty()) {
      EXPECT_EQ(inspected->metadata.exif, "ISO 400") << c.name;
    } else {
      EXPECT_EQ(summary.exif, "ISO 400") << c.name;
    }
    EXPECT_GE(reader.blocks(), 1) << c.name;
    EXPECT_LE(reader.largest_block(), 512U) << c.name;
    EXPECT_FALSE(reader.saw_xmp()) << c.name;
    EXPECT_LE(counted.bytes_read(), c.most_read) << c.name;
    EXPECT_LE(counted_by_inspector.bytes_read(), c.most_read + 2 * raw::CachedSource::kBlockSize) << c.name;
  }
}

// Raw profiles as image tools write them, and texts that are cut short or
// hold nothing.
TEST(MetadataBlocks, RawProfileTextsDecode) {
  const Bytes block = exif_with("Canon EOS R5");
  const Bytes text = raw_profile_text(block);
  Bytes expected = text_bytes(std::string_view("Exif\0\0", 6));
  put_bytes(expected, block);
  EXPECT_EQ(raw::decode_raw_profile(text, 1 << 20), expected);
  // Decoding stops at the cap.
  EXPECT_EQ(raw::decode_raw_profile(text, 10), Bytes(expected.begin(), expected.begin() + 10));
  Bytes cut = text;
  cut.resize(cut.size() - 10);
  EXPECT_EQ(raw::decode_raw_profile(cut, 1 << 20), std::nullopt);
  EXPECT_EQ(raw::decode_raw_profile(text_bytes("\nexif\n"), 1 << 20), std::nullopt);
  EXPECT_EQ(raw::decode_raw_profile(text_bytes("\nexif\n       0\n"), 1 << 20), std::nullopt);
  EXPECT_EQ(raw::decode_raw_profile({}, 1 << 20), std::nullopt);
}

}  // namespace
}  // namespace tovani::scanner
