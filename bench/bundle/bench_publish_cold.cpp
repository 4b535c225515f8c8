// A first publish: the site of one gallery whose photos have no large
// previews yet, so the build makes every one of them (decode, scale,
// encode) before reading and hashing it. Compared, in the same run and in
// alternating rounds, with `vipsthumbnail -s 2048` on every core (xargs -P)
// over the same files at the same JPEG quality: the tool a user would reach
// for to make the same pictures. Target: at most 1.2x its time.
//
// Memory: the site is held in memory, so each build's peak resident memory
// above what was resident before it is set against the preview bytes the
// site carries (target: at most 1.2x), for the cold build and for a warm
// one right after it that finds every preview in the cache.
//
// Usage: bench_publish_cold [photos (2000)] [width (4000)] [height (3000)] [rounds (2)]
//                           [distinct pictures (all)]
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.hpp"
#include "cache/preview_cache.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "scanner/photo_record.hpp"
#include "util/allocator.hpp"
#include "support/bench_support.hpp"

namespace fs = std::filesystem;
using namespace tovani;
using tovani::bench::quoted;
using tovani::bench::seconds_since;

namespace {

// Camera-like JPEGs under distinct names, `distinct` different pictures
// (each a crop of one larger picture at its own offset, so that every one
// makes a preview of its own bytes, as a shoot's photos do) hard-linked in
// turn under `count` names, so that every photo is its own source to the
// cache (the key includes the path) and to vipsthumbnail (the output name
// follows the input).
std::vector<fs::path> make_photos(const fs::path& dir, std::size_t count, std::size_t distinct, int width,
                                  int height) {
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
  fs::create_directories(dir / "photos");
  std::vector<fs::path> photos;
  for (std::size_t i = 0; i < count; ++i) {
    photos.push_back(dir / "photos" / ("DSC_" + std::to_string(10000 + i) + ".jpg"));
    fs::create_hard_link(masters[i % distinct], photos.back());
  }
  return photos;
}

}  // namespace

int main(int argc, char** argv) {
  // As the studio's program does before its threads start.
  configure_allocator();
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  const int width = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 3000;
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 2;
  const std::size_t distinct =
      std::clamp<std::size_t>(argc > 5 ? std::strtoul(argv[5], nullptr, 10) : count, 1, std::max<std::size_t>(count, 1));
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const fixtures::TempDir scratch("bench-publish-cold");
  const fs::path& dir = scratch.path();
  const std::vector<fs::path> sources = make_photos(dir, count, distinct, width, height);

  std::vector<scanner::PhotoRecord> photos;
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
    photos.push_back(std::move(photo));
  }
  model::WorkspaceState workspace;
  workspace.signing_secret = "bench-secret";
  workspace.galleries.push_back(gallery);

  std::printf("bench_publish_cold: %zu photos of %d x %d (%zu distinct pictures), %u cores\n", count, width, height,
              distinct, cores);
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    // A cache folder of its own each round: every preview is a miss.
    auto cache = cache::PreviewCache::with_cap_gb(dir / ("previews-" + std::to_string(round)), 64);
    if (!cache) {
      std::fprintf(stderr, "%s\n", cache.error().display().c_str());
      return 1;
    }
    double build_seconds = 0;
    const auto build = [&](const char* kind) -> bool {
      const std::uint64_t before = bench::resident_bytes();
      const bool reset = bench::reset_peak_resident();
      const auto start = std::chrono::steady_clock::now();
      auto bundle = bundle::build_site_bundle_at(workspace, photos, *cache, 1700000000);
      const double seconds = seconds_since(start);
      const std::uint64_t peak = bench::peak_resident_bytes();
      if (!bundle) {
        std::fprintf(stderr, "build failed: %s\n", bundle.error().display().c_str());
        return false;
      }
      std::uint64_t previews = 0;
      for (const auto& file : bundle->files) {
        if (file.path.starts_with("/assets/")) previews += file.bytes.size();
      }
      const double rise = peak > before ? static_cast<double>(peak - before) : 0.0;
      std::printf("  round %d %s build: %.2f s; peak resident %.0f MiB, %.0f MiB above the %.0f MiB before it = "
                  "%.2fx the %.0f MiB of previews (target <= 1.2)%s\n",
                  round + 1, kind, seconds, bench::mib(peak), bench::mib(static_cast<std::uint64_t>(rise)),
                  bench::mib(before), rise / static_cast<double>(std::max<std::uint64_t>(previews, 1)),
                  bench::mib(previews), reset ? "" : " (peak not reset: the process's)");
      if (build_seconds == 0) build_seconds = seconds;
      bundle = Result<bundle::SiteBundle>(bundle::SiteBundle{});
      // As a deploy does once its site is let go.
      release_free_memory();
      return true;
    };
    if (!build("cold") || !build("warm")) return 1;
    std::error_code ignored;
    fs::remove_all(cache->dir, ignored);

    const fs::path out = dir / ("vipsthumbnail-" + std::to_string(round));
    fs::create_directories(out);
    const double tool_seconds = bench::run_timed("cd " + quoted(dir / "photos") + " && ls | xargs -P" +
                                                 std::to_string(cores) + " -n 25 vipsthumbnail -s 2048 -o " +
                                                 quoted(out) + "/%s.jpg[Q=88]");
    fs::remove_all(out, ignored);
    ratios.push_back(build_seconds / tool_seconds);
    std::printf("  round %d: build %.2f s (%.1f previews/s), vipsthumbnail -P%u %.2f s; build/vipsthumbnail = %.2f\n",
                round + 1, build_seconds, static_cast<double>(count) / build_seconds, cores, tool_seconds,
                build_seconds / tool_seconds);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("  median build/vipsthumbnail = %.2f (target <= 1.2)\n", ratios[ratios.size() / 2]);
  return 0;
}
