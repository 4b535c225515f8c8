// Small files whose metadata or container would make the decoder hold far
// more than the picture: compressed text chunks that inflate to megabytes,
// an ICC profile past the cap, lossless and animated WebPs on a huge canvas,
// thousands of animation frames. Each is made byte by byte here. What the
// decoder is given is listed chunk by chunk, and each file's thumbnail and
// large preview are made in a fresh process whose peak memory is measured
// against what the decode reserved.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cache/decode_budget.hpp"
#include "cache/picture_chunks.hpp"
#include "cache/preview_cache.hpp"
#include "cache/preview_image.hpp"
#include "fixtures/bytes.hpp"
#include "fixtures/chunked_pictures.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/sanitizer_build.hpp"
#include "fixtures/scoped_env.hpp"

namespace tovani::cache {
namespace {

using fixtures::Bytes;

using fixtures::animated_webp;
using fixtures::grey_png;
using fixtures::lossless_webp;
using fixtures::PngChunk;

constexpr std::size_t kInflatedText = 7'900'000;

std::vector<PngChunk> repeated(const PngChunk& chunk, std::size_t count) { return std::vector<PngChunk>(count, chunk); }

// Eight compressed text chunks of some 7.7 KB, each inflating to 7.9 MB.
std::vector<PngChunk> inflating_text(std::string_view type) {
  return repeated(fixtures::png_compressed_text(type, kInflatedText), 8);
}

// --- What the decoder is given -----------------------------------------------

Bytes read_all(const raw::ByteSource& source) {
  Bytes bytes(source.size());
  if (source.read_exact(0, bytes)) std::abort();
  return bytes;
}

// The chunk types of a PNG or WebP, in order; RIFF chunks inside the first
// animation frame are not listed.
std::vector<std::string> chunk_types(const Bytes& bytes, ImageFormat format) {
  std::vector<std::string> types;
  const bool png = format == ImageFormat::Png;
  std::size_t at = png ? 8 : 12;
  while (at + 8 <= bytes.size()) {
    const std::size_t length = png ? (std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
                                      std::size_t{bytes[at + 2]} << 8 | bytes[at + 3])
                                   : (std::size_t{bytes[at + 7]} << 24 | std::size_t{bytes[at + 6]} << 16 |
                                      std::size_t{bytes[at + 5]} << 8 | bytes[at + 4]);
    types.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + (png ? 4 : 0)), 4);
    at += png ? 12 + length : 8 + length + (length & 1);
  }
  return types;
}

struct HostileCase {
  const char* name;
  std::function<Bytes()> make;
  ImageFormat format;
  // What reaches the decoder, chunk by chunk.
  std::vector<std::string> given;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kPlainPng{"IHDR", "IDAT", "IEND"};

std::vector<HostileCase> hostile_cases() {
  return {
      {"png_ztxt", [] { return grey_png(inflating_text("zTXt")); }, ImageFormat::Png, kPlainPng},
      {"png_itxt", [] { return grey_png(inflating_text("iTXt")); }, ImageFormat::Png, kPlainPng},
      {"png_xmp",
       [] { return grey_png({fixtures::png_compressed_text("iTXt", kInflatedText, 'x', "XML:com.adobe.xmp")}); },
       ImageFormat::Png, kPlainPng},
      {"png_text_after_image", [] { return grey_png({}, inflating_text("zTXt")); }, ImageFormat::Png, kPlainPng},
      {"png_profile_past_cap", [] { return grey_png({fixtures::png_icc_profile(kMaxIccProfileBytes + 1)}); },
       ImageFormat::Png, kPlainPng},
      {"png_profile_within_cap",
       [] {
         return grey_png({fixtures::png_icc_profile(3144), fixtures::png_compressed_text("zTXt", kInflatedText)});
       },
       ImageFormat::Png,
       {"IHDR", "iCCP", "IDAT", "IEND"}},
      {"png_private_chunks",
       [] {
         return grey_png(repeated({"prVt", Bytes(7700, 1)}, 50));
       },
       ImageFormat::Png, kPlainPng},
      {"webp_lossless", [] { return lossless_webp(4000); }, ImageFormat::Webp, {"VP8L"}},
      {"webp_animated_canvas", [] { return animated_webp(4000, 1); }, ImageFormat::Webp, {"VP8X", "ANIM", "ANMF"}},
      {"webp_many_frames",
       [] { return animated_webp(64, 20000, 1 << 20); },
       ImageFormat::Webp,
       {"VP8X", "ANIM", "ANMF"}},
      {"webp_metadata",
       [] { return fixtures::webp_with_metadata(1 << 20); },
       ImageFormat::Webp,
       {"VP8X", "ICCP", "VP8L"}},
      {"webp_profile_past_cap",
       [] { return fixtures::webp_with_metadata(kMaxIccProfileBytes + 1); },
       ImageFormat::Webp,
       {"VP8X", "VP8L"}},
  };
}

class HostileChunks : public ::testing::TestWithParam<HostileCase> {};

// Only the picture's chunks reach the decoder, and of the file little more
// than those chunks and the headers of the others is read.
TEST_P(HostileChunks, DecoderIsGivenOnlyThePicture) {
  const HostileCase& c = GetParam();
  const Bytes bytes = c.make();
  const raw::MemorySource memory(bytes);
  const raw::CountingSource counted(memory);
  auto chunks = c.format == ImageFormat::Png ? png_picture_chunks(counted) : webp_picture_chunks(counted);
  ASSERT_TRUE(chunks.has_value()) << chunks.error().display();
  const Bytes given = read_all(chunks->bytes);
  EXPECT_EQ(chunk_types(given, c.format), c.given);
  // The window that reads small chunk headers, and the head of a profile.
  EXPECT_LT(counted.bytes_read(), given.size() + 2 * 16384 + 4096) << bytes.size() << " in the file";
}

// AddressSanitizer keeps a byte of shadow for every eight bytes allocated;
// its quarantine of freed memory is turned off for the measured process.
#if TOVANI_ADDRESS_SANITIZER
constexpr std::uint64_t kShadowDivisor = 8;
#else
constexpr std::uint64_t kShadowDivisor = 0;
#endif

std::uint64_t allowed_peak(std::uint64_t reserved) {
  return reserved + (kShadowDivisor != 0 ? reserved / kShadowDivisor : 0);
}

// Peak resident memory since `reset_peak`, in bytes.
std::uint64_t resident(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(std::string_view(field).size())) * 1024;
  }
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Makes the preview and exits 0 when the decode held no more than it
// reserved, else 1 with the figures on standard error. Run in a fresh
// process: the peak counts everything the decoders allocate (libpng,
// libwebp and libvips alike), which no tracked counter of libvips does.
[[noreturn]] void preview_within_reservation(const Bytes& bytes, ImageFormat format, std::uint32_t bound) {
  const raw::MemorySource memory(bytes);
  auto plan = plan_decode(memory, format, bound);
  if (!plan) {
    std::fprintf(stderr, "refused: %s\n", plan.error().display().c_str());
    std::exit(2);
  }
  DecodeBudget budget(kDecodeBudgetBytes);
  reset_peak();
  const std::uint64_t before = resident("VmRSS:");
  auto encoded = encode_preview_jpeg(memory, format, bound, 1, 80, budget);
  const std::uint64_t peak = resident("VmHWM:") - before;
  if (!encoded) {
    std::fprintf(stderr, "failed: %s\n", encoded.error().display().c_str());
    std::exit(3);
  }
  if (peak > allowed_peak(plan->held_bytes)) {
    std::fprintf(stderr, "held %llu MiB, reserved %llu MiB\n", static_cast<unsigned long long>(peak >> 20),
                 static_cast<unsigned long long>(plan->held_bytes >> 20));
    std::exit(1);
  }
  std::exit(0);
}

// Makes the thumbnail and the large preview of `make()` each in a fresh
// process, which must hold no more than the decode reserved.
void expect_previews_within_reservation(const std::function<Bytes()>& make, ImageFormat format, const char* name) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(sanitizer != nullptr ? sanitizer : "") + ":quarantine_size_mb=0";
  const fixtures::ScopedEnv no_quarantine("ASAN_OPTIONS", kShadowDivisor != 0 ? options.c_str() : sanitizer);
  for (const std::uint32_t bound : {kThumbnailBound, kLargeBound}) {
    EXPECT_EXIT(preview_within_reservation(make(), format, bound), ::testing::ExitedWithCode(0), "")
        << name << " within " << bound;
  }
}

TEST_P(HostileChunks, PreviewHoldsNoMoreThanItsReservation) {
#if TOVANI_THREAD_SANITIZER
  // ThreadSanitizer shadows every byte several times over and keeps freed
  // blocks of its own: resident memory no longer follows what the decode
  // holds.
  GTEST_SKIP() << "resident memory is not the decode's under ThreadSanitizer";
#endif
  const HostileCase& c = GetParam();
  expect_previews_within_reservation(c.make, c.format, c.name);
}

// A JPEG's application segments are kept by the decoder, however many:
// 700 of 64 KiB are 46 MB held for a 64 x 48 picture.
TEST(HostileJpeg, MetadataSegmentsAreReserved) {
  const auto make = [] {
    const Bytes picture = fixtures::real_jpeg(64, 48);
    Bytes jpeg(picture.begin(), picture.begin() + 2);
    for (int i = 0; i < 700; ++i) {
      fixtures::put_bytes(jpeg, Bytes{0xFF, 0xE1, 0xFF, 0xFF});
      jpeg.insert(jpeg.end(), 0xFFFF - 2, 0);
    }
    jpeg.insert(jpeg.end(), picture.begin() + 2, picture.end());
    return jpeg;
  };
  expect_previews_within_reservation(make, ImageFormat::Jpeg, "jpeg");
}

INSTANTIATE_TEST_SUITE_P(Files, HostileChunks, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A lossless WebP or an animation whose full canvas would not fit the
// budget is refused from its header, with the budget's message, though
// the preview is small: the decoder would hold the canvas, not the preview.
TEST(HugeWebpCanvas, IsRefusedWithTheBudgetsMessage) {
  for (const Bytes& bytes : {lossless_webp(16383), animated_webp(16383, 1)}) {
    const raw::MemorySource memory(bytes);
    auto plan = plan_decode(memory, ImageFormat::Webp, kThumbnailBound);
    ASSERT_TRUE(plan.has_value()) << plan.error().display();
    EXPECT_GT(plan->held_bytes, std::uint64_t{16383} * 16383 * 4);
    DecodeBudget budget(kDecodeBudgetBytes);
    auto image = decode_preview(memory, ImageFormat::Webp, kThumbnailBound, 1, budget);
    ASSERT_FALSE(image.has_value());
    EXPECT_TRUE(image.error().display().starts_with("image too large: 16383x16383, decoding it needs "))
        << image.error().display();
    EXPECT_EQ(budget.in_use(), 0U);
  }
}

// The first frame of an animation is its preview; the frames after it,
// however many, are never read.
TEST(AnimatedWebp, PreviewIsTheFirstFrameReadAlone) {
  const Bytes one = animated_webp(64, 1);
  const Bytes many = animated_webp(64, 20000);
  const raw::MemorySource memory(many);
  const raw::CountingSource counted(memory);
  auto image = decode_preview(counted, ImageFormat::Webp, kThumbnailBound, 1);
  ASSERT_TRUE(image.has_value()) << image.error().display();
  EXPECT_EQ(vips_image_get_width(image->get()), 64);
  // The first frame, and the windows its headers were read in.
  EXPECT_LT(counted.bytes_read(), one.size() + 3 * 16384) << many.size() << " in the file";
}

// An ordinary PNG with its profile within the cap, text and all, makes
// the same preview as the picture alone.
TEST(PictureChunks, OrdinaryPngPreviewIsUnchanged) {
  const Bytes plain = grey_png({});
  const Bytes rich =
      grey_png({fixtures::png_icc_profile(3144), {"tEXt", fixtures::text_bytes(std::string_view("Title\0Lake", 10))}},
               {{"tIME", Bytes{7, 234, 6, 1, 12, 0, 0}}});
  auto a = encode_preview_jpeg(raw::MemorySource(plain), ImageFormat::Png, kThumbnailBound, 1, 80);
  auto b = encode_preview_jpeg(raw::MemorySource(rich), ImageFormat::Png, kThumbnailBound, 1, 80);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
}

// A PNG as libvips writes it holds only its picture: the decoder is given
// every byte of it, and of one cut short in its image data, every byte
// there is, so it decodes as far as it goes as before. Of a WebP it is
// given every chunk but the EXIF and XMP libvips adds.
TEST(PictureChunks, OrdinaryFilesReachTheDecoderWhole) {
  const Bytes png = fixtures::real_image(fixtures::ImageFormat::png, 300, 200);
  const raw::MemorySource png_file(png);
  auto png_given = png_picture_chunks(png_file);
  ASSERT_TRUE(png_given.has_value());
  EXPECT_EQ(read_all(png_given->bytes), png);

  const Bytes webp = fixtures::real_image(fixtures::ImageFormat::webp, 300, 200);
  const raw::MemorySource webp_file(webp);
  auto webp_given = webp_picture_chunks(webp_file);
  ASSERT_TRUE(webp_given.has_value());
  std::vector<std::string> picture = chunk_types(webp, ImageFormat::Webp);
  std::erase_if(picture, [](const std::string& type) { return type == "EXIF" || type == "XMP "; });
  EXPECT_EQ(chunk_types(read_all(webp_given->bytes), ImageFormat::Webp), picture);

  Bytes cut = fixtures::real_image(fixtures::ImageFormat::png, 300, 200);
  cut.resize(cut.size() * 3 / 5);
  const raw::MemorySource file(cut);
  auto chunks = png_picture_chunks(file);
  ASSERT_TRUE(chunks.has_value());
  EXPECT_EQ(read_all(chunks->bytes), cut);
}

}  // namespace
}  // namespace tovani::cache
