// What a frame reads of a large workspace: with 200 galleries of 2,000
// photos, the stage showing one and the publish popover counting the files
// a publish leaves online, a frame in which nothing changed reads no
// gallery's item list, and an edit makes the next frame read only the lists
// that the edit changed.
#include <gtest/gtest.h>

#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

constexpr int kGalleries = 200;
constexpr int kItems = 2000;

class FrameReads : public StudioTest {
 protected:
  void SetUp() override {
    start();
    std::vector<scanner::PhotoRecord> photos;
    for (int i = 0; i < kItems + 1; ++i) photos.push_back(photo("p" + std::to_string(i), std::nullopt));
    set_photos(std::move(photos));
    act([](StudioApp& me, StudioApp::Cx& cx) {
      for (int g = 0; g < kGalleries; ++g) {
        std::vector<std::string> items;
        for (int i = 0; i < kItems; ++i) items.push_back("p" + std::to_string((i + g) % kItems));
        model::Gallery made = gallery("g" + std::to_string(g), "G" + std::to_string(g), std::move(items));
        made.published = g % 2 == 0;
        me.workspace.galleries.push_back(std::move(made));
        me.workspace.open_tab_ids.push_back("g" + std::to_string(g));
      }
      me.workspace.active_gallery_id = "g1";
      me.open_popover = OpenPopover::Publish;
      me.save(cx);
      cx.notify();
    });
  }

  // One frame drawn again with nothing changed; the item lists it read.
  std::uint64_t reads_of_a_frame() {
    const std::uint64_t before = state().item_lists_read();
    const std::uint64_t frames = window().frames_drawn();
    act([](StudioApp&, StudioApp::Cx& cx) { cx.notify(); });
    EXPECT_GT(window().frames_drawn(), frames) << "a frame was drawn";
    return state().item_lists_read() - before;
  }
};

TEST_F(FrameReads, AFrameAtRestReadsNoItemListAndAnEditOnlyTheListsItChanged) {
  // The first frames built the lists.
  EXPECT_GT(state().item_lists_read(), 0u);
  EXPECT_EQ(reads_of_a_frame(), 0u);
  EXPECT_EQ(reads_of_a_frame(), 0u);

  // An edit of the active gallery: its stage, its membership marks and the
  // estimate's count of that one gallery are made again.
  std::uint64_t before = state().item_lists_read();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.add_to_gallery("p" + std::to_string(kItems), cx); });
  EXPECT_LE(state().item_lists_read() - before, 6u);
  EXPECT_EQ(reads_of_a_frame(), 0u);

  // A photo dropped on another, published gallery's tab.
  before = state().item_lists_read();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.drop_on_gallery_tab("p" + std::to_string(kItems), "g4", cx); });
  EXPECT_LE(state().item_lists_read() - before, 4u);
  EXPECT_EQ(reads_of_a_frame(), 0u);
}

}  // namespace
}  // namespace tovani::app::testing
