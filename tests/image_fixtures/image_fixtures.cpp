/*
 * Writes small synthetic pictures with libvips and reads them back so tests can check decoding and
 * orientation. `canvas` builds the picture in memory: a black image with the requested bands,
 * tagged as grey or sRGB, copied to memory so it can be drawn on, filled grey with a red block in
 * the top-left eighth, and given EXIF strings and an orientation. The three writers each call
 * `canvas` and save it in their format; PNG can first be widened to 16-bit samples. `measure` and
 * `pixel` reopen a written file. Every entry point that touches libvips first calls `start_vips`.
 * `read_file` and `write_file` are plain stdio helpers.
 */
#include "image_fixtures/image_fixtures.hpp"

#include <vips/vips.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tovani::fixtures {
namespace {

// `call_once` starts libvips once even when tests run in parallel. If the start throws, the flag
// stays unset and the next call tries again. A cache size of 0 keeps libvips from reusing cached
// operations between calls.
void start_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("tovani-tests") != 0) throw std::runtime_error("libvips did not start");
    vips_cache_set_max(0);
  });
}

// Frees the image's reference when an `Image` goes out of scope, including on the throwing paths
// below.
struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// The libvips error buffer is cleared after it is copied, so a later failure does not repeat this
// message.
[[noreturn]] void vips_died(const char* what) {
  std::string message = std::string(what) + ": " + vips_error_buffer();
  vips_error_clear();
  throw std::runtime_error(message);
}

Image canvas(int width, int height, const PictureOptions& options) {
  start_vips();
  VipsImage* black = nullptr;
  if (vips_black(&black, width, height, "bands", options.bands, nullptr) != 0) vips_died("black");
  Image base(black);
  VipsImage* tagged = nullptr;
  // One or two bands are tagged as greyscale and three or four as sRGB, so savers and loaders
  // treat the bands as intended.
  const VipsInterpretation interpretation = options.bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (vips_copy(base.get(), &tagged, "interpretation", interpretation, nullptr) != 0) vips_died("copy");
  Image typed(tagged);
  // Drawing changes the image in place, which needs pixels held in memory.
  Image memory(vips_image_copy_memory(typed.get()));
  if (!memory) vips_died("copy_memory");

  if (options.bands < 1 || options.bands > 4) throw std::invalid_argument("bands must be 1 to 4");
  std::array<double, 4> grey{64.0, 64.0, 64.0, 64.0};
  std::array<double, 4> red{255.0, 0.0, 0.0, 0.0};
  // The last band is alpha when there are 2 or 4 bands; it is set to 255 in both colours. For
  // example, with 4 bands index 3 becomes 255.
  if (options.bands == 2 || options.bands == 4) {  // opaque alpha
    grey[static_cast<std::size_t>(options.bands - 1)] = 255.0;
    red[static_cast<std::size_t>(options.bands - 1)] = 255.0;
  }
  // Grey pictures have no colour, so the marker is brighter instead: 220 against the 64
  // background.
  if (options.bands <= 2) red[0] = 220.0;
  if (vips_draw_rect(memory.get(), grey.data(), options.bands, 0, 0, width, height, "fill", TRUE, nullptr) != 0)
    vips_died("draw");
  // The block is an eighth of each side and at least one pixel, so 1200 x 800 gets a 150 x 100
  // block.
  const int block_w = std::max(1, width / 8);
  const int block_h = std::max(1, height / 8);
  if (vips_draw_rect(memory.get(), red.data(), options.bands, 0, 0, block_w, block_h, "fill", TRUE, nullptr) != 0)
    vips_died("draw");
  // EXIF strings and the orientation are attached as metadata and written out by the saver.
  for (const auto& [name, value] : options.exif) vips_image_set_string(memory.get(), name.c_str(), value.c_str());
  if (options.orientation != 0) vips_image_set_int(memory.get(), VIPS_META_ORIENTATION, options.orientation);
  return memory;
}

}  // namespace

void write_jpeg(const std::filesystem::path& path, int width, int height, const PictureOptions& options) {
  Image image = canvas(width, height, options);
  if (vips_jpegsave(image.get(), path.c_str(), "Q", options.quality, nullptr) != 0) vips_died("jpegsave");
}

void write_png(const std::filesystem::path& path, int width, int height, const PictureOptions& options) {
  Image image = canvas(width, height, options);
  if (options.sixteen_bits) {
    VipsImage* wide = nullptr;
    // Multiplying by 257 maps 0..255 onto 0..65535 (255 x 257 = 65535) before the cast to 16 bits,
    // and the copy retags the result GREY16 or RGB16.
    if (vips_linear1(image.get(), &wide, 257.0, 0.0, nullptr) != 0) vips_died("linear");
    Image scaled(wide);
    VipsImage* cast = nullptr;
    const VipsInterpretation interpretation =
        options.bands <= 2 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16;
    if (vips_cast(scaled.get(), &cast, VIPS_FORMAT_USHORT, nullptr) != 0) vips_died("cast");
    Image shorts(cast);
    VipsImage* tagged = nullptr;
    if (vips_copy(shorts.get(), &tagged, "interpretation", interpretation, nullptr) != 0) vips_died("copy");
    image.reset(tagged);
  }
  // Compression level 1 favours speed over size.
  if (vips_pngsave(image.get(), path.c_str(), "compression", 1, nullptr) != 0) vips_died("pngsave");
}

void write_webp(const std::filesystem::path& path, int width, int height, const PictureOptions& options) {
  Image image = canvas(width, height, options);
  if (vips_webpsave(image.get(), path.c_str(), "Q", options.quality, nullptr) != 0) vips_died("webpsave");
}

Measured measure(const std::filesystem::path& path) {
  start_vips();
  // Failing on the first decode error makes a truncated or corrupt file throw instead of loading
  // partly.
  Image image(vips_image_new_from_file(path.c_str(), "fail_on", VIPS_FAIL_ON_ERROR, nullptr));
  if (!image) vips_died("open");
  double average = 0;
  // libvips decodes lazily, so computing the average is what makes every pixel get read.
  if (vips_avg(image.get(), &average, nullptr) != 0) vips_died("decode");  // forces a full decode
  Measured m;
  m.width = vips_image_get_width(image.get());
  m.height = vips_image_get_height(image.get());
  m.bands = vips_image_get_bands(image.get());
  const char* loader = nullptr;
  if (vips_image_get_string(image.get(), VIPS_META_LOADER, &loader) == 0 && loader != nullptr) m.loader = loader;
  return m;
}

std::array<double, 3> pixel(const std::filesystem::path& path, int x, int y) {
  start_vips();
  // Opened without `fail_on`, unlike `measure`, so a damaged file can still give up its pixels.
  Image image(vips_image_new_from_file(path.c_str(), nullptr));
  if (!image) vips_died("open");
  double* values = nullptr;
  int n = 0;
  if (vips_getpoint(image.get(), &values, &n, x, y, nullptr) != 0) vips_died("getpoint");
  std::array<double, 3> rgb{};
  // Missing bands repeat band 0, so a grey pixel of 220 reads as 220, 220, 220.
  for (int i = 0; i < 3; ++i) rgb[static_cast<std::size_t>(i)] = values[i < n ? i : 0];
  g_free(values);
  return rgb;
}

// Thresholds sit well away from the grey background of 64 and from lossy-compression drift.
bool is_red(const std::array<double, 3>& rgb) { return rgb[0] > 180 && rgb[1] < 90 && rgb[2] < 90; }

}  // namespace tovani::fixtures

namespace tovani::fixtures {

std::string read_file(const std::filesystem::path& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path.string());
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed before any throw; a short write or a failed close both count as failure.
  if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tovani::fixtures
