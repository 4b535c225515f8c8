#include "cache_test_support.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace tovani::cache {

void CacheTest::SetUp() {
  cache_dir = scratch / "cache" / "kestrova" / "previews";
  photos = scratch / "photos";
  std::filesystem::create_directories(photos);
  auto made = PreviewCache::with_cap_gb(cache_dir, 20);
  ASSERT_TRUE(made.has_value()) << made.error().display();
  cache = *made;
}

std::vector<std::string> CacheTest::cache_files() const {
  std::vector<std::string> names;
  if (!std::filesystem::exists(cache_dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(cache_dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

long long modification_ns(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
}

}  // namespace tovani::cache
