/*
 * Tests build_site_bundle_with through FakeLibrary, which answers a FindPhoto callback with photo
 * records and a LargePreview callback with preview files written to a temp folder. The preview
 * callback logs each id it is asked for, so tests can check which photos the build needs and that
 * shared photos are asked for once. The tests cover which galleries get pages, how previews are
 * shared and sized, and what the Worker script's SITE, GALLERIES, ASSET_MAP and SIGNING_SECRET
 * constants hold. They also cover how preview and file errors surface and where the 20000-file
 * limit falls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "bundle/site_builder.hpp"
#include "bundle/site_data.hpp"
#include "bundle/templates.hpp"
#include "fixtures/bytes.hpp"
#include "fixtures/temp_dir.hpp"

namespace tovani::bundle {
namespace {

namespace fs = std::filesystem;
// A fixed build time keeps expiry results repeatable: kNow + 1 is still live and kNow is already
// expired.
constexpr std::uint64_t kNow = 1700000000;

// A JPEG that ends right after its frame header: enough for the size reader.
std::string jpeg_with_size(std::uint16_t width, std::uint16_t height, char fill) {
  std::string j("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
  // Height is written before width, each as two big-endian bytes; a height of 1365 becomes 0x05
  // then 0x55.
  j += static_cast<char>(height >> 8);
  j += static_cast<char>(height & 0xFF);
  j += static_cast<char>(width >> 8);
  j += static_cast<char>(width & 0xFF);
  // The twelve fill bytes make previews with equal sizes but different fill hash to different
  // assets.
  j += std::string(12, fill);
  return j;
}

// One library photo: the record fields FindPhoto returns plus what the preview callback should
// produce.
struct FakePhoto {
  std::string id;
  std::string name;
  std::string preview_bytes;  // written as the preview file
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // When false the record carries no source path, and such a photo is never passed to the preview
  // callback, as p5 shows in the golden test.
  bool has_source = true;
  // When set, the preview callback returns this error instead of a path.
  std::optional<CoreError> preview_error;
  // Each photo's own, so that a field taken from another photo shows.
  std::string taken_at;
  std::string camera;
  std::string exif;
  std::uint8_t orientation = 1;
};

// A photo list and a preview cache stand-in backed by files in a fresh folder.
class FakeLibrary {
 public:
  // The preview file is named after the id, so the preview callback can return it from the id
  // alone.
  void add(FakePhoto photo) {
    const fs::path preview = dir_ / (photo.id + ".jpg");
    fixtures::write_file(preview, photo.preview_bytes);
    photos_.push_back(std::move(photo));
  }

  Result<SiteBundle> build(const model::WorkspaceState& ws, std::uint64_t now = kNow) {
    // Cleared for each build, so a test sees only the last build's requests.
    requested.clear();
    const FindPhoto find = [this](std::string_view id) -> std::optional<PhotoView> {
      for (const auto& p : photos_) {
        if (p.id != id) continue;
        PhotoView view{p.name, p.taken_at, p.camera, p.exif, p.width, p.height, std::nullopt, p.orientation};
        // Only the path is made; no source file is written, and the preview callback reads nothing
        // from it.
        if (p.has_source) view.source = dir_ / ("src-" + p.id + ".jpg");
        return view;
      }
      return std::nullopt;
    };
    const LargePreview preview = [this](const fs::path& source, std::uint8_t orientation) -> Result<fs::path> {
      // Recovers the id from the stem: "src-p1" with its first four characters dropped gives "p1".
      const std::string id = source.stem().string().substr(4);
      {
        // Asked from the build's pool, several at once.
        const std::lock_guard lock(requested_mutex_);
        requested.push_back(id);
      }
      for (const auto& p : photos_) {
        if (p.id != id) continue;
        // photo() sets orientation to the photo's number, so a build that passes another photo's
        // orientation fails here.
        EXPECT_EQ(orientation, p.orientation) << id;
        if (p.preview_error) return fail(*p.preview_error);
      }
      // The path returned is the file add wrote for that id, whether or not a record exists.
      return dir_ / (id + ".jpg");
    };
    return build_site_bundle_with(ws, now, find, preview);
  }

  std::vector<std::string> requested;

 private:
  std::mutex requested_mutex_;
  fixtures::TempDir dir_;
  std::vector<FakePhoto> photos_;
};

// A photo whose capture time, camera, exposure and orientation follow its
// number n ("p<n>"): taken in month n, camera "Cam <name>", "1/<n>00s",
// orientation n.
FakePhoto photo(std::string id, std::string name, std::string bytes, std::uint32_t width, std::uint32_t height,
                bool has_source = true, std::optional<CoreError> error = std::nullopt) {
  // The id must be "p" followed by digits, or stoi throws. n is used as a single month digit, so
  // p6 gives "2024-06-02 03:04:05" and orientation 6.
  const int n = std::stoi(id.substr(1));
  std::string camera = "Cam " + name;
  return FakePhoto{std::move(id),
                   std::move(name),
                   std::move(bytes),
                   width,
                   height,
                   has_source,
                   std::move(error),
                   "2024-0" + std::to_string(n) + "-02 03:04:05",
                   std::move(camera),
                   "1/" + std::to_string(n) + "00s",
                   static_cast<std::uint8_t>(n)};
}

// Builds a published gallery whose id and slug differ ("id-paris" against "paris"), so the output
// shows which of the two the build uses.
model::Gallery gallery(std::string slug, model::Visibility visibility, std::vector<std::string> items) {
  model::Gallery g;
  g.id = "id-" + slug;
  g.slug = slug;
  g.title = "T " + slug;
  g.visibility = visibility;
  g.published = true;
  g.items = std::move(items);
  return g;
}

std::vector<std::string> paths(const SiteBundle& b) {
  std::vector<std::string> out;
  for (const auto& f : b.files) out.push_back(f.path);
  return out;
}

// The text of one data constant of the Worker script.
std::string constant(const std::string& script, const std::string& name) {
  const std::string start = "const " + name + " = ";
  const auto at = script.find(start);
  if (at == std::string::npos) return "<missing>";
  // Returns the text between "const NAME = " and the next semicolon-newline, or "<missing>" when
  // the name is absent.
  const auto end = script.find(";\n", at);
  return script.substr(at + start.size(), end - at - start.size());
}

const std::string& file(const SiteBundle& b, const std::string& path) {
  for (const auto& f : b.files) {
    if (f.path == path) return f.bytes;
  }
  // Returned by reference, so it is static; a missing path then compares unequal to any expected
  // bytes.
  static const std::string none = "<missing>";
  return none;
}

std::string photo_list(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"kva-photos\">";
  // Takes the JSON inside the first kva-photos script tag, up to the next closing script tag.
  const auto at = page.find(open) + open.size();
  return page.substr(at, page.find("</script>", at) - at);
}

TEST(BuildSiteBundle, WorkspaceWithoutPublishedPhotosGivesTheTwoFixedFiles) {
  FakeLibrary library;
  model::WorkspaceState ws;
  ws.galleries = {gallery("a", model::Visibility::Public, {})};
  // The padded name and bio come out trimmed, and the ftp link comes out empty, per the SITE check
  // below.
  ws.site_profile = {" Name ", " Bio ", " ftp://x "};
  auto bundle = library.build(ws);
  ASSERT_TRUE(bundle) << bundle.error().display();
  EXPECT_EQ(paths(*bundle), (std::vector<std::string>{"/style.css", "/gallery.js"}));
  EXPECT_EQ(constant(bundle->worker_script, "SITE"), R"({"name":"Name","bio":"Bio","link":""})");
  EXPECT_EQ(constant(bundle->worker_script, "GALLERIES"), "[]");
  EXPECT_EQ(constant(bundle->worker_script, "ASSET_MAP"), "{}");
  // With no stored secret and no listed photos, the secret is the SHA-256 of the base string
  // alone; the fallback test below shows slugs appended to it.
  EXPECT_EQ(constant(bundle->worker_script, "SIGNING_SECRET"), "\"" + sha256_hex("tovani-site-secret") + "\"");
}

TEST(BuildSiteBundle, GoldenSiteOfEveryVisibility) {
  FakeLibrary library;
  const std::string a = jpeg_with_size(2048, 1365, 'a');
  // Not a JPEG, so its size comes from the record: 300 by 200.
  const std::string b = "not a jpeg";
  const std::string c = jpeg_with_size(1200, 1600, 'c');
  library.add(photo("p1", "IMG_1", a, 9, 9));
  library.add(photo("p2", "IMG_2", b, 300, 200));
  // The record says 0 by 0, so c's header supplies 1200 by 1600.
  library.add(photo("p3", "IMG_3", c, 0, 0));
  library.add(photo("p4", "IMG_4", jpeg_with_size(10, 10, 'd'), 0, 0));
  // No source, so p5 is left out of paris's photo list and never requested.
  library.add(photo("p5", "IMG_5", "x", 0, 0, false));
  // Same preview bytes as p1 but its own record, so one asset serves both and p6's capture fields
  // must still appear.
  library.add(photo("p6", "IMG_6", a, 1, 1));  // byte-identical to p1's preview

  model::WorkspaceState ws;
  // The spaces and newline are trimmed before the secret goes into SIGNING_SECRET.
  ws.signing_secret = "  the-secret \n";
  ws.site_profile = {"Studio", "", "mailto:me@example.com"};
  // "missing" has no record and p5 has no source; neither shows up on the paris page.
  auto paris = gallery("paris", model::Visibility::Public, {"p1", "p2", "missing", "p5"});
  paris.title = " Paris </3 ";
  paris.description = "Walk";
  auto hidden = gallery("hidden", model::Visibility::Unlisted, {"p2"});
  auto secret = gallery("secret", model::Visibility::Private, {"p3"});
  secret.passcode = "pw";
  // One second past kNow, so still live; expiresAt shows it in milliseconds as 1700000001000.
  secret.expires_at_epoch = kNow + 1;
  auto twin = gallery("twin", model::Visibility::Private, {"p3", "p6"});
  // The passcode is trimmed, so " pw " hashes the same as secret's "pw".
  twin.passcode = " pw ";
  auto old = gallery("old", model::Visibility::Private, {"p4"});
  // Expiring exactly at kNow counts as expired: old keeps its GALLERIES entry but gets no page,
  // and p4 is never requested.
  old.expires_at_epoch = kNow;
  auto draft = gallery("draft", model::Visibility::Public, {"p1"});
  // An unpublished gallery gets neither a page nor a GALLERIES entry.
  draft.published = false;
  // A gallery whose only item is unknown still gets a page, with an empty photo list.
  auto lost = gallery("lost", model::Visibility::Public, {"missing"});
  ws.galleries = {paris, hidden, secret, twin, old, draft, lost};

  auto bundle = library.build(ws);
  ASSERT_TRUE(bundle) << bundle.error().display();
  const std::string asset_a = "/assets/" + sha256_hex(a).substr(0, 16) + ".jpg";
  const std::string asset_b = "/assets/" + sha256_hex(b).substr(0, 16) + ".jpg";
  const std::string asset_c = "/assets/" + sha256_hex(c).substr(0, 16) + ".jpg";
  std::vector<std::string> expected{"/style.css",          "/gallery.js",         "/_pages/paris.html",
                                    "/_pages/hidden.html", "/_pages/secret.html", "/_pages/twin.html",
                                    "/_pages/lost.html"};
  std::vector<std::string> assets{asset_a, asset_b, asset_c};
  // Asset paths are hashes, so their order is only known after sorting.
  std::sort(assets.begin(), assets.end());
  expected.insert(expected.end(), assets.begin(), assets.end());
  EXPECT_EQ(paths(*bundle), expected);
  EXPECT_EQ(file(*bundle, asset_a), a);
  EXPECT_EQ(file(*bundle, "/style.css"), templates::style_css());
  EXPECT_EQ(file(*bundle, "/gallery.js"), templates::gallery_js());
  // The expired gallery's photo is never asked for; photos in two galleries
  // are asked for once.
  std::sort(library.requested.begin(), library.requested.end());
  // p4 sits only in the expired gallery and p5 has no source; p3, in two galleries, appears once.
  EXPECT_EQ(library.requested, (std::vector<std::string>{"p1", "p2", "p3", "p6"}));

  const std::string pw = sha256_hex("pw");
  EXPECT_EQ(constant(bundle->worker_script, "SITE"), R"({"name":"Studio","bio":"","link":"mailto:me@example.com"})");
  EXPECT_EQ(constant(bundle->worker_script, "GALLERIES"),
            R"([{"slug":"paris","title":"Paris \u003c/3","description":"Walk","visibility":"public","passHash":"","expiresAt":null},)"
            R"({"slug":"hidden","title":"T hidden","description":"","visibility":"unlisted","passHash":"","expiresAt":null},)"
            R"({"slug":"secret","title":"T secret","description":"","visibility":"private","passHash":")" + pw +
                R"(","expiresAt":1700000001000},)"
                R"({"slug":"twin","title":"T twin","description":"","visibility":"private","passHash":")" + pw +
                R"(","expiresAt":null},)"
                R"({"slug":"old","title":"T old","description":"","visibility":"private","passHash":"","expiresAt":1700000000000},)"
                R"({"slug":"lost","title":"T lost","description":"","visibility":"public","passHash":"","expiresAt":null}])");
  std::map<std::string, std::string> slugs{
      {asset_a, R"(["paris","twin"])"}, {asset_b, R"(["paris","hidden"])"}, {asset_c, R"(["secret","twin"])"}};
  std::string map = "{";
  // std::map orders the entries by asset path, the order ASSET_MAP must follow; only entries after
  // the first get a leading comma.
  for (const auto& [path, list] : slugs) map += (map.size() > 1 ? "," : "") + ("\"" + path + "\":" + list);
  EXPECT_EQ(constant(bundle->worker_script, "ASSET_MAP"), map + "}");
  EXPECT_EQ(constant(bundle->worker_script, "SIGNING_SECRET"), R"("the-secret")");

  // Sizes from the preview's header, else from the record, never below 1.
  EXPECT_EQ(photo_list(file(*bundle, "/_pages/paris.html")),
            R"([{"src":")" + asset_a + R"(","w":2048,"h":1365,"takenAt":"2024-01-02 03:04:05","camera":"Cam IMG_1","exif":"1/100s"},)"
            R"({"src":")" + asset_b + R"(","w":300,"h":200,"takenAt":"2024-02-02 03:04:05","camera":"Cam IMG_2","exif":"1/200s"}])");
  EXPECT_EQ(photo_list(file(*bundle, "/_pages/secret.html")),
            R"([{"src":")" + asset_c + R"(","w":1200,"h":1600,"takenAt":"2024-03-02 03:04:05","camera":"Cam IMG_3","exif":"1/300s"}])");
  // p6 shares p1's asset but keeps its own capture data.
  EXPECT_EQ(photo_list(file(*bundle, "/_pages/twin.html")),
            R"([{"src":")" + asset_c + R"(","w":1200,"h":1600,"takenAt":"2024-03-02 03:04:05","camera":"Cam IMG_3","exif":"1/300s"},)"
            R"({"src":")" + asset_a + R"(","w":2048,"h":1365,"takenAt":"2024-06-02 03:04:05","camera":"Cam IMG_6","exif":"1/600s"}])");
  EXPECT_EQ(photo_list(file(*bundle, "/_pages/lost.html")), "[]");
  const std::string& page = file(*bundle, "/_pages/paris.html");
  EXPECT_NE(page.find("<title>Paris &lt;/3 · Studio</title>"), std::string::npos);
  EXPECT_NE(page.find("id=\"kva-sort\""), std::string::npos);
  // The secret page lacks the sort control that the paris page has.
  EXPECT_EQ(file(*bundle, "/_pages/secret.html").find("id=\"kva-sort\""), std::string::npos);
  EXPECT_NE(page.find(R"(<a class="site-link" href="mailto:me@example.com" rel="noopener noreferrer">me@example.com</a>)"),
            std::string::npos);
}

TEST(BuildSiteBundle, FallbackSecretFollowsTheListedSlugs) {
  FakeLibrary library;
  library.add(photo("p1", "IMG_1", jpeg_with_size(4, 3, 'a'), 4, 3));
  model::WorkspaceState ws;
  ws.galleries = {gallery("a", model::Visibility::Public, {"p1"}), gallery("b", model::Visibility::Unlisted, {"p1"})};
  // Expiry 5 is long before kNow, yet b's slug still goes into the fallback secret as "a|b".
  ws.galleries[1].expires_at_epoch = 5;
  auto first = library.build(ws);
  ASSERT_TRUE(first);
  EXPECT_EQ(constant(first->worker_script, "SIGNING_SECRET"), "\"" + sha256_hex("tovani-site-secreta|b") + "\"");
  // Changing only the slug changes the secret, while the ids stay "id-a" and "id-b".
  ws.galleries[1].slug = "c";
  auto second = library.build(ws);
  ASSERT_TRUE(second);
  EXPECT_EQ(constant(second->worker_script, "SIGNING_SECRET"), "\"" + sha256_hex("tovani-site-secreta|c") + "\"");
}

TEST(BuildSiteBundle, PreviewFailures) {
  struct Case {
    const char* what;
    FakePhoto photo;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"no embedded preview",
       photo("p1", "DSC_0001", "", 0, 0, true, CoreError(CoreError::UnsupportedPreviewSource{"/x/DSC_0001.CR3"})),
       "构建发布站点失败: 照片「DSC_0001」未找到内嵌预览，无法发布"},
      {"decode failure", photo("p1", "DSC_0001", "", 0, 0, true, CoreError(CoreError::Image{"VipsJpeg: bad"})),
       "VipsJpeg: bad"},
  };
  // A fresh library per case, so one case's preview file and error cannot reach the next.
  for (const auto& c : cases) {
    FakeLibrary library;
    library.add(c.photo);
    model::WorkspaceState ws;
    ws.galleries = {gallery("a", model::Visibility::Public, {"p1"})};
    auto bundle = library.build(ws);
    ASSERT_FALSE(bundle) << c.what;
    EXPECT_EQ(bundle.error().display(), c.display) << c.what;
  }
}

TEST(BuildSiteBundle, UnreadablePreviewFileIsAnIoError) {
  FakeLibrary library;
  model::WorkspaceState ws;
  ws.galleries = {gallery("a", model::Visibility::Public, {"p1"})};
  library.add(photo("p1", "IMG_1", "", 0, 0));
  // Calls the builder directly so the preview callback can hand back a path that does not exist.
  const FindPhoto find = [](std::string_view) {
    return std::optional<PhotoView>(PhotoView{"IMG_1", "", "", "", 1, 1, fs::path("/src.jpg"), 1});
  };
  const LargePreview preview = [](const fs::path&, std::uint8_t) -> Result<fs::path> {
    return fs::path("/nonexistent/tovani/preview.jpg");
  };
  auto bundle = build_site_bundle_with(ws, kNow, find, preview);
  ASSERT_FALSE(bundle);
  EXPECT_TRUE(bundle.error().is<CoreError::Io>());
  // The Io error carries the operating system's text for a missing file.
  EXPECT_EQ(bundle.error().display(), "No such file or directory");
}

TEST(BuildSiteBundle, TwentyThousandFilesBuildAndOneMoreFails) {
  // 2 fixed files + 1 page + n distinct previews. The previews are written
  // once, to memory-backed storage where there is some.
  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  // The process id keeps concurrent runs of this test out of each other's folders.
  const fs::path dir = base / ("tovani-bundle-limit-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Each file holds "jpeg <i>", so all 19998 differ and no two share an asset; none is a JPEG, so
  // the record's 3 by 2 sizes apply.
  for (std::size_t i = 0; i < 19998; ++i) std::ofstream(dir / std::to_string(i), std::ios::binary) << "jpeg " << i;
  const FindPhoto find = [&](std::string_view id) {
    return std::optional<PhotoView>(PhotoView{id, "", "", "", 3, 2, dir / std::string(id), 1});
  };
  // Hands back the source path itself as the preview, so the files written above become the
  // assets.
  const LargePreview cached = [](const fs::path& source, std::uint8_t) -> Result<fs::path> { return source; };
  // With 2 fixed files and 1 page, 19997 previews make exactly 20000 files and 19998 make 20001.
  for (const std::size_t previews : {std::size_t{19997}, std::size_t{19998}}) {
    model::WorkspaceState ws;
    model::Gallery g = gallery("big", model::Visibility::Public, {});
    for (std::size_t i = 0; i < previews; ++i) g.items.push_back(std::to_string(i));
    ws.galleries = {g};
    auto bundle = build_site_bundle_with(ws, kNow, find, cached);
    if (previews == 19997) {
      ASSERT_TRUE(bundle) << bundle.error().display();
      EXPECT_EQ(bundle->files.size(), 20000u);
    } else {
      ASSERT_FALSE(bundle);
      EXPECT_EQ(bundle.error().display(),
                "构建发布站点失败: 当前待发布站点共 20001 个静态文件，超出 Cloudflare 免费版 20000 "
                "上限，请先撤下较早画廊或精简照片");
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovani::bundle
