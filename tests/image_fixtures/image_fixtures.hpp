#pragma once
// Test pictures: a grey canvas with a red block in its top-left corner, so
// that a test can see where the corner went after turning.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tovani::fixtures {

struct PictureOptions {
  int bands = 3;             // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  int orientation = 0;       // EXIF orientation written into a JPEG; 0 for none
  // EXIF fields by libvips name, e.g. {"exif-ifd0-Make", "Canon"},
  // {"exif-ifd2-DateTimeOriginal", "2023:07:14 18:03:27"}.
  std::map<std::string, std::string> exif{};
  int quality = 85;
  bool sixteen_bits = false;  // PNG only: 16-bit samples
};

void write_jpeg(const std::filesystem::path& path, int width, int height, const PictureOptions& options = {});
void write_png(const std::filesystem::path& path, int width, int height, const PictureOptions& options = {});
void write_webp(const std::filesystem::path& path, int width, int height, const PictureOptions& options = {});

struct Measured {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::string loader;  // libvips loader name, e.g. "jpegload"
};

// Decodes `path` fully; fails the test when it cannot.
Measured measure(const std::filesystem::path& path);

// The first three bands of the pixel at (x, y).
std::array<double, 3> pixel(const std::filesystem::path& path, int x, int y);

// Whole file contents, and writing them; throw on failure.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// True when the pixel is clearly the red marker.
bool is_red(const std::array<double, 3>& rgb);

}  // namespace tovani::fixtures
