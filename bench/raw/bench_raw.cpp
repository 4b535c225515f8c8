// Three measurements, printed as plain text:
//  1. inspecting a 1 GB RAW file (sparse: a real IFD structure, an embedded
//     preview, and sensor data that is never read): bytes read and time;
//  2. hostile fill: a TIFF whose 64 IFDs name one candidate 32,704 times,
//     the candidate being FF D8 and 64 MiB of 0xFF, and a ".jpg" of FF D8
//     and 64 MiB of 0xFF for the size reader: bytes read and time;
//  3. read_photo_exif over 1,000 JPEGs with EXIF against `exiv2 -pt` and
//     `exiftool -fast2` run over the same files in the same run, as ratios.
//     The tools get all files in one invocation, so their start-up is
//     shared across the files as a user's batch run would share it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/bytes.hpp"
#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tiff_builder.hpp"
#include "raw/inspect.hpp"
#include "scanner/exif_summary.hpp"
#include "scanner/image_size.hpp"

namespace {

using namespace tovani::fixtures;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr std::uint64_t kRawFileSize = 1ULL << 30;

Bytes camera_exif(int index) {
  const std::string date = "2024:03:09 07:" + std::to_string(10 + index % 50) + ":00";
  return exif_tiff({ascii(0x010F, "NIKON CORPORATION"), ascii(0x0110, "NIKON Z 6"), shorts(0x0112, {1}),
                    ascii(0x0131, "Ver.01.00"), ascii(0x0132, date)},
                   {rationals(0x829A, {{1, 250}}), rationals(0x829D, {{28, 10}}), shorts(0x8827, {400}),
                    ascii(0x9003, date), ascii(0x9004, date), rationals(0x920A, {{50, 1}}),
                    rationals(0x9204, {{0, 6}}, 10), shorts(0x9207, {5}), shorts(0x9209, {16})},
                   {longs(0x0103, {6})});
}

// A NEF-like file: IFD0 (camera, sensor strip far into the file, SubIFD),
// a SubIFD with a 1616 x 1080 JPEG preview of ~300 KiB, IFD1 with a thumbnail.
Bytes raw_structure() {
  TiffBuilder b;
  b.add_ifd({ascii(0x010F, "NIKON CORPORATION"), ascii(0x0110, "NIKON Z 6"), longs(0x0111, {64 * 1024 * 1024}),
             shorts(0x0112, {1}), longs(0x0117, {900 * 1024 * 1024}), offsets_to(0x014A, {ifd_ref(1)}),
             offset_to(0x8769, ifd_ref(2))});
  const Bytes preview = make_jpeg({.width = 1616, .height = 1080, .exif_tiff = camera_exif(0), .scan_bytes = 300 * 1024});
  const std::size_t preview_blob = b.add_blob(preview);
  b.add_ifd({longs(0x00FE, {1}), offset_to(0x0201, blob_ref(preview_blob)), longs(0x0202, {preview.size()})});
  b.add_ifd({rationals(0x829A, {{1, 250}}), rationals(0x829D, {{28, 10}}), shorts(0x8827, {400}),
             ascii(0x9003, "2024:03:09 07:05:00"), rationals(0x920A, {{50, 1}})});
  const Bytes thumb = make_jpeg({.width = 160, .height = 120, .scan_bytes = 4000});
  const std::size_t thumb_blob = b.add_blob(thumb);
  b.set_next(0, ifd_ref(b.add_ifd({offset_to(0x0201, blob_ref(thumb_blob)), longs(0x0202, {thumb.size()})})));
  return b.build();
}

void bench_raw_inspection(const TempDir& dir) {
  const auto path = dir.file("big.nef");
  write_file(path, raw_structure());
  std::filesystem::resize_file(path, kRawFileSize);  // sparse: the sensor data is a hole

  auto file = tovani::raw::FileSource::open(path);
  if (!file) return;
  const tovani::raw::CountingSource counting(*file);
  const auto info = tovani::raw::inspect_raw(counting, tovani::raw::exiv2_exif_reader());
  if (!info || !info->preview) {
    std::printf("inspection failed\n");
    return;
  }
  const int runs = 2000;
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    if (!tovani::raw::inspect_raw_file(path)) std::printf("inspection failed\n");
  }
  const double per_file = seconds_since(start) / runs;
  std::printf("RAW inspection of a %llu-byte file: %llu bytes read in %llu reads (%.1f%% of 1 MiB), %.1f us per file\n",
              static_cast<unsigned long long>(kRawFileSize), static_cast<unsigned long long>(counting.bytes_read()),
              static_cast<unsigned long long>(counting.reads()), 100.0 * static_cast<double>(counting.bytes_read()) / (1 << 20),
              per_file * 1e6);
  std::printf("  chosen preview %ux%u at %llu, camera \"%s\", summary \"%s\"\n", info->preview->width,
              info->preview->height, static_cast<unsigned long long>(info->preview->offset),
              info->metadata.camera.c_str(), info->metadata.exif.c_str());
}

// Writes `head`, FF D8 and then 0xFF up to `size` bytes in all.
void write_fill_file(const std::filesystem::path& path, Bytes head, std::uint64_t size) {
  head.push_back(0xFF);
  head.push_back(0xD8);
  head.resize(static_cast<std::size_t>(size), 0xFF);
  write_file(path, head);
}

void bench_hostile_fill(const TempDir& dir) {
  constexpr std::uint64_t kFill = 64ULL * 1024 * 1024;
  const auto tiff_path = dir.file("fill.nef");
  const auto structure = static_cast<std::uint32_t>(tiff_repeating_one_candidate(0, 0).size());
  write_fill_file(tiff_path, tiff_repeating_one_candidate(structure, static_cast<std::uint32_t>(kFill)),
                  structure + kFill);
  const auto jpeg_path = dir.file("fill.jpg");
  write_fill_file(jpeg_path, {}, 2 + kFill);

  auto tiff = tovani::raw::FileSource::open(tiff_path);
  auto jpeg = tovani::raw::FileSource::open(jpeg_path);
  if (!tiff || !jpeg) return;
  const tovani::raw::CountingSource tiff_counting(*tiff);
  const auto info = tovani::raw::inspect_raw(tiff_counting, tovani::raw::null_exif_reader());
  const tovani::raw::CountingSource jpeg_counting(*jpeg);
  const auto size = tovani::scanner::read_image_size(jpeg_counting);

  const int runs = 20;
  auto start = Clock::now();
  for (int i = 0; i < runs; ++i) (void)tovani::raw::inspect_raw_file(tiff_path, tovani::raw::null_exif_reader());
  const double inspect = seconds_since(start) / runs;
  start = Clock::now();
  for (int i = 0; i < runs; ++i) (void)tovani::scanner::read_image_size(jpeg_path);
  const double measure = seconds_since(start) / runs;
  std::printf("Hostile fill (FF D8 and 64 MiB of 0xFF):\n");
  std::printf("  RAW inspection, 64 IFDs x 511 candidates on the fill: %llu bytes in %llu reads, %.1f us (%s)\n",
              static_cast<unsigned long long>(tiff_counting.bytes_read()),
              static_cast<unsigned long long>(tiff_counting.reads()), inspect * 1e6,
              info && !info->preview ? "no preview" : "unexpected result");
  std::printf("  image size of the .jpg: %llu bytes in %llu reads, %.1f us (%s)\n",
              static_cast<unsigned long long>(jpeg_counting.bytes_read()),
              static_cast<unsigned long long>(jpeg_counting.reads()), measure * 1e6,
              size ? "unexpected size" : "no size");
}

// A real 640 x 480 JPEG from libvips carrying a camera's EXIF block.
Bytes real_camera_jpeg(int index) { return real_jpeg(640, 480, camera_exif(index)); }

double time_command(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return seconds_since(start);
}

void bench_photo_exif(const TempDir& dir) {
  const int count = 1000;
  const auto folder = dir.path() / "jpegs";
  std::filesystem::create_directories(folder);
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(folder / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
    write_file(files.back(), real_camera_jpeg(i));
  }
  // Warm the page cache for everyone alike.
  std::size_t checksum = 0;
  for (const auto& f : files) checksum += tovani::scanner::read_photo_exif(f).exif.size();

  const auto start = Clock::now();
  for (const auto& f : files) checksum += tovani::scanner::read_photo_exif(f).camera.size();
  const double ours = seconds_since(start);

  const std::string list = "'" + folder.string() + "'/*.jpg";
  const double exiv2 = time_command("exiv2 -pt " + list + " > /dev/null 2>&1");
  const double exiftool = time_command("exiftool -fast2 " + list + " > /dev/null 2>&1");

  std::printf("read_photo_exif over %d JPEGs: %.1f us per file (checksum %zu)\n", count, ours / count * 1e6, checksum);
  const auto report = [&](const char* name, double total) {
    if (total < 0) {
      std::printf("  %s: not available\n", name);
      return;
    }
    std::printf("  %-16s %.1f us per file: read_photo_exif is %.1fx faster\n", name, total / count * 1e6, total / ours);
  };
  report("exiv2 -pt", exiv2);
  report("exiftool -fast2", exiftool);
}

}  // namespace

int main() {
  const TempDir dir;
  bench_raw_inspection(dir);
  bench_hostile_fill(dir);
  bench_photo_exif(dir);
  return 0;
}
