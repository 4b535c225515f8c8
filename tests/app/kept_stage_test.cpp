// The active gallery's kept lists (its stage, its first items, the stage's
// rows) brought up to date edit by edit: after any sequence of edits,
// gallery switches and rescans they equal the lists built from scratch, and
// an edit of a large gallery costs what it changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

// What the stage's lists are, built from nothing but the photos and the
// items.
struct Fresh {
  std::vector<std::size_t> stage;
  std::vector<std::size_t> first_items;
  layout::JustifiedLayout rows;
};

Fresh fresh(const PhotoList& photos, const model::Gallery* active, float width) {
  Fresh made;
  std::vector<float> aspects;
  if (active) {
    made.first_items.assign(photos.size(), kNotInGallery);
    for (std::size_t k = 0; k < active->items.size(); ++k) {
      const std::optional<std::size_t> p = photos.position_of(active->items[k]);
      made.stage.push_back(p.value_or(kMissingPhoto));
      aspects.push_back(p ? layout::aspect_of(photos[*p].width, photos[*p].height) : 1.5f);
      if (p && made.first_items[*p] == kNotInGallery) made.first_items[*p] = k;
    }
  }
  made.rows = layout::justify(aspects, width, 215, 16);
  return made;
}

void expect_same_rows(const layout::JustifiedLayout& kept, const layout::JustifiedLayout& made,
                      const std::string& what) {
  ASSERT_EQ(kept.rows.size(), made.rows.size()) << what;
  for (std::size_t r = 0; r < made.rows.size(); ++r) {
    EXPECT_EQ(kept.rows[r].begin, made.rows[r].begin) << what << ", row " << r;
    EXPECT_EQ(kept.rows[r].end, made.rows[r].end) << what << ", row " << r;
    EXPECT_EQ(kept.rows[r].height, made.rows[r].height) << what << ", row " << r;
  }
  EXPECT_EQ(kept.widths, made.widths) << what;
}

using KeptStageTest = StudioTest;

TEST_F(KeptStageTest, RandomEditsSwitchesAndRescansLeaveTheListsAsBuiltAfresh) {
  start();
  // Photos of several shapes, so that a tile in the wrong place moves rows;
  // "gone" ids name no scanned photo (placeholders).
  constexpr std::size_t kScanned = 30;
  std::vector<std::string> ids = {"gone0", "gone1", "gone2"};
  for (std::size_t i = 0; i < kScanned; ++i) ids.push_back("p" + std::to_string(i));
  std::mt19937 random(20261214);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const auto scan = [&] {
    // Some of the photos in a shuffled order, one id twice now and then (the
    // first record of an id stands for it).
    std::vector<scanner::PhotoRecord> photos;
    for (std::size_t i = 0; i < kScanned; ++i) {
      if (pick(6) == 0) continue;
      scanner::PhotoRecord p =
          photo("p" + std::to_string(i), (i % 3 == 0 ? "/g/" : "/f/") + std::to_string(i) + ".jpg");
      p.width = static_cast<std::uint32_t>(100 + 70 * ((i * 7) % 11));
      p.height = static_cast<std::uint32_t>(100 + 45 * ((i * 3) % 13));
      photos.push_back(std::move(p));
    }
    std::shuffle(photos.begin(), photos.end(), random);
    if (!photos.empty() && pick(3) == 0) photos.push_back(photos[pick(photos.size())]);
    return photos;
  };
  const auto random_items = [&](std::size_t n) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < n; ++i) items.push_back(ids[pick(ids.size())]);
    return items;
  };
  set_photos(scan());
  act([&](StudioApp& me, StudioApp::Cx& cx) {
    me.workspace.galleries = {gallery("g1", "One", random_items(20)), gallery("g2", "Two", random_items(8))};
    me.workspace.active_gallery_id = "g1";
    me.save(cx);
  });

  // One edit of the active gallery's items.
  const auto edit = [&](model::PhotoIds& items) -> std::string {
    const std::size_t size = items.size();
    switch (pick(9)) {
      case 0:
        if (size == 0) return "nothing to remove";
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(pick(size)));
        return "a remove";
      case 1:
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(pick(size + 1)), ids[pick(ids.size())]);
        return "an insert";
      case 2: {
        if (size == 0) return "nothing to move";
        const auto from = items.begin() + static_cast<std::ptrdiff_t>(pick(size));
        std::string id = *from;
        items.erase(from);
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(pick(size)), std::move(id));
        return "a move";
      }
      case 3:
        items.push_back(ids[pick(ids.size())]);
        return "an add";
      case 4:
        items.modify([&](std::vector<std::string>& all) {
          const std::size_t at = pick(all.size() + 1);
          const std::size_t removed = std::min(pick(4), all.size() - at);
          const std::vector<std::string> inserted = random_items(pick(4));
          all.erase(all.begin() + static_cast<std::ptrdiff_t>(at),
                    all.begin() + static_cast<std::ptrdiff_t>(at + removed));
          all.insert(all.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
        });
        return "a run replaced";
      case 5:
        // Larger than what is brought up to date in place, now and then.
        items = random_items(pick(4) == 0 ? 260 + pick(20) : pick(40));
        return "all items replaced";
      case 6:
        items.modify([&](std::vector<std::string>& all) { std::ranges::reverse(all); });
        return "the items reversed";
      default: {
        // A photo named again before or after where it is (duplicates).
        if (size == 0) return "nothing to name again";
        std::string id = items[pick(size)];
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(pick(size + 1)), std::move(id));
        return "an item named again";
      }
    }
  };

  for (int step = 0; step < 1500; ++step) {
    std::string what;
    act([&](StudioApp& me, StudioApp::Cx& cx) {
      model::Gallery* active = me.active_gallery();
      switch (pick(13)) {
        case 0:
          me.workspace.active_gallery_id = me.workspace.active_gallery_id == "g1" ? "g2" : "g1";
          what = "another gallery";
          break;
        case 1:
          me.workspace.active_gallery_id.reset();
          what = "no gallery";
          break;
        case 2:
          me.photos = scan();
          what = "a rescan";
          break;
        case 3:
          me.hide_picked = !me.hide_picked;
          what = "picked photos hidden or shown";
          break;
        case 4:
          me.folder_filter = me.folder_filter ? std::nullopt : std::optional<std::filesystem::path>("/f");
          what = "a folder filter set or cleared";
          break;
        case 5:
          // Two edits in one save: one run from the first to the last.
          if (active) what = edit(active->items) + " and " + edit(active->items);
          break;
        default:
          if (active) what = edit(active->items);
          break;
      }
      if (me.workspace.active_gallery_id == std::nullopt && pick(2) == 0) me.workspace.active_gallery_id = "g1";
      me.save(cx);
    });
    what = "step " + std::to_string(step) + ": " + what;

    const StudioApp& me = state();
    const float width = step % 5 == 0 ? 500 : 840;
    const Fresh made = fresh(me.photos, me.active_gallery(), width);
    const ActiveGalleryPhotos& kept = me.active_gallery_photos();
    ASSERT_EQ(*kept.stage, made.stage) << what;
    ASSERT_EQ(kept.first_items, made.first_items) << what;
    const StageLayout& rows = me.stage_layout(width);
    EXPECT_EQ(rows.stage, me.active_gallery_photos().stage) << what;
    expect_same_rows(rows.rows, made.rows, what);
    std::vector<float> heights;
    for (const layout::RowRange& row : made.rows.rows) heights.push_back(row.height);
    const ui::RowExtents extents = ui::RowExtents::varying(heights, 16);
    ASSERT_EQ(rows.extents.count(), extents.count()) << what;
    for (std::size_t r = 0; r < extents.count(); ++r) ASSERT_EQ(rows.extents.top(r), extents.top(r)) << what;
    EXPECT_EQ(rows.extents.total(), extents.total()) << what;
    if (::testing::Test::HasFailure()) return;

    std::vector<std::string> sheet;
    for (const scanner::PhotoRecord& p : me.photos.records()) {
      if (me.folder_filter && !path_in_folder(*p.rendered_path, *me.folder_filter)) continue;
      if (!me.hide_picked || !me.active_gallery() ||
          std::ranges::find(me.active_gallery()->items, p.id) == me.active_gallery()->items.end()) {
        sheet.push_back(p.id);
      }
    }
    ASSERT_EQ(ids_at(me.photos, *me.contact_sheet_list().positions), sheet) << what;
  }
}

// A photo taken out of a large gallery from the lightbox and put back ("a"
// twice, the stage's rows asked for after each as a frame would, picked
// photos hidden from the contact sheet): the photos looked up by id and the
// item lists read again are the same for a gallery ten times as large.
TEST_F(KeptStageTest, TakingAPhotoOutAndBackCostsTheSameForAnySizeOfGallery) {
  start();
  struct Work {
    std::uint64_t lookups = 0;
    std::uint64_t lists_read = 0;
  };
  const auto out_and_back = [&](int size) {
    std::vector<scanner::PhotoRecord> photos;
    std::vector<std::string> items;
    for (int i = 0; i < size; ++i) {
      // Ids as long as scanned ones.
      std::string id = "photo-" + std::to_string(1000000 + i) + "-id";
      photos.push_back(photo(id, std::nullopt));
      items.push_back(std::move(id));
    }
    set_photos(std::move(photos));
    act([&](StudioApp& me, StudioApp::Cx& cx) {
      me.workspace.galleries = {gallery("g" + std::to_string(size), "G", std::move(items))};
      me.workspace.active_gallery_id = "g" + std::to_string(size);
      // The contact sheet leaves the gallery's photos out: it follows too.
      me.hide_picked = true;
      me.save(cx);
      me.lightbox = LightboxState{stage_lightbox_photos(me.photos, me.active_gallery_photos().stage), 1, false};
    });
    // Once out and back first: what the first edit after the set-up costs
    // beside (previews asked for, the status line) is not the edit's.
    static_cast<void>(state().stage_layout(840));
    for (int press = 0; press < 2; ++press) {
      act([](StudioApp& me, StudioApp::Cx& cx) { me.toggle_lightbox_photo(cx); });
      static_cast<void>(state().stage_layout(840));
    }
    const Work before{PhotoList::lookups(), state().item_lists_read()};
    for (int press = 0; press < 2; ++press) {
      act([](StudioApp& me, StudioApp::Cx& cx) { me.toggle_lightbox_photo(cx); });
      static_cast<void>(state().stage_layout(840));
    }

    const Work work{PhotoList::lookups() - before.lookups, state().item_lists_read() - before.lists_read};
    EXPECT_EQ(state().active_gallery()->items.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(state().active_gallery()->items.back(), state().lightbox->photo_ids[1]) << "out, then back at the end";
    EXPECT_EQ(*state().active_gallery_photos().stage, fresh(state().photos, state().active_gallery(), 840).stage);
    return work;
  };
  const Work small = out_and_back(2000);
  const Work large = out_and_back(20000);
  EXPECT_EQ(large.lookups, small.lookups);
  EXPECT_LT(large.lookups, 400u) << "what two frames show, not what the gallery holds";
  EXPECT_EQ(large.lists_read, small.lists_read);
  EXPECT_EQ(large.lists_read, 0u) << "no item list resolved again";
}

}  // namespace
}  // namespace tovani::app::testing
