// A first publish: the site of one gallery whose photos have no large
// previews yet, so the build makes every one of them (decode, scale,
// encode) before reading and hashing it. Compared, in the same run and in
// alternating rounds, with `vipsthumbnail -s 2048` on every core (xargs -P)
// over the same files at the same JPEG quality: the tool a user would reach
// for to make the same pictures, run with one libvips thread per process as
// its users run it under xargs, and with libvips' default threads; the
// faster of the two is the peer. Target: at most 1.2x its time.
//
// Memory: the site is held in memory, so each build's peak resident memory
// above what was resident before it is set against the bytes the site
// carries, for the cold build and for a warm one right after it that finds
// every preview in the cache. A cold build also holds the previews being
// made at once, one per core, within what the decode budget lets them
// reserve together; the most they reserved at once is read from the budget
// and printed beside it. Target: at most 1.2x the site's bytes plus that
// reservation (a warm build reserves nothing). What they actually hold is
// far less than they reserve: libvips' pixel buffers (some 5 MiB a decode
// of a 4000 x 3000 photo), the encoder's, and the free memory the
// allocator keeps between them. A site of many distinct pictures hides
// most of that: its peak comes as the last previews are made, and its own
// buffers are placed in the free memory. A site of copies is small and
// peaks in mid-run, so all of it shows above the site.
//
// Copies: then the same number of photos over an eighth as many pictures
// (copies of a photo in several folders), cold and warm, whose peak is set
// against the bytes of their smaller site the same way. Rounds 0 runs only
// this case.
//
// Usage: bench_publish_cold [photos (2000)] [width (4000)] [height (3000)] [rounds (2)]
//                           [distinct pictures (all)] [pictures of the copies case (photos / 8; 0: none)]
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.hpp"
#include "cache/decode_budget.hpp"
#include "cache/preview_cache.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "scanner/photo_record.hpp"
#include "support/bench_support.hpp"
#include "util/allocator.hpp"

namespace fs = std::filesystem;
using namespace tovani;
using tovani::bench::quoted;
using tovani::bench::seconds_since;

namespace {

// `distinct` camera-like JPEGs in dir/masters, each a crop of one larger
// picture at its own offset, so that every one makes a preview of its own
// bytes, as a shoot's photos do.
std::vector<fs::path> make_masters(const fs::path& dir, std::size_t distinct, int width, int height) {
  constexpr int kMargin = 64;
  fs::create_directories(dir / "masters");
  const fs::path base = dir / "masters" / "base.jpg";
  fixtures::write_photo_like_jpeg(base, width + kMargin, height + kMargin, 92);
  std::vector<fs::path> masters(distinct);
  for (std::size_t i = 0; i < distinct; ++i) masters[i] = dir / "masters" / ("m" + std::to_string(i) + ".jpg");
  VipsImage* whole = vips_image_new_from_file(base.c_str(), "access", VIPS_ACCESS_RANDOM, nullptr);
  if (whole == nullptr || vips_image_wio_input(whole) != 0) vips_error_exit("bench: cannot load %s", base.c_str());
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> writers;
    for (unsigned t = 0; t < std::max(1U, std::thread::hardware_concurrency()); ++t) {
      writers.emplace_back([&] {
        for (std::size_t i = next++; i < distinct; i = next++) {
          VipsImage* crop = nullptr;
          const int left = static_cast<int>(i % kMargin), top = static_cast<int>((i / kMargin) % kMargin);
          if (vips_crop(whole, &crop, left, top, width, height, nullptr) != 0 ||
              vips_jpegsave(crop, masters[i].c_str(), "Q", 92, nullptr) != 0) {
            vips_error_exit("bench: cannot write %s", masters[i].c_str());
          }
          g_object_unref(crop);
        }
      });
    }
  }
  g_object_unref(whole);
  fs::remove(base);
  bench::warm_page_cache(masters);
  return masters;
}

// `count` photos in dir/`folder` over the first `pictures` masters in turn,
// hard-linked, so that every photo is its own source to the cache (the key
// includes the path) and to vipsthumbnail (the output name follows the
// input).
std::vector<fs::path> link_photos(const fs::path& dir, const std::string& folder, const std::vector<fs::path>& masters,
                                  std::size_t count, std::size_t pictures) {
  fs::create_directories(dir / folder);
  std::vector<fs::path> photos;
  for (std::size_t i = 0; i < count; ++i) {
    photos.push_back(dir / folder / ("DSC_" + std::to_string(10000 + i) + ".jpg"));
    fs::create_hard_link(masters[i % pictures], photos.back());
  }
  return photos;
}

// A workspace of one published gallery of `sources`, with their records.
struct Library {
  std::vector<scanner::PhotoRecord> photos;
  model::WorkspaceState workspace;
};

Library library_of(const std::vector<fs::path>& sources, int width, int height) {
  Library library;
  model::Gallery gallery;
  gallery.id = "g";
  gallery.slug = "first-publish";
  gallery.title = "First publish";
  gallery.published = true;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    scanner::PhotoRecord photo;
    photo.id = std::to_string(i);
    photo.name = sources[i].filename().string();
    photo.rendered_path = sources[i];
    photo.width = static_cast<std::uint32_t>(width);
    photo.height = static_cast<std::uint32_t>(height);
    gallery.items.push_back(photo.id);
    library.photos.push_back(std::move(photo));
  }
  library.workspace.signing_secret = "bench-secret";
  library.workspace.galleries.push_back(gallery);
  return library;
}

// Builds the site once and prints its time and its peak resident memory
// above what was resident before it, against the bytes the site carries
// (its files and its Worker script) and the most its decodes reserved at
// once; the seconds, or none when it failed.
std::optional<double> measure_build(const Library& library, const cache::PreviewCache& cache, const std::string& what) {
  cache::DecodeBudget& budget = cache::preview_decode_budget();
  const std::uint64_t before = bench::resident_bytes();
  const bool reset = bench::reset_peak_resident();
  budget.restart_peak();
  const auto start = std::chrono::steady_clock::now();
  auto bundle = bundle::build_site_bundle_at(library.workspace, library.photos, cache, 1700000000);
  const double seconds = seconds_since(start);
  const std::uint64_t peak = bench::peak_resident_bytes();
  const std::uint64_t reserved = budget.peak_in_use();
  if (!bundle) {
    std::fprintf(stderr, "build failed: %s\n", bundle.error().display().c_str());
    return std::nullopt;
  }
  std::uint64_t previews = 0, site = bundle->worker_script.size();
  for (const auto& file : bundle->files) {
    site += file.bytes.size();
    if (file.path.starts_with("/assets/")) previews += file.bytes.size();
  }
  const double rise = peak > before ? static_cast<double>(peak - before) : 0.0;
  const double allowed = 1.2 * static_cast<double>(site) + static_cast<double>(reserved);
  std::printf(
      "  %s build: %.2f s; peak resident %.0f MiB, %.0f MiB above the %.0f MiB before it = "
      "%.2fx the %.1f MiB the site carries (%.1f MiB of previews) (load %.1f)%s\n"
      "    its decodes reserved at most %.0f MiB at once; target: rise <= 1.2x the site + that = %.0f MiB: %s "
      "(%.0f MiB above 1.2x the site)\n",
      what.c_str(), seconds, bench::mib(peak), bench::mib(static_cast<std::uint64_t>(rise)), bench::mib(before),
      rise / static_cast<double>(std::max<std::uint64_t>(site, 1)), bench::mib(site), bench::mib(previews),
      bench::load_average(), reset ? "" : " (peak not reset: the process's)", bench::mib(reserved),
      bench::mib(static_cast<std::uint64_t>(allowed)), rise <= allowed ? "met" : "MISSED",
      (rise - 1.2 * static_cast<double>(site)) / (1024.0 * 1024.0));
  bundle = Result<bundle::SiteBundle>(bundle::SiteBundle{});
  // As a deploy does once its site is let go.
  release_free_memory();
  return seconds;
}

std::optional<cache::PreviewCache> open_cache(const fs::path& dir) {
  auto cache = cache::PreviewCache::with_cap_gb(dir, 64);
  if (!cache) {
    std::fprintf(stderr, "%s\n", cache.error().display().c_str());
    return std::nullopt;
  }
  return *cache;
}

}  // namespace

int main(int argc, char** argv) {
  // As the studio's program does before its threads start.
  configure_allocator();
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  const int width = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 3000;
  const int rounds = argc > 4 ? std::max(0, std::atoi(argv[4])) : 2;
  const std::size_t distinct = std::clamp<std::size_t>(argc > 5 ? std::strtoul(argv[5], nullptr, 10) : count, 1,
                                                       std::max<std::size_t>(count, 1));
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  // The copies case: as many photos over an eighth as many pictures (a
  // photo in several folders, the same frame exported twice), whose site
  // carries each picture once.
  const std::size_t copies_of =
      std::min(distinct, argc > 6 ? std::strtoul(argv[6], nullptr, 10) : std::max<std::size_t>(count / 8, 1));
  const fixtures::TempDir scratch("bench-publish-cold");
  const fs::path& dir = scratch.path();
  const std::vector<fs::path> masters = make_masters(dir, distinct, width, height);
  const Library library = library_of(link_photos(dir, "photos", masters, count, distinct), width, height);

  std::printf("bench_publish_cold: %zu photos of %d x %d (%zu distinct pictures), %u cores (load %.1f)\n", count, width,
              height, distinct, cores, bench::load_average());
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    // A cache folder of its own each round: every preview is a miss.
    const auto cache = open_cache(dir / ("previews-" + std::to_string(round)));
    if (!cache) return 1;
    const std::string name = "round " + std::to_string(round + 1);
    const std::optional<double> build_seconds = measure_build(library, *cache, name + " cold");
    if (!build_seconds || !measure_build(library, *cache, name + " warm")) return 1;
    std::error_code ignored;
    fs::remove_all(cache->dir, ignored);

    const fs::path out = dir / ("vipsthumbnail-" + std::to_string(round));
    const bench::VipsthumbnailTimes tool = bench::run_vipsthumbnail_on_every_core(
        dir / "photos", cores, 25, "-s 2048 -o " + quoted(out) + "/%s.jpg[Q=88]", out);
    fs::remove_all(out, ignored);
    ratios.push_back(*build_seconds / tool.fairest());
    std::printf("  round %d: build %.2f s (%.1f previews/s); build/vipsthumbnail = %.2f (the faster run below)\n",
                round + 1, *build_seconds, static_cast<double>(count) / *build_seconds, ratios.back());
    bench::print_vipsthumbnail_times(tool, cores, *build_seconds, "    ");
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("  median build/vipsthumbnail = %.2f (target <= 1.2)\n", ratios[ratios.size() / 2]);
  }

  if (copies_of > 0 && copies_of < count) {
    std::printf("copies: %zu photos of %zu pictures (load %.1f)\n", count, copies_of, bench::load_average());
    const Library copies = library_of(link_photos(dir, "copies", masters, count, copies_of), width, height);
    const auto cache = open_cache(dir / "previews-copies");
    if (!cache || !measure_build(copies, *cache, "copies cold") || !measure_build(copies, *cache, "copies warm")) {
      return 1;
    }
  }
  return 0;
}
