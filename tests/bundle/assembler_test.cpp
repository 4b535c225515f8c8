/*
 * Exercises SiteAssembler and render_worker_script directly, with no photos or workspace involved.
 * The tests check which files a bundle holds and in what order, and how byte-identical assets are
 * shared and mapped to gallery slugs. They also fix where the file limit falls and how data is put
 * into the Worker script's constants.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bundle/site_assembler.hpp"
#include "bundle/templates.hpp"

namespace tovani::bundle {
namespace {

// Keeps bundle order, so tests check ordering as well as content.
std::vector<std::string> paths(const SiteBundle& b) {
  std::vector<std::string> out;
  for (const auto& f : b.files) out.push_back(f.path);
  return out;
}

TEST(SiteAssembler, EmptySiteHasTheTwoFixedFilesAndEmptyData) {
  auto bundle = SiteAssembler().finish(SiteText{}, "secret");
  ASSERT_TRUE(bundle) << bundle.error().display();
  // Even an empty site ships the stylesheet and the script, in that order, ahead of everything
  // else.
  EXPECT_EQ(paths(*bundle), (std::vector<std::string>{"/style.css", "/gallery.js"}));
  EXPECT_EQ(bundle->files[0].bytes, templates::style_css());
  EXPECT_EQ(bundle->files[1].bytes, templates::gallery_js());
  EXPECT_NE(bundle->worker_script.find("const GALLERIES = [];"), std::string::npos);
  EXPECT_NE(bundle->worker_script.find("const ASSET_MAP = {};"), std::string::npos);
  EXPECT_NE(bundle->worker_script.find(R"(const SITE = {"name":"","bio":"","link":""};)"), std::string::npos);
  EXPECT_NE(bundle->worker_script.find(R"(const SIGNING_SECRET = "secret";)"), std::string::npos);
}

TEST(SiteAssembler, SharesIdenticalPreviewsAndOrdersAssetsByPath) {
  SiteAssembler site;
  const std::string a = site.add_asset("jpeg one", "first");
  const std::string b = site.add_asset("jpeg two", "first");
  // Repeating the same bytes returns the existing path; adding the same slug twice leaves "second"
  // listed once in the asset map, as the later find confirms.
  EXPECT_EQ(site.add_asset("jpeg one", "second"), a);
  EXPECT_EQ(site.add_asset("jpeg one", "second"), a);
  // The name is the first 16 hex digits of the SHA-256 of the bytes, so it depends on the content
  // and not on the slug.
  EXPECT_EQ(a, "/assets/" + sha256_hex("jpeg one").substr(0, 16) + ".jpg");
  site.add_page("first", PageInput{"First", "", SiteText{}, {}});
  auto bundle = std::move(site).finish(SiteText{}, "k");
  ASSERT_TRUE(bundle);
  // Fixed files come first, then pages, then assets sorted by path; min and max keep the
  // expectation independent of which hash sorts first.
  std::vector<std::string> expected{"/style.css", "/gallery.js", "/_pages/first.html", std::min(a, b), std::max(a, b)};
  EXPECT_EQ(paths(*bundle), expected);
  EXPECT_EQ(bundle->files[a < b ? 3 : 4].bytes, "jpeg one");
  EXPECT_NE(bundle->worker_script.find("\"" + a + "\":[\"first\",\"second\"]"), std::string::npos);
  EXPECT_NE(bundle->worker_script.find("\"" + b + "\":[\"first\"]"), std::string::npos);
}

TEST(SiteAssembler, AllowsTwentyThousandFilesAndRefusesOneMore) {
  // With the two fixed files, 19998 assets give exactly 20000 files, and 19999 give 20001, one
  // over kMaxSiteFiles.
  for (const std::size_t assets : {std::size_t{19998}, std::size_t{19999}}) {
    SiteAssembler site;
    for (std::size_t i = 0; i < assets; ++i) site.add_asset(std::to_string(i), "g");
    auto bundle = std::move(site).finish(SiteText{}, "k");
    if (assets + 2 <= kMaxSiteFiles) {
      ASSERT_TRUE(bundle) << bundle.error().display();
      EXPECT_EQ(bundle->files.size(), 20000u);
    } else {
      ASSERT_FALSE(bundle);
      EXPECT_EQ(bundle.error().display(),
                "构建发布站点失败: 当前待发布站点共 20001 个静态文件，超出 Cloudflare 免费版 20000 "
                "上限，请先撤下较早画廊或精简照片");
    }
  }
}

TEST(WorkerScript, DataNamingAnotherPlaceholderIsNotSubstitutedAgain) {
  // The site data holds the secret placeholder's own name; it must stay literal while the real
  // secret slot still receives "k".
  const std::string script = render_worker_script(R"({"name":"__KVA_SECRET_JSON__"})", "[]", "{}", R"("k")");
  EXPECT_NE(script.find(R"(const SITE = {"name":"__KVA_SECRET_JSON__"};)"), std::string::npos);
  EXPECT_NE(script.find(R"(const SIGNING_SECRET = "k";)"), std::string::npos);
}

}  // namespace
}  // namespace tovani::bundle
