// Building the site of 1,000 published photos whose large previews are
// already cached: wall time and peak memory against the total preview bytes
// (the whole site is held in memory, so the aim is one copy of each preview
// and little else: peak under 1.2x the preview bytes). The time is compared
// with sha256sum and b3sum reading and hashing the same files, one after the
// other (a publish names its assets by SHA-256 and uploads them under
// BLAKE3 hashes, both computed by the build; the target is a build no slower
// than the two tools), in alternating rounds from a warm page cache, after
// the freshly written files have reached the disk. The processor time of
// both sides is shown too: on a loaded machine it says what the wall times
// cannot (the tools hold no more than a read buffer; the build holds every
// preview, so it also pays for the first touch of that much fresh memory).
//
// Usage: bench_bundle [photos] [kib-per-preview]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.hpp"
#include "cache/preview_cache.hpp"
#include "fixtures/temp_dir.hpp"
#include "scanner/photo_record.hpp"
#include "util/allocator.hpp"

namespace fs = std::filesystem;
using namespace tovani;

namespace {

// User plus system time of this process (`who` RUSAGE_SELF) or of its
// finished children (RUSAGE_CHILDREN), in seconds.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A preview-sized JPEG stand-in: a real frame header, then noise. The build
// reads the header and copies the bytes; it never decodes them.
void write_preview(const fs::path& path, std::size_t size, std::mt19937_64& random, std::string& buffer) {
  buffer.assign("\xFF\xD8\xFF\xC0\x00\x11\x08\x05\x55\x08\x00", 11);  // 2048 x 1365
  buffer.resize(size);
  for (std::size_t i = 11; i + 8 <= size; i += 8) {
    const std::uint64_t r = random();
    for (int b = 0; b < 8; ++b) buffer[i + static_cast<std::size_t>(b)] = static_cast<char>((r >> (8 * b)) & 0xFF);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(buffer.data(), static_cast<std::streamsize>(size));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // As the studio's program does before its threads start.
  configure_allocator();
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
  const std::size_t kib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 400;
  const fixtures::TempDir scratch("bench-bundle");
  const fs::path& dir = scratch.path();

  auto cache = cache::PreviewCache::with_cap_gb(dir / "previews", 64);
  if (!cache) {
    std::fprintf(stderr, "%s\n", cache.error().display().c_str());
    return 1;
  }
  fs::create_directories(dir / "photos");

  // The photos' large previews are already in the cache (written under their
  // cache keys), of varying size around the mean as real ones vary.
  std::mt19937_64 random(42);
  std::string buffer;
  std::uint64_t total_bytes = 0;
  std::vector<scanner::PhotoRecord> photos;
  for (std::size_t i = 0; i < count; ++i) {
    scanner::PhotoRecord photo;
    photo.id = std::to_string(i);
    photo.name = "IMG_" + photo.id;
    photo.taken_at = "2024-01-01 00:00:00";
    photo.camera = "Camera";
    photo.exif = "1/100s";
    photo.rendered_path = dir / "photos" / (photo.name + ".jpg");
    photo.width = 2048;
    photo.height = 1365;
    std::ofstream(*photo.rendered_path) << "source " << i;
    auto key = cache->cache_key(*photo.rendered_path, true);
    if (!key) {
      std::fprintf(stderr, "%s\n", key.error().display().c_str());
      return 1;
    }
    const std::size_t size = kib * 1024 / 2 + static_cast<std::size_t>(random() % (kib * 1024));
    write_preview(cache->dir / *key, size, random, buffer);
    total_bytes += size;
    photos.push_back(std::move(photo));
  }
  buffer = std::string();

  // Ten galleries of a tenth each, and one more that repeats the first hundred.
  model::WorkspaceState workspace;
  workspace.signing_secret = "bench-secret";
  const std::size_t per_gallery = std::max<std::size_t>(1, count / 10);
  for (std::size_t g = 0; g * per_gallery < count; ++g) {
    model::Gallery gallery;
    gallery.id = "g" + std::to_string(g);
    gallery.slug = "gallery-" + std::to_string(g);
    gallery.title = "Gallery " + std::to_string(g);
    gallery.published = true;
    for (std::size_t i = g * per_gallery; i < std::min(count, (g + 1) * per_gallery); ++i) {
      gallery.items.push_back(std::to_string(i));
    }
    workspace.galleries.push_back(gallery);
  }
  model::Gallery best = workspace.galleries.front();
  best.id = "best";
  best.slug = "best";
  workspace.galleries.push_back(best);

  // Written files first reach the disk and are read once, so neither side
  // pays for write-back or a cold page cache.
  ::sync();
  const std::string in_cache = "cd '" + cache->dir.string() + "' && ";
  const std::string hash_command = in_cache + "sha256sum -- *.jpg > /dev/null && b3sum -- *.jpg > /dev/null";
  const std::string sha_command = in_cache + "sha256sum -- *.jpg > /dev/null";
  if (std::system(hash_command.c_str()) != 0) {
    std::fprintf(stderr, "sha256sum or b3sum failed\n");
    return 1;
  }

  const double preview_mib = static_cast<double>(total_bytes) / (1024.0 * 1024.0);
  constexpr int kRounds = 3;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    const long baseline_kib = peak_rss_kib();
    const double build_cpu_start = cpu_seconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    auto bundle = bundle::build_site_bundle_at(workspace, photos, *cache, 1700000000);
    const double build_seconds = seconds_since(start);
    const double build_cpu = cpu_seconds(RUSAGE_SELF) - build_cpu_start;
    const long peak_kib = peak_rss_kib();
    if (!bundle) {
      std::fprintf(stderr, "build failed: %s\n", bundle.error().display().c_str());
      return 1;
    }
    std::uint64_t bundle_bytes = 0;
    for (const auto& file : bundle->files) bundle_bytes += file.bytes.size();
    const std::size_t files = bundle->files.size();
    bundle = Result<bundle::SiteBundle>(bundle::SiteBundle{});

    const double hash_cpu_start = cpu_seconds(RUSAGE_CHILDREN);
    const auto hash_start = std::chrono::steady_clock::now();
    const int status = std::system(hash_command.c_str());
    const double hash_seconds = seconds_since(hash_start);
    const double hash_cpu = cpu_seconds(RUSAGE_CHILDREN) - hash_cpu_start;
    const auto sha_start = std::chrono::steady_clock::now();
    const int sha_status = std::system(sha_command.c_str());
    const double sha_seconds = seconds_since(sha_start);
    if (status != 0 || sha_status != 0) return 1;
    ratios.push_back(build_seconds / hash_seconds);

    if (round == 0) {
      std::printf("bench_bundle: %zu photos, %.1f MiB of previews, %zu files, %.1f MiB bundle, %u cores\n", count,
                  preview_mib, files, static_cast<double>(bundle_bytes) / (1024.0 * 1024.0),
                  std::thread::hardware_concurrency());
      // Peak resident memory only grows: the first round's rise is the build's.
      const double peak_mib = static_cast<double>(peak_kib - baseline_kib) / 1024.0;
      std::printf("  peak memory above start: %.1f MiB = %.3f x preview bytes (target < 1.2)\n", peak_mib,
                  peak_mib / preview_mib);
    }
    std::printf(
        "  round %d: build %.3f s (%.0f MiB/s), sha256sum + b3sum %.3f s (sha256sum alone %.3f s); "
        "build/(sha256sum + b3sum) = %.2f; processor time %.2f s vs %.2f s\n",
        round + 1, build_seconds, preview_mib / build_seconds, hash_seconds, sha_seconds, build_seconds / hash_seconds,
        build_cpu, hash_cpu);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("  median build/(sha256sum + b3sum) = %.2f (target <= 1.0)\n", ratios[ratios.size() / 2]);
  return 0;
}
