// Small files whose metadata or container would make the decoder hold far
// more than the picture: compressed text chunks that inflate to megabytes,
// an ICC profile past the cap, lossless and animated WebPs on a huge canvas,
// thousands of animation frames. Each is made byte by byte here. What the
// decoder is given is listed chunk by chunk, and each file's thumbnail and
// large preview are made in a fresh process whose peak memory is measured
// against what the decode reserved.
#include <gtest/gtest.h>
#include <zlib.h>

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

namespace tovani::cache {
namespace {

using fixtures::Bytes;

// --- PNG -------------------------------------------------------------------

Bytes deflated(const Bytes& raw) {
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(length);
  if (compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) std::abort();
  out.resize(length);
  return out;
}

void png_chunk(Bytes& out, std::string_view type, const Bytes& body) {
  fixtures::put32(out, static_cast<std::uint32_t>(body.size()), false);
  Bytes typed = fixtures::text_bytes(type);
  fixtures::put_bytes(typed, body);
  fixtures::put_bytes(out, typed);
  fixtures::put32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))), false);
}

struct PngChunk {
  std::string type;
  Bytes body;
};

// A 64 x 48 RGB PNG of one grey, with `extra` chunks before its image data
// and `trailing` ones after it.
Bytes grey_png(const std::vector<PngChunk>& extra, const std::vector<PngChunk>& trailing = {}) {
  Bytes png = fixtures::text_bytes(std::string_view("\x89PNG\r\n\x1A\n", 8));
  Bytes header;
  fixtures::put32(header, 64, false);
  fixtures::put32(header, 48, false);
  fixtures::put_bytes(header, Bytes{8, 2, 0, 0, 0});
  png_chunk(png, "IHDR", header);
  for (const PngChunk& chunk : extra) png_chunk(png, chunk.type, chunk.body);
  Bytes rows;
  for (int y = 0; y < 48; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), 64 * 3, 0x80);
  }
  png_chunk(png, "IDAT", deflated(rows));
  for (const PngChunk& chunk : trailing) png_chunk(png, chunk.type, chunk.body);
  png_chunk(png, "IEND", {});
  return png;
}

constexpr std::size_t kInflatedText = 7'900'000;

// A zTXt chunk of some 7.7 KB that inflates to 7.9 MB.
PngChunk ztxt() {
  static const Bytes compressed = deflated(Bytes(kInflatedText, 'a'));
  Bytes body = fixtures::text_bytes(std::string_view("Comment\0\0", 9));
  fixtures::put_bytes(body, compressed);
  return {"zTXt", body};
}

// The same text as a compressed iTXt chunk.
PngChunk itxt() {
  static const Bytes compressed = deflated(Bytes(kInflatedText, 'b'));
  // Keyword, compressed, method 0, no language, no translated keyword.
  Bytes body = fixtures::text_bytes(std::string_view("Comment\0\1\0\0\0", 12));
  fixtures::put_bytes(body, compressed);
  return {"iTXt", body};
}

// An ICC profile chunk whose profile declares (and inflates to) `length`.
PngChunk iccp(std::uint32_t length) {
  Bytes profile(length, 0);
  fixtures::set32(profile, 0, length, false);
  Bytes body = fixtures::text_bytes(std::string_view("camera\0\0", 8));
  fixtures::put_bytes(body, deflated(profile));
  return {"iCCP", body};
}

std::vector<PngChunk> repeated(const PngChunk& chunk, std::size_t count) { return std::vector<PngChunk>(count, chunk); }

// --- WebP ------------------------------------------------------------------

void riff_chunk(Bytes& out, std::string_view type, const Bytes& body) {
  fixtures::put_text(out, type);
  fixtures::put32(out, static_cast<std::uint32_t>(body.size()), true);
  fixtures::put_bytes(out, body);
  if (body.size() % 2 != 0) out.push_back(0);
}

Bytes riff(const Bytes& chunks) {
  Bytes out = fixtures::text_bytes("RIFF");
  fixtures::put32(out, static_cast<std::uint32_t>(chunks.size() + 4), true);
  fixtures::put_text(out, "WEBP");
  fixtures::put_bytes(out, chunks);
  return out;
}

void put24(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A lossless bitstream of one colour: every prefix code has a single
// symbol, so each pixel takes no bits at all. libwebp still decodes it
// into 4 bytes a pixel at full size.
Bytes one_colour_vp8l(std::uint32_t width, std::uint32_t height) {
  Bytes body{0x2F};
  fixtures::put32(body, (width - 1) | ((height - 1) << 14), true);
  // No transform, no colour cache, no meta codes (3 bits of 0), then five
  // simple codes of one 1-bit symbol 0 (bits 1, 0, 0, 0 each).
  std::uint32_t bits = 0;
  int at = 3;
  for (int code = 0; code < 5; ++code, at += 4) bits |= 1U << at;
  for (int i = 0; i < 3; ++i) body.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return body;
}

Bytes lossless_webp(std::uint32_t side) {
  Bytes chunks;
  riff_chunk(chunks, "VP8L", one_colour_vp8l(side, side));
  return riff(chunks);
}

// An animation on a `canvas` x `canvas` canvas of `frames` 8 x 8 frames,
// with `metadata` bytes of EXIF after them.
Bytes animated_webp(std::uint32_t canvas, int frames, std::size_t metadata = 0) {
  Bytes chunks;
  Bytes vp8x{static_cast<std::uint8_t>(metadata > 0 ? 0x0A : 0x02), 0, 0, 0};
  put24(vp8x, canvas - 1);
  put24(vp8x, canvas - 1);
  riff_chunk(chunks, "VP8X", vp8x);
  riff_chunk(chunks, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
  for (int i = 0; i < frames; ++i) {
    Bytes frame;
    put24(frame, 0);
    put24(frame, 0);
    put24(frame, 7);
    put24(frame, 7);
    put24(frame, 100);
    frame.push_back(0);
    riff_chunk(frame, "VP8L", one_colour_vp8l(8, 8));
    riff_chunk(chunks, "ANMF", frame);
  }
  if (metadata > 0) riff_chunk(chunks, "EXIF", Bytes(metadata, 0));
  return riff(chunks);
}

// A still lossless picture in the extended format, with EXIF and XMP.
Bytes webp_with_metadata(std::size_t metadata) {
  Bytes chunks;
  Bytes vp8x{0x0C, 0, 0, 0};
  put24(vp8x, 63);
  put24(vp8x, 47);
  riff_chunk(chunks, "VP8X", vp8x);
  riff_chunk(chunks, "VP8L", one_colour_vp8l(64, 48));
  riff_chunk(chunks, "EXIF", Bytes(metadata, 0));
  riff_chunk(chunks, "XMP ", Bytes(metadata, ' '));
  return riff(chunks);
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
      {"png_ztxt", [] { return grey_png(repeated(ztxt(), 8)); }, ImageFormat::Png, kPlainPng},
      {"png_itxt", [] { return grey_png(repeated(itxt(), 8)); }, ImageFormat::Png, kPlainPng},
      {"png_text_after_image", [] { return grey_png({}, repeated(ztxt(), 8)); }, ImageFormat::Png, kPlainPng},
      {"png_profile_past_cap", [] { return grey_png({iccp(kMaxIccProfileBytes + 1)}); }, ImageFormat::Png, kPlainPng},
      {"png_profile_within_cap",
       [] {
         return grey_png({iccp(3144), ztxt()});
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
      {"webp_metadata", [] { return webp_with_metadata(1 << 20); }, ImageFormat::Webp, {"VP8X", "VP8L"}},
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
  if (peak > plan->held_bytes) {
    std::fprintf(stderr, "held %llu MiB, reserved %llu MiB\n", static_cast<unsigned long long>(peak >> 20),
                 static_cast<unsigned long long>(plan->held_bytes >> 20));
    std::exit(1);
  }
  std::exit(0);
}

TEST_P(HostileChunks, PreviewHoldsNoMoreThanItsReservation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const HostileCase& c = GetParam();
  for (const std::uint32_t bound : {kThumbnailBound, kLargeBound}) {
    EXPECT_EXIT(preview_within_reservation(c.make(), c.format, bound), ::testing::ExitedWithCode(0), "")
        << c.name << " within " << bound;
  }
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
  const Bytes rich = grey_png({iccp(3144), {"tEXt", fixtures::text_bytes(std::string_view("Title\0Lake", 10))}},
                              {{"tIME", Bytes{7, 234, 6, 1, 12, 0, 0}}});
  auto a = encode_preview_jpeg(raw::MemorySource(plain), ImageFormat::Png, kThumbnailBound, 1, 80);
  auto b = encode_preview_jpeg(raw::MemorySource(rich), ImageFormat::Png, kThumbnailBound, 1, 80);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
}

}  // namespace
}  // namespace tovani::cache
