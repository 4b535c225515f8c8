// The lists the views render from.
#include <gtest/gtest.h>

#include <functional>

#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

using ViewQueriesTest = StudioTest;

std::vector<std::string> ids_of(const std::vector<scanner::PhotoRecord>& photos) { return collect_photo_ids(photos); }

std::vector<std::string> titles_of(const std::vector<model::Gallery>& galleries) {
  std::vector<std::string> titles;
  for (const auto& g : galleries) titles.push_back(g.title);
  return titles;
}

TEST_F(ViewQueriesTest, AFolderHoldsItsSubfoldersButNotSiblingsWithTheSamePrefix) {
  start();
  set_photos({
      photo("in", "/photos/trip/a.jpg"),
      photo("sibling", "/photos/trip-2/b.jpg"),
      photo("raw-only-sub", std::nullopt, "/photos/trip/day1/c.arw"),
      photo("rendered-wins", "/elsewhere/d.jpg", "/photos/trip/d.arw"),
      photo("no-files", std::nullopt),
  });
  EXPECT_EQ(ids_of(state().photos_in_folder("/photos/trip")), (std::vector<std::string>{"in", "raw-only-sub"}));
  EXPECT_EQ(ids_of(state().photos_in_folder("/photos/trip/")), (std::vector<std::string>{"in", "raw-only-sub"}))
      << "a trailing separator does not matter";

  act([](StudioApp& me, StudioApp::Cx&) { me.folder_filter = "/photos/trip"; });
  EXPECT_EQ(ids_of(state().visible_photos()), (std::vector<std::string>{"in", "raw-only-sub"}));
  act([](StudioApp& me, StudioApp::Cx&) { me.folder_filter.reset(); });
  EXPECT_EQ(state().visible_photos().size(), 5u);
}

TEST_F(ViewQueriesTest, HidingPickedPhotosNeedsAnActiveGallery) {
  start();
  set_photos({photo("p1", "/f/1.jpg"), photo("p2", "/f/2.jpg"), photo("p3", "/f/3.jpg")});
  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries.push_back(gallery("g1", "One", {"p2"}));
    me.hide_picked = true;
  });
  EXPECT_EQ(state().visible_photos().size(), 3u) << "no active gallery: every photo";
  act([](StudioApp& me, StudioApp::Cx&) { me.workspace.active_gallery_id = "g1"; });
  EXPECT_EQ(ids_of(state().visible_photos()), (std::vector<std::string>{"p1", "p3"}));
}

TEST_F(ViewQueriesTest, StagePhotosSkipItemsNoLongerScannedAndKeepTheirItemPositions) {
  start();
  set_photos({photo("p1", "/f/1.jpg"), photo("p2", "/f/2.jpg"), photo("p3", "/f/3.jpg")});
  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries.push_back(gallery("g1", "One", {"p3", "gone", "p1"}));
    me.workspace.active_gallery_id = "g1";
  });
  std::vector<StageItem> stage;
  act([&](StudioApp& me, StudioApp::Cx& cx) {
    auto photos = me.gallery_photos(me.active_gallery()->items);
    stage = me.stage_items(photos, cx);
  });
  ASSERT_EQ(stage.size(), 2u);
  EXPECT_EQ(collect_stage_ids(stage), (std::vector<std::string>{"p3", "p1"}));
  EXPECT_EQ(stage[1].index, 1u);
  EXPECT_EQ(stage[1].item_position, 2u) << "removing the second tile removes p1, not the missing item";
  auto sizes = collect_stage_sizes(stage);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].id, "p3");
  EXPECT_EQ(sizes[0].width, 300u);
  EXPECT_EQ(sizes[0].height, 200u);
}

TEST_F(ViewQueriesTest, ContactCellsNumberTheVisiblePhotos) {
  start();
  set_photos({photo("p1", "/f/1.jpg"), photo("p2", "/f/2.jpg")});
  std::vector<ContactItem> cells;
  act([&](StudioApp& me, StudioApp::Cx& cx) {
    auto visible = me.visible_photos();
    cells = me.contact_items(visible, cx);
  });
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[1].photo.id, "p2");
  EXPECT_EQ(cells[1].index, 1u);
}

// The sheet's and the stage's lists are kept between renders: each change
// of what they are made of shows at once, however the state was changed.
TEST_F(ViewQueriesTest, KeptListsFollowEveryChangeOfWhatTheyAreMadeOf) {
  start();
  set_photos({photo("p1", "/a/1.jpg"), photo("p2", "/a/2.jpg"), photo("p3", "/b/3.jpg")});
  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries = {gallery("g1", "One", {"p2"})};
    me.workspace.active_gallery_id = "g1";
  });
  auto sheet = [&] { return ids_at(state().photos, *state().contact_sheet_list().positions); };
  auto stage = [&](float width) { return *state().stage_layout(width).ids; };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(sheet(), (Ids{"p1", "p2", "p3"}));
  EXPECT_EQ(stage(840), (Ids{"p2"}));

  struct Step {
    const char* what;
    std::function<void(StudioApp&)> change;
    Ids sheet;
    Ids stage;
  };
  const Step steps[] = {
      {"hide picked", [](StudioApp& me) { me.hide_picked = true; }, {"p1", "p3"}, {"p2"}},
      {"an item added in place", [](StudioApp& me) { me.workspace.galleries[0].items.push_back("p3"); }, {"p1"},
       {"p2", "p3"}},
      {"items reordered in place",
       [](StudioApp& me) { std::swap(me.workspace.galleries[0].items[0], me.workspace.galleries[0].items[1]); },
       {"p1"}, {"p3", "p2"}},
      {"a folder filter", [](StudioApp& me) { me.folder_filter = "/b"; }, {}, {"p3", "p2"}},
      {"picked shown again", [](StudioApp& me) { me.hide_picked = false; }, {"p3"}, {"p3", "p2"}},
      {"a new scan", [](StudioApp& me) { me.photos = std::vector{photo("p3", "/b/3.jpg"), photo("p4", "/b/4.jpg")}; },
       {"p3", "p4"}, {"p3"}},
      {"another gallery", [](StudioApp& me) {
         me.workspace.galleries.push_back(gallery("g2", "Two", {"p4", "gone", "p3"}));
         me.workspace.active_gallery_id = "g2";
       },
       {"p3", "p4"}, {"p4", "p3"}},
      {"no gallery", [](StudioApp& me) { me.workspace.active_gallery_id.reset(); }, {"p3", "p4"}, {}},
  };
  for (const Step& step : steps) {
    act([&](StudioApp& me, StudioApp::Cx&) { step.change(me); });
    EXPECT_EQ(sheet(), step.sheet) << step.what;
    EXPECT_EQ(stage(840), step.stage) << step.what;
  }

  // The rows follow the width; entries carry the item positions.
  act([](StudioApp& me, StudioApp::Cx&) { me.workspace.active_gallery_id = "g2"; });
  const StageLayout& wide = state().stage_layout(960);
  ASSERT_EQ(wide.entries->size(), 2u);
  EXPECT_EQ((*wide.entries)[1].item_position, 2u) << "after the item that names no photo";
  const float wide_height = wide.extents.total();
  EXPECT_GT(state().stage_layout(320).extents.total(), wide_height) << "narrower: taller rows in more lines";
}

TEST_F(ViewQueriesTest, SelectedIndexAndOpenTabs) {
  start();
  std::vector<scanner::PhotoRecord> list{photo("a", "/a.jpg"), photo("b", "/b.jpg")};
  EXPECT_EQ(StudioApp::selected_index(list, "b"), 1u);
  EXPECT_EQ(StudioApp::selected_index(list, "zz"), std::nullopt);

  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries = {gallery("g1", "One"), gallery("g2", "Two")};
    me.workspace.open_tab_ids = {"g2", "missing", "g1"};
  });
  EXPECT_EQ(titles_of(state().open_tab_items()), (std::vector<std::string>{"Two", "One"}));
  EXPECT_EQ(state().find_gallery_cloned("g1")->title, "One");
  EXPECT_FALSE(state().find_gallery_cloned("nope"));
}

TEST_F(ViewQueriesTest, LibrarySearchIgnoresCaseAndSurroundingBlanks) {
  start();
  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries = {gallery("g1", "Summer Trip"), gallery("g2", "ÉTÉ à Paris"), gallery("g3", "冬日")};
  });
  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {"", {"Summer Trip", "ÉTÉ à Paris", "冬日"}},
      {"   ", {"Summer Trip", "ÉTÉ à Paris", "冬日"}},
      {"  TRIP ", {"Summer Trip"}},
      {"été", {"ÉTÉ à Paris"}},
      {"冬", {"冬日"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(titles_of(state().library_galleries(c.query)), c.titles);
  }
}

TEST_F(ViewQueriesTest, SharedPasscodesNameOtherUnexpiredPrivateGalleries) {
  start();
  const std::uint64_t now = 1'800'000'000;
  model::Gallery active = gallery("a", "Active");
  active.visibility = model::Visibility::Private;
  active.passcode = "abc";
  model::Gallery draft = gallery("d", "Draft");  // unpublished with a past instant: never expired here
  draft.visibility = model::Visibility::Private;
  draft.passcode = " abc ";
  draft.expires_at_epoch = now - 10;
  model::Gallery expired = gallery("e", "Expired");
  expired.visibility = model::Visibility::Private;
  expired.passcode = "abc";
  expired.published = true;
  expired.expires_at_epoch = now;
  model::Gallery live = gallery("l", "Live");
  live.visibility = model::Visibility::Private;
  live.passcode = "abc";
  live.published = true;
  live.expires_at_epoch = now + 1;
  model::Gallery open = gallery("o", "Public");
  open.passcode = "abc";
  model::Gallery other = gallery("x", "Other");
  other.visibility = model::Visibility::Private;
  other.passcode = "xyz";
  act([&](StudioApp& me, StudioApp::Cx&) { me.workspace.galleries = {active, draft, expired, live, open, other}; });
  auto titles = state().shared_passcode_titles(active, "abc", now);
  EXPECT_EQ(titles, (std::vector<std::string>{"Draft", "Live"}));
  EXPECT_EQ(join_with_separator(titles, "、"), "Draft、Live");
  EXPECT_EQ(join_with_separator(std::vector<std::string>{}, "、"), "");
}

TEST_F(ViewQueriesTest, ListUtilitiesComparePathsByComponents) {
  std::vector<std::filesystem::path> folders{"/a/b", "/a/c/", "/a/b/"};
  EXPECT_TRUE(contains_folder(folders, "/a/c"));
  EXPECT_FALSE(contains_folder(folders, "/a"));
  remove_folder_path(folders, "/a/b");
  EXPECT_EQ(folders, (std::vector<std::filesystem::path>{"/a/c/"}));

  std::vector<model::Gallery> galleries{gallery("1", "x"), gallery("2", "y"), gallery("1", "z")};
  remove_gallery_by_id(galleries, "1");
  ASSERT_EQ(galleries.size(), 1u);
  EXPECT_EQ(galleries[0].id, "2");
}

}  // namespace
}  // namespace tovani::app::testing
