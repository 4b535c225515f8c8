// Writes seed files for the preview decode fuzz target: small real pictures
// of each format (a progressive JPEG among them) and a RAW file holding one.
#include <filesystem>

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
  return 0;
}
