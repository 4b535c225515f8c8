#include "cache_test_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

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

void set_file_time(const std::filesystem::path& path, long seconds) {
  const std::array<timespec, 2> times{timespec{seconds, 0}, timespec{seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW), 0) << path;
}

long long modification_ns(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
}

}  // namespace tovani::cache
