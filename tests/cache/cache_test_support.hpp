#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cache/preview_cache.hpp"
#include "fixtures/bytes.hpp"
#include "fixtures/temp_dir.hpp"

namespace tovani::cache {

// A scratch folder with a cache folder inside it (not created yet) and a
// folder of photos.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::filesystem::path photo(const std::string& name) const { return photos / name; }
  // Names of the files directly in the cache folder, sorted.
  std::vector<std::string> cache_files() const;

  fixtures::TempDir scratch;
  std::filesystem::path cache_dir;
  std::filesystem::path photos;
  PreviewCache cache;
};

using fixtures::set_file_time;

// A name of the cache's key form (32 lower-case hexadecimal digits and
// ".jpg"), different for each `n`: what a listing counts as a preview.
std::string preview_name(std::uint64_t n);

// Modification time of a file in nanoseconds since 1970.
long long modification_ns(const std::filesystem::path& path);

// A black JPEG encoded as it is generated, never held whole in memory:
// for sizes the canvas fixtures would need hundreds of megabytes to draw.
void write_black_jpeg(const std::filesystem::path& path, int width, int height);

enum class PngColour : std::uint8_t { Grey = 0, Rgb = 2, Rgba = 6 };

// A PNG whose header (IHDR, with its checksum) declares the size, sample
// depth, colour type and interlacing, followed by a token of image data:
// what a decoder reads before it decides how much memory it needs.
std::string png_header_only(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, PngColour colour,
                            bool interlaced);

}  // namespace tovani::cache
