// Writes seed files for the RAW fuzz targets: small valid structures give
// the fuzzer a start deep inside the walkers.
#include <filesystem>
#include <string>

#include "fixtures/bmff_builder.hpp"
#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/tiff_builder.hpp"

using namespace tovani::fixtures;

namespace {

// Every JPEG seed made here carries four bytes of scan data; only its size varies.
Bytes small_jpeg(std::uint16_t w, std::uint16_t h) { return make_jpeg({.width = w, .height = h, .scan_bytes = 4}); }

// A TIFF of three IFDs: the first names ifd_ref(1) and ifd_ref(2), the second points at a 64x48
// JPEG blob with its length, and the third holds a maker note that is itself a TIFF whose second
// IFD points at an 80x60 JPEG, reachable only through that note.
Bytes nef() {
  TiffBuilder b;
  b.add_ifd({ascii(0x010F, "NIKON"), shorts(0x0112, {6}), offsets_to(0x014A, {ifd_ref(1)}), offset_to(0x8769, ifd_ref(2))});
  const Bytes large = small_jpeg(64, 48);
  const std::size_t blob = b.add_blob(large);
  b.add_ifd({shorts(0x0112, {3}), offset_to(0x0201, blob_ref(blob)), longs(0x0202, {large.size()})});
  TiffBuilder inner;
  inner.add_ifd({offset_to(0x0011, ifd_ref(1))});
  const Bytes preview = small_jpeg(80, 60);
  const std::size_t inner_blob = inner.add_blob(preview);
  inner.add_ifd({shorts(0x0112, {8}), offset_to(0x0201, blob_ref(inner_blob)), longs(0x0202, {preview.size()})});
  b.add_ifd({rationals(0x829A, {{1, 100}}), rationals(0x920A, {{50, 1}}), shorts(0x8827, {100}),
             ascii(0x9003, "2024:01:01 00:00:00"), bytes_entry(0x927C, 7, nikon_note(inner))});
  return b.build();
}

// A maker note with set_prefix ahead of its TIFF, whose one 32x32 preview is named twice: by
// pointer_entry with its size and by its second IFD's offset and length entries. The outer TIFF
// only wraps it.
Bytes orf() {
  TiffBuilder inner(true);
  inner.set_prefix(olympus_new_prefix(true));
  const Bytes preview = small_jpeg(32, 32);
  const std::size_t blob = inner.add_blob(preview);
  inner.add_ifd({pointer_entry(0x0100, 7, static_cast<std::uint32_t>(preview.size()), blob_ref(blob)),
                 offset_to(0x2020, ifd_ref(1), 13)});
  inner.add_ifd({offset_to(0x0101, blob_ref(blob)), longs(0x0102, {preview.size()})});
  TiffBuilder b(true, 0x4F52);
  b.add_ifd({offset_to(0x8769, ifd_ref(1))});
  b.add_ifd({bytes_entry(0x927C, 7, inner.build())});
  return b.build();
}

// The moov container holds a uuid box with the CMT1 TIFF and a 16x16 THMB preview, then a track; a
// second top-level uuid box holds eight zero bytes ahead of a 40x30 PRVW preview.
Bytes cr3() {
  const Bytes cmt = box("CMT1", exif_tiff({ascii(0x010F, "Canon"), ascii(0x0110, "EOS")}, {}));
  return concat({ftyp_crx(),
                 container("moov", {uuid_box(kCr3MetadataUuid, concat({cmt, preview_box("THMB", small_jpeg(16, 16))})),
                                    track(0, 0)}),
                 uuid_box(kCr3PreviewUuid, concat({Bytes(8, 0), preview_box("PRVW", small_jpeg(40, 30), 16)}))});
}

}  // namespace

// Takes exactly one argument, the seed root, and exits with 2 otherwise; seeds land in tiff, cr3
// and jpeg subdirectories.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path root = argv[1];
  for (const char* sub : {"tiff", "cr3", "jpeg"}) std::filesystem::create_directories(root / sub);
  write_file(root / "tiff" / "nef", nef());
  write_file(root / "tiff" / "orf", orf());
  write_file(root / "tiff" / "exif", exif_tiff({ascii(0x010F, "Make")}, {rationals(0x829D, {{28, 10}})}, {}, false));
  write_file(root / "cr3" / "cr3", cr3());
  write_file(root / "jpeg" / "baseline", small_jpeg(8, 8));
  write_file(root / "jpeg" / "progressive", make_jpeg({.sof = 0xC2, .components = 1, .comment_segments = 2}));
  return 0;
}
