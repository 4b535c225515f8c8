// Writes seed files for the preview decode fuzz target: small real pictures
// of each format (a progressive JPEG among them), a RAW file holding one,
// and PNGs and WebPs with the metadata chunks the decoder is kept from
// (text, compressed text, XMP, ICC profiles, EXIF), a lossless WebP and an
// animation.
#include <filesystem>

#include "fixtures/chunked_pictures.hpp"
#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/pictures.hpp"

using namespace tovani::fixtures;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path root = argv[1];
  std::filesystem::create_directories(root);
  write_file(root / "baseline.jpg", real_image(ImageFormat::jpeg, 64, 48));
  write_file(root / "progressive.jpg", real_image(ImageFormat::progressive_jpeg, 64, 48));
  write_file(root / "picture.png", real_image(ImageFormat::png, 40, 30));
  write_file(root / "picture.webp", real_image(ImageFormat::webp, 40, 30));
  write_file(root / "camera.raf", make_raf(real_image(ImageFormat::jpeg, 32, 24)));
  write_file(root / "many-scans.jpg", make_jpeg({.sof = 0xC2, .components = 1, .scan_bytes = 4, .scans = 40}));
  write_file(root / "text.png", grey_png({{"tEXt", text_bytes(std::string_view("Title\0Lake", 10))},
                                          png_compressed_text("zTXt", 64 * 1024),
                                          png_compressed_text("iTXt", 64 * 1024, 'b')},
                                         {png_compressed_text("zTXt", 4096, 'c')}));
  write_file(root / "xmp.png", grey_png({png_compressed_text("iTXt", 4096, ' ', "XML:com.adobe.xmp")}));
  write_file(root / "profile.png", grey_png({png_icc_profile(3144), {"eXIf", Bytes(64, 0)}}));
  write_file(root / "metadata.webp", webp_with_metadata(512));
  write_file(root / "lossless.webp", lossless_webp(300));
  write_file(root / "animated.webp", animated_webp(64, 3, 64));
  return 0;
}
