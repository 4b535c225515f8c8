// Preview cache timings, each against the tool a user would otherwise run:
// - thumbnails of 6000 x 4000 JPEGs through get_or_generate (cache misses,
//   one thread) against `vipsthumbnail -s 480` and ImageMagick
//   `convert -resize 480x480` on the same files, in the same run;
// - a cache hit against a miss (a hit decodes nothing);
// - folders of 20,000 and 50,000 previews: the one listing that seeds the
//   in-memory index, a listing total, the running total, the eviction pass
//   after a write, and a thumbnail miss there against one in an empty
//   folder (the target: at most 1.05 times);
// - previews per second on every core (one task thread per core, as the
//   studio's pool runs them) against vipsthumbnail on every core
//   (xargs -P, one libvips thread per process as its users run it, and with
//   libvips' default threads per process) over the same files, with libvips'
//   vector code generator off (as the library runs it) and on.
// Usage: bench_cache [photos (50)] [files on every core (2000)] [folder sizes (20000 50000)]
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>
// After vips.h, which it needs.
#include <vips/vector.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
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
    command += env + "/usr/bin/convert " + quoted(photo) + " -resize 480x480 " + quoted(magick_dir / photo.filename());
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Hard links of `master` under distinct names: each is its own photo to
// the cache (the key includes the path) and to vipsthumbnail (the output
// name follows the input), while the bytes decoded are the same.
std::vector<fs::path> linked_copies(const fs::path& master, const fs::path& dir, int count, const std::string& prefix) {
  fs::create_directories(dir);
  std::vector<fs::path> copies;
  for (int i = 0; i < count; ++i) {
    copies.push_back(dir / (prefix + std::to_string(i) + ".jpg"));
    fs::create_hard_link(master, copies.back());
  }
  return copies;
}

// A folder of `files` previews: what the index costs to seed and to keep,
// and what a thumbnail miss costs there and in an empty folder.
void folder_round(const fs::path& work, int files) {
  const fs::path big = work / ("folder-" + std::to_string(files));
  fill_cache_folder(big, files);
  const PreviewCache crowded = open_cache(big, 20);

  const auto seed_start = Clock::now();
  const std::uint64_t total = crowded.running_total_bytes().value_or(0);
  const double seed = seconds_since(seed_start);
  constexpr int kListRounds = 3;
  const auto list_start = Clock::now();
  for (int round = 0; round < kListRounds; ++round) (void)crowded.total_bytes();
  const double listing = seconds_since(list_start) / kListRounds;
  constexpr int kCheapRounds = 1000;
  const auto running_start = Clock::now();
  for (int round = 0; round < kCheapRounds; ++round) (void)crowded.running_total_bytes();
  const double running = seconds_since(running_start) / kCheapRounds;
  const auto pass_start = Clock::now();
  for (int round = 0; round < kCheapRounds; ++round) (void)crowded.evict_if_needed();  // under the cap
  const double pass = seconds_since(pass_start) / kCheapRounds;

  // Misses of a camera-sized picture, alternating between the two folders
  // so that both see the same machine.
  const fs::path medium = work / "medium.jpg";
  if (!fs::exists(medium)) tovani::fixtures::write_photo_like_jpeg(medium, 1600, 1067, 90);
  constexpr int kMisses = 21;
  const auto sources = linked_copies(medium, work / ("misses-" + std::to_string(files)), 2 * kMisses, "m");
  const PreviewCache empty = open_cache(work / ("empty-" + std::to_string(files)), 20);
  std::vector<double> in_empty, in_crowded;
  for (int i = 0; i < kMisses; ++i) {
    in_empty.push_back(generate_all(empty, {sources[static_cast<std::size_t>(2 * i)]}, false));
    in_crowded.push_back(generate_all(crowded, {sources[static_cast<std::size_t>(2 * i + 1)]}, false));
  }

  PreviewCache over = crowded;
  over.cap_bytes = total / 10 * 9;
  const auto evict_start = Clock::now();
  const std::uint64_t freed = over.evict_if_needed().value_or(0);
  const double evict = seconds_since(evict_start);

  std::printf("\n%d cached files (%.0f MiB):\n", files, static_cast<double>(total) / (1 << 20));
  std::printf("  seeding the index (one listing, once): %8.2f ms\n", seed * 1e3);
  std::printf("  total_bytes (a listing):               %8.2f ms\n", listing * 1e3);
  std::printf("  running_total_bytes:                   %8.2f us\n", running * 1e6);
  std::printf("  evict_if_needed, under the cap:        %8.2f us\n", pass * 1e6);
  std::printf("  evict_if_needed, 10%% over:             %8.2f ms (%.0f MiB freed)\n", evict * 1e3,
              static_cast<double>(freed) / (1 << 20));
  const double crowded_miss = median(in_crowded), empty_miss = median(in_empty);
  std::printf(
      "  thumbnail miss (1600 x 1067), median of %d: %.2f ms here, %.2f ms in an empty folder = %.3f x "
      "(target <= 1.05)\n",
      kMisses, crowded_miss * 1e3, empty_miss * 1e3, crowded_miss / empty_miss);
  std::error_code ignored;
  fs::remove_all(big, ignored);
}

// Every file through get_or_generate on `threads` task threads.
double generate_on_threads(const PreviewCache& cache, const std::vector<fs::path>& photos, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto start = Clock::now();
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, copy = cache] {
        for (std::size_t i = next++; i < photos.size(); i = next++) {
          if (!copy.get_or_generate(photos[i], 1, false)) failed = true;
        }
      });
    }
  }
  if (failed) {
    std::cerr << "bench: a preview failed\n";
    std::exit(1);
  }
  return seconds_since(start);
}

// Thumbnails of camera-sized photos on every core.
void throughput_round(const fs::path& work, int files) {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const fs::path master = work / "camera.jpg";
  tovani::fixtures::write_photo_like_jpeg(master, 3000, 2000, 92);
  const auto photos = linked_copies(master, work / "many", files, "IMG_");
  tovani::bench::warm_page_cache({master});
  vips_concurrency_set(0);  // libvips' own default, as the studio leaves it

  const double off = generate_on_threads(open_cache(work / "many-off", 64), photos, cores);
  const tovani::bench::VipsthumbnailTimes tool = tovani::bench::run_vipsthumbnail_on_every_core(
      work / "many", cores, 25, "-s 480 -o " + quoted(work / "many-vipsthumbnail") + "/%s.jpg",
      work / "many-vipsthumbnail");
  // Last: with the vector code generator on, libvips may crash under load.
  vips_vector_set_enabled(TRUE);
  const double on = generate_on_threads(open_cache(work / "many-on", 64), photos, cores);
  vips_vector_set_enabled(FALSE);

  const double n = files;
  std::printf("\n%d thumbnails of 3000 x 2000 JPEGs on %u cores (previews per second):\n", files, cores);
  std::printf("  ours, vector code generator off: %8.1f/s\n", n / off);
  std::printf("  ours, vector code generator on:  %8.1f/s (on/off = %.3f)\n", n / on, off / on);
  std::printf("  vipsthumbnail, xargs -P%u, VIPS_CONCURRENCY=1: %8.1f/s\n", cores, n / tool.one_thread);
  std::printf("  vipsthumbnail, xargs -P%u, libvips' default: %8.1f/s\n", cores, n / tool.library_default);
  std::printf(
      "  ours (off) / vipsthumbnail:      %8.2f x the throughput of the faster (VIPS_CONCURRENCY=1: x%.2f, "
      "default: x%.2f; load %.1f)\n",
      tool.fairest() / off, tool.one_thread / off, tool.library_default / off, tovani::bench::load_average());
}

}  // namespace

int main(int argc, char** argv) {
  const int photo_count = argc > 1 ? std::atoi(argv[1]) : 50;
  const int throughput_files = argc > 2 ? std::atoi(argv[2]) : 2000;
  std::vector<int> folder_sizes;
  for (int i = 3; i < argc; ++i) folder_sizes.push_back(std::atoi(argv[i]));
  if (folder_sizes.empty()) folder_sizes = {20'000, 50'000};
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
    std::printf("  %-22s %10.4f %14.4f %10.4f %16.2f %16.1f\n", threads == 1 ? "1 (all tools)" : "library defaults",
                r.ours / n, r.vipsthumbnail / n, r.convert / n, r.ours / r.vipsthumbnail, r.convert / r.ours);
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

  for (const int files : folder_sizes) folder_round(work.path(), files);
  throughput_round(work.path(), throughput_files);
  return 0;
}
