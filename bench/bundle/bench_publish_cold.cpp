// A first publish: the site of one gallery whose photos have no large
// previews yet, so the build makes every one of them (decode, scale,
// encode) before reading and hashing it. Compared, in the same run and in
// alternating rounds, with `vipsthumbnail -s 2048` on every core (xargs -P)
// over the same files at the same JPEG quality: the tool a user would reach
// for to make the same pictures. Target: at most 1.2x its time.
//
// Usage: bench_publish_cold [photos (2000)] [width (4000)] [height (3000)] [rounds (2)]
#include <sys/resource.h>

#include <algorithm>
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
#include "support/bench_support.hpp"

namespace fs = std::filesystem;
using namespace tovani;
using tovani::bench::quoted;
using tovani::bench::seconds_since;

namespace {

// Camera-like JPEGs under distinct names: a few different pictures, each
// hard-linked many times, so that every photo is its own source to the
// cache (the key includes the path) and to vipsthumbnail (the output name
// follows the input).
std::vector<fs::path> make_photos(const fs::path& dir, std::size_t count, int width, int height) {
  constexpr std::size_t kPictures = 8;
  fs::create_directories(dir / "masters");
  std::vector<fs::path> masters;
  for (std::size_t i = 0; i < kPictures; ++i) {
    masters.push_back(dir / "masters" / ("m" + std::to_string(i) + ".jpg"));
    fixtures::write_photo_like_jpeg(masters.back(), width - static_cast<int>(i), height, 92);
  }
  bench::warm_page_cache(masters);
  fs::create_directories(dir / "photos");
  std::vector<fs::path> photos;
  for (std::size_t i = 0; i < count; ++i) {
    photos.push_back(dir / "photos" / ("DSC_" + std::to_string(10000 + i) + ".jpg"));
    fs::create_hard_link(masters[i % kPictures], photos.back());
  }
  return photos;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  const int width = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int height = argc > 3 ? std::atoi(argv[3]) : 3000;
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 2;
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const fixtures::TempDir scratch("bench-publish-cold");
  const fs::path& dir = scratch.path();
  const std::vector<fs::path> sources = make_photos(dir, count, width, height);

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

  std::printf("bench_publish_cold: %zu photos of %d x %d, %u cores\n", count, width, height, cores);
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    // A cache folder of its own each round: every preview is a miss.
    auto cache = cache::PreviewCache::with_cap_gb(dir / ("previews-" + std::to_string(round)), 64);
    if (!cache) {
      std::fprintf(stderr, "%s\n", cache.error().display().c_str());
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    auto bundle = bundle::build_site_bundle_at(workspace, photos, *cache, 1700000000);
    const double build_seconds = seconds_since(start);
    if (!bundle) {
      std::fprintf(stderr, "build failed: %s\n", bundle.error().display().c_str());
      return 1;
    }
    bundle = Result<bundle::SiteBundle>(bundle::SiteBundle{});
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
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::sort(ratios.begin(), ratios.end());
  std::printf("  median build/vipsthumbnail = %.2f (target <= 1.2); peak resident %.0f MiB\n",
              ratios[ratios.size() / 2], static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
