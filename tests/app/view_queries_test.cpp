// The lists the views render from.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

using ViewQueriesTest = StudioTest;

// Returns the photo ids in the order the query gave them, so each expectation below checks the
// order as well as which photos are present.
std::vector<std::string> ids_of(const std::vector<scanner::PhotoRecord>& photos) { return collect_photo_ids(photos); }

// Collects gallery titles in the order the query returned them. It dereferences every pointer, so
// it relies on the queries never handing back a null entry.
std::vector<std::string> titles_of(const std::vector<const model::Gallery*>& galleries) {
  std::vector<std::string> titles;
  for (const model::Gallery* g : galleries) titles.push_back(g->title);
  return titles;
}

// Folder membership goes by whole path components. A folder holds the photos of its subfolders,
// but not those of a sibling whose name only starts with the same text.
TEST_F(ViewQueriesTest, AFolderHoldsItsSubfoldersButNotSiblingsWithTheSamePrefix) {
  start();
  // The rendered file decides where a photo lies, and the raw file is used only when there is no
  // rendered one. So "raw-only-sub" counts through its raw file in a subfolder. "rendered-wins" is
  // left out, because its rendered file is elsewhere even though its raw file lies inside.
  // "no-files" lies in no folder at all.
  set_photos({
      photo("in", "/photos/trip/a.jpg"),
      photo("sibling", "/photos/trip-2/b.jpg"),
      photo("raw-only-sub", std::nullopt, "/photos/trip/day1/c.arw"),
      photo("rendered-wins", "/elsewhere/d.jpg", "/photos/trip/d.arw"),
      photo("no-files", std::nullopt),
  });
  // The result keeps the scan order. Here "in" comes before "raw-only-sub", exactly as they were
  // passed to set_photos.
  EXPECT_EQ(ids_of(state().photos_in_folder("/photos/trip")), (std::vector<std::string>{"in", "raw-only-sub"}));
  EXPECT_EQ(ids_of(state().photos_in_folder("/photos/trip/")), (std::vector<std::string>{"in", "raw-only-sub"}))
      << "a trailing separator does not matter";

  // Setting folder_filter narrows visible_photos to the same photos that photos_in_folder returns
  // for that folder.
  act([](StudioApp& me, StudioApp::Cx&) { me.folder_filter = "/photos/trip"; });
  EXPECT_EQ(ids_of(state().visible_photos()), (std::vector<std::string>{"in", "raw-only-sub"}));
  // Once the filter is reset, every scanned photo is visible again, including the one with no
  // files.
  act([](StudioApp& me, StudioApp::Cx&) { me.folder_filter.reset(); });
  EXPECT_EQ(state().visible_photos().size(), 5u);
}

// A photo counts as picked when it is among the active gallery's items. Turning on hide_picked
// hides nothing until a gallery is active.
TEST_F(ViewQueriesTest, HidingPickedPhotosNeedsAnActiveGallery) {
  start();
  set_photos({photo("p1", "/f/1.jpg"), photo("p2", "/f/2.jpg"), photo("p3", "/f/3.jpg")});
  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries.push_back(gallery("g1", "One", {"p2"}));
    me.hide_picked = true;
  });
  EXPECT_EQ(state().visible_photos().size(), 3u) << "no active gallery: every photo";
  // Making g1 active makes p2 picked. With hide_picked already on, p2 drops out of the visible
  // list, and the others keep their order.
  act([](StudioApp& me, StudioApp::Cx&) { me.workspace.active_gallery_id = "g1"; });
  EXPECT_EQ(ids_of(state().visible_photos()), (std::vector<std::string>{"p1", "p3"}));
}

TEST_F(ViewQueriesTest, StagePhotosSkipItemsNoLongerScannedAndKeepTheirItemPositions) {
  start();
  set_photos({photo("p1", "/f/1.jpg"), photo("p2", "/f/2.jpg"), photo("p3", "/f/3.jpg")});
  act([](StudioApp& me, StudioApp::Cx&) {
    // The item "gone" names no scanned photo. It sits between p3 and p1, so p1 is at items
    // position 2.
    me.workspace.galleries.push_back(gallery("g1", "One", {"p3", "gone", "p1"}));
    me.workspace.active_gallery_id = "g1";
  });
  std::vector<StageItem> stage;
  act([&](StudioApp& me, StudioApp::Cx& cx) {
    // gallery_photos resolves item ids to scanned photos. stage_items then turns those into tiles
    // using the render context.
    auto photos = me.gallery_photos(me.active_gallery()->items);
    stage = me.stage_items(photos, cx);
  });
  // Two tiles come out of three items, because the unscanned item gets no tile here.
  ASSERT_EQ(stage.size(), 2u);
  EXPECT_EQ(collect_stage_ids(stage), (std::vector<std::string>{"p3", "p1"}));
  // index counts tiles. p1 is the second tile, so its index is 1.
  EXPECT_EQ(stage[1].index, 1u);
  // item_position counts gallery items, including the unscanned one. p1 is items[2], so any
  // removal by tile must use item_position rather than index.
  EXPECT_EQ(stage[1].item_position, 2u) << "removing the second tile removes p1, not the missing item";
  // collect_stage_sizes reports one entry per tile, in tile order. So sizes[0] belongs to p3, the
  // first tile.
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
  // Cells follow the visible order. p2, the second visible photo, gets index 1.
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
  // Both lambdas turn kept position lists into ids through ids_at over state().photos. The stage
  // lambda takes a width because the stage layout is requested per width.
  auto sheet = [&] { return ids_at(state().photos, *state().contact_sheet_list().positions); };
  auto stage = [&](float width) { return ids_at(state().photos, *state().stage_layout(width).stage); };
  using Ids = std::vector<std::string>;
  // At the start nothing is hidden, so the sheet shows all three photos. The stage shows only g1's
  // single item, p2.
  EXPECT_EQ(sheet(), (Ids{"p1", "p2", "p3"}));
  EXPECT_EQ(stage(840), (Ids{"p2"}));

  struct Step {
    const char* what;
    std::function<void(StudioApp&)> change;
    Ids sheet;
    Ids stage;
  };
  // Traced in order. Hiding picked drops p2 from the sheet. Pushing p3 makes it picked too, which
  // leaves only p1. The /b filter then empties the sheet, since p3 is hidden and p1 lies in /a.
  // Showing picked photos again brings p3 back. The folder filter never changes the stage. The
  // expected stage lists name scanned ids only.
  const Step steps[] = {
      {"hide picked", [](StudioApp& me) { me.hide_picked = true; }, {"p1", "p3"}, {"p2"}},
      {"an item added in place",
       [](StudioApp& me) { me.workspace.galleries[0].items.push_back("p3"); },
       {"p1"},
       {"p2", "p3"}},
      {"items reordered in place",
       [](StudioApp& me) {
         // modify edits the items in place through a callback. The kept stage must still notice
         // the swap, which turns p2,p3 into p3,p2.
         me.workspace.galleries[0].items.modify([](std::vector<std::string>& ids) { std::swap(ids[0], ids[1]); });
       },
       {"p1"},
       {"p3", "p2"}},
      {"a folder filter", [](StudioApp& me) { me.folder_filter = "/b"; }, {}, {"p3", "p2"}},
      {"picked shown again", [](StudioApp& me) { me.hide_picked = false; }, {"p3"}, {"p3", "p2"}},
      {"a new scan",
       [](StudioApp& me) {
         // Replacing the scan removes p2. The stage of g1 (p3,p2) therefore shrinks to p3, and
         // with the /b filter the sheet becomes p3,p4.
         me.photos = std::vector{photo("p3", "/b/3.jpg"), photo("p4", "/b/4.jpg")};
       },
       {"p3", "p4"},
       {"p3"}},
      {"another gallery",
       [](StudioApp& me) {
         // g2 names p4, an unscanned "gone", then p3. The expected stage list is p4,p3, and the
         // layout checked after the loop still holds three entries for it.
         me.workspace.galleries.push_back(gallery("g2", "Two", {"p4", "gone", "p3"}));
         me.workspace.active_gallery_id = "g2";
       },
       {"p3", "p4"},
       {"p4", "p3"}},
      {"no gallery", [](StudioApp& me) { me.workspace.active_gallery_id.reset(); }, {"p3", "p4"}, {}},
  };
  // Every step is checked right after its own commit, so a kept list that missed one kind of
  // change fails on that step's label.
  for (const Step& step : steps) {
    // As every action does: the change, then the save that commits it.
    act([&](StudioApp& me, StudioApp::Cx& cx) {
      step.change(me);
      // The change is committed by this save before the kept lists are read, which is the same
      // order a real action follows.
      me.save(cx);
    });
    EXPECT_EQ(sheet(), step.sheet) << step.what;
    EXPECT_EQ(stage(840), step.stage) << step.what;
  }

  // The rows follow the width; an item that names no scanned photo keeps
  // its tile, a placeholder.
  act([](StudioApp& me, StudioApp::Cx&) { me.workspace.active_gallery_id = "g2"; });
  // After the loop no gallery is active, so g2 is made active again first. Only then can the
  // layout at width 960 be checked.
  const StageLayout& wide = state().stage_layout(960);
  ASSERT_EQ(wide.stage->size(), 3u);
  // The unscanned item keeps its slot as a placeholder. The tile layout therefore still has three
  // entries, with kMissingPhoto in the middle.
  EXPECT_EQ((*wide.stage)[1], kMissingPhoto);
  // Only p4 precedes index 2; the placeholder before it is not counted. So p3 opens at lightbox
  // position 1.
  EXPECT_EQ(photos_before(*wide.stage, 2), 1u) << "the lightbox position of the tile after it";
  // The height is copied into a float before the 320-wide layout is requested. That way the
  // comparison needs nothing from `wide` once another width has been laid out.
  const float wide_height = wide.extents.total();
  EXPECT_GT(state().stage_layout(320).extents.total(), wide_height) << "narrower: taller rows in more lines";
}

TEST_F(ViewQueriesTest, ContactSheetIndexAndOpenTabs) {
  start();
  set_photos({photo("a", "/f/a.jpg"), photo("b", "/g/b.jpg"), photo("c", "/f/c.jpg"), photo("d", "/f/d.jpg")});
  // Without a filter, the index is simply the scan position: a is 0 and d is 3. An unknown id
  // gives nullopt.
  EXPECT_EQ(state().contact_sheet_index("a"), 0u);
  EXPECT_EQ(state().contact_sheet_index("d"), 3u);
  EXPECT_EQ(state().contact_sheet_index("zz"), std::nullopt);
  act([](StudioApp& me, StudioApp::Cx&) { me.folder_filter = "/f"; });
  // With the /f filter the sheet shows a, c, d. So c is at 1 and d is at 2, and b, which lies in
  // /g, has no index.
  EXPECT_EQ(state().contact_sheet_index("c"), 1u) << "the position among the shown photos";
  EXPECT_EQ(state().contact_sheet_index("d"), 2u);
  EXPECT_EQ(state().contact_sheet_index("b"), std::nullopt) << "filtered out";

  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries = {gallery("g1", "One"), gallery("g2", "Two")};
    // open_tab_ids names "missing", which matches no gallery and is skipped. The surviving tabs
    // keep the order of the ids, g2 before g1.
    me.workspace.open_tab_ids = {"g2", "missing", "g1"};
  });
  EXPECT_EQ(titles_of(state().open_tab_items()), (std::vector<std::string>{"Two", "One"}));
  EXPECT_EQ(state().gallery_by_id("g1")->title, "One");
  // gallery_by_id returns nullptr for an id that no gallery has.
  EXPECT_EQ(state().gallery_by_id("nope"), nullptr);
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
  // An empty or blank query returns every gallery in workspace order. Queries are trimmed and
  // compared case-insensitively, and this works beyond ASCII: "été" finds "ÉTÉ à Paris", and a
  // single CJK character finds a title that contains it.
  const std::vector<Case> cases = {
      {"", {"Summer Trip", "ÉTÉ à Paris", "冬日"}},
      {"   ", {"Summer Trip", "ÉTÉ à Paris", "冬日"}},
      {"  TRIP ", {"Summer Trip"}},
      {"été", {"ÉTÉ à Paris"}},
      {"冬", {"冬日"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failing expectation with the query that produced it.
    SCOPED_TRACE(c.query);
    EXPECT_EQ(titles_of(state().library_galleries(c.query)), c.titles);
  }
}

// The folder counts of the settings card are kept between renders: every
// change of the photos or the folders shows at once.
TEST_F(ViewQueriesTest, KeptFolderCountsFollowEveryChangeOfPhotosAndFolders) {
  start();
  // Counts follow the same file rule as the views. Folders are counted as [/p/one, /p/two/].
  // /p/one holds a and the subfolder photo b, but not e, whose rendered file lies in /q. /p/two/
  // holds c and the raw-only d, which gives {2,2}.
  set_photos({
      photo("a", "/p/one/a.jpg"),
      photo("b", "/p/one/sub/b.jpg"),
      photo("c", "/p/two/c.jpg"),
      photo("d", std::nullopt, "/p/two/d.arw"),
      photo("e", "/q/e.jpg", "/p/one/e.arw"),  // counted where its rendered file lies
  });
  act([](StudioApp& me, StudioApp::Cx&) { me.workspace.folders = {"/p/one", "/p/two/"}; });
  using Counts = std::vector<std::size_t>;
  EXPECT_EQ(state().folder_photo_counts(), (Counts{2, 2}));

  struct Step {
    const char* what;
    std::function<void(StudioApp&)> change;
    Counts counts;
  };
  // Traced: the new scan leaves a and c, giving {1,1}. Adding /p holds both, giving {1,1,2}.
  // Dropping /p/one leaves [/p/two/, /p], giving {1,2}. Swapping gives {2,1}. Replacing /p/two/
  // with /q gives {2,0}. A scan of e alone gives {0,1}, and no folders give an empty list.
  const Step steps[] = {
      {"a new scan", [](StudioApp& me) { me.photos = std::vector{photo("a", "/p/one/a.jpg"), photo("c", "/p/two/c.jpg")}; },
       {1, 1}},
      {"a folder added", [](StudioApp& me) { me.workspace.folders.push_back("/p"); }, {1, 1, 2}},
      {"a folder removed", [](StudioApp& me) { me.workspace.folders.erase(me.workspace.folders.begin()); }, {1, 2}},
      {"folders reordered", [](StudioApp& me) { std::swap(me.workspace.folders[0], me.workspace.folders[1]); }, {2, 1}},
      {"a folder replaced in place", [](StudioApp& me) { me.workspace.folders[1] = "/q"; }, {2, 0}},
      {"the same photos scanned again", [](StudioApp& me) { me.photos = std::vector{photo("e", "/q/e.jpg")}; }, {0, 1}},
      {"no folder", [](StudioApp& me) { me.workspace.folders.clear(); }, {}},
  };
  // As in the test above, each step is committed before the counts are read, so a missed kind of
  // change fails under its own label.
  for (const Step& step : steps) {
    // As every action does: the change, then the save that commits it.
    act([&](StudioApp& me, StudioApp::Cx& cx) {
      step.change(me);
      me.save(cx);
    });
    EXPECT_EQ(state().folder_photo_counts(), step.counts) << step.what;
  }
}

// The counts agree with path_in_folder of every photo's file, while each
// distinct directory is compared with the folders only once, however many
// photos it holds and in whatever order the photos come.
TEST(FolderPhotoCounting, CountsEachDirectoryOnceAndAgreesWithTheComponentRule) {
  std::vector<scanner::PhotoRecord> photos;
  // The directories include a doubled separator, "/p//two". They also include "/p/onex", which
  // only shares a text prefix with /p/one, and the root itself.
  const char* const directories[] = {"/p/one", "/p/one/sub", "/p/onex", "/p//two", "/q", "/"};
  // 200 rounds add one photo per directory each, 1,200 in all. Equal directories are therefore
  // spread through the list rather than kept next to each other.
  for (int round = 0; round < 200; ++round) {  // interleaved directories, not runs
    for (const char* d : directories) {
      const std::string id = std::string(d) + "#" + std::to_string(round);
      photos.push_back(photo(id, std::filesystem::path(d) / ("f" + std::to_string(round) + ".jpg")));
    }
  }
  // The relative file adds one more distinct directory. No absolute folder holds it, not even "/".
  photos.push_back(photo("relative", "loose.jpg"));
  // The raw-only photo is counted in /p/one through its raw file. That directory is already among
  // the six, so it adds no comparison.
  photos.push_back(photo("raw only", std::nullopt, "/p/one/r.arw"));
  photos.push_back(photo("no file", std::nullopt));
  const std::vector<std::filesystem::path> folders{"/p/one", "/p/two/", "/p", "/p/on", "/", "/r", "/p/one/sub"};

  // count_photos_in_folders returns one count per folder, in folder order. It also reports how
  // many distinct directories it compared with the folders.
  const FolderCounting made = count_photos_in_folders(photos, folders);
  std::vector<std::size_t> expected(folders.size(), 0);
  // The expected counts are computed the slow way: every photo is checked against every folder
  // with path_in_folder, taking the rendered file first and the raw file otherwise.
  for (const scanner::PhotoRecord& p : photos) {
    const auto& file = p.rendered_path ? p.rendered_path : p.raw_path;
    for (std::size_t i = 0; i < folders.size(); ++i) if (file && path_in_folder(*file, folders[i])) ++expected[i];
  }
  EXPECT_EQ(made.counts, expected);
  // Worked: /p/one gets 200 + 200 from sub + 1 raw = 401. /p/two/ gets the 200 from /p//two. /p
  // gets 4 × 200 + 1 = 801. /p/on gets 0, since it is not a whole component. "/" gets 1,200 + 1 =
  // 1201, without the relative file. /r gets 0, and /p/one/sub gets 200.
  EXPECT_EQ(made.counts, (std::vector<std::size_t>{401, 200, 801, 0, 1201, 0, 200}));
  // Six listed directories plus the relative file's give 7 comparisons, however many photos share
  // each directory. The photo with no file adds none.
  EXPECT_EQ(made.directories_compared, std::size(directories) + 1);  // and the relative file's
  // An empty folder list yields an empty count list.
  EXPECT_EQ(count_photos_in_folders(photos, {}).counts, std::vector<std::size_t>{});
}

// Both file estimates are kept between renders: every change of what they
// count, and an expiry instant that comes (or a clock set back before it),
// shows at once.
TEST_F(ViewQueriesTest, KeptFileEstimatesFollowEveryChangeOfWhatTheyCount) {
  start();
  const std::uint64_t now = 1'800'000'000;
  model::Gallery one = gallery("g1", "One", {"a", "b"});
  // Only g1 is published. g2, the active gallery, is still a draft.
  one.published = true;
  act([&](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries = {one, gallery("g2", "Two", {"b", "c"})};
    me.workspace.active_gallery_id = "g2";
  });
  // Galleries, their distinct photo ids and the two site files.
  EXPECT_EQ(state().estimate_online_files(now), 1u + 2u + 2u);
  // Publish adds the active draft g2: two galleries and the distinct ids a, b, c, so 2 + 3 + 2.
  EXPECT_EQ(state().estimate_publish_files(now), 2u + 3u + 2u) << "the active draft counted as published now";

  struct Step {
    const char* what;
    std::function<void(StudioApp&)> change;
    std::uint64_t at;
    std::uint64_t online;
    std::uint64_t publish;
  };
  // Returns a reference, so every step edits the workspace's galleries in place rather than a
  // copy.
  auto galleries = [](StudioApp& me) -> std::vector<model::Gallery>& { return me.workspace.galleries; };
  // An expiry equal to the instant asked about counts as expired. At now+100 an expiry of now+100
  // gives 0, while now+99 gives 5 again. With no unexpired gallery left, even the two site files
  // are not counted. An active gallery counts for publish even when it is already expired, as the
  // last step shows (0 online, 1 + 2 + 2 to publish).
  const Step steps[] = {
      {"an item added in place", [&](StudioApp& me) { galleries(me)[0].items.push_back("d"); }, now, 1 + 3 + 2,
       2 + 4 + 2},
      {"an item removed in place", [&](StudioApp& me) { galleries(me)[0].items.erase(galleries(me)[0].items.begin()); },
       now, 1 + 2 + 2, 2 + 3 + 2},
      {"an item replaced in place",
       [&](StudioApp& me) { galleries(me)[0].items.modify([](std::vector<std::string>& ids) { ids[1] = "c"; }); }, now,
       1 + 2 + 2, 2 + 2 + 2},
      {"the active gallery published", [&](StudioApp& me) { galleries(me)[1].published = true; }, now, 2 + 2 + 2,
       2 + 2 + 2},
      {"a gallery withdrawn", [&](StudioApp& me) { galleries(me)[0].published = false; }, now, 1 + 2 + 2, 1 + 2 + 2},
      {"another gallery active", [](StudioApp& me) { me.workspace.active_gallery_id = "g1"; }, now, 1 + 2 + 2,
       2 + 2 + 2},
      {"no gallery active", [](StudioApp& me) { me.workspace.active_gallery_id.reset(); }, now, 1 + 2 + 2, 1 + 2 + 2},
      {"an expiry instant ahead", [&](StudioApp& me) { galleries(me)[1].expires_at_epoch = now + 100; }, now, 1 + 2 + 2,
       1 + 2 + 2},
      {"the instant comes", [](StudioApp&) {}, now + 100, 0, 0},
      {"the clock set back", [](StudioApp&) {}, now + 99, 1 + 2 + 2, 1 + 2 + 2},
      {"the expiry moved back", [&](StudioApp& me) { galleries(me)[1].expires_at_epoch = now + 50; }, now + 99, 0, 0},
      {"a gallery added",
       [&](StudioApp& me) {
         model::Gallery three = gallery("g3", "Three", {"x"});
         three.published = true;
         galleries(me).push_back(three);
       },
       now + 99, 1 + 1 + 2, 1 + 1 + 2},
      {"a gallery deleted", [&](StudioApp& me) { galleries(me).erase(galleries(me).begin() + 2); }, now + 99, 0, 0},
      {"a deleted gallery active", [](StudioApp& me) { me.workspace.active_gallery_id = "g1"; }, now + 99, 0,
       1 + 2 + 2},
  };
  // Each step commits its change and then asks both estimates at that step's own instant. This
  // lets a clock that moves forward or back be tested without any change to the workspace.
  for (const Step& step : steps) {
    // As every action does: the change, then the save that commits it.
    act([&](StudioApp& me, StudioApp::Cx& cx) {
      step.change(me);
      me.save(cx);
    });
    EXPECT_EQ(state().estimate_online_files(step.at), step.online) << step.what;
    EXPECT_EQ(state().estimate_publish_files(step.at), step.publish) << step.what;
  }
}

// The contact sheet's membership marks are kept between renders and follow
// every change of the active gallery's items.
TEST_F(ViewQueriesTest, KeptGalleryMembershipFollowsEveryChangeOfTheItems) {
  start();
  set_photos({photo("a", "/f/a.jpg"), photo("b", "/f/b.jpg"), photo("c", "/f/c.jpg"), photo("d", "/f/d.jpg")});
  act([](StudioApp& me, StudioApp::Cx&) {
    // The active gallery names a twice. Membership reports the first occurrence, so a is at 0 and
    // b at 1.
    me.workspace.galleries = {gallery("g1", "One", {"a", "b", "a"}), gallery("g2", "Two", {"c"})};
    me.workspace.active_gallery_id = "g1";
  });
  using Positions = std::map<std::string, std::size_t>;
  // Maps each id to its first item position in the active gallery, using first_item_of over the
  // scanned photos. Ids with no position are left out, and "not scanned" never gets one.
  auto membership = [&] {
    Positions positions;
    for (const char* id : {"a", "b", "c", "d", "not scanned"}) {
      if (const auto first = state().active_gallery_photos().first_item_of(state().photos, id)) positions.emplace(id, *first);
    }
    return positions;
  };
  EXPECT_EQ(membership(), (Positions{{"a", 0}, {"b", 1}})) << "the first occurrence";

  struct Step {
    const char* what;
    std::function<void(StudioApp&)> change;
    Positions positions;
  };
  // Returns g1's items by reference, so push_back, erase and modify act on the workspace itself.
  auto items = [](StudioApp& me) -> model::PhotoIds& { return me.workspace.galleries[0].items; };
  // Traced: a,b,a,c puts c at 3. a,d,a,c replaces b with d. Swapping 0 and 3 gives c,d,a,a.
  // Dropping the first gives d,a,a. After g1 is deleted, active_gallery_id still says "g1", but no
  // gallery matches, so nothing is marked.
  const Step steps[] = {
      {"an item added in place", [&](StudioApp& me) { items(me).push_back("c"); }, {{"a", 0}, {"b", 1}, {"c", 3}}},
      {"an item replaced in place",
       [&](StudioApp& me) { items(me).modify([](std::vector<std::string>& ids) { ids[1] = "d"; }); },
       {{"a", 0}, {"d", 1}, {"c", 3}}},
      {"items reordered in place",
       [&](StudioApp& me) { items(me).modify([](std::vector<std::string>& ids) { std::swap(ids[0], ids[3]); }); },
       {{"c", 0}, {"d", 1}, {"a", 2}}},
      {"an item removed in place", [&](StudioApp& me) { items(me).erase(items(me).begin()); }, {{"d", 0}, {"a", 1}}},
      {"another gallery active", [](StudioApp& me) { me.workspace.active_gallery_id = "g2"; }, {{"c", 0}}},
      {"no gallery active", [](StudioApp& me) { me.workspace.active_gallery_id.reset(); }, {}},
      {"the first gallery again", [](StudioApp& me) { me.workspace.active_gallery_id = "g1"; }, {{"d", 0}, {"a", 1}}},
      {"the gallery deleted", [](StudioApp& me) { me.workspace.galleries.erase(me.workspace.galleries.begin()); }, {}},
  };
  // As in the other kept-list tests, each change is committed by save before the membership is
  // read.
  for (const Step& step : steps) {
    // As every action does: the change, then the save that commits it.
    act([&](StudioApp& me, StudioApp::Cx& cx) {
      step.change(me);
      me.save(cx);
    });
    EXPECT_EQ(membership(), step.positions) << step.what;
  }
}

// The library search keeps lower-cased titles between renders: a renamed,
// added, deleted or moved gallery is found by its title as it is now.
TEST_F(ViewQueriesTest, KeptLowerCasedTitlesFollowRenamesAndMoves) {
  start();
  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries = {gallery("g1", "Summer Trip"), gallery("g2", "Winter"), gallery("g3", "冬日")};
  });
  using Titles = std::vector<std::string>;
  // Only "Summer Trip" contains "trip" at the start. "Winter" and the CJK title do not.
  EXPECT_EQ(titles_of(state().library_galleries("trip")), (Titles{"Summer Trip"}));

  struct Step {
    const char* what;
    std::function<void(StudioApp&)> change;
    Titles found;
  };
  auto galleries = [](StudioApp& me) -> std::vector<model::Gallery>& { return me.workspace.galleries; };
  // Results follow workspace order. After the reverse, the list is [Trip notes, 冬日, Winter TRIP].
  // The last swap then moves "Winter TRIP" into index 1, whose title did not match before, so the
  // kept titles must follow the galleries and not their positions.
  const Step steps[] = {
      {"renamed to match", [&](StudioApp& me) { galleries(me)[1].title = "Winter TRIP"; }, {"Summer Trip", "Winter TRIP"}},
      {"renamed away", [&](StudioApp& me) { galleries(me)[0].title = "Summer"; }, {"Winter TRIP"}},
      {"a gallery deleted before", [&](StudioApp& me) { galleries(me).erase(galleries(me).begin()); }, {"Winter TRIP"}},
      {"a gallery added", [&](StudioApp& me) { galleries(me).push_back(gallery("g4", "Trip notes")); },
       {"Winter TRIP", "Trip notes"}},
      {"galleries reordered", [&](StudioApp& me) { std::ranges::reverse(galleries(me)); }, {"Trip notes", "Winter TRIP"}},
      {"a match moved onto a place that did not match",
       [&](StudioApp& me) { std::swap(galleries(me)[1], galleries(me)[2]); }, {"Trip notes", "Winter TRIP"}},
  };
  // Each change is committed before the search runs, so renames, deletions and moves are each
  // checked against the titles as they are now.
  for (const Step& step : steps) {
    // As every action does: the change, then the save that commits it.
    act([&](StudioApp& me, StudioApp::Cx& cx) {
      step.change(me);
      me.save(cx);
    });
    EXPECT_EQ(titles_of(state().library_galleries("trip")), step.found) << step.what;
  }
  // The search still handles CJK text after all these changes.
  EXPECT_EQ(titles_of(state().library_galleries("冬")), (Titles{"冬日"}));
}

TEST_F(ViewQueriesTest, SharedPasscodesNameOtherUnexpiredPrivateGalleries) {
  start();
  const std::uint64_t now = 1'800'000'000;
  model::Gallery active = gallery("a", "Active");
  active.visibility = model::Visibility::Private;
  active.passcode = "abc";
  // Passcodes are compared after trimming, so " abc " matches. This draft is named even though its
  // expiry has passed, because it is unpublished.
  model::Gallery draft = gallery("d", "Draft");  // unpublished with a past instant: never expired here
  draft.visibility = model::Visibility::Private;
  draft.passcode = " abc ";
  draft.expires_at_epoch = now - 10;
  model::Gallery expired = gallery("e", "Expired");
  expired.visibility = model::Visibility::Private;
  expired.passcode = "abc";
  expired.published = true;
  // Published with an expiry equal to now, so it counts as expired and is not named.
  expired.expires_at_epoch = now;
  model::Gallery live = gallery("l", "Live");
  live.visibility = model::Visibility::Private;
  live.passcode = "abc";
  live.published = true;
  live.expires_at_epoch = now + 1;
  // The passcode matches, but visibility is left as the fixture sets it rather than Private, and
  // the gallery is not named.
  model::Gallery open = gallery("o", "Public");
  open.passcode = "abc";
  model::Gallery other = gallery("x", "Other");
  other.visibility = model::Visibility::Private;
  other.passcode = "xyz";
  act([&](StudioApp& me, StudioApp::Cx&) { me.workspace.galleries = {active, draft, expired, live, open, other}; });
  // The gallery being edited is excluded from its own list. The remaining matches keep workspace
  // order.
  auto titles = state().shared_passcode_titles(active, "abc", now);
  EXPECT_EQ(titles, (std::vector<std::string>{"Draft", "Live"}));
  EXPECT_EQ(join_with_separator(titles, "、"), "Draft、Live");
  // Joining an empty list gives an empty string.
  EXPECT_EQ(join_with_separator(std::vector<std::string>{}, "、"), "");
}

TEST_F(ViewQueriesTest, ListUtilitiesComparePathsByComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  // Trailing and doubled separators are ignored, and a path equal to the folder counts as inside.
  // A text prefix, a parent of the folder and a relative path do not count as inside.
  const Case cases[] = {
      {"/a/b/c.jpg", "/a/b", true},
      {"/a/b/sub/c.jpg", "/a/b/", true},
      {"/a/b", "/a/b", true},
      {"/a/b/", "/a/b", true},
      {"/a//b/c.jpg", "/a/b", true},
      {"/a/bc/c.jpg", "/a/b", false},
      {"/a/c.jpg", "/a/b", false},
      {"/a", "/a/b", false},
      {"/a/", "/a/b", false},
      {"a/b/c.jpg", "/a/b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_in_folder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;

  // contains_folder compares by components, so "/a/c" matches "/a/c/". remove_folder_path drops
  // both spellings of "/a/b".
  std::vector<std::filesystem::path> folders{"/a/b", "/a/c/", "/a/b/"};
  EXPECT_TRUE(contains_folder(folders, "/a/c"));
  EXPECT_FALSE(contains_folder(folders, "/a"));
  remove_folder_path(folders, "/a/b");
  EXPECT_EQ(folders, (std::vector<std::filesystem::path>{"/a/c/"}));

  std::vector<model::Gallery> galleries{gallery("1", "x"), gallery("2", "y"), gallery("1", "z")};
  // Every gallery with the id is removed, not just the first one, which leaves only "2".
  remove_gallery_by_id(galleries, "1");
  ASSERT_EQ(galleries.size(), 1u);
  EXPECT_EQ(galleries[0].id, "2");
}

// The account a token check found against the one the workspace publishes
// to: by id, or after a disconnect emptied the id, by the default host kept.
TEST(SameAccount, ByIdElseByTheDefaultHostKept) {
  struct Case {
    const char* name;
    const char* workspace_account;
    const char* workspace_host;
    const char* account;
    // The account's subdomain is optional. Without one, the host cannot be compared, and the tests
    // expect the accounts to count as the same.
    std::optional<std::string_view> subdomain;
    bool same;
  };
  // A non-empty id decides by equality. An empty or blank id falls back to the host: a workers.dev
  // host is compared by its subdomain label, while the placeholder host and a custom host both
  // count as the same account.
  const Case cases[] = {
      {"the id named", "acc1", "kestrova-gallery.tester.workers.dev", "acc1", "tester", true},
      {"another id", "acc1", "kestrova-gallery.tester.workers.dev", "acc2", "tester", false},
      {"no id, the host's subdomain", "", "kestrova-gallery.tester.workers.dev", "acc2", "tester", true},
      {"no id, another subdomain", " ", "kestrova-gallery.tester.workers.dev", "acc2", "newer", false},
      {"no id, the placeholder host", "", "kestrova-gallery.example.workers.dev", "acc2", "newer", true},
      {"no id, a custom host", "", "photos.example.com", "acc2", "newer", true},
      {"no id, an account without subdomain", "", "kestrova-gallery.tester.workers.dev", "acc2", std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_account(c.workspace_account, c.workspace_host, c.account, c.subdomain), c.same) << c.name;
  }
}

}  // namespace
}  // namespace tovani::app::testing
