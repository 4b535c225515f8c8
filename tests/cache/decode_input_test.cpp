// What decoding reads and holds: the picture is read only through a reader
// of the opened file (libvips never maps it), a file that shrinks while it
// is decoded is a read error rather than a signal, and decoded memory is
// drawn from one budget shared by every decode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cache/decode_budget.hpp"
#include "cache/preview_image.hpp"
#include "cache_test_support.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"

namespace tovani::cache {
namespace {

// Serves a picture's bytes but fails every read that reaches past `limit`,
// as a file shortened after it was opened does.
class ShrunkSource final : public raw::ByteSource {
 public:
  ShrunkSource(const fixtures::Bytes& bytes, std::uint64_t limit) : bytes_(bytes), limit_(limit) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset + out.size() > limit_) return std::make_error_code(std::errc::io_error);
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return {};
  }

 private:
  const fixtures::Bytes& bytes_;
  std::uint64_t limit_;
};

// Reads a real file and truncates it to 100 bytes right after the first
// read: the decoder has seen the start of the picture, then the file ends.
class TruncatingFile final : public raw::ByteSource {
 public:
  TruncatingFile(const raw::FileSource& file, std::filesystem::path path) : file_(file), path_(std::move(path)) {}
  std::uint64_t size() const override { return file_.size(); }
  std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    const std::error_code error = file_.read_exact(offset, out);
    if (!truncated_) truncated_ = ::truncate(path_.c_str(), 100) == 0;
    return error;
  }
  bool truncated() const { return truncated_; }

 private:
  const raw::FileSource& file_;
  std::filesystem::path path_;
  mutable bool truncated_ = false;
};

struct FormatCase {
  const char* name;
  fixtures::ImageFormat made;
  ImageFormat decoded;
};

// Names the case in failure messages instead of its bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class ShrinkingInput : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ShrinkingInput, IsAReadErrorWhereverTheReadsStop) {
  const FormatCase& c = GetParam();
  const fixtures::Bytes bytes = fixtures::real_image(c.made, 1500, 1000);
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{64}, bytes.size() / 2, bytes.size() * 3 / 4}) {
    const ShrunkSource source(bytes, limit);
    auto image = decode_preview(source, c.decoded, kThumbnailBound, 1);
    ASSERT_FALSE(image.has_value()) << c.name << " cut at " << limit;
    EXPECT_TRUE(image.error().is<CoreError::Io>()) << c.name << ": " << image.error().display();
    EXPECT_EQ(image.error().display(), "cannot read image: Input/output error") << c.name;
  }
  // Uncut, the same bytes decode.
  const ShrunkSource whole(bytes, bytes.size());
  auto image = decode_preview(whole, c.decoded, kThumbnailBound, 1);
  ASSERT_TRUE(image.has_value()) << image.error().display();
  EXPECT_EQ(vips_image_get_width(image->get()), 480);
}

TEST_P(ShrinkingInput, FileTruncatedWhileItIsDecodedFailsWithoutASignal) {
  const FormatCase& c = GetParam();
  const fixtures::TempDir scratch;
  const std::filesystem::path path = scratch / "photo";
  fixtures::write_file(path, fixtures::real_image(c.made, 1500, 1000));
  auto file = raw::FileSource::open(path);
  ASSERT_TRUE(file.has_value());
  const TruncatingFile source(*file, path);
  auto image = decode_preview(source, c.decoded, kLargeBound, 1);
  EXPECT_TRUE(source.truncated());
  ASSERT_FALSE(image.has_value()) << c.name;
  EXPECT_TRUE(image.error().is<CoreError::Io>()) << c.name << ": " << image.error().display();
}

constexpr off_t kCutSize = 4096;

// A photo opened as the cache opens it, then cut to 4 KiB before a single
// pixel is read. Read through the opened file, whose size was measured at
// the open, the missing bytes are a read error. A loader handed the
// descriptor instead would measure the file anew and call the picture
// damaged (an image error); one that mapped the file at its opened size
// would die of SIGBUS. So the decode runs in a fresh process, where a
// signal fails this test by name rather than the whole program.
TEST_P(ShrinkingInput, PhotoCutAfterItWasOpenedIsAReadError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const FormatCase& c = GetParam();
  const auto decode_cut_photo = [&c] {
    int status = 1;
    {
      const fixtures::TempDir scratch;
      const std::filesystem::path path = scratch / "photo";
      fixtures::write_file(path, fixtures::real_image(c.made, 3000, 2000));
      auto file = raw::FileSource::open(path);
      if (!file) {
        std::cerr << "cannot open the photo: " << file.error().display();
      } else if (file->size() < 4 * kCutSize) {
        std::cerr << "the photo is too small to be cut: " << file->size() << " bytes";
      } else if (::truncate(path.c_str(), kCutSize) != 0) {
        std::cerr << "cannot cut the photo";
      } else if (auto image = decode_preview(*file, c.decoded, kLargeBound, 1); image) {
        std::cerr << "decoded although cut";
      } else if (!image.error().is<CoreError::Io>()) {
        std::cerr << "not a read error: " << image.error().display();
      } else {
        status = 0;
      }
    }
    std::exit(status);
  };
  EXPECT_EXIT(decode_cut_photo(), ::testing::ExitedWithCode(0), "") << c.name;
}

// The same cuts while the preview streams into the encoder: still a read
// error, not an encoder's complaint nor a picture half grey.
TEST_P(ShrinkingInput, IsAReadErrorWhenStreamedIntoTheEncoder) {
  const FormatCase& c = GetParam();
  const fixtures::Bytes bytes = fixtures::real_image(c.made, 1500, 1000);
  for (const std::uint64_t limit : {std::uint64_t{64}, bytes.size() / 2, bytes.size() * 3 / 4}) {
    const ShrunkSource source(bytes, limit);
    auto encoded = encode_preview_jpeg(source, c.decoded, kLargeBound, 1, 80);
    ASSERT_FALSE(encoded.has_value()) << c.name << " cut at " << limit;
    EXPECT_EQ(encoded.error().display(), "cannot read image: Input/output error") << c.name;
  }
  const ShrunkSource whole(bytes, bytes.size());
  auto encoded = encode_preview_jpeg(whole, c.decoded, kLargeBound, 1, 80);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().display();
  EXPECT_EQ(sniff_image_format(std::span(reinterpret_cast<const unsigned char*>(encoded->data()), encoded->size())),
            ImageFormat::Jpeg);
}

INSTANTIATE_TEST_SUITE_P(Formats, ShrinkingInput,
                         ::testing::Values(FormatCase{"jpeg", fixtures::ImageFormat::jpeg, ImageFormat::Jpeg},
                                           FormatCase{"png", fixtures::ImageFormat::png, ImageFormat::Png},
                                           FormatCase{"webp", fixtures::ImageFormat::webp, ImageFormat::Webp}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A PNG that would need more than the budget is refused from its header:
// the megabyte of image data after it is never read.
TEST(DecodeBudgetForPictures, RefusalReadsOnlyTheHeader) {
  std::string png = png_header_only(14000, 14000, 16, PngColour::Rgba, true);
  png += std::string(1 << 20, '\0');
  const fixtures::Bytes bytes(png.begin(), png.end());
  const raw::MemorySource memory(bytes);
  const raw::CountingSource counted(memory);
  auto image = decode_preview(counted, ImageFormat::Png, kThumbnailBound, 1);
  ASSERT_FALSE(image.has_value());
  EXPECT_TRUE(image.error().is<CoreError::Image>()) << image.error().display();
  EXPECT_LT(counted.bytes_read(), 64U * 1024U);
}

// A PNG whose rows are interlaced is decoded whole before a row comes out;
// one without interlacing streams. The difference is the whole frame:
// bands x sample size x pixels.
TEST(DecodeBudgetForPictures, InterlacedPngHoldsItsWholeFrame) {
  struct Case {
    std::uint8_t depth;
    PngColour colour;
    std::uint64_t frame;
  };
  for (const Case& c : {Case{8, PngColour::Grey, 100 * 100}, Case{8, PngColour::Rgb, 100 * 100 * 3},
                        Case{16, PngColour::Rgba, 100 * 100 * 8}}) {
    const auto plan_for = [&](bool interlaced) {
      const std::string png = png_header_only(100, 100, c.depth, c.colour, interlaced);
      const fixtures::Bytes bytes(png.begin(), png.end());
      return plan_decode(raw::MemorySource(bytes), ImageFormat::Png, kThumbnailBound).value().held_bytes;
    };
    EXPECT_EQ(plan_for(true) - plan_for(false), c.frame) << c.frame;
  }
}

// What is held goes through the budget: the plan's bytes fit a budget of
// exactly that much, and one byte less refuses the decode from its header.
TEST(DecodeBudgetForPictures, ThePlannedBytesAreWhatIsReserved) {
  const std::string png = png_header_only(100, 100, 16, PngColour::Rgba, true);
  const fixtures::Bytes bytes(png.begin(), png.end());
  const raw::MemorySource memory(bytes);
  const std::uint64_t held = plan_decode(memory, ImageFormat::Png, kThumbnailBound).value().held_bytes;
  for (const std::uint64_t capacity : {held, held - 1}) {
    DecodeBudget budget(capacity);
    auto image = decode_preview(memory, ImageFormat::Png, kThumbnailBound, 1, budget);
    // The token image data cannot be decoded; what matters is whether the
    // budget let the decode start.
    ASSERT_FALSE(image.has_value());
    const bool refused = image.error().display().starts_with("image too large");
    EXPECT_EQ(refused, capacity < held) << capacity << ": " << image.error().display();
    EXPECT_EQ(budget.in_use(), 0U);
  }
}

// A streamed 14000 x 14000 16-bit RGB PNG holds the rows in flight and the
// preview, within the budget; interlaced, it needs its whole 1.1 GiB frame
// and is refused. (Eight libvips threads, as on the machine the figures
// were measured on: the rows in flight grow with the threads.)
TEST(DecodeBudgetForPictures, StreamedPngIsNotCountedAsAWholeFrame) {
  ASSERT_TRUE(ensure_vips().has_value());
  const int threads = vips_concurrency_get();
  vips_concurrency_set(8);
  const auto plan_for = [](bool interlaced) {
    const std::string png = png_header_only(14000, 14000, 16, PngColour::Rgb, interlaced);
    const fixtures::Bytes bytes(png.begin(), png.end());
    return plan_decode(raw::MemorySource(bytes), ImageFormat::Png, kLargeBound).value().held_bytes;
  };
  const std::uint64_t streamed = plan_for(false);
  const std::uint64_t interlaced = plan_for(true);
  vips_concurrency_set(threads);
  EXPECT_LT(streamed, kDecodeBudgetBytes / 2);
  EXPECT_GT(interlaced, kDecodeBudgetBytes);
}

// What the decoder produces after shrink-on-load is what counts: a JPEG of
// 2000 x 1200 made a thumbnail decodes at 1/4 (500 x 300) and streams, a
// WebP at the thumbnail's own size (480 x 288), held whole with its file.
// The planned bytes go through the budget: exactly that much fits, one
// byte less is refused from the header.
TEST(DecodeBudgetForPictures, CountsThePictureAfterShrinkOnLoad) {
  struct Case {
    fixtures::ImageFormat made;
    ImageFormat decoded;
    int jpeg_shrink;
    double webp_scale;
  };
  for (const Case& c : {Case{fixtures::ImageFormat::jpeg, ImageFormat::Jpeg, 4, 1.0},
                        Case{fixtures::ImageFormat::webp, ImageFormat::Webp, 1, 0.24}}) {
    const fixtures::Bytes bytes = fixtures::real_image(c.made, 2000, 1200);
    const raw::MemorySource memory(bytes);
    const auto plan = plan_decode(memory, c.decoded, kThumbnailBound);
    ASSERT_TRUE(plan.has_value()) << plan.error().display();
    EXPECT_EQ(plan->jpeg_shrink, c.jpeg_shrink);
    EXPECT_DOUBLE_EQ(plan->webp_scale, c.webp_scale);
    // Never more than the decoded picture, the preview and the decoder's
    // working memory; for the WebP its frame and file besides.
    constexpr std::uint64_t kPreview = 480 * 288 * 3;
    const std::uint64_t decoded = c.decoded == ImageFormat::Jpeg ? 500 * 300 * 3 : 2 * kPreview + bytes.size();
    EXPECT_LE(plan->held_bytes, decoded + kPreview + (32U << 20));

    DecodeBudget exact(plan->held_bytes);
    auto fits = decode_preview(memory, c.decoded, kThumbnailBound, 1, exact);
    ASSERT_TRUE(fits.has_value()) << fits.error().display();
    EXPECT_EQ(vips_image_get_width(fits->get()), 480);
    DecodeBudget short_by_one(plan->held_bytes - 1);
    auto refused = decode_preview(memory, c.decoded, kThumbnailBound, 1, short_by_one);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().display().starts_with("image too large: 2000x1200")) << refused.error().display();
  }
}

// A progressive JPEG is decoded into a buffer of its whole frame's
// coefficients, whatever the shrink: 128 bytes per 8 x 8 block of each
// component (2000 x 1200 at full colour resolution: 250 x 150 blocks, three
// times). The same picture baseline streams.
TEST(DecodeBudgetForPictures, ProgressiveJpegReservesItsCoefficientBuffer) {
  const fixtures::Bytes baseline = fixtures::real_image(fixtures::ImageFormat::jpeg, 2000, 1200);
  const fixtures::Bytes progressive = fixtures::real_image(fixtures::ImageFormat::progressive_jpeg, 2000, 1200);
  const raw::MemorySource baseline_memory(baseline);
  const raw::MemorySource progressive_memory(progressive);
  const auto plain = plan_decode(baseline_memory, ImageFormat::Jpeg, kThumbnailBound);
  const auto whole = plan_decode(progressive_memory, ImageFormat::Jpeg, kThumbnailBound);
  ASSERT_TRUE(plain.has_value()) << plain.error().display();
  ASSERT_TRUE(whole.has_value()) << whole.error().display();
  EXPECT_EQ(whole->jpeg_shrink, 4);
  EXPECT_EQ(whole->held_bytes - plain->held_bytes, 250ULL * 150 * 3 * 128);

  DecodeBudget exact(whole->held_bytes);
  auto fits = decode_preview(progressive_memory, ImageFormat::Jpeg, kThumbnailBound, 1, exact);
  ASSERT_TRUE(fits.has_value()) << fits.error().display();
  EXPECT_EQ(vips_image_get_width(fits->get()), 480);
  DecodeBudget short_by_one(whole->held_bytes - 1);
  auto refused = decode_preview(progressive_memory, ImageFormat::Jpeg, kThumbnailBound, 1, short_by_one);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().display().starts_with("image too large: 2000x1200")) << refused.error().display();
}

// The hostile shapes: a 1.7 MB-class progressive 30000 x 30000 grey JPEG
// (1.8 GB of coefficients), and a baseline one that lists one component per
// scan, are refused from their markers; the same frame baseline in one
// scan streams and fits.
TEST(DecodeBudgetForPictures, WholeFrameJpegsBeyondTheBudgetAreRefusedFromTheirMarkers) {
  struct Case {
    const char* name;
    fixtures::JpegSpec spec;
    bool refused;
  };
  const Case cases[] = {
      {"progressive grey", {.sof = 0xC2, .width = 30000, .height = 30000, .components = 1, .scans = 6}, true},
      {"one scan per component",
       {.width = 20000, .height = 20000, .components = 3, .scans = 3, .scan_components = 1},
       true},
      {"baseline grey", {.width = 30000, .height = 30000, .components = 1}, false},
  };
  for (const Case& c : cases) {
    const fixtures::Bytes jpeg = fixtures::make_jpeg(c.spec);
    const raw::MemorySource memory(jpeg);
    auto plan = plan_decode(memory, ImageFormat::Jpeg, kLargeBound);
    ASSERT_TRUE(plan.has_value()) << c.name << ": " << plan.error().display();
    EXPECT_EQ(plan->held_bytes > kDecodeBudgetBytes, c.refused) << c.name << ": " << plan->held_bytes;
    if (!c.refused) continue;
    DecodeBudget budget(kDecodeBudgetBytes);
    auto image = decode_preview(memory, ImageFormat::Jpeg, kLargeBound, 1, budget);
    ASSERT_FALSE(image.has_value()) << c.name;
    EXPECT_TRUE(image.error().display().starts_with("image too large")) << c.name << ": " << image.error().display();
  }
}

// 20,000 end-of-block scans would keep a pool thread busy for minutes: the
// scans are counted before decoding and the file is refused past the
// limit, having read only as far as the first scan past it.
TEST(DecodeBudgetForPictures, JpegWithMoreScansThanAnyEncoderWritesIsRefused) {
  for (const std::uint32_t scans : {kMaxJpegScans, kMaxJpegScans + 1, std::uint32_t{20000}}) {
    const fixtures::Bytes jpeg = fixtures::make_jpeg(
        {.sof = 0xC2, .width = 8192, .height = 8192, .components = 1, .scan_bytes = 64, .scans = scans});
    const raw::MemorySource memory(jpeg);
    const raw::CountingSource counted(memory);
    auto plan = plan_decode(counted, ImageFormat::Jpeg, kThumbnailBound);
    if (scans <= kMaxJpegScans) {
      EXPECT_TRUE(plan.has_value()) << scans << ": " << plan.error().display();
      continue;
    }
    ASSERT_FALSE(plan.has_value()) << scans;
    EXPECT_EQ(plan.error().display(), "cannot decode image: more than 500 scans");
    // The scans up to the first past the limit, each about 80 bytes, read once.
    EXPECT_LT(counted.bytes_read(), 200U * (kMaxJpegScans + 1)) << scans;
  }
}

TEST(DecodeBudget, RefusesMoreThanItHoldsAndGivesBytesBack) {
  DecodeBudget budget(100);
  EXPECT_FALSE(budget.reserve(101).has_value());
  {
    auto a = budget.reserve(60);
    ASSERT_TRUE(a.has_value());
    auto b = budget.reserve(40);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(budget.in_use(), 100U);
  }
  EXPECT_EQ(budget.in_use(), 0U);
}

// The peak is the most held at once, not the sum of all reservations, and
// a restart measures from what is held at that moment.
TEST(DecodeBudget, PeakIsTheMostHeldAtOnce) {
  DecodeBudget budget(100);
  {
    auto a = budget.reserve(30);
    auto b = budget.reserve(50);
    ASSERT_TRUE(a.has_value() && b.has_value());
  }
  auto c = budget.reserve(20);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(budget.peak_in_use(), 80U);
  budget.restart_peak();
  EXPECT_EQ(budget.peak_in_use(), 20U);
  {
    auto d = budget.reserve(10);
    ASSERT_TRUE(d.has_value());
  }
  EXPECT_EQ(budget.peak_in_use(), 30U);
  EXPECT_EQ(budget.in_use(), 20U);
}

// Waits until `condition` holds, for at most ten seconds; false when it
// never did.
bool wait_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Served in arrival order: a small request that would fit waits behind a
// large one that does not fit yet, so large decodes are never starved.
TEST(DecodeBudget, WaitersAreServedInArrivalOrder) {
  DecodeBudget budget(100);
  auto held = budget.reserve(60);
  ASSERT_TRUE(held.has_value());
  std::atomic<bool> released{false};
  std::vector<std::string> order;
  std::mutex order_mutex;
  std::atomic<int> served{0};
  const auto take = [&](std::uint64_t bytes, std::string name) {
    auto reservation = budget.reserve(bytes);
    const std::lock_guard lock(order_mutex);
    order.push_back(name + (released ? "" : " before the release"));
    ++served;
    return reservation;
  };
  // Each wait has a bound; on failure the held bytes are given back first,
  // so the threads end and the test reports instead of hanging.
  const auto give_back = [&] {
    released = true;
    held = DecodeReservation();
  };
  std::jthread large([&] { auto r = take(60, "large"); });
  if (!wait_until([&] { return budget.waiting() >= 1 || served > 0; })) {
    give_back();
    FAIL() << "the large request never came to wait";
  }
  std::jthread small([&] { auto r = take(10, "small"); });
  // Until the small one waits too (or, were it let through, is served).
  if (!wait_until([&] { return budget.waiting() >= 2 || served > 0; })) {
    give_back();
    FAIL() << "the small request neither waited nor was served";
  }
  give_back();
  large.join();
  small.join();
  // The small one fitted beside the held bytes all along, yet waited.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"large", "small"}));
  EXPECT_EQ(budget.in_use(), 0U);
}

// Decodes are counted as well as their bytes: with every place held, one
// more waits however little it asks, and goes as soon as one is given
// back. The process's budget has a place per core, for the studio's pool
// and a publish's pool together.
TEST(DecodeBudget, HoldsAtMostItsDecodesAtOnce) {
  DecodeBudget budget(1000, 2);
  auto first = budget.reserve(1);
  auto second = budget.reserve(1);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(budget.decodes(), 2U);
  std::atomic<bool> served{false};
  std::jthread third([&] {
    auto r = budget.reserve(1);
    served = r.has_value();
  });
  const bool waited = wait_until([&] { return budget.waiting() >= 1 || served; });
  const bool held_back = !served;
  first = DecodeReservation();  // lets the third one through, whatever happened
  EXPECT_TRUE(waited && held_back) << "a third decode was let through beside two";
  EXPECT_TRUE(wait_until([&] { return served.load(); })) << "the third decode never went";
  third.join();
  second = DecodeReservation();
  EXPECT_EQ(budget.decodes(), 0U);
  EXPECT_EQ(budget.in_use(), 0U);
  EXPECT_EQ(preview_decode_budget().max_decodes(), std::max(1U, std::thread::hardware_concurrency()));
}

// A preview keeps its decode's place while it is encoded when asked to
// (the cache does, so that encodes count among the pictures made at once):
// the reservation is handed over on success and given back with it.
TEST(DecodeBudget, ADecodeHandsItsPlaceOverToBeKeptWhileEncoding) {
  const fixtures::Bytes bytes = fixtures::real_image(fixtures::ImageFormat::jpeg, 2000, 1200);
  const raw::MemorySource memory(bytes);
  const std::uint64_t planned = plan_decode(memory, ImageFormat::Jpeg, kThumbnailBound).value().held_bytes;
  DecodeBudget budget(planned, 1);
  {
    DecodeReservation place;
    auto image = decode_preview(memory, ImageFormat::Jpeg, kThumbnailBound, 1, budget, &place);
    ASSERT_TRUE(image.has_value()) << image.error().display();
    EXPECT_EQ(budget.decodes(), 1U);
    EXPECT_EQ(budget.in_use(), planned);
  }
  EXPECT_EQ(budget.decodes(), 0U);
  auto image = decode_preview(memory, ImageFormat::Jpeg, kThumbnailBound, 1, budget);
  ASSERT_TRUE(image.has_value()) << image.error().display();
  EXPECT_EQ(budget.decodes(), 0U) << "a decode asked for nothing keeps nothing";
}

// Watches what libvips holds in pictures and what the budget holds each
// time the decoder reads more of the file, i.e. while pixels are made.
class WatchedHoldings final : public raw::ByteSource {
 public:
  WatchedHoldings(const raw::ByteSource& inner, const DecodeBudget& budget) : inner_(inner), budget_(budget) {}
  std::uint64_t size() const override { return inner_.size(); }
  std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    most_pixels_ = std::max<std::uint64_t>(most_pixels_, static_cast<std::uint64_t>(vips_tracked_get_mem()));
    decodes_at_last_read_ = budget_.decodes();
    return inner_.read_exact(offset, out);
  }
  std::uint64_t most_pixels() const { return most_pixels_; }
  // The header is read before the decode takes its place; the last read is
  // the decoder's.
  std::uint64_t decodes_at_last_read() const { return decodes_at_last_read_; }

 private:
  const raw::ByteSource& inner_;
  const DecodeBudget& budget_;
  mutable std::uint64_t most_pixels_ = 0;
  mutable std::uint64_t decodes_at_last_read_ = 0;
};

// A large preview of an upright photo streams from the decoder into the
// encoder: while its pixels are decoded, libvips holds rows, never the
// scaled picture whole (8 MB at 2048 pixels, times a decode per core).
// A photo to be turned needs it whole, and holds it. Either way the decode
// keeps its place until the bytes are made.
TEST(DecodeBudgetForPictures, UprightLargePreviewIsEncodedWithoutHoldingItWhole) {
  const fixtures::Bytes bytes = fixtures::real_image(fixtures::ImageFormat::jpeg, 3000, 2000);
  const raw::MemorySource memory(bytes);
  const std::uint64_t scaled_bytes = 2048ULL * 1365 * 3;
  std::uint64_t most_pixels[2] = {};
  const std::uint8_t orientations[2] = {1, 6};
  for (int i = 0; i < 2; ++i) {
    DecodeBudget budget(kDecodeBudgetBytes, 1);
    const auto before = static_cast<std::uint64_t>(vips_tracked_get_mem());
    const WatchedHoldings watched(memory, budget);
    auto encoded = encode_preview_jpeg(watched, ImageFormat::Jpeg, kLargeBound, orientations[i], 80, budget);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().display();
    EXPECT_EQ(watched.decodes_at_last_read(), 1U) << "orientation " << int{orientations[i]};
    EXPECT_EQ(budget.decodes(), 0U);
    most_pixels[i] = watched.most_pixels() - std::min(before, watched.most_pixels());
  }
  // Both decode the same rows; only the turned one holds the scaled picture
  // whole besides them.
  EXPECT_LT(most_pixels[0], scaled_bytes / 2) << "upright " << most_pixels[0] << " bytes";
  EXPECT_GE(most_pixels[1], scaled_bytes) << "turned " << most_pixels[1] << " bytes";
}

// While a large preview streams, libvips holds a few strips of rows per
// stage of the pipeline, not a strip of 128 rows each: at a decode per core
// the long strips cost a publish some 250 MiB beside its site. The bound is
// two thirds of the scaled picture (about 6 MB: some 500 rows of the
// 4000-pixel photo, across the decoder, its cache and the scaler); strips
// of 128 rows hold 17 MB.
TEST(DecodeBudgetForPictures, LargePreviewStreamsThroughShortStrips) {
  const fixtures::Bytes bytes = fixtures::real_image(fixtures::ImageFormat::jpeg, 4000, 3000);
  const raw::MemorySource memory(bytes);
  DecodeBudget budget(kDecodeBudgetBytes, 1);
  const auto before = static_cast<std::uint64_t>(vips_tracked_get_mem());
  const WatchedHoldings watched(memory, budget);
  auto encoded = encode_preview_jpeg(watched, ImageFormat::Jpeg, kLargeBound, 1, 80, budget);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().display();
  const std::uint64_t scaled_bytes = 2048ULL * 1536 * 3;
  const std::uint64_t held = watched.most_pixels() - std::min(before, watched.most_pixels());
  EXPECT_LE(held, scaled_bytes * 2 / 3) << "libvips held " << held << " bytes of rows";
}

}  // namespace
}  // namespace tovani::cache
