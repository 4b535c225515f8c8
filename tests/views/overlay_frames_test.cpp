// The studio's overlays and title bar at a photographer's scale: with the
// settings card, the publish popover or the library popover open over ten
// open tabs of large published galleries, a frame allocates what it shows,
// not what the library or the galleries hold; so does an arrow key on the
// contact sheet.
#include <algorithm>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

constexpr int kGalleries = 10;

class OverlayFrames : public StudioFixture {
 protected:
  // `photos` in the library's folder (files named, never made: their
  // previews are held pending) and ten published galleries "Trip <n>" of
  // `gallery_size` photos each, all open in tabs, the first one active;
  // then `drafts` empty galleries with long titles, not open.
  void load_library(int photos, int gallery_size, int drafts = 0) {
    std::vector<scanner::PhotoRecord> records = library_records(photos, false);
    for (scanner::PhotoRecord& p : records) p.rendered_path = scratch_ / "photos" / (p.name + ".jpg");
    std::vector<model::Gallery> galleries;
    std::vector<std::string> tabs;
    for (int g = 0; g < kGalleries; ++g) {
      std::vector<std::string> items;
      for (int i = 0; i < gallery_size; ++i) {
        items.push_back(records[static_cast<std::size_t>((g * gallery_size + i) % photos)].id);
      }
      model::Gallery gallery = make_gallery("g" + std::to_string(g), "Trip " + std::to_string(g), std::move(items));
      gallery.published = true;
      tabs.push_back(gallery.id);
      galleries.push_back(std::move(gallery));
    }
    for (int d = 0; d < drafts; ++d) {
      galleries.push_back(make_gallery("d" + std::to_string(d), "Archive " + std::to_string(d) + std::string(64, 'x'), {}));
    }
    change([&](StudioApp& me, StudioApp::Cx& cx) {
      me.photos = std::move(records);
      for (const scanner::PhotoRecord& p : me.photos) {
        me.small_pending.insert(p.id);
        me.large_pending.insert(p.id);
      }
      me.workspace.folders = {scratch_ / "photos", scratch_ / "elsewhere"};
      me.workspace.galleries = std::move(galleries);
      me.workspace.open_tab_ids = std::move(tabs);
      me.workspace.active_gallery_id = "g0";
      // Saved, as every change is: the kept lists go by what saves commit.
      me.save(cx);
    });
  }

  struct Allocated {
    std::size_t allocations = 0;
    std::size_t bytes = 0;
  };

  // What one frame of the state as it is allocates.
  Allocated frame() {
    window_->refresh();
    AllocationCounter counter;
    cx_.run_until_parked();
    return {counter.allocations(), counter.bytes()};
  }

  // The least of three frames after a first one, which makes what is made
  // once per change. Frames of one state still vary by some 40
  // allocations and up to about 120 KB (caches of the toolkit's text
  // shaping and painting).
  Allocated frame_at(int photos, int gallery_size, int drafts = 0) {
    load_library(photos, gallery_size, drafts);
    frame();
    Allocated least = frame();
    for (int i = 0; i < 2; ++i) {
      const Allocated next = frame();
      least = {std::min(least.allocations, next.allocations), std::min(least.bytes, next.bytes)};
    }
    return least;
  }
};

// Each overlay at 5,000 photos with galleries of 200, then at 20,000 with
// galleries of 2,000 and 900 more drafts that neither show in a tab nor match
// the search: one copy of the galleries (the tabs, the library's rows, the
// workspace for the file estimate), a walk that allocates per photo or id,
// or titles lower-cased again in every frame would add to every frame.
TEST_F(OverlayFrames, AFrameWithAnOverlayOpenAllocatesTheSameWhateverTheLibraryHolds) {
  open("token");
  struct Overlay {
    const char* what;
    ui::ElementId shown;  // an element that overlay draws
    std::function<void(StudioApp&, StudioApp::Cx&)> show;
  };
  const Overlay overlays[] = {
      {"ten open tabs", ui::ElementId("gallery-tab", kGalleries - 1), [](StudioApp&, StudioApp::Cx&) {}},
      {"the settings card", "domain-mode", [](StudioApp& me, StudioApp::Cx&) { me.settings_open = true; }},
      {"the publish popover", "publish-popover",
       [](StudioApp& me, StudioApp::Cx&) { me.open_popover = OpenPopover::Publish; }},
      {"the library popover, searching", "library-list",
       [](StudioApp& me, StudioApp::Cx& cx) {
         me.open_popover = OpenPopover::Library;
         me.set_input_text(me.search_input, "trip", cx);
       }},
  };
  frame_at(5000, 200);  // what the window makes once (fonts, glyphs)
  for (const Overlay& overlay : overlays) {
    SCOPED_TRACE(overlay.what);
    change([](StudioApp& me, StudioApp::Cx&) {
      me.settings_open = false;
      me.open_popover = OpenPopover::None;
    });
    change(overlay.show);
    const Allocated small = frame_at(5000, 200);
    ASSERT_TRUE(exists(overlay.shown)) << "the overlay is drawn";
    const Allocated large = frame_at(20000, 2000, 900);
    // A copy of 20,000 ids of 16 characters takes 20,000 allocations and
    // about a megabyte; a copy of a list of 20,000 positions one
    // allocation of 160 KB; the 900 titles lower-cased again 900
    // allocations.
    EXPECT_LE(large.allocations, small.allocations + 300)
        << "5,000 photos: " << small.allocations << ", 20,000: " << large.allocations;
    EXPECT_LE(large.bytes, small.bytes + 256 * 1024) << "5,000 photos: " << small.bytes << " B, 20,000: " << large.bytes << " B";
  }
}

// The ids in the tabs, the library and the estimates are the galleries' own
// at either size.
TEST_F(OverlayFrames, TheOverlaysShowTheLargeLibraryAsItIs) {
  open("token");
  load_library(20000, 2000);
  change([](StudioApp& me, StudioApp::Cx&) { me.settings_open = true; });
  EXPECT_EQ(text_of(ui::ElementId("folder-row-label", 0)), "photos (20000 张)");
  EXPECT_EQ(text_of(ui::ElementId("folder-row-label", 1)), "elsewhere (0 张)");
  // Ten galleries of 2,000 over the first 20,000 photos, and the two site files.
  EXPECT_EQ(text_of("hosting-file-notice"), "免费托管已用 20012 / 20000 个文件，建议撤下较早画廊释放额度");
  change([](StudioApp& me, StudioApp::Cx& cx) {
    me.settings_open = false;
    me.open_popover = OpenPopover::Library;
    me.set_input_text(me.search_input, "TRIP 9", cx);
  });
  EXPECT_EQ(text_of(ui::ElementId("lib-subtitle", 0)), "2000 张 · 已发布");
  EXPECT_FALSE(exists(ui::ElementId("lib-item", 1)));
  EXPECT_EQ(text_of(ui::ElementId("gallery-tab", 9)), "Trip 9×");
}

// An arrow key moves the selection over the kept list of the sheet: what
// it allocates does not grow with the library (a copy of the visible
// photos would take megabytes at 20,000).
TEST_F(OverlayFrames, AnArrowKeyAllocatesTheSameWhateverTheLibraryHolds) {
  open();
  auto key_bytes = [&](int photos) {
    load_library(photos, 200);
    change([&](StudioApp& me, StudioApp::Cx&) {
      me.open_popover = OpenPopover::None;
      me.selected_photo = me.photos[static_cast<std::size_t>(photos - 10)].id;
    });
    AllocationCounter counter;
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& cx) { me.on_key_down("down", *window_, cx); });
    const std::size_t bytes = counter.bytes();
    EXPECT_EQ(state().selected_photo, state().photos[static_cast<std::size_t>(photos - 7)].id) << "three on";
    return bytes;
  };
  const std::size_t small = key_bytes(5000);
  const std::size_t large = key_bytes(20000);
  EXPECT_LE(large, small + 1024) << "5,000 photos: " << small << " B, 20,000: " << large << " B";
}

}  // namespace
}  // namespace tovani::app::testing
