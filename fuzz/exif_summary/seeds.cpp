// Writes seed files for the EXIF summary fuzz target: each container the
// reader knows, carrying a full summary.
#include <filesystem>

#include "fixtures/bmff_builder.hpp"
#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/tiff_builder.hpp"

using namespace tovani::fixtures;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path root = argv[1];
  std::filesystem::create_directories(root);
  const Bytes exif = exif_tiff({ascii(0x010F, "SONY"), ascii(0x0110, "ILCE-7M4"), shorts(0x0112, {6})},
                               {rationals(0x829A, {{1, 125}}), rationals(0x829D, {{18, 10}}), shorts(0x8827, {400}),
                                ascii(0x9003, "2023:07:14 18:03:27"), rationals(0x920A, {{35, 1}})});
  write_file(root / "exif.jpg", make_jpeg({.exif_tiff = exif, .comment_segments = 1, .fill_bytes = 2}));
  write_file(root / "exif.png", make_png(exif));
  write_file(root / "exif.webp", make_webp(exif));
  write_file(root / "exif.tif", exif);
  write_file(root / "camera.raf", make_raf(make_jpeg({.exif_tiff = exif})));
  write_file(root / "nested.heic", nested_boxes("heic", 16));
  return 0;
}
