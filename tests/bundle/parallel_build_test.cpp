// Previews are made, read and hashed by a pool of threads while the build
// plans the next ones; the site and the first failure are still those of a
// build that does everything in order on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bundle/preview_pool.hpp"
#include "bundle/site_assembler.hpp"
#include "bundle/site_builder.hpp"
#include "fixtures/bytes.hpp"
#include "fixtures/temp_dir.hpp"
#include "heap_peak.hpp"

namespace tovani::bundle {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kNow = 1700000000;

// A JPEG header with a frame of the given size, then distinct filler.
std::string preview_bytes(std::uint16_t width, std::uint16_t height, std::size_t index) {
  std::string j("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
  j += static_cast<char>(height >> 8);
  j += static_cast<char>(height & 0xFF);
  j += static_cast<char>(width >> 8);
  j += static_cast<char>(width & 0xFF);
  j += std::string(12, 'x');
  j += "preview " + std::to_string(index) + std::string(4096 + index % 97, static_cast<char>(index));
  return j;
}

model::Gallery gallery(std::string slug, std::vector<std::string> items) {
  model::Gallery g;
  g.id = "id-" + slug;
  g.slug = slug;
  g.title = slug;
  g.published = true;
  g.items = std::move(items);
  return g;
}

// Photos "p0".."pN" whose previews are files in a scratch folder; each
// photo has its own capture time, so a page entry built from the wrong
// photo shows.
class Library {
 public:
  explicit Library(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      fixtures::write_file(preview(i), preview_bytes(static_cast<std::uint16_t>(100 + i), 50, i));
      times_.push_back("2024-01-01 00:00:" + std::to_string(i));
    }
  }
  fs::path preview(std::size_t i) const { return dir_ / ("p" + std::to_string(i) + ".jpg"); }

  Result<SiteBundle> build(const model::WorkspaceState& ws) {
    asked.clear();
    const FindPhoto find = [this](std::string_view id) -> std::optional<PhotoView> {
      const std::size_t i = std::stoul(std::string(id.substr(1)));
      if (i >= times_.size()) return std::nullopt;
      return PhotoView{id, times_[i], "Cam", "1/100s", 7, 7, fs::path("/photos") / std::string(id), 1};
    };
    const LargePreview large = [this](const fs::path& source, std::uint8_t) -> Result<fs::path> {
      {
        const std::lock_guard lock(asked_mutex);
        asked.push_back(source.filename());
      }
      if (const auto refused = refusals.find(source.filename()); refused != refusals.end()) {
        return fail(refused->second);
      }
      return dir_ / (source.filename().native() + ".jpg");
    };
    return build_site_bundle_with(ws, kNow, find, large);
  }

  std::map<std::string, CoreError> refusals;  // photo id -> the cache's error
  std::vector<std::string> asked;             // photo ids, as the cache was asked
  std::mutex asked_mutex;

 private:
  fixtures::TempDir dir_;
  std::vector<std::string> times_;
};

std::vector<std::string> ids(std::size_t from, std::size_t to) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < to; ++i) out.push_back("p" + std::to_string(i));
  return out;
}

// 400 photos over three galleries, one repeating photos of another: every
// asset, page and list is what the one-thread rules give.
TEST(ParallelBuild, ManyPreviewsGiveTheSameSiteAsInOrder) {
  constexpr std::size_t kPhotos = 400;
  Library library(kPhotos);
  model::WorkspaceState ws;
  ws.signing_secret = "s";
  ws.galleries = {gallery("a", ids(0, 200)), gallery("b", ids(200, 400)), gallery("c", ids(150, 250))};
  auto bundle = library.build(ws);
  ASSERT_TRUE(bundle) << bundle.error().display();

  std::vector<std::string> assets;
  std::map<std::string, std::string> bytes_by_path;
  for (std::size_t i = 0; i < kPhotos; ++i) {
    const std::string bytes = preview_bytes(static_cast<std::uint16_t>(100 + i), 50, i);
    assets.push_back(asset_path_for(bytes));
    bytes_by_path[assets.back()] = bytes;
  }
  std::vector<std::string> expected_paths{"/style.css", "/gallery.js", "/_pages/a.html", "/_pages/b.html",
                                          "/_pages/c.html"};
  std::vector<std::string> sorted = assets;
  std::sort(sorted.begin(), sorted.end());
  expected_paths.insert(expected_paths.end(), sorted.begin(), sorted.end());
  ASSERT_EQ(bundle->files.size(), expected_paths.size());
  for (std::size_t f = 0; f < expected_paths.size(); ++f) {
    ASSERT_EQ(bundle->files[f].path, expected_paths[f]) << f;
    if (f >= 5) {
      EXPECT_EQ(bundle->files[f].bytes, bytes_by_path[expected_paths[f]]) << f;
    }
  }
  // Gallery c's page lists its photos in its own order, each with its own
  // size and time.
  const std::string& page = bundle->files[4].bytes;
  std::size_t at = 0;
  for (std::size_t i = 150; i < 250; ++i) {
    const std::string entry = R"({"src":")" + assets[i] + R"(","w":)" + std::to_string(100 + i) +
                              R"(,"h":50,"takenAt":"2024-01-01 00:00:)" + std::to_string(i) + R"(",)";
    at = page.find(entry, at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  // A photo in two galleries is made once.
  EXPECT_EQ(library.asked.size(), kPhotos);
  EXPECT_EQ(std::set<std::string>(library.asked.begin(), library.asked.end()).size(), kPhotos);
}

// Whichever failure a build in order would meet first is the one reported,
// whatever the reading threads finish first.
TEST(ParallelBuild, TheFirstFailureInOrderWins) {
  struct Case {
    const char* what;
    std::vector<std::size_t> unreadable;        // previews deleted after the cache named them
    std::map<std::string, CoreError> refusals;  // the cache's own errors
    bool bad_slug_in_second_gallery;
    std::string display;
  };
  const std::vector<Case> cases{
      {"an unreadable preview before a refusal",
       {30},
       {{"p60", CoreError::Image{"bad"}}},
       false,
       "No such file or directory"},
      {"a refusal before an unreadable preview", {60}, {{"p30", CoreError::Image{"bad"}}}, false, "bad"},
      {"an unreadable preview before a bad slug", {99}, {}, true, "No such file or directory"},
      {"a bad slug before an unreadable preview",
       {150},
       {},
       true,
       "构建发布站点失败: 链接路径仅支持小写字母、数字和连字符"},
      {"no embedded preview",
       {},
       {{"p10", CoreError::UnsupportedPreviewSource{"/photos/p10"}}},
       false,
       "构建发布站点失败: 照片「p10」未找到内嵌预览，无法发布"},
  };
  for (const Case& c : cases) {
    Library library(200);
    for (const std::size_t i : c.unreadable) fs::remove(library.preview(i));
    library.refusals = c.refusals;
    model::WorkspaceState ws;
    ws.galleries = {gallery("first", ids(0, 100)), gallery("second", ids(100, 200))};
    if (c.bad_slug_in_second_gallery) ws.galleries[1].slug = "Bad Slug";
    auto bundle = library.build(ws);
    ASSERT_FALSE(bundle) << c.what;
    EXPECT_EQ(bundle.error().display(), c.display) << c.what;
  }
}

// One thread, so that the order is known: each distinct source and
// orientation is made once, a failure is held by its slot, and what was
// queued behind the first failure is not made at all.
TEST(PreviewPool, MakesEachPreviewOnceAndStopsBehindAFailure) {
  fixtures::TempDir dir;
  fixtures::write_file(dir / "a.jpg", preview_bytes(30, 20, 1));
  std::vector<fs::path> made;
  PreviewPool pool(
      [&](const fs::path& source, std::uint8_t) -> Result<fs::path> {
        made.push_back(source);
        if (source.filename() == "refused") return fail(CoreError::Image{"bad"});
        return dir / source.filename();
      },
      1);
  const std::size_t a = pool.add("/photos/a.jpg", 1);
  EXPECT_EQ(pool.add("/photos/a.jpg", 1), a);
  const std::size_t turned = pool.add("/photos/a.jpg", 6);
  const std::size_t missing = pool.add("/photos/missing.jpg", 1);
  const std::size_t refused = pool.add("/photos/refused", 1);
  EXPECT_NE(turned, a);
  auto results = pool.finish();
  ASSERT_EQ(results.size(), 4U);
  EXPECT_EQ(made, (std::vector<fs::path>{"/photos/a.jpg", "/photos/a.jpg", "/photos/missing.jpg"}));
  // The same asset twice is held once.
  ASSERT_TRUE(results[turned].has_value());
  EXPECT_TRUE(results[turned]->bytes.empty());
  EXPECT_EQ(results[turned]->bytes_held_by, a);
  EXPECT_EQ(results[turned]->asset_path, results[a]->asset_path);
  ASSERT_TRUE(results[a].has_value());
  EXPECT_EQ(results[a]->bytes, preview_bytes(30, 20, 1));
  EXPECT_EQ(results[a]->asset_path, asset_path_for(results[a]->bytes));
  EXPECT_EQ(results[a]->size, (scanner::PixelSize{30, 20}));
  ASSERT_FALSE(results[missing].has_value());
  EXPECT_TRUE(results[missing].error().is<CoreError::Io>());
  EXPECT_FALSE(results[refused].has_value()) << "behind the failure";
  EXPECT_TRUE(pool.failed());
}

// Two photos whose previews are byte for byte the same (a photo copied into
// two folders) share one asset, held once while the site is built: the
// site gets the bytes whichever photo comes first in the gallery.
TEST(ParallelBuild, IdenticalPreviewsOfTwoPhotosGiveOneAssetWithItsBytes) {
  fixtures::TempDir dir;
  const std::string bytes = preview_bytes(40, 30, 7);
  fixtures::write_file(dir / "a.jpg", bytes);
  fixtures::write_file(dir / "b.jpg", bytes);
  const FindPhoto find = [](std::string_view id) -> std::optional<PhotoView> {
    return PhotoView{id, "", "", "", 7, 7, fs::path("/photos") / (std::string(id) + ".jpg"), 1};
  };
  const LargePreview large = [&](const fs::path& source, std::uint8_t) -> Result<fs::path> {
    return dir / source.filename();
  };
  for (const auto& items : {std::vector<std::string>{"a", "b"}, std::vector<std::string>{"b", "a"}}) {
    model::WorkspaceState ws;
    ws.galleries = {gallery("g", items)};
    auto bundle = build_site_bundle_with(ws, kNow, find, large);
    ASSERT_TRUE(bundle) << bundle.error().display();
    ASSERT_EQ(bundle->files.size(), 4U) << items[0];
    EXPECT_EQ(bundle->files[3].path, asset_path_for(bytes));
    EXPECT_EQ(bundle->files[3].bytes, bytes) << items[0];
  }
}

// Many photos over few pictures (copies of a photo in several folders, or
// exports of the same frame): the site carries each picture once, and the
// build holds no more than that at its peak, not a buffer per copy. Each
// case's peak is set against the bytes of the site it built.
TEST(ParallelBuild, CopiesOfAPictureAreNotHeldWhileTheSiteIsBuilt) {
  struct Case {
    std::size_t photos;
    std::size_t pictures;
  };
  constexpr std::size_t kPreviewBytes = 64 * 1024;
  for (const Case c : {Case{400, 400}, Case{400, 50}, Case{400, 8}}) {
    fixtures::TempDir dir;
    for (std::size_t i = 0; i < c.pictures; ++i) {
      std::string bytes = preview_bytes(64, 48, i);
      bytes.resize(kPreviewBytes, static_cast<char>('a' + i % 26));
      fixtures::write_file(dir / ("picture-" + std::to_string(i) + ".jpg"), bytes);
    }
    const FindPhoto find = [](std::string_view id) -> std::optional<PhotoView> {
      return PhotoView{id, "", "", "", 7, 7, fs::path("/photos") / std::string(id), 1};
    };
    const LargePreview large = [&](const fs::path& source, std::uint8_t) -> Result<fs::path> {
      const std::size_t photo = std::stoul(source.filename().native().substr(1));
      return dir / ("picture-" + std::to_string(photo % c.pictures) + ".jpg");
    };
    model::WorkspaceState ws;
    ws.galleries = {gallery("g", ids(0, c.photos))};

    std::size_t peak = 0;
    std::size_t site_bytes = 0;
    {
      const testing::HeapPeak heap;
      auto bundle = build_site_bundle_with(ws, kNow, find, large);
      peak = heap.bytes();
      ASSERT_TRUE(bundle) << bundle.error().display();
      ASSERT_EQ(bundle->files.size(), 3U + c.pictures);
      for (const BundleFile& file : bundle->files) site_bytes += file.bytes.size();
      site_bytes += bundle->worker_script.size();
    }
    // What the site holds, with room for the previews being read on every
    // core and for each photo's entry (its page text, its slot): far less
    // than a preview, which a copy held to the end would add.
    const std::size_t reading = std::max(1U, std::thread::hardware_concurrency()) * kPreviewBytes;
    const std::size_t entries = c.photos * (kPreviewBytes / 16);
    EXPECT_LE(peak, site_bytes + site_bytes / 4 + reading + entries)
        << c.photos << " photos of " << c.pictures << " pictures: a peak of " << peak << " bytes for a site of "
        << site_bytes;
  }
}

// The cache is asked on the pool's threads, several photos at once: each
// call below waits until two are under way together, which a build asking
// one photo after the other never reaches (the wait is bounded and the
// build then fails).
TEST(ParallelBuild, PreviewsAreMadeThroughThePoolSideBySide) {
  constexpr std::size_t kTogether = 2;
  if (std::thread::hardware_concurrency() < kTogether) GTEST_SKIP() << "fewer cores than the pool needs here";
  Library library(40);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t under_way = 0;
  std::size_t most_together = 0;
  std::set<std::thread::id> threads;
  const auto caller = std::this_thread::get_id();
  const LargePreview large = [&](const fs::path& source, std::uint8_t) -> Result<fs::path> {
    std::unique_lock lock(mutex);
    threads.insert(std::this_thread::get_id());
    ++under_way;
    most_together = std::max(most_together, under_way);
    changed.notify_all();
    const bool met = changed.wait_for(lock, std::chrono::seconds(10), [&] { return most_together >= kTogether; });
    --under_way;
    if (!met) return fail(CoreError::Image{"made one at a time"});
    return library.preview(std::stoul(source.filename().native().substr(1)));
  };
  const FindPhoto find = [](std::string_view id) -> std::optional<PhotoView> {
    return PhotoView{id, "", "", "", 7, 7, fs::path("/photos") / std::string(id), 1};
  };
  model::WorkspaceState ws;
  ws.galleries = {gallery("a", ids(0, 40))};
  auto bundle = build_site_bundle_with(ws, kNow, find, large);
  ASSERT_TRUE(bundle) << bundle.error().display();
  EXPECT_EQ(bundle->files.size(), 3U + 40U);
  EXPECT_GE(most_together, kTogether);
  EXPECT_FALSE(threads.contains(caller));
}

}  // namespace
}  // namespace tovani::bundle
