/*
 * Checks how a workspace's galleries are planned for publishing. plan_all passes every planned
 * entry into the next plan_gallery call, as the builder does, so skips, slug clashes and error
 * texts are seen across the whole list. The tests cover which galleries are left out and how
 * titles, descriptions, passcodes and expiry end up in an entry. They also cover which inputs fail
 * with a bundle error and how estimate_published_asset_files counts files for the galleries live
 * at a given time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bundle/gallery_plan.hpp"

namespace tovani::bundle {
namespace {

// Fixed clock in epoch seconds. Expiry is judged against it, and entries carry expiry times 1000
// as milliseconds.
constexpr std::uint64_t kNow = 1700000000;

// Builds a published gallery with one photo id by default. Title and description carry outer
// whitespace so tests can see trimming, and the title embeds the id so an error text shows which
// gallery it names.
model::Gallery gallery(std::string id, std::string slug, std::vector<std::string> items = {"p1"}) {
  model::Gallery g;
  g.id = std::move(id);
  g.slug = std::move(slug);
  g.title = " Title " + g.id + " ";
  g.description = "\tAbout ";
  g.published = true;
  g.items = std::move(items);
  return g;
}

// Plans every gallery in order, as the builder does.
Result<std::vector<PlannedGallery>> plan_all(const model::WorkspaceState& ws, std::uint64_t now = kNow) {
  std::vector<PlannedGallery> planned;
  std::vector<GalleryEntry> listed;
  for (std::size_t i = 0; i < ws.galleries.size(); ++i) {
    // Each call gets the entries planned before it. An empty optional means the gallery was
    // skipped, and an error ends the whole run.
    auto plan = plan_gallery(ws, i, now, listed);
    if (!plan) return fail(plan.error());
    if (*plan) {
      listed.push_back((*plan)->entry);
      planned.push_back(std::move(**plan));
    }
  }
  return planned;
}

// Neither a gallery without photo ids nor an unpublished one is an error: both are simply left
// out.
TEST(PlanGallery, SkipsUnpublishedAndEmptyGalleries) {
  model::WorkspaceState ws;
  ws.galleries = {gallery("a", "a", {}), gallery("b", "b")};
  ws.galleries[1].published = false;
  auto planned = plan_all(ws);
  ASSERT_TRUE(planned);
  EXPECT_TRUE(planned->empty());
}

TEST(PlanGallery, ListsTrimmedTextsVisibilityHashAndExpiry) {
  model::WorkspaceState ws;
  ws.galleries = {gallery("a", "  paris "), gallery("b", "tokyo"), gallery("c", "old")};
  ws.galleries[1].visibility = model::Visibility::Private;
  ws.galleries[1].passcode = " 1234 ";
  ws.galleries[1].expires_at_epoch = kNow + 1;
  ws.galleries[2].visibility = model::Visibility::Private;  // expired: no passcode needed
  ws.galleries[2].expires_at_epoch = kNow;
  auto planned = plan_all(ws);
  ASSERT_TRUE(planned) << planned.error().display();
  ASSERT_EQ(planned->size(), 3u);
  const GalleryEntry& paris = (*planned)[0].entry;
  EXPECT_EQ(paris.slug, "paris");
  EXPECT_EQ(paris.title, "Title a");
  EXPECT_EQ(paris.description, "About");
  EXPECT_EQ(paris.visibility, "public");
  EXPECT_EQ(paris.pass_hash, "");
  EXPECT_FALSE(paris.expires_at_ms);
  const GalleryEntry& tokyo = (*planned)[1].entry;
  EXPECT_FALSE((*planned)[1].expired);
  EXPECT_EQ(tokyo.visibility, "private");
  EXPECT_EQ(tokyo.pass_hash, sha256_hex("1234"));
  // Seconds become milliseconds: (1700000000 + 1) * 1000.
  EXPECT_EQ(tokyo.expires_at_ms, (kNow + 1) * 1000);
  // An expiry instant equal to now is expired.
  EXPECT_TRUE((*planned)[2].expired);
  // Once expired, a private gallery gets no hash and its missing passcode is no error, yet its
  // expiry is still listed.
  EXPECT_EQ((*planned)[2].entry.pass_hash, "");
  EXPECT_EQ((*planned)[2].entry.expires_at_ms, kNow * 1000);
}

TEST(PlanGallery, ErrorTexts) {
  struct Case {
    const char* what;
    std::vector<model::Gallery> galleries;
    std::string display;
  };
  auto private_gallery = [](std::string passcode) {
    model::Gallery g = gallery("p", "p");
    g.title = "My Trip";
    g.visibility = model::Visibility::Private;
    g.passcode = std::move(passcode);
    return g;
  };
  auto expired_bad_slug = gallery("x", "Bad Slug");
  expired_bad_slug.expires_at_epoch = 1;
  auto taken_a = gallery("a", "paris");
  auto taken_b = gallery("b", "paris");
  taken_b.published = false;  // an unpublished gallery still owns its slug
  auto blank_a = gallery("a", " paris");
  auto blank_b = gallery("b", "paris ");
  auto same_id_a = gallery("same", "paris");
  auto same_id_b = gallery("same", "paris");
  // Slugs are checked even on an expired gallery. A clash names a gallery by its title as stored,
  // untrimmed. Slugs equal only after trimming, and galleries sharing an id, clash all the same.
  const std::vector<Case> cases = {
      {"empty", {gallery("a", " \t ")}, "构建发布站点失败: 链接路径不能为空"},
      {"invalid", {gallery("a", "Paris")}, "构建发布站点失败: 链接路径仅支持小写字母、数字和连字符"},
      {"expired but invalid", {expired_bad_slug}, "构建发布站点失败: 链接路径仅支持小写字母、数字和连字符"},
      {"taken", {taken_a, taken_b}, "构建发布站点失败: 链接路径「paris」已被画廊「 Title b 」占用"},
      {"equal once trimmed", {blank_a, blank_b}, "构建发布站点失败: 链接路径「paris」已被画廊「 Title a 」占用"},
      {"equal ids", {same_id_a, same_id_b}, "构建发布站点失败: 链接路径「paris」已被画廊「 Title same 」占用"},
      {"blank passcode", {private_gallery(" \n ")}, "构建发布站点失败: 私密画廊「My Trip」缺少访问口令"},
  };
  for (const auto& c : cases) {
    model::WorkspaceState ws;
    ws.galleries = c.galleries;
    auto planned = plan_all(ws);
    ASSERT_FALSE(planned) << c.what;
    // Every case fails the same way: a bundle error whose display text has the shared prefix
    // followed by the reason.
    EXPECT_TRUE(planned.error().is<CoreError::Bundle>()) << c.what;
    EXPECT_EQ(planned.error().display(), c.display) << c.what;
  }
}

TEST(EstimatePublishedAssetFiles, CountsLiveGalleriesDistinctIdsAndTwo) {
  model::WorkspaceState ws;
  EXPECT_EQ(estimate_published_asset_files(ws, kNow), 0u);
  ws.galleries = {gallery("a", "a", {"p1", "p2"}), gallery("b", "b", {"p2", "p3", "p3"}), gallery("c", "c", {})};
  // A live gallery is published, unexpired and has photo ids. The count is one per live gallery,
  // plus one per distinct photo id among them, plus two. Here a and b are live with p1, p2 and p3:
  // 2 + 3 + 2. c, with no ids, adds nothing.
  EXPECT_EQ(estimate_published_asset_files(ws, kNow), 2u + 3u + 2u);
  ws.galleries[1].expires_at_epoch = kNow;
  // b, expiring exactly at now, drops out along with p3, leaving a with p1 and p2: 1 + 2 + 2. A
  // second earlier it is still live.
  EXPECT_EQ(estimate_published_asset_files(ws, kNow), 1u + 2u + 2u);
  EXPECT_EQ(estimate_published_asset_files(ws, kNow - 1), 2u + 3u + 2u);
  ws.galleries[0].published = false;
  // With no gallery live, the fixed two are not added either.
  EXPECT_EQ(estimate_published_asset_files(ws, kNow), 0u);
  // Slugs and passcodes are not looked at.
  ws.galleries[0] = gallery("a", "Bad Slug", {"x"});
  ws.galleries[0].visibility = model::Visibility::Private;
  EXPECT_EQ(estimate_published_asset_files(ws, kNow), 1u + 1u + 2u);
}

// The gallery about to be published counts whatever its flags say (a draft,
// or published and run out: the publish renews it); one without photo ids
// still counts nothing.
TEST(EstimatePublishedAssetFiles, TheGalleryGoingOnlineCountsAsPublishedNow) {
  model::WorkspaceState ws;
  ws.galleries = {gallery("a", "a", {"p1", "p2"}), gallery("b", "b", {"p2", "p3"}), gallery("c", "c", {})};
  ws.galleries[0].published = false;
  ws.galleries[1].expires_at_epoch = kNow;
  ws.galleries[2].published = false;
  EXPECT_EQ(estimate_published_asset_files(ws, kNow), 0u);
  EXPECT_EQ(estimate_published_asset_files(ws, kNow, "a"), 1u + 2u + 2u);
  EXPECT_EQ(estimate_published_asset_files(ws, kNow, "b"), 1u + 2u + 2u) << "an expired gallery renewed";
  // Naming a makes it count although it is unpublished. A second earlier b is also live, so both
  // count: 2 + 3 distinct ids + 2.
  EXPECT_EQ(estimate_published_asset_files(ws, kNow - 1, "a"), 2u + 3u + 2u);
  EXPECT_EQ(estimate_published_asset_files(ws, kNow, "c"), 0u) << "no photo ids: nothing to publish";
  EXPECT_EQ(estimate_published_asset_files(ws, kNow, "missing"), 0u);
}

}  // namespace
}  // namespace tovani::bundle
