// What a preview decode really holds at its peak against what the decode
// budget reserves for it, per kind of picture: a streamed 16-bit PNG, a
// baseline JPEG (both stream their rows), a progressive JPEG (which holds
// its coefficients) and an interlaced PNG (which holds its frame). Each
// decode runs in a fresh child process, which reports the growth of its
// peak resident memory; vipsthumbnail, what a user would otherwise run,
// makes the same large preview for comparison. Memory is measured, so the
// figures hold under any load; run with no argument.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <vips/vips.h>

#include "support/bench_support.hpp"
#include "cache/preview_cache.hpp"
#include "cache/preview_image.hpp"
#include "fixtures/temp_dir.hpp"
#include "raw/byte_source.hpp"

namespace fs = std::filesystem;
using namespace tovani;

namespace {

struct Picture {
  const char* name;
  fs::path path;
  cache::ImageFormat format;
};

long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A flat picture written by libvips straight to disk, never held whole.
void write_picture(const fs::path& path, int width, int height, bool sixteen_bits, const char* options) {
  VipsImage* black = nullptr;
  if (vips_black(&black, width, height, "bands", 3, nullptr) != 0) vips_error_exit("black");
  VipsImage* cast = nullptr;
  if (vips_cast(black, &cast, sixteen_bits ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR, nullptr) != 0)
    vips_error_exit("cast");
  // Saved with 16 bits only when it says it is 16-bit RGB.
  VipsImage* tagged = nullptr;
  if (vips_copy(cast, &tagged, "interpretation", sixteen_bits ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB,
                nullptr) != 0)
    vips_error_exit("copy");
  if (vips_image_write_to_file(tagged, (path.string() + options).c_str(), nullptr) != 0) vips_error_exit("save");
  g_object_unref(tagged);
  g_object_unref(cast);
  g_object_unref(black);
}

// Run as "decode FORMAT PATH": decodes one large preview in this fresh
// process and prints the reserved bytes and the growth of the peak resident
// memory during the decode.
int decode_in_this_process(const std::string& format_name, const fs::path& path) {
  const auto format = format_name == "png" ? cache::ImageFormat::Png : cache::ImageFormat::Jpeg;
  auto file = raw::FileSource::open(path);
  if (!file) return 1;
  auto plan = cache::plan_decode(*file, format, cache::kLargeBound);
  if (!plan) return 1;
  const long before = peak_kib();
  auto image = cache::decode_preview(*file, format, cache::kLargeBound, 1);
  if (!image) {
    std::printf("%llu 0\n", static_cast<unsigned long long>(plan->held_bytes));
    return 0;
  }
  std::printf("%llu %llu\n", static_cast<unsigned long long>(plan->held_bytes),
              static_cast<unsigned long long>(peak_kib() - before) * 1024ULL);
  return 0;
}

// {reserved bytes, peak growth in bytes} of one large-preview decode, in a
// fresh process (a child forked from this one, which has run libvips
// threads, could inherit a lock held by one of them).
std::pair<std::uint64_t, std::uint64_t> measure_decode(const Picture& picture) {
  const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe decode " +
                              (picture.format == cache::ImageFormat::Png ? "png " : "jpeg ") +
                              bench::quoted(picture.path);
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return {0, 0};
  unsigned long long reserved = 0, peak = 0;
  if (std::fscanf(out, "%llu %llu", &reserved, &peak) != 2) reserved = peak = 0;
  ::pclose(out);
  return {reserved, peak};
}

// Peak resident memory of vipsthumbnail making the same large preview, as
// /usr/bin/time reports it.
std::uint64_t vipsthumbnail_peak(const Picture& picture, const fs::path& work) {
  const fs::path report = work / "time.txt";
  bench::run_timed("/usr/bin/time -f %M -o " + bench::quoted(report) + " vipsthumbnail " +
                   bench::quoted(picture.path) + " -s 2048 -o " + bench::quoted(work / "out.jpg"));
  FILE* in = std::fopen(report.c_str(), "r");
  unsigned long long kib = 0;
  if (in == nullptr || std::fscanf(in, "%llu", &kib) != 1) kib = 0;
  if (in != nullptr) std::fclose(in);
  return kib * 1024;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "decode") return decode_in_this_process(argv[2], argv[3]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (VIPS_INIT("bench") != 0) vips_error_exit("init");
  fixtures::TempDir work("bench-decode-memory");
  const std::vector<Picture> pictures{
      {"PNG 14000x14000 16-bit RGB", work.path() / "streamed.png", cache::ImageFormat::Png},
      {"JPEG 20000x12000 baseline", work.path() / "baseline.jpg", cache::ImageFormat::Jpeg},
      {"JPEG 12000x12000 progressive", work.path() / "progressive.jpg", cache::ImageFormat::Jpeg},
      {"PNG 8000x8000 interlaced", work.path() / "interlaced.png", cache::ImageFormat::Png},
  };
  std::printf("Preparing the pictures ...\n");
  write_picture(pictures[0].path, 14000, 14000, true, "[compression=1]");
  write_picture(pictures[1].path, 20000, 12000, false, "[Q=90]");
  write_picture(pictures[2].path, 12000, 12000, false, "[Q=90,interlace]");
  write_picture(pictures[3].path, 8000, 8000, false, "[compression=1,interlace]");

  std::printf("Large preview (2048 px), peak memory in MiB:\n");
  std::printf("  %-30s %10s %10s %14s %16s %12s\n", "picture", "reserved", "ours", "vipsthumbnail", "reserved/ours",
              "ours/vips");
  for (const Picture& picture : pictures) {
    const auto [reserved, ours] = measure_decode(picture);
    const std::uint64_t theirs = vipsthumbnail_peak(picture, work.path());
    std::printf("  %-30s %10.1f %10.1f %14.1f %16.2f %12.2f\n", picture.name, mib(reserved), mib(ours), mib(theirs),
                ours > 0 ? static_cast<double>(reserved) / static_cast<double>(ours) : 0.0,
                theirs > 0 ? static_cast<double>(ours) / static_cast<double>(theirs) : 0.0);
  }
  return 0;
}
