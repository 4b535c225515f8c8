#pragma once
#include <gtest/gtest.h>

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

// Modification time of a file in nanoseconds since 1970.
long long modification_ns(const std::filesystem::path& path);

}  // namespace tovani::cache
