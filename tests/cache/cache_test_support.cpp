/*
 * Supplies the cache tests' fixture and helpers: SetUp lays out a scratch photos folder and a
 * preview cache capped at 20 GB, and cache_files lists the cache folder. The free functions make
 * preview-style names, read modification times in nanoseconds, write a black JPEG through libvips,
 * and build a PNG from big-endian fields and CRC-checked chunks.
 */
#include "cache_test_support.hpp"

#include <sys/stat.h>
#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "cache/vips_runtime.hpp"
#include "fixtures/pictures.hpp"

namespace tovani::cache {

void CacheTest::SetUp() {
  cache_dir = scratch / "cache" / "kestrova" / "previews";
  photos = scratch / "photos";
  std::filesystem::create_directories(photos);
  auto made = PreviewCache::with_cap_gb(cache_dir, 20);
  // ASSERT in SetUp ends the test here when the cache cannot be made, so no test body runs with an
  // empty cache.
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

std::string preview_name(std::uint64_t n) {
  std::string digits(32, '0');
  // Fills from the right and stops once n is zero: n = 0x1a gives thirty zeros then "1a", and n =
  // 0 leaves all 32 zeros.
  for (auto digit = digits.rbegin(); n != 0; n >>= 4, ++digit) *digit = "0123456789abcdef"[n & 0xF];
  return digits + ".jpg";
}

long long modification_ns(const std::filesystem::path& path) {
  struct stat info {};
  // lstat reports a symlink's own time rather than its target's; -1 marks a failed lookup.
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
}

void write_black_jpeg(const std::filesystem::path& path, int width, int height) {
  fixtures::start_vips();
  VipsImage* black = nullptr;
  if (vips_black(&black, width, height, "bands", 3, nullptr) != 0) throw std::runtime_error("vips_black failed");
  const VipsPtr<VipsImage> owned(black);
  if (vips_jpegsave(black, path.c_str(), nullptr) != 0) throw std::runtime_error("vips_jpegsave failed");
}

namespace {

void put32be(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void png_chunk(std::string& out, std::string_view type, const std::string& body) {
  put32be(out, static_cast<std::uint32_t>(body.size()));
  const std::string typed = std::string(type) + body;
  out += typed;
  // The checksum covers the chunk type and body but not the length, as PNG requires.
  put32be(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

std::string png_header_only(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, PngColour colour,
                            bool interlaced) {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  std::string header;
  put32be(header, width);
  put32be(header, height);
  // Compression and filter method bytes stay 0; the last byte is the interlace flag.
  header += {static_cast<char>(bit_depth), static_cast<char>(colour), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
  png_chunk(png, "IHDR", header);
  png_chunk(png, "IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));
  png_chunk(png, "IEND", "");
  return png;
}

}  // namespace tovani::cache
