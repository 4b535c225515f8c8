/*
 * Checks the page and worker templates' placeholders, the fixed sort control, render_gallery_page
 * and site_footer. Pages are rendered from a title, a description, site text and a list of photos,
 * then searched for exact markup. The nav slot is left unfilled by render_gallery_page.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bundle/page.hpp"
#include "bundle/templates.hpp"

namespace tovani::bundle {
namespace {

// Counts overlapping matches, since the search resumes one byte after each hit; for example, "aa"
// occurs twice in "aaa".
std::size_t count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto pos = haystack.find(needle); pos != std::string_view::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

// Each entry gets a distinct 16-character asset name (for i < 10), a 3×2 size and empty texts.
std::vector<PagePhoto> photos(std::size_t n) {
  std::vector<PagePhoto> list;
  for (std::size_t i = 0; i < n; ++i) list.push_back(PagePhoto{"/assets/000000000000000" + std::to_string(i) + ".jpg", 3, 2, "", "", ""});
  return list;
}

TEST(Templates, PageIsOneLineWithEveryPlaceholderAndOneNavigationSlot) {
  const std::string_view page = templates::page_html();
  EXPECT_EQ(page.find('\n'), std::string_view::npos);
  EXPECT_TRUE(page.starts_with("<!doctype html>"));
  EXPECT_EQ(count(page, R"(<div id="kva-nav">__KVA_NAV_SLOT__</div>)"), 1u);
  for (auto name : {"__KVA_OG_DESCRIPTION__", "__KVA_TITLE__", "__KVA_HERO_DESC__", "__KVA_SORT_CONTROL__",
                    "__KVA_FOOTER__", "__KVA_PHOTOS_JSON__"}) {
    EXPECT_EQ(count(page, name), 1u) << name;
  }
  // The page title appears twice, once in <title> and once in og:title.
  EXPECT_EQ(count(page, "__KVA_PAGE_TITLE__"), 2u);
}

// Each placeholder stands as the whole right-hand side of a const, so the JSON filled in becomes a
// script value directly.
TEST(Templates, WorkerHoldsEachDataPlaceholderOnceAsABareExpression) {
  const std::string_view worker = templates::worker_js();
  EXPECT_EQ(count(worker, "const SITE = __KVA_SITE_JSON__;"), 1u);
  EXPECT_EQ(count(worker, "const GALLERIES = __KVA_GALLERIES_JSON__;"), 1u);
  EXPECT_EQ(count(worker, "const ASSET_MAP = __KVA_ASSETS_JSON__;"), 1u);
  EXPECT_EQ(count(worker, "const SIGNING_SECRET = __KVA_SECRET_JSON__;"), 1u);
  for (auto name : {"__KVA_SITE_JSON__", "__KVA_GALLERIES_JSON__", "__KVA_ASSETS_JSON__", "__KVA_SECRET_JSON__"}) {
    EXPECT_EQ(count(worker, name), 1u) << name;
  }
}

TEST(SortControl, IsTheFixedSelect) {
  EXPECT_EQ(sort_control().size(), 316u);
  EXPECT_TRUE(sort_control().starts_with(R"(<div class="hero-controls"><label class="sort-wrap"><select id="kva-sort")"));
}

TEST(Page, ShowsTheSortControlFromTwoPhotos) {
  const SiteText site;
  // The sort control must be absent for 0 and 1 photos and present for 2 and 3.
  for (std::size_t n : {0u, 1u, 2u, 3u}) {
    const auto list = photos(n);
    const std::string page = render_gallery_page(PageInput{"T", "", site, list});
    EXPECT_EQ(page.find(sort_control()) != std::string::npos, n >= 2) << n;
  }
}

TEST(Page, FillsTitleDescriptionAndPhotoList) {
  const SiteText site = site_text("Studio", "", "");
  const auto list = photos(1);
  const std::string page = render_gallery_page(PageInput{"Trip", "A & B", site, list});
  // With a site name, the title becomes "Trip · Studio". The description is HTML-escaped in both
  // the meta tag and the hero.
  EXPECT_NE(page.find("<title>Trip · Studio</title><meta property=\"og:title\" content=\"Trip · Studio\">"
                      "<meta property=\"og:description\" content=\"A &amp; B\">"),
            std::string::npos);
  EXPECT_NE(page.find(R"(<h1 class="hero-title">Trip</h1><p class="hero-desc">A &amp; B</p></div></header>)"),
            std::string::npos);
  EXPECT_NE(page.find(R"(<script type="application/json" id="kva-photos">[{"src":"/assets/0000000000000000.jpg","w":3,"h":2,"takenAt":"","camera":"","exif":""}]</script>)"),
            std::string::npos);
  // The first placeholder left in the page must be the nav slot.
  EXPECT_EQ(page.find("__KVA_"), page.find("__KVA_NAV_SLOT__"));
}

TEST(Page, EmptyDescriptionAndSiteLeaveNoElements) {
  const SiteText site;
  // An empty site leaves the title bare and adds no og:description, hero-desc or footer elements.
  // An empty list is written as [].
  const std::string page = render_gallery_page(PageInput{"T", "", site, {}});
  EXPECT_NE(page.find("<title>T</title>"), std::string::npos);
  EXPECT_EQ(page.find("og:description"), std::string::npos);
  EXPECT_EQ(page.find("hero-desc"), std::string::npos);
  EXPECT_EQ(page.find("site-footer"), std::string::npos);
  EXPECT_NE(page.find(R"(id="kva-photos">[]</script>)"), std::string::npos);
}

TEST(Page, HostileTextsCannotChangeTheMarkup) {
  const SiteText site = site_text("<!--<script>", "$& $`", "https://x.y/?a=\"b\"");
  const std::vector<PagePhoto> list{PagePhoto{"/assets/0000000000000000.jpg", 1, 1, "</script><script>", "", ""}};
  // Placeholder names inside the title and description must come out as literal text. Markup in
  // any text must not add tags, so the counts stay those of the template alone.
  const std::string title = "__KVA_NAV_SLOT__ __KVA_PHOTOS_JSON__ </title>";
  const std::string page = render_gallery_page(PageInput{title, "__KVA_FOOTER__", site, list});
  // The only navigation slot element is the template's own.
  EXPECT_EQ(count(page, R"(<div id="kva-nav">__KVA_NAV_SLOT__</div>)"), 1u);
  EXPECT_EQ(count(page, "</script>"), 2u);
  EXPECT_EQ(count(page, "<script"), 2u);
  EXPECT_EQ(count(page, "</title>"), 1u);
  EXPECT_NE(page.find("<h1 class=\"hero-title\">__KVA_NAV_SLOT__ __KVA_PHOTOS_JSON__ &lt;/title&gt;</h1>"
                      "<p class=\"hero-desc\">__KVA_FOOTER__</p>"),
            std::string::npos);
  EXPECT_NE(page.find(R"(<span class="site-name">&lt;!--&lt;script&gt;</span><span class="site-bio">$&amp; $`</span>)"),
            std::string::npos);
  // Quotes in the site link are escaped inside the href attribute.
  EXPECT_NE(page.find(R"(href="https://x.y/?a=&quot;b&quot;")"), std::string::npos);
}

TEST(Footer, ShowsOnlyThePartsThatExist) {
  EXPECT_EQ(site_footer(SiteText{}), "");
  // An ftp: link is dropped. A mailto: link is shown with its address as the text.
  EXPECT_EQ(site_footer(site_text("", "", "ftp://x")), "");
  EXPECT_EQ(site_footer(site_text("", "", "mailto:me@example.com")),
            R"(<footer class="site-footer"><a class="site-link" href="mailto:me@example.com" rel="noopener noreferrer">me@example.com</a></footer>)");
  EXPECT_EQ(site_footer(site_text("N", "B", "")),
            R"(<footer class="site-footer"><span class="site-name">N</span><span class="site-bio">B</span></footer>)");
}

}  // namespace
}  // namespace tovani::bundle
