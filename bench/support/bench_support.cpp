#include "support/bench_support.hpp"

#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace tovani::bench {
namespace {

[[noreturn]] void die(const std::string& what) {
  std::cerr << "bench: " << what << ": " << vips_error_buffer() << "\n";
  std::exit(1);
}

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

Image take(VipsImage* image, const char* what) {
  if (image == nullptr) die(what);
  return Image(image);
}

}  // namespace

void write_photo_jpeg(const std::filesystem::path& path, int width, int height, int quality,
                      const std::map<std::string, std::string>& exif) {
  if (VIPS_INIT("tovani-bench") != 0) die("vips_init");
  std::vector<Image> bands;
  for (int seed = 1; seed <= 3; ++seed) {
    VipsImage* field = nullptr;
    if (vips_perlin(&field, width, height, "cell_size", 180 + 40 * seed, "uchar", TRUE, "seed", seed, nullptr) != 0)
      die("perlin");
    bands.push_back(take(field, "perlin"));
  }
  VipsImage* joined = nullptr;
  VipsImage* inputs[3] = {bands[0].get(), bands[1].get(), bands[2].get()};
  if (vips_bandjoin(inputs, &joined, 3, nullptr) != 0) die("bandjoin");
  Image colour = take(joined, "bandjoin");
  VipsImage* noise = nullptr;
  if (vips_gaussnoise(&noise, width, height, "sigma", 5.0, "mean", 0.0, nullptr) != 0) die("noise");
  Image grain = take(noise, "noise");
  VipsImage* sum = nullptr;
  if (vips_add(colour.get(), grain.get(), &sum, nullptr) != 0) die("add");
  Image grained = take(sum, "add");
  VipsImage* bytes = nullptr;
  if (vips_cast_uchar(grained.get(), &bytes, nullptr) != 0) die("cast");
  Image eight = take(bytes, "cast");
  VipsImage* tagged = nullptr;
  if (vips_copy(eight.get(), &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) die("copy");
  Image out = take(tagged, "copy");
  for (const auto& [name, value] : exif) vips_image_set_string(out.get(), name.c_str(), value.c_str());
  if (vips_jpegsave(out.get(), path.c_str(), "Q", quality, nullptr) != 0) die("jpegsave");
}

double run_timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double elapsed = seconds_since(start);
  if (status != 0) {
    std::cerr << "bench: command failed (" << status << "): " << command << "\n";
    std::exit(1);
  }
  return elapsed;
}

std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.native()) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

BenchDir::BenchDir(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("tovani-bench-" + name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "bench: mkdtemp failed\n";
    std::exit(1);
  }
  path_ = pattern;
}

BenchDir::~BenchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void warm_page_cache(const std::vector<std::filesystem::path>& files) {
  std::vector<char> buffer(1 << 20);
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
  }
}

}  // namespace tovani::bench
