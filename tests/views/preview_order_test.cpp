// Previews in the order the user sees them: the cells in view ask for
// theirs, a request for a cell scrolled away is dropped before it runs, and
// a ready preview whose file is gone is made again.
#include <fstream>
#include <unordered_set>

#include "studio_fixture.hpp"
#include "ui/image_cache.hpp"

namespace tovani::app::testing {
namespace {

using ui::ElementId;

class PreviewOrder : public StudioFixture {
 protected:
  void show(std::vector<scanner::PhotoRecord> list) {
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& cx) {
      me.photos = std::move(list);
      cx.notify();
    });
  }
};

TEST_F(PreviewOrder, ARequestForACellScrolledAwayIsDroppedBeforeItRuns) {
  open();
  const auto photos = library_records(300, true);
  show(photos);
  // One frame: the cells in view ask; a worker's worth start, the rest wait.
  cx_.dispatcher().run_main_only();
  const std::size_t limit = ui_test::TestDispatcher::kBackgroundThreads;
  const std::size_t asked_at_top = state().small_pending.size();
  ASSERT_GT(asked_at_top, limit);
  EXPECT_EQ(state().preview_queue.size(), asked_at_top - limit);
  std::vector<std::string> waiting_at_top;
  for (const auto& p : photos) {
    if (state().preview_queue.waiting(p.id, false)) waiting_at_top.push_back(p.id);
  }

  // Scrolled to the end before any generation ran.
  window_->set_scroll_offset("contact-pane", {0, 1e6f});
  cx_.dispatcher().run_main_only();
  for (const std::string& id : waiting_at_top) {
    EXPECT_FALSE(state().small_pending.contains(id)) << id << " was dropped";
  }
  EXPECT_TRUE(state().preview_queue.waiting(photos.back().id, false));

  cx_.run_until_parked();
  for (const std::string& id : waiting_at_top) {
    EXPECT_FALSE(state().small_previews.contains(id)) << id << " never ran";
  }
  EXPECT_TRUE(state().small_previews.contains(photos.back().id));
  EXPECT_TRUE(exists(ElementId("contact-image", 299)));
  EXPECT_EQ(state().jobs.count(JobKind::PreviewGeneration), 0u);

  // Back at the top, the cells built there ask again and are made.
  window_->set_scroll_offset("contact-pane", {0, 0});
  cx_.run_until_parked();
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (exists(ElementId("contact-item", static_cast<std::int64_t>(i)))) {
      EXPECT_TRUE(state().small_previews.contains(photos[i].id)) << i;
    }
  }
}

// After a scroll the generations go in the order the user reads the sheet:
// the row at the top of the view first, the rows in view top to bottom,
// then the rows built beyond the view's edges.
TEST_F(PreviewOrder, AfterAScrollTheTopRowInViewIsMadeFirst) {
  open();
  const auto photos = library_records(300, true);
  show(photos);
  cx_.run_until_parked();
  // Row 40 at the top of the pane's content (rows of 104 and 10 apart,
  // below 12 of padding).
  window_->set_scroll_offset("contact-pane", {0, 40 * 114.0f + 12});
  cx_.dispatcher().run_main_only();
  ASSERT_GT(state().preview_queue.size(), 0u) << "the rows scrolled to wait for workers";

  // One generation at a time; the completions land and the views render
  // (and ask) again between them, as they do with a pool of one.
  std::vector<std::size_t> made;
  std::unordered_set<std::string> ready;
  for (const auto& [id, path] : state().small_previews) ready.insert(id);
  while (cx_.dispatcher().pending_background() > 0) {
    cx_.dispatcher().tick();
    cx_.dispatcher().run_main_only();
    for (std::size_t i = 0; i < photos.size(); ++i) {
      if (state().small_previews.contains(photos[i].id) && ready.insert(photos[i].id).second) made.push_back(i);
    }
  }

  const ui::Rect pane = bounds("contact-pane");
  auto in_view = [&](std::size_t i) {
    const ElementId cell("contact-item", static_cast<std::int64_t>(i));
    return exists(cell) && bounds(cell).intersects(pane);
  };
  ASSERT_GE(made.size(), 3u * 8);
  EXPECT_EQ(made.front() / 3, 40u) << "the first made is photo " << made.front();
  std::size_t seen = 0, last_row = 0;
  for (std::size_t k = 0; k < made.size(); ++k) {
    if (!in_view(made[k])) continue;
    EXPECT_EQ(k, seen) << "photo " << made[k] << " in view is made after " << k - seen << " out of view";
    EXPECT_GE(made[k] / 3, last_row) << "photo " << made[k] << " is made after a row below it";
    last_row = made[k] / 3;
    ++seen;
  }
  EXPECT_GE(seen, 3u * 6) << "the rows in view were made";
}

TEST_F(PreviewOrder, AReadyPreviewWhoseFileIsGoneIsMadeAgain) {
  open();
  const auto photos = library_records(3, true);
  show(photos);
  cx_.run_until_parked();
  ASSERT_TRUE(state().small_previews.contains(photos[0].id));
  const std::filesystem::path made = state().small_previews.at(photos[0].id);
  const ui::Rect cell = bounds(ElementId("contact-image", 0));
  const QColor cell_background(0x0d, 0x0d, 0x0f);
  ASSERT_GT(ui_test::count_pixels_unlike(*window_, cell, cell_background), 0);

  // Evicted from the disk, and the window's decoded copy dropped too.
  std::filesystem::remove(made);
  cx_.app().image_cache().clear();
  window_->refresh();
  cx_.run_until_parked();
  // The picture failed to load and its file is gone: asked for again, made
  // again under the same name, and decoded again.
  ASSERT_TRUE(state().small_previews.contains(photos[0].id));
  EXPECT_EQ(state().small_previews.at(photos[0].id), made);
  EXPECT_TRUE(std::filesystem::exists(made));
  EXPECT_GT(ui_test::count_pixels_unlike(*window_, cell, cell_background), 0) << "the preview is drawn again";

  // A file that is there but does not decode is left alone.
  const std::filesystem::path broken = scratch_ / "broken.jpg";
  { std::ofstream(broken) << "not a picture"; }
  change([&](StudioApp& me, StudioApp::Cx&) { me.small_previews[photos[1].id] = broken; });
  EXPECT_EQ(state().small_previews.at(photos[1].id), broken);
}

}  // namespace
}  // namespace tovani::app::testing
