// Preview cache timings, each against the tool a user would otherwise run:
// - thumbnails of 6000 x 4000 JPEGs through get_or_generate (cache misses,
//   one thread) against `vipsthumbnail -s 480` and ImageMagick
//   `convert -resize 480x480` on the same files, in the same run;
// - a cache hit against a miss (a hit decodes nothing);
// - listing and eviction of a folder of 20,000 previews.
// Usage: bench_cache [photos (50)] [cached files (20000)]
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cache/preview_cache.hpp"
#include "fixtures/bytes.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/bench_support.hpp"

namespace fs = std::filesystem;
using tovani::bench::quoted;
using tovani::bench::seconds_since;
using tovani::cache::PreviewCache;
using Clock = std::chrono::steady_clock;

namespace {

PreviewCache open_cache(const fs::path& dir, std::uint64_t gb) {
  auto cache = PreviewCache::with_cap_gb(dir, gb);
  if (!cache) {
    std::cerr << "bench: " << cache.error().display() << "\n";
    std::exit(1);
  }
  return *cache;
}

double generate_all(const PreviewCache& cache, const std::vector<fs::path>& photos, bool large) {
  const auto start = Clock::now();
  for (const auto& photo : photos) {
    auto path = cache.get_or_generate(photo, 1, large);
    if (!path) {
      std::cerr << "bench: " << path.error().display() << "\n";
      std::exit(1);
    }
  }
  return seconds_since(start);
}

struct Round {
  double ours, vipsthumbnail, convert;
};

// One comparison round; `threads` 0 leaves every tool at its default.
Round thumbnail_round(const std::vector<fs::path>& photos, const fs::path& work, int threads) {
  const std::string env = threads == 0 ? "" : "VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 ";
  vips_concurrency_set(threads);  // 0 restores the default
  const fs::path ours_dir = work / ("ours-" + std::to_string(threads));
  const fs::path vips_dir = work / ("vips-" + std::to_string(threads));
  const fs::path magick_dir = work / ("magick-" + std::to_string(threads));
  fs::create_directories(vips_dir);
  fs::create_directories(magick_dir);

  Round round{};
  round.ours = generate_all(open_cache(ours_dir, 20), photos, false);

  std::string command = env + "vipsthumbnail -s 480 -o " + quoted(vips_dir) + "/%s.jpg";
  for (const auto& photo : photos) command += " " + quoted(photo);
  round.vipsthumbnail = tovani::bench::run_timed(command);

  command.clear();
  for (const auto& photo : photos) {
    if (!command.empty()) command += " && ";
    command += env + "/usr/bin/convert " + quoted(photo) + " -resize 480x480 " +
               quoted(magick_dir / photo.filename());
  }
  round.convert = tovani::bench::run_timed(command);
  return round;
}

void make_sparse(const fs::path& path, off_t size, time_t mtime) {
  tovani::fixtures::write_sparse_file(path, static_cast<std::uint64_t>(size));
  tovani::fixtures::set_file_time(path, mtime);
}

void fill_cache_folder(const fs::path& dir, int files) {
  fs::create_directories(dir);
  char name[64];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "%032x.jpg", static_cast<unsigned>(i) * 2654435761U);
    make_sparse(dir / name, 40'000 + (i % 97) * 300, 1'600'000'000 + i);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int photo_count = argc > 1 ? std::atoi(argv[1]) : 50;
  const int cached_files = argc > 2 ? std::atoi(argv[2]) : 20'000;
  tovani::fixtures::TempDir work("bench-cache");

  std::cout << "Preparing " << photo_count << " JPEGs of 6000 x 4000 ...\n";
  const fs::path master = work.path() / "master.jpg";
  tovani::fixtures::write_photo_like_jpeg(master, 6000, 4000, 92);
  std::vector<fs::path> photos;
  fs::create_directories(work.path() / "photos");
  for (int i = 0; i < photo_count; ++i) {
    photos.push_back(work.path() / "photos" / ("DSC_" + std::to_string(1000 + i) + ".jpg"));
    fs::copy_file(master, photos.back());
  }
  tovani::bench::warm_page_cache(photos);
  std::cout << "  source size " << fs::file_size(master) / 1024 << " KiB each\n\n";

  std::cout << "Thumbnails (480 px), " << photo_count << " files, seconds per file:\n";
  std::printf("  %-22s %10s %14s %10s %16s %16s\n", "threads", "ours", "vipsthumbnail", "convert", "ours/vipsthumb",
              "convert/ours");
  for (int threads : {1, 0}) {
    const Round r = thumbnail_round(photos, work.path(), threads);
    const double n = photo_count;
    std::printf("  %-22s %10.4f %14.4f %10.4f %16.2f %16.1f\n",
                threads == 1 ? "1 (all tools)" : "library defaults", r.ours / n, r.vipsthumbnail / n, r.convert / n,
                r.ours / r.vipsthumbnail, r.convert / r.ours);
  }
  vips_concurrency_set(1);

  // Hits against misses: a hit is a metadata read, a hash and a time update.
  const PreviewCache cache = open_cache(work.path() / "hits", 20);
  const double large_miss = generate_all(cache, photos, true) / photo_count;
  const double thumb_miss = generate_all(cache, photos, false) / photo_count;
  constexpr int kHitRounds = 20;
  const auto hit_start = Clock::now();
  for (int round = 0; round < kHitRounds; ++round) generate_all(cache, photos, false);
  const double hit = seconds_since(hit_start) / (kHitRounds * photo_count);
  std::printf("\nMiss, large preview (2048 px): %.4f s per file\n", large_miss);
  std::printf("Miss, thumbnail:               %.4f s per file\n", thumb_miss);
  std::printf("Hit:                           %.1f us per call (%.0fx cheaper than a thumbnail miss)\n", hit * 1e6,
              thumb_miss / hit);

  // A folder of many previews: listing, the eviction pass and a miss in it.
  const fs::path big = work.path() / "big";
  fill_cache_folder(big, cached_files);
  PreviewCache crowded = open_cache(big, 20);
  std::uint64_t total = 0;
  const auto list_start = Clock::now();
  constexpr int kListRounds = 5;
  for (int round = 0; round < kListRounds; ++round) total = crowded.total_bytes().value_or(0);
  const double listing = seconds_since(list_start) / kListRounds;
  const auto pass_start = Clock::now();
  (void)crowded.evict_if_needed();  // under the cap: list and sum only
  const double pass = seconds_since(pass_start);
  crowded.cap_bytes = total / 10 * 9;
  const auto evict_start = Clock::now();
  const std::uint64_t freed = crowded.evict_if_needed().value_or(0);
  const double evict = seconds_since(evict_start);
  crowded.cap_bytes = std::uint64_t{20} << 30;
  const double crowded_miss = generate_all(crowded, {photos.front()}, false);
  std::printf("\n%d cached files (%.0f MiB):\n", cached_files, static_cast<double>(total) / (1 << 20));
  std::printf("  total_bytes:                     %.2f ms\n", listing * 1e3);
  std::printf("  evict_if_needed, under the cap:  %.2f ms\n", pass * 1e3);
  std::printf("  evict_if_needed, 10%% over:       %.2f ms (%.0f MiB freed)\n", evict * 1e3,
              static_cast<double>(freed) / (1 << 20));
  std::printf("  thumbnail miss in this folder:   %.4f s (empty folder: %.4f s)\n", crowded_miss, thumb_miss);
  return 0;
}
