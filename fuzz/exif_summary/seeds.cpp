// Writes seed files for the EXIF summary fuzz target: each container the
// reader knows, carrying a full summary, and PNG, WebP and CR3 files with
// the chunks the reader passes over or decodes itself (raw-profile texts,
// ICC profiles, XMP packets, several EXIF chunks).
#include <filesystem>
#include <string_view>

#include "fixtures/bmff_builder.hpp"
#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/tiff_builder.hpp"

using namespace tovani::fixtures;

int main(int argc, char** argv) {
  // Takes exactly one argument, the output directory; any other count exits with status 2 and
  // writes nothing.
  if (argc != 2) return 2;
  const std::filesystem::path root = argv[1];
  // create_directories throws on failure, ending the program before any seed is written.
  std::filesystem::create_directories(root);
  // One EXIF TIFF block, built from two entry lists, is shared by most seeds, so each container's
  // reader path starts from the same summary.
  const Bytes exif = exif_tiff({ascii(0x010F, "SONY"), ascii(0x0110, "ILCE-7M4"), shorts(0x0112, {6})},
                               {rationals(0x829A, {{1, 125}}), rationals(0x829D, {{18, 10}}), shorts(0x8827, {400}),
                                ascii(0x9003, "2023:07:14 18:03:27"), rationals(0x920A, {{35, 1}})});
  write_file(root / "exif.jpg", make_jpeg({.exif_tiff = exif, .comment_segments = 1, .fill_bytes = 2}));
  write_file(root / "exif.png", make_png(exif));
  write_file(root / "exif.webp", make_webp(exif));
  // The TIFF block is also written on its own as a .tif file.
  write_file(root / "exif.tif", exif);
  write_file(root / "camera.raf", make_raf(make_jpeg({.exif_tiff = exif})));
  write_file(root / "nested.heic", nested_boxes("heic", 16));

  const Bytes xmp = xmp_packet(8);
  // The lengths are passed explicitly so the embedded NUL bytes are kept, since a plain literal
  // would stop at the first NUL; 22 is the 17-character keyword plus five NULs.
  Bytes itxt_xmp = text_bytes(std::string_view("XML:com.adobe.xmp\0\0\0\0\0", 22));
  put_bytes(itxt_xmp, xmp);
  Bytes iccp = text_bytes(std::string_view("icc\0\0", 5));
  // The iCCP payload continues with a zlib stream of 4096 zero bytes.
  put_bytes(iccp, zlib_stream(Bytes(4096, 0)));
  Bytes text_profile = text_bytes(std::string_view("Raw profile type exif\0", 22));
  put_bytes(text_profile, raw_profile_text(exif));
  // The same keyword with one more NUL, followed by the zlib-compressed profile text, feeds the
  // zTXt chunk below.
  Bytes packed_profile = text_bytes(std::string_view("Raw profile type exif\0\0", 23));
  put_bytes(packed_profile, zlib_stream(raw_profile_text(exif)));
  Bytes itxt_profile = text_bytes(std::string_view("Raw profile type APP1\0\0\0\0\0", 26));
  // The APP1 profile carries the EXIF bytes uncompressed, behind a six-byte "Exif" header that
  // ends in two NULs.
  put_bytes(itxt_profile, text_bytes(std::string_view("Exif\0\0", 6)));
  put_bytes(itxt_profile, exif);
  write_file(root / "text.png", make_png_chunks({{"iCCP", iccp}, {"iTXt", itxt_xmp}, {"tEXt", text_profile}}));
  write_file(root / "ztext.png", make_png_chunks({{"zTXt", packed_profile}, {"eXIf", exif}}));
  write_file(root / "itext.png", make_png_chunks({{"iTXt", itxt_profile}}));
  // Two EXIF chunks in one WebP give the reader more than one EXIF chunk to choose from.
  write_file(root / "chunks.webp",
             make_webp_chunks({{"ICCP", Bytes(64, 0)}, {"XMP ", xmp}, {"EXIF", exif}, {"EXIF", exif}}));
  // with_xmp stores the XMP packet as a byte entry inside the TIFF, so the XMP is reached through
  // EXIF; the same block goes into a WebP and into a CR3 metadata box.
  const Bytes with_xmp = exif_tiff({ascii(0x010F, "Canon"), bytes_entry(0x02BC, 1, xmp)}, {shorts(0x8827, {400})});
  write_file(root / "xmp.webp", make_webp(with_xmp));
  write_file(root / "xmp.cr3",
             concat({ftyp_crx(), container("moov", {uuid_box(kCr3MetadataUuid, box("CMT1", with_xmp))})}));
  return 0;
}
