// The in-memory index of the cache folder (running total, least recently
// used order, shared by copies), and generations whose world changed while
// they ran: the cache cleared, the source replaced or cut short.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "cache/decode_budget.hpp"
#include "cache/source_file.hpp"
#include "cache_test_support.hpp"
#include "fixtures/pictures.hpp"

namespace tovani::cache {
namespace {

namespace fs = std::filesystem;

std::uint64_t size_of(const fs::path& path) { return std::filesystem::file_size(path); }

class PreviewIndex : public CacheTest {
 protected:
  fs::path generate(const std::string& name, bool large = false) {
    if (!fs::exists(photo(name))) fixtures::write_jpeg(photo(name), 640, 480);
    auto path = cache.get_or_generate(photo(name), 1, large);
    if (!path) throw std::runtime_error(path.error().display());
    return *path;
  }
};

// After the first listing the total follows this process's writes without
// listing again: a file put into the folder behind its back is not seen
// until something lists the folder, which brings the index back in step.
TEST_F(PreviewIndex, RunningTotalFollowsWritesWithoutListing) {
  EXPECT_EQ(cache.running_total_bytes().value(), 0U);
  const fs::path a = generate("a.jpg");
  EXPECT_EQ(cache.running_total_bytes().value(), size_of(a));
  fixtures::write_sparse_file(cache_dir / preview_name(1), 1000);
  EXPECT_EQ(cache.running_total_bytes().value(), size_of(a));
  EXPECT_EQ(cache.total_bytes().value(), size_of(a) + 1000);
  EXPECT_EQ(cache.running_total_bytes().value(), size_of(a) + 1000);
}

// The studio hands copies of its cache to its tasks: what one copy writes,
// another copy's total and eviction know, while each keeps its own cap.
TEST_F(PreviewIndex, CopiesShareOneIndex) {
  PreviewCache copy = cache;
  EXPECT_EQ(copy.running_total_bytes().value(), 0U);
  const fs::path a = generate("a.jpg");
  EXPECT_EQ(copy.running_total_bytes().value(), size_of(a));
  copy.cap_bytes = 0;
  // Each size is read before the call that deletes the file: the order in
  // which a macro's arguments are evaluated is the compiler's to choose.
  const std::uint64_t a_bytes = size_of(a);
  EXPECT_EQ(copy.evict_if_needed().value(), a_bytes);
  EXPECT_EQ(cache.running_total_bytes().value(), 0U);
  EXPECT_EQ(cache.cap_bytes, std::uint64_t{20} << 30);
}

// A hit makes a preview the most recently used; ties of equal times go by
// the order things happened.
TEST_F(PreviewIndex, EvictionFollowsUseNotWriteOrder) {
  const fs::path a = generate("a.jpg");
  const fs::path b = generate("b.jpg");
  const fs::path c = generate("c.jpg");
  ASSERT_EQ(generate("a.jpg"), a);  // a hit
  cache.cap_bytes = size_of(a) + size_of(c);
  const std::uint64_t b_bytes = size_of(b);
  EXPECT_EQ(cache.evict_if_needed().value(), b_bytes);
  std::vector<std::string> kept{a.filename(), c.filename()};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(cache_files(), kept);
  EXPECT_EQ(cache.running_total_bytes().value(), size_of(a) + size_of(c));
}

TEST_F(PreviewIndex, ClearForgetsWhatItDeleted) {
  const fs::path a = generate("a.jpg");
  fixtures::write_file(cache_dir / ".tmp-1-1.part", "partial");
  const std::uint64_t a_bytes = size_of(a);
  EXPECT_EQ(cache.clear().value(), a_bytes);
  EXPECT_EQ(cache.running_total_bytes().value(), 0U);
  const fs::path b = generate("b.jpg");
  EXPECT_EQ(cache.running_total_bytes().value(), size_of(b));
  EXPECT_EQ(cache.total_bytes().value(), size_of(b));
}

// A preview deleted behind the cache's back is dropped from the index when
// eviction meets it, but is not counted as freed.
TEST_F(PreviewIndex, VanishedPreviewIsDroppedNotCounted) {
  const fs::path a = generate("a.jpg");
  const fs::path b = generate("b.jpg");
  fs::remove(a);
  cache.cap_bytes = 0;
  const std::uint64_t b_bytes = size_of(b);
  EXPECT_EQ(cache.evict_if_needed().value(), b_bytes);
  EXPECT_TRUE(cache_files().empty());
  EXPECT_EQ(cache.running_total_bytes().value(), 0U);
}

// Holds the whole decode budget, so a generation started meanwhile stops
// after it opened its source and read its header, and before it decodes,
// until the gate opens.
class DecodeGate {
 public:
  DecodeGate() : held_(preview_decode_budget().reserve(kDecodeBudgetBytes).value()) {}
  void open() { held_ = DecodeReservation(); }

 private:
  DecodeReservation held_;
};

// Runs one get_or_generate on its own thread and returns once it is held
// at the gate (or, if it never gets there, has finished). Its destructor
// opens the gate before it joins the thread: a test that ends early (an
// assertion, an exception) must not wait for a generation that waits for
// the budget the gate holds.
class GatedGeneration {
 public:
  GatedGeneration(DecodeGate& gate, const PreviewCache& cache, fs::path source, bool large)
      : gate_(gate), thread_([this, cache, source = std::move(source), large] {
          result_ = cache.get_or_generate(source, 1, large);
          done_ = true;
        }) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (preview_decode_budget().waiting() < 1 && !done_) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the generation neither reached the gate nor finished";
        break;
      }
      std::this_thread::yield();
    }
  }
  GatedGeneration(const GatedGeneration&) = delete;
  GatedGeneration& operator=(const GatedGeneration&) = delete;
  ~GatedGeneration() { gate_.open(); }
  const Result<fs::path>& result() {
    if (thread_.joinable()) thread_.join();
    return *result_;
  }

 private:
  DecodeGate& gate_;
  std::optional<Result<fs::path>> result_;
  std::atomic<bool> done_{false};
  std::jthread thread_;
};

// A generation that finishes after the cache was cleared keeps its new
// preview and counts it: the clear does not leave it out of the total.
TEST_F(PreviewIndex, GenerationFinishingAfterAClearIsKeptAndCounted) {
  const fs::path old = generate("old.jpg");
  fixtures::write_jpeg(photo("new.jpg"), 640, 480);
  DecodeGate gate;
  GatedGeneration task(gate, cache, photo("new.jpg"), false);
  const std::uint64_t old_bytes = size_of(old);
  EXPECT_EQ(cache.clear().value(), old_bytes);
  gate.open();
  const auto& result = task.result();
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(cache_files(), std::vector<std::string>{result->filename()});
  EXPECT_EQ(cache.running_total_bytes().value(), size_of(*result));
  EXPECT_EQ(cache.total_bytes().value(), size_of(*result));
}

// The photo is replaced after the generation opened it: the preview is the
// opened version's picture under the opened version's key. The next request
// sees the new version and makes its own preview.
TEST_F(PreviewIndex, SourceReplacedAfterOpeningGivesTheOpenedVersion) {
  fixtures::write_jpeg(photo("a.jpg"), 300, 200);
  set_file_time(photo("a.jpg"), 1'600'000'000);
  const std::string key_a = cache.cache_key(photo("a.jpg"), false).value();
  fixtures::write_jpeg(scratch / "b.jpg", 200, 300);
  set_file_time(scratch / "b.jpg", 1'700'000'000);

  DecodeGate gate;
  GatedGeneration task(gate, cache, photo("a.jpg"), false);
  fs::rename(scratch / "b.jpg", photo("a.jpg"));
  gate.open();
  const auto& result = task.result();
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(result->filename(), key_a);
  EXPECT_EQ(fixtures::measure(*result).width, 300);

  const auto newer = cache.get_or_generate(photo("a.jpg"), 1, false);
  ASSERT_TRUE(newer.has_value()) << newer.error().display();
  EXPECT_EQ(newer->filename(), cache.cache_key(photo("a.jpg"), false).value());
  EXPECT_NE(newer->filename(), key_a);
  EXPECT_EQ(fixtures::measure(*newer).width, 200);
}

// Cut short in place after it was opened: the preview fails, saying so,
// and leaves no file behind.
TEST_F(PreviewIndex, SourceCutShortAfterOpeningFailsAndLeavesNothing) {
  fixtures::write_jpeg(photo("a.jpg"), 1200, 800);
  DecodeGate gate;
  GatedGeneration task(gate, cache, photo("a.jpg"), true);
  fs::resize_file(photo("a.jpg"), 2000);
  gate.open();
  const auto& result = task.result();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<CoreError::Io>());
  EXPECT_EQ(result.error().display(), "the photo file changed while its preview was being made");
  EXPECT_TRUE(cache_files().empty());
}

// Another thread keeps swapping two versions of one photo (by rename, as
// editors save) while previews of it are made: whatever the interleaving,
// every preview holds the picture of the version its name is the key of.
TEST_F(PreviewIndex, SwappedSourceNeverStoresOneVersionUnderTheOthersKey) {
  fixtures::write_jpeg(scratch / "wide.jpg", 120, 80);
  set_file_time(scratch / "wide.jpg", 1'600'000'000);
  fixtures::write_jpeg(scratch / "tall.jpg", 80, 120);
  set_file_time(scratch / "tall.jpg", 1'700'000'000);
  const fs::path target = photo("p.jpg");
  const std::string wide_key =
      preview_key(target, size_of(scratch / "wide.jpg"), Uint128{1'600'000'000} * 1'000'000'000U, false);
  const std::string tall_key =
      preview_key(target, size_of(scratch / "tall.jpg"), Uint128{1'700'000'000} * 1'000'000'000U, false);
  fs::copy_file(scratch / "wide.jpg", target);
  set_file_time(target, 1'600'000'000);

  // Stopped when the thread object goes, however the test ends.
  std::jthread swapper([&](const std::stop_token& stop) {
    const fs::path temp = scratch / "swap.tmp";
    for (bool tall = true; !stop.stop_requested(); tall = !tall) {
      ::unlink(temp.c_str());
      if (::link((scratch / (tall ? "tall.jpg" : "wide.jpg")).c_str(), temp.c_str()) != 0) continue;
      ::rename(temp.c_str(), target.c_str());
    }
  });
  int wide = 0, tall = 0;
  for (int i = 0; i < 150; ++i) {
    auto path = cache.get_or_generate(target, 1, false);
    ASSERT_TRUE(path.has_value()) << path.error().display();
    const int width = fixtures::measure(*path).width;
    if (path->filename() == wide_key) {
      EXPECT_EQ(width, 120);
      ++wide;
    } else {
      ASSERT_EQ(path->filename(), tall_key);
      EXPECT_EQ(width, 80);
      ++tall;
    }
    fs::remove(*path);  // the next request is a miss again
  }
  EXPECT_EQ(wide + tall, 150);
}

// Truncated by another process while the cache reads it (another thread
// here, once it sees the photo open in this process): never a signal, and
// either a clear error or a whole preview of the version that was opened.
TEST_F(PreviewIndex, SourceTruncatedWhileReadIsNeverASignal) {
  const std::vector<std::pair<std::string, fixtures::ImageFormat>> formats{
      {"p.webp", fixtures::ImageFormat::webp}, {"p.jpg", fixtures::ImageFormat::jpeg},
      {"p.png", fixtures::ImageFormat::png}};
  for (const auto& [name, format] : formats) {
    fixtures::write_file(photo(name), fixtures::real_image(format, 3000, 2000));
    const fs::path target = photo(name);
    std::atomic<bool> done{false};
    std::jthread cutter([&] {
      while (!done) {
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
          std::error_code error;
          if (fs::read_symlink(fd.path(), error) == target) {
            ::truncate(target.c_str(), 4096);
            return;
          }
        }
      }
    });
    auto path = cache.get_or_generate(target, 1, true);
    done = true;
    cutter.join();
    if (path.has_value()) {
      EXPECT_EQ(fixtures::measure(*path).width, 2048) << name;
    } else {
      EXPECT_TRUE(path.error().is<CoreError::Io>()) << name << ": " << path.error().display();
    }
  }
}

}  // namespace
}  // namespace tovani::cache
