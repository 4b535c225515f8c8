// The builder with the real preview cache and photo records.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "bundle/bundle.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"

namespace tovani::bundle {
namespace {

namespace fs = std::filesystem;
// A fixed clock value in epoch seconds, passed to build_site_bundle_at so expiry checks do not
// depend on the real time; BuildsAtTheCurrentTime uses it as an expiry that the real clock has
// already passed.
constexpr std::uint64_t kNow = 1700000000;

class BundleWithCache : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(scratch_ / "photos");
    // The cache is capped at 1 GB and kept for the whole fixture. An ASSERT in SetUp stops the
    // test before its body runs if the cache cannot be made.
    auto cache = cache::PreviewCache::with_cap_gb(scratch_ / "previews", 1);
    ASSERT_TRUE(cache) << cache.error().display();
    cache_ = *cache;
  }

  // Metadata is fixed so the expected JSON can be spelled out. The 77×55 size differs from any
  // preview, so a page entry showing 2048×1365 proves the page takes the preview's size, not the
  // record's.
  scanner::PhotoRecord photo(std::string id, std::string name, std::optional<fs::path> rendered,
                             std::optional<fs::path> raw = std::nullopt) {
    scanner::PhotoRecord p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.taken_at = "2024-03-09 07:05:00";
    p.camera = "Canon EOS R5";
    p.exif = "1/250s f/2.8";
    p.rendered_path = std::move(rendered);
    p.raw_path = std::move(raw);
    p.width = 77;
    p.height = 55;
    return p;
  }

  // One published gallery with slug "trip", so its page is /_pages/trip.html, the path that
  // photo_list looks for.
  static model::WorkspaceState workspace(std::vector<std::string> items) {
    model::WorkspaceState ws;
    model::Gallery g;
    g.id = "g1";
    g.slug = "trip";
    g.title = "Trip";
    g.published = true;
    g.items = std::move(items);
    ws.galleries = {g};
    return ws;
  }

  fixtures::TempDir scratch_;
  cache::PreviewCache cache_;
};

// Returns the JSON text between the kva-photos script tag's opening and the next </script>. It
// returns "<no page>" when the trip page is missing, so the comparison fails with a readable
// value.
std::string photo_list(const SiteBundle& bundle) {
  for (const auto& f : bundle.files) {
    if (f.path != "/_pages/trip.html") continue;
    const std::string open = "id=\"kva-photos\">";
    const auto at = f.bytes.find(open) + open.size();
    return f.bytes.substr(at, f.bytes.find("</script>", at) - at);
  }
  return "<no page>";
}

TEST_F(BundleWithCache, PublishesTheCachedLargePreviewByteForByte) {
  const fs::path big = scratch_ / "photos" / "big.jpg";
  fixtures::write_jpeg(big, 3000, 2000);
  const std::vector<scanner::PhotoRecord> photos{
      photo("p1", "big", big),
      photo("p1", "shadowed", scratch_ / "photos" / "missing.jpg"),  // the first record of an id wins
      photo("p2", "no-source", std::nullopt),
  };
  auto bundle = build_site_bundle_at(workspace({"p1", "p2", "gone"}), photos, cache_, kNow);
  ASSERT_TRUE(bundle) << bundle.error().display();
  // There are four files: two fixed files, one page and one asset. The second "p1" is ignored,
  // "p2" has no source and "gone" matches no record, so each of these adds no asset and no list
  // entry.
  ASSERT_EQ(bundle->files.size(), 4u);
  const BundleFile& asset = bundle->files[3];
  // Asking the cache again for the same source returns its stored file, whose bytes the bundle
  // must carry unchanged.
  auto preview = cache_.get_or_generate(big, 1, true);
  ASSERT_TRUE(preview);
  const std::string bytes = fixtures::read_file(*preview);
  EXPECT_EQ(asset.bytes, bytes);
  EXPECT_EQ(asset.path, "/assets/" + sha256_hex(bytes).substr(0, 16) + ".jpg");
  // 2048×1365 keeps the source's 3:2 shape: 2000 × 2048 / 3000 = 1365.33, cut to 1365.
  EXPECT_EQ(photo_list(*bundle), R"([{"src":")" + asset.path +
                                     R"(","w":2048,"h":1365,"takenAt":"2024-03-09 07:05:00","camera":"Canon EOS R5","exif":"1/250s f/2.8"}])");
}

// A GIF and a raw file of filler bytes both end in the no-embedded-preview error naming the photo.
// The raw case has no rendered path, so the raw file is used. A deleted rendered file surfaces the
// OS error text instead.
TEST_F(BundleWithCache, PreviewErrorsEndTheBuild) {
  const fs::path gif = scratch_ / "photos" / "anim.gif";
  fixtures::write_file(gif, "GIF89a");
  const fs::path raw = scratch_ / "photos" / "IMG_0001.CR3";
  fixtures::write_file(raw, std::string(4096, '\x01'));
  struct Case {
    scanner::PhotoRecord record;
    std::string display;
  };
  const std::vector<Case> cases = {
      {photo("p", "anim", gif), "构建发布站点失败: 照片「anim」未找到内嵌预览，无法发布"},
      {photo("p", "IMG_0001", std::nullopt, raw), "构建发布站点失败: 照片「IMG_0001」未找到内嵌预览，无法发布"},
      {photo("p", "gone", scratch_ / "photos" / "deleted.jpg"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    const std::vector<scanner::PhotoRecord> photos{c.record};
    auto bundle = build_site_bundle_at(workspace({"p"}), photos, cache_, kNow);
    ASSERT_FALSE(bundle) << c.record.name;
    EXPECT_EQ(bundle.error().display(), c.display) << c.record.name;
  }
}

// build_site_bundle reads the real clock, so an expiry at kNow drops the gallery, leaving two
// files and no page or asset. UINT64_MAX never expires, and its full 20 digits must reach the
// worker script.
TEST_F(BundleWithCache, BuildsAtTheCurrentTime) {
  const fs::path jpg = scratch_ / "photos" / "a.jpg";
  fixtures::write_jpeg(jpg, 64, 48);
  const std::vector<scanner::PhotoRecord> photos{photo("p1", "a", jpg)};
  auto ws = workspace({"p1"});
  ws.galleries[0].expires_at_epoch = kNow;  // long past
  auto expired = build_site_bundle(ws, photos, cache_);
  ASSERT_TRUE(expired) << expired.error().display();
  EXPECT_EQ(expired->files.size(), 2u);
  ws.galleries[0].expires_at_epoch = 18446744073709551615ULL;
  auto live = build_site_bundle(ws, photos, cache_);
  ASSERT_TRUE(live) << live.error().display();
  EXPECT_EQ(live->files.size(), 4u);
  EXPECT_NE(live->worker_script.find("\"expiresAt\":18446744073709551615}"), std::string::npos);
}

}  // namespace
}  // namespace tovani::bundle
