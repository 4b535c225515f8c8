// The studio at a photographer's scale: 20,000 photos in the contact sheet
// and a gallery of 2,000 on the stage. Only what is seen is built, and what
// is built behaves as it does with a handful of photos.
#include <algorithm>
#include <string>

#include "allocation_counter.hpp"
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

using ui::ElementId;

int count_ids(const ui::Node& n, const std::string& name) {
  int count = n.id.name() == name ? 1 : 0;
  for (const auto& child : n.children) count += count_ids(*child, name);
  return count;
}

class Scale : public StudioFixture {
 protected:
  // `photos` in the library; a gallery holding the first `in_gallery`.
  void open_library(int photos, int in_gallery) {
    open();
    library_ = library_records(photos, false);
    std::vector<std::string> items;
    for (int i = 0; i < in_gallery; ++i) items.push_back(library_[static_cast<std::size_t>(i)].id);
    change([&](StudioApp& me, StudioApp::Cx& cx) {
      me.photos = library_;
      me.workspace.folders = {scratch_ / "photos"};
      me.workspace.galleries = {make_gallery("g1", "Archive", std::move(items))};
      me.workspace.open_tab_ids = {"g1"};
      me.workspace.active_gallery_id = "g1";
      // Saved, as every change is: the kept lists go by what saves commit.
      me.save(cx);
    });
  }
  void scroll(const char* pane, float y) {
    window_->set_scroll_offset(pane, {0, y});
    cx_.run_until_parked();
  }
  int built(const std::string& name) { return count_ids(*window_->root_node(), name); }

  std::vector<scanner::PhotoRecord> library_;
};

TEST_F(Scale, TheContactSheetBuildsTheCellsInViewOfTwentyThousand) {
  open_library(20000, 0);
  // 752 px of pane show seven rows of 114; two rows more below (one more
  // in the very first frame, which assumes the whole window's height).
  EXPECT_GE(built("contact-item"), 7 * 3);
  EXPECT_LE(built("contact-item"), 10 * 3);
  EXPECT_EQ(node("contact-pane").scroll_extent.height, 6667 * 114.0f - 10.0f);

  scroll("contact-pane", 1e6f);
  const ElementId last("contact-item", 19999);
  ASSERT_TRUE(exists(last));
  EXPECT_EQ(text_of(ElementId("contact-placeholder", 19999)), "加载中photo-19999");
  EXPECT_LE(bounds(last).bottom(), 820.0f - 12.0f);
  EXPECT_LE(built("contact-item"), 10 * 3);
  save_png("scale-contact-end");

  // The wheel goes on from there, back up a few rows.
  sim_->wheel(sim_->center_of(last), {0, -600});
  EXPECT_TRUE(exists(ElementId("contact-item", 19999 - 15)));
  EXPECT_LE(built("contact-item"), 12 * 3);
}

TEST_F(Scale, AFarCellDragsToTheStageAndOpensTheLightboxOnEveryVisiblePhoto) {
  open_library(20000, 3);
  scroll("contact-pane", 4000 * 114.0f);
  const ElementId cell("contact-item", 12001);
  ASSERT_TRUE(exists(cell));

  // Dropped on the stage below its photos: appended to the gallery.
  sim_->drag_to(sim_->center_of(cell), {800, 700});
  sim_->mouse_up({800, 700});
  ASSERT_EQ(state().workspace.galleries[0].items.size(), 4u);
  EXPECT_EQ(state().workspace.galleries[0].items.back(), library_[12001].id);
  EXPECT_EQ(text_of(ElementId("contact-badge", 12001)), "04");

  // "⤢" of a late cell: the lightbox on that photo, over the whole list.
  click(ElementId("contact-preview", 12005));
  ASSERT_TRUE(state().lightbox.has_value());
  EXPECT_EQ(state().lightbox->photo_ids.size(), 20000u);
  EXPECT_EQ(state().lightbox->index, 12005u);
  EXPECT_EQ(state().lightbox->photo_ids[12005], library_[12005].id);
  EXPECT_EQ(text_of("lb-name"), "photo-12005");
  EXPECT_EQ(text_of("lb-counter"), "12006 / 20000");
}

TEST_F(Scale, TheStageBuildsTheTilesInViewOfTwoThousandAndTakesDropsFarDown) {
  open_library(4000, 2000);
  const int first_frame = built("stage-photo");
  EXPECT_GT(first_frame, 0);
  EXPECT_LT(first_frame, 60) << "rows in view and two more, not 2,000 tiles";

  scroll("studio-canvas", 1e7f);
  const ElementId last("stage-photo", 1999);
  ASSERT_TRUE(exists(last));
  EXPECT_EQ(text_of(ElementId("stage-label", 1999)), "2000");
  EXPECT_EQ(text_of(ElementId("stage-name-box", 1999)), "photo-1999");
  EXPECT_LT(built("stage-photo"), 60);

  // A tile far down opens the lightbox on the whole stage list.
  click(ElementId("stage-photo", 1995));
  ASSERT_TRUE(state().lightbox.has_value());
  EXPECT_EQ(state().lightbox->photo_ids.size(), 2000u);
  EXPECT_EQ(state().lightbox->index, 1995u);
  change([](StudioApp& me, StudioApp::Cx&) { me.lightbox.reset(); });

  // A photo from the sheet dropped on a tile far down lands before it.
  const ElementId target("stage-photo", 1990);
  ASSERT_TRUE(exists(target));
  scroll("contact-pane", 833 * 114.0f);
  const ElementId source("contact-item", 2500);
  ASSERT_TRUE(exists(source));
  sim_->drag_to(sim_->center_of(source), sim_->center_of(target));
  sim_->mouse_up(sim_->center_of(target));
  const auto& items = state().workspace.galleries[0].items;
  ASSERT_EQ(items.size(), 2001u);
  EXPECT_EQ(items[1990], library_[2500].id);
  EXPECT_EQ(items[1991], library_[1990].id);

  // A tile dragged onto another one far down moves there.
  const ElementId moved("stage-photo", 1996);
  const std::string moved_id = items[1996];
  sim_->drag_to(sim_->center_of(moved), sim_->center_of(ElementId("stage-photo", 1992)));
  sim_->mouse_up(sim_->center_of(ElementId("stage-photo", 1992)));
  EXPECT_EQ(state().workspace.galleries[0].items[1992], moved_id);
}

// A frame builds what is seen: the bytes it allocates do not grow with the
// library or the gallery (no cell or tile keeps its own copy of a list that
// grows with them, no query copies every photo), and a second frame of the
// same state allocates about the same again.
TEST_F(Scale, AFrameAllocatesTheSameWhateverTheLibraryAndTheGalleryHold) {
  auto frame_bytes = [&] {
    window_->refresh();
    AllocationCounter counter;
    cx_.run_until_parked();
    return counter.bytes();
  };
  // The least of three frames after a first one, which makes what is made
  // once per change of the state: frames of one state vary a little (the
  // toolkit's caches of text shaping and painting).
  auto least_frame_bytes = [&] {
    frame_bytes();
    std::size_t least = frame_bytes();
    for (int i = 0; i < 2; ++i) least = std::min(least, frame_bytes());
    return least;
  };
  open_library(5000, 200);
  const std::size_t small = least_frame_bytes();
  // Nothing piles up from frame to frame.
  EXPECT_LT(frame_bytes(), small + small / 4);

  open_library(20000, 2000);
  const std::size_t large = least_frame_bytes();
  const auto cells = static_cast<std::size_t>(built("contact-item"));
  const auto tiles = static_cast<std::size_t>(built("stage-photo"));
  ASSERT_GT(cells, 0u);
  ASSERT_GT(tiles, 0u);
  // One copy per built cell of the sheet's positions (15,000 more), or per
  // built tile of the stage's ids (1,800 more), would add at least this
  // much; what a frame adds must stay well below the smaller of the two.
  const std::size_t cell_copies = cells * 15000 * sizeof(std::size_t);
  const std::size_t tile_copies = tiles * 1800 * sizeof(std::string);
  const std::size_t growth = large > small ? large - small : 0;
  EXPECT_LT(growth, std::min(cell_copies, tile_copies) / 2)
      << "a frame of 5,000 photos and a gallery of 200 allocates " << small << " bytes; of 20,000 and 2,000, " << large
      << " (" << cells << " cells and " << tiles << " tiles built)";
}

// The lightbox opens on the list the sheet or the stage already keeps: what
// opening it allocates does not grow with the library or the gallery (a
// copy of their ids took a string per photo). Its "a" edits a gallery
// already marked for publishing without a copy of the gallery's items to
// compare (the edit copies the one chunk of ids it changes, which the last
// save's copy still holds: as many for a gallery of 1,000 as of 10,000),
// and finds the shown photo among them through the kept list.
TEST_F(Scale, TheLightboxOpensAndPicksWithoutCopyingAnIdPerPhoto) {
  open();
  struct Costs {
    std::size_t by_key = 0;
    std::size_t by_tile = 0;
    std::size_t edit = 0;
  };
  auto costs = [&](int photos) {
    library_ = library_records(photos, false);
    std::vector<std::string> items;
    for (int i = 0; i < photos / 2; ++i) items.push_back(library_[static_cast<std::size_t>(i)].id);
    change([&](StudioApp& me, StudioApp::Cx& cx) {
      me.lightbox.reset();
      me.photos = library_;
      me.workspace.folders = {scratch_ / "photos"};
      model::Gallery gallery = make_gallery("g1", "Archive", std::move(items));
      gallery.dirty = true;
      me.workspace.galleries = {std::move(gallery)};
      me.workspace.open_tab_ids = {"g1"};
      me.workspace.active_gallery_id = "g1";
      me.selected_photo = library_.back().id;
      me.save(cx);
    });
    Costs made;
    {
      AllocationCounter counter;
      studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& cx) { me.on_key_down("space", *window_, cx); });
      made.by_key = counter.allocations();
    }
    cx_.run_until_parked();
    EXPECT_EQ(state().lightbox->photo_ids.size(), static_cast<std::size_t>(photos));
    EXPECT_EQ(state().lightbox->photo_ids[state().lightbox->index], library_.back().id);
    change([](StudioApp& me, StudioApp::Cx&) { me.lightbox.reset(); });
    {
      AllocationCounter counter;
      studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& cx) {
        me.on_click_open_lightbox(LightboxPhotos(me.photos, me.active_gallery_photos().stage), 1, ui::ClickEvent{},
                                  *window_, cx);
      });
      made.by_tile = counter.allocations();
    }
    cx_.run_until_parked();
    EXPECT_EQ(state().lightbox->photo_ids.size(), static_cast<std::size_t>(photos / 2));
    EXPECT_EQ(text_of("lb-name"), "photo-1");
    EXPECT_EQ(text_of("btn-lb-pick"), "移出画廊");
    {
      AllocationCounter counter;
      studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx&) {
        me.edit_gallery(me.workspace.galleries[0], [](model::Gallery& g) { g.items.erase(g.items.begin() + 1); });
      });
      made.edit = counter.allocations();
    }
    // Through the lightbox's own key: out of the gallery, then in again.
    change([](StudioApp& me, StudioApp::Cx& cx) { me.save(cx); });
    sim_->keystroke("a");
    EXPECT_EQ(state().workspace.galleries[0].items.back(), library_[1].id);
    EXPECT_EQ(text_of("btn-lb-pick"), "移出画廊");
    sim_->keystroke("a");
    EXPECT_EQ(state().workspace.galleries[0].items.size(), static_cast<std::size_t>(photos / 2 - 1));
    EXPECT_EQ(text_of("btn-lb-pick"), "加入画廊");
    return made;
  };
  const Costs small = costs(2000);
  const Costs large = costs(20000);
  EXPECT_LE(large.by_key, small.by_key + 10) << "2,000 photos: " << small.by_key << ", 20,000: " << large.by_key;
  EXPECT_LE(large.by_tile, small.by_tile + 10) << "2,000 photos: " << small.by_tile << ", 20,000: " << large.by_tile;
  EXPECT_LE(large.edit, small.edit + 10) << "an edit of a gallery of 1,000: " << small.edit
                                         << ", of 10,000: " << large.edit;
}

// Opening a gallery lays it out once, without a copy of an id or an
// allocation per photo: the first frame of a gallery of 20,000 allocates
// what that of a gallery of 2,000 showing the same first photos does, and
// builds the same tiles; a frame after it reads no item list.
TEST_F(Scale, TheFirstFrameOfAGalleryAllocatesTheSameWhateverItHolds) {
  open();
  library_ = library_records(20000, false);
  std::vector<std::string> all;
  for (const scanner::PhotoRecord& photo : library_) all.push_back(photo.id);
  change([&](StudioApp& me, StudioApp::Cx& cx) {
    me.photos = library_;
    me.workspace.folders = {scratch_ / "photos"};
    me.workspace.galleries = {make_gallery("empty", "Empty", {}),
                              make_gallery("small", "Small", std::vector<std::string>(all.begin(), all.begin() + 2000)),
                              make_gallery("large", "Large", all)};
    me.workspace.open_tab_ids = {"empty", "small", "large"};
    me.workspace.active_gallery_id = "empty";
    me.hide_picked = false;
    me.save(cx);
  });
  struct Opening {
    std::size_t allocations = 0;
    int tiles = 0;
  };
  // The frame drawn on the main thread once the gallery is the active one
  // (its save and its previews run on the pool, after it). A photo list
  // arrives before, so that the stages kept from earlier openings are of
  // no use and the gallery is laid out afresh.
  auto open_gallery = [&](const std::string& id) {
    change([&](StudioApp& me, StudioApp::Cx& cx) {
      me.photos = library_;
      me.open_gallery("empty", cx);
    });
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& cx) { me.open_gallery(id, cx); });
    const std::uint64_t frames = window_->frames_drawn();
    Opening made;
    {
      AllocationCounter counter;
      cx_.dispatcher().run_main_only();
      made.allocations = counter.allocations();
    }
    EXPECT_GT(window_->frames_drawn(), frames) << id << ": a frame was drawn";
    made.tiles = built("stage-photo");
    cx_.run_until_parked();
    return made;
  };
  // The first opening of each shapes texts and decodes nothing yet; the
  // least of three later ones.
  auto least = [&](const std::string& id) {
    Opening best = open_gallery(id);
    for (int i = 0; i < 3; ++i) {
      const Opening next = open_gallery(id);
      if (next.allocations < best.allocations) best = next;
    }
    return best;
  };
  const Opening small = least("small");
  const Opening large = least("large");
  ASSERT_GT(small.tiles, 0);
  EXPECT_EQ(large.tiles, small.tiles);
  // One allocation for each of the 18,000 photos more (a copy of its 16
  // character id, a map node, a row of its own) would add 18,000.
  EXPECT_LE(large.allocations, small.allocations + 500)
      << "the first frame of a gallery of 2,000 allocates " << small.allocations << " blocks; of 20,000, "
      << large.allocations;

  std::uint64_t read = state().item_lists_read();
  window_->refresh();
  cx_.run_until_parked();
  EXPECT_EQ(state().item_lists_read(), read) << "a frame at rest reads no item list";

  // Tabs switched back and forth find their stages kept.
  change([](StudioApp& me, StudioApp::Cx& cx) { me.open_gallery("small", cx); });
  read = state().item_lists_read();
  for (const char* id : {"large", "empty", "small", "large"}) {
    change([&](StudioApp& me, StudioApp::Cx& cx) { me.open_gallery(id, cx); });
  }
  EXPECT_EQ(state().item_lists_read(), read) << "a gallery seen lately is not laid out again";
  EXPECT_EQ(built("stage-photo"), large.tiles);
}

// A rescan's completion swaps the new list in on the main thread; the old
// list of 100,000 photos is freed on the pool, though the last frame's
// handlers held copies of it, and so is a stale scan's list.
TEST_F(Scale, ARescanFreesTheOldListOnThePool) {
  open();
  auto arrive = [&](std::vector<scanner::PhotoRecord> list, bool stale) {
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& cx) {
      const JobTicket scan = me.begin_job(JobKind::FolderScan, cx.app());
      if (stale) me.begin_job(JobKind::FolderScan, cx.app());  // a newer scan was started since
      me.on_folders_scanned(scan, FolderScan{PhotoList(std::move(list)), {}}, cx);
    });
  };
  arrive(library_records(100000, false), false);
  cx_.run_until_parked();
  ASSERT_EQ(state().photos.size(), 100000u);
  ASSERT_TRUE(exists(ElementId("contact-item", 0)));

  {
    FreeWatch old_list(state().photos.data());
    arrive(library_records(10, false), false);
    // The pool may run before the frame lets go of the copies it holds.
    cx_.dispatcher().run_background_only();
    EXPECT_FALSE(old_list.freed()) << "freed while the last frame still showed it";
    cx_.dispatcher().run_main_only();
    EXPECT_EQ(state().photos.size(), 10u);
    EXPECT_FALSE(exists(ElementId("contact-item", 10))) << "the new list is drawn";
    EXPECT_FALSE(old_list.freed()) << "freed on the main thread";
    cx_.dispatcher().run_background_only();
    EXPECT_TRUE(old_list.freed()) << "freed on the pool";
  }

  std::vector<scanner::PhotoRecord> stale_list = library_records(5000, false);
  const void* stale_records = stale_list.data();
  FreeWatch stale(stale_records);
  arrive(std::move(stale_list), true);
  cx_.dispatcher().run_main_only();
  EXPECT_EQ(state().photos.size(), 10u);
  EXPECT_FALSE(stale.freed()) << "freed on the main thread";
  cx_.dispatcher().run_background_only();
  EXPECT_TRUE(stale.freed()) << "freed on the pool";
}

}  // namespace
}  // namespace tovani::app::testing
