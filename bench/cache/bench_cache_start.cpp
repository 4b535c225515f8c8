// The preview cache at start-up and when it is cleared, in folders of the
// size a photographer's years leave behind:
// - the first thumbnail miss after start in a folder of 60,000 previews,
//   while the start-up measurement lists that folder (as the studio starts
//   one), against the first miss in an empty folder (target: at most 1.1x).
//   Twice: as the machine schedules the threads, and with the whole process
//   on one core, as on a machine whose cores are all busy (the studio's
//   pool making previews on every core, or other programs): there a
//   listing that ran beside the miss would take its share of the core, and
//   the miss would wait for it. Then how long the measurement itself takes
//   while previews are made on every core;
// - PreviewCache::clear of 75,000 previews against `find -delete` of the
//   same files (the studio runs it on its background executor, so this is
//   how long the status waits, not how long the window freezes).
// Usage: bench_cache_start [previews at start (60000)] [previews to clear (75000)] [rounds (15)]
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
using tovani::bench::load_average;
using tovani::bench::quoted;
using tovani::bench::seconds_since;
using tovani::cache::PreviewCache;
using Clock = std::chrono::steady_clock;

namespace {

PreviewCache open_cache(const fs::path& dir) {
  auto cache = PreviewCache::with_cap_gb(dir, 20);
  if (!cache) {
    std::cerr << "bench: " << cache.error().display() << "\n";
    std::exit(1);
  }
  return *cache;
}

// Previews as the cache names them, of a thumbnail's size, with distinct
// times. Sparse: their bytes are never read, only listed and deleted.
void fill_cache_folder(const fs::path& dir, int files) {
  fs::create_directories(dir);
  char name[64];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "%032x.jpg", static_cast<unsigned>(i) * 2654435761U);
    tovani::fixtures::write_sparse_file(dir / name, 40'000 + static_cast<std::uint64_t>(i % 97) * 300);
    tovani::fixtures::set_file_time(dir / name, 1'600'000'000 + i);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A fresh cache of `dir` (a fresh index, as at start), its start-up
// measurement listing the folder on another thread, and the first miss
// made while that listing runs. Returns the miss's wall time.
double first_miss_at_start(const fs::path& dir, const fs::path& source) {
  const PreviewCache cache = open_cache(dir);
  std::jthread measurement([cache] { (void)cache.total_bytes(); });
  // The studio spawns the measurement at start, long before the first
  // preview is asked for (the scan comes first): it is under way.
  while (cache.folder_listings() == 0) std::this_thread::yield();
  const auto start = Clock::now();
  auto path = cache.get_or_generate(source, 1, false);
  const double miss = seconds_since(start);
  if (!path) {
    std::cerr << "bench: " << path.error().display() << "\n";
    std::exit(1);
  }
  fs::remove(*path);  // the folder stays as it was for the next round
  return miss;
}

// Sets the cores of every thread of the process: libvips' workers are
// started once and kept, so the calling thread's own mask is not enough.
void set_process_affinity(const cpu_set_t& cores) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    const auto tid = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
    (void)::sched_setaffinity(tid, sizeof cores, &cores);
  }
}

// Runs `work` with the whole process (every thread it starts meanwhile
// included) on the one core it runs on now, then gives it all its cores
// back.
template <typename Work>
void on_one_core(Work work) {
  cpu_set_t all;
  CPU_ZERO(&all);
  const int core = ::sched_getcpu();
  if (::sched_getaffinity(0, sizeof all, &all) != 0 || core < 0) {
    std::printf("  (cannot pin to one core here)\n");
    return;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<std::size_t>(core), &one);
  set_process_affinity(one);
  work();
  set_process_affinity(all);
}

// The first miss in the crowded and in the empty folder, alternating so
// that both see the same machine; prints each round and the medians.
void compare_first_misses(const fs::path& crowded, const fs::path& empty, const fs::path& source, int files,
                          int rounds) {
  std::vector<double> in_empty, in_crowded;
  const double load_before = load_average();
  for (int i = 0; i < rounds; ++i) {
    in_empty.push_back(first_miss_at_start(empty, source));
    in_crowded.push_back(first_miss_at_start(crowded, source));
  }
  for (int i = 0; i < rounds; ++i) {
    std::printf("  round %d: %.2f ms among %d previews, %.2f ms in an empty folder\n", i + 1,
                in_crowded[static_cast<std::size_t>(i)] * 1e3, files, in_empty[static_cast<std::size_t>(i)] * 1e3);
  }
  const double crowded_miss = median(in_crowded), empty_miss = median(in_empty);
  std::printf("  median %.2f ms vs %.2f ms = %.3f x (target <= 1.1); load average %.2f -> %.2f\n", crowded_miss * 1e3,
              empty_miss * 1e3, crowded_miss / empty_miss, load_before, load_average());
}

// The start-up measurement while previews are made on every core (a
// contact sheet filling at start): it gives way to them, but must still
// end. Its time, and the misses made meanwhile.
void measurement_beside_misses(const fs::path& crowded, const fs::path& source, double alone) {
  const PreviewCache cache = open_cache(crowded);
  const unsigned workers = std::max(1U, std::thread::hardware_concurrency());
  std::vector<fs::path> sources;
  for (unsigned i = 0; i < workers; ++i) {
    // Names of their own, so that each worker misses every time.
    sources.push_back(source.parent_path() / ("camera-" + std::to_string(i) + ".jpg"));
    fs::create_hard_link(source, sources.back());
  }
  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};
  double measurement = 0;
  {
    std::vector<std::jthread> making;
    for (const fs::path& photo : sources) {
      making.emplace_back([&, photo] {
        while (!stop) {
          if (auto path = cache.get_or_generate(photo, 1, false)) {
            std::error_code ignored;
            fs::remove(*path, ignored);
            ++misses;
          }
        }
      });
    }
    const auto start = Clock::now();
    (void)cache.total_bytes();
    measurement = seconds_since(start);
    stop = true;
  }
  for (const fs::path& photo : sources) fs::remove(photo);
  std::printf(
      " the measurement while previews are made on all %u cores: %.1f ms (alone %.1f ms), %d misses meanwhile\n",
      workers, measurement * 1e3, alone * 1e3, misses.load());
}

void first_miss_round(const fs::path& work, int files, int rounds) {
  const fs::path crowded = work / "crowded";
  const fs::path empty = work / "empty";
  fill_cache_folder(crowded, files);
  fs::create_directories(empty);
  const fs::path source = work / "camera.jpg";
  tovani::fixtures::write_photo_like_jpeg(source, 1600, 1067, 90);
  tovani::bench::warm_page_cache({source});
  (void)first_miss_at_start(empty, source);  // libvips started, the source read once

  const auto listing_start = Clock::now();
  (void)open_cache(crowded).total_bytes();
  const double listing = seconds_since(listing_start);
  std::printf("First thumbnail miss at start (1600 x 1067), %d rounds:\n", rounds);
  std::printf("  listing %d previews (the start-up measurement): %.1f ms\n", files, listing * 1e3);
  std::printf(" as the machine schedules it:\n");
  compare_first_misses(crowded, empty, source, files, rounds);
  std::printf(" the whole process on one core:\n");
  on_one_core([&] { compare_first_misses(crowded, empty, source, files, rounds); });
  measurement_beside_misses(crowded, source, listing);
  fs::remove_all(crowded);
}

void clear_round(const fs::path& work, int files) {
  const fs::path ours = work / "clear-ours";
  const fs::path tool = work / "clear-find";
  fill_cache_folder(ours, files);
  fill_cache_folder(tool, files);
  const PreviewCache cache = open_cache(ours);
  const auto start = Clock::now();
  const auto freed = cache.clear();
  const double clear = seconds_since(start);
  if (!freed) {
    std::cerr << "bench: " << freed.error().display() << "\n";
    std::exit(1);
  }
  const double find = tovani::bench::run_timed("find " + quoted(tool) + " -maxdepth 1 -name '*.jpg' -delete");
  std::printf("\nClearing %d previews:\n", files);
  std::printf("  PreviewCache::clear (background executor): %.1f ms; find -delete: %.1f ms; ratio %.2f\n",
              clear * 1e3, find * 1e3, clear / find);
}

}  // namespace

int main(int argc, char** argv) {
  const int at_start = argc > 1 ? std::atoi(argv[1]) : 60'000;
  const int to_clear = argc > 2 ? std::atoi(argv[2]) : 75'000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
  tovani::fixtures::TempDir work("bench-cache-start");
  first_miss_round(work.path(), at_start, rounds);
  clear_round(work.path(), to_clear);
  return 0;
}
