// Previews on every core at once through copies of one cache, with the
// eviction after each write working against a small cap all the time:
// libvips must not crash (its run-time vector code generator corrupts the
// heap under this load, so it is off) and the shared index must end in step
// with the folder.
#include <unistd.h>
#include <vips/vips.h>
#include <vips/vector.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cache/preview_cache.hpp"
#include "cache_test_support.hpp"
#include "fixtures/pictures.hpp"

namespace tovani::cache {
namespace {

namespace fs = std::filesystem;

TEST(PreviewLoad, LibvipsRunsWithoutItsVectorCodeGenerator) {
  fixtures::start_vips();
  EXPECT_FALSE(vips_vector_isenabled());
}

// A scratch folder in memory-backed storage where there is some: every
// preview is flushed to disk, and on a real disk the flushes, not libvips,
// would set the pace of this test.
class MemoryBackedScratch {
 public:
  MemoryBackedScratch() {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = base / ("tovani-preview-load-" + std::to_string(::getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_ / "photos");
  }
  ~MemoryBackedScratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  MemoryBackedScratch(const MemoryBackedScratch&) = delete;
  MemoryBackedScratch& operator=(const MemoryBackedScratch&) = delete;
  fs::path operator/(const fs::path& rest) const { return path_ / rest; }

 private:
  fs::path path_;
};

TEST(PreviewLoad, ThousandsOfPreviewsOnEveryCoreWithoutACrash) {
  constexpr int kPreviews = 2000;
  const int threads = static_cast<int>(std::max(4U, std::thread::hardware_concurrency()));
  const MemoryBackedScratch scratch;
  PreviewCache cache = PreviewCache::with_cap_gb(scratch / "previews", 0).value();
  const auto photo = [&](const std::string& name) { return scratch / "photos" / name; };
  // Small pictures of every kind, scaled (so the resampler runs) and not.
  fixtures::write_jpeg(scratch / "wide.jpg", 560, 373);
  fixtures::write_jpeg(scratch / "tiny.jpg", 300, 200);
  fixtures::write_png(scratch / "alpha.png", 500, 333, fixtures::PictureOptions{.bands = 4});
  fixtures::write_webp(scratch / "frame.webp", 560, 315);
  const std::vector<std::string> kinds{"wide.jpg", "tiny.jpg", "alpha.png", "frame.webp"};
  // Every request is a miss: each goes through its own link (the key
  // includes the path).
  std::vector<fs::path> sources;
  for (int i = 0; i < kPreviews; ++i) {
    const std::string& kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
    sources.push_back(photo(std::to_string(i) + "-" + kind));
    fs::create_hard_link(scratch / kind, sources.back());
  }
  cache.cap_bytes = 2 << 20;

  std::atomic<int> next{0}, failed{0};
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, copy = cache] {
        for (int i = next++; i < kPreviews; i = next++) {
          const auto orientation = static_cast<std::uint8_t>(i % 9);
          if (!copy.get_or_generate(sources[static_cast<std::size_t>(i)], orientation, i % 5 == 0)) ++failed;
          // The studio measures the cache after every generation.
          if (!copy.running_total_bytes()) ++failed;
        }
      });
    }
  }
  EXPECT_EQ(failed, 0);
  // Each writer keeps its own new preview out of its pass, so the folder may
  // end a few previews over the cap; one more pass brings it under.
  (void)cache.evict_if_needed();
  const std::uint64_t running = cache.running_total_bytes().value();
  EXPECT_EQ(running, cache.total_bytes().value());
  EXPECT_LE(running, cache.cap_bytes);
  EXPECT_GT(running, 0U);
}

}  // namespace
}  // namespace tovani::cache
