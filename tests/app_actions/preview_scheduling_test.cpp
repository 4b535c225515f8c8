// How preview generations are scheduled: a bounded number at once, newest
// request first, and completions or measurements from before the cache was
// cleared (or evicted) dropped when they land.
#include <algorithm>
#include <fstream>

#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;

class PreviewScheduling : public StudioTest {
 protected:
  // A folder of `count` photos, scanned.
  void start_with_photos(int count) {
    model::WorkspaceState ws;
    ws.folders = {photo_folder("p", count)};
    write_workspace(ws);
    start();
    ASSERT_EQ(state().photos.size(), static_cast<std::size_t>(count));
    for (const auto& p : state().photos) ids_.push_back(p.id);
  }
  void ask(const std::string& id, bool large) {
    with([&](StudioApp& me, StudioApp::Cx& c) { me.preview_path(id, large, c); });
  }
  bool running(const std::string& id) {
    return state().small_pending.contains(id) && !state().preview_queue.waiting(id, false);
  }
  std::vector<std::string> ids_;
};

TEST_F(PreviewScheduling, AtMostOneGenerationPerWorkerRunsAndTheNewestRequestGoesNext) {
  start_with_photos(10);
  const std::size_t limit = ui_test::TestDispatcher::kBackgroundThreads;
  // All in one update, as a render asks for the cells it shows.
  with([&](StudioApp& me, StudioApp::Cx& c) {
    for (const std::string& id : ids_) me.preview_path(id, false, c);
  });
  EXPECT_EQ(pending_jobs(), limit);
  EXPECT_EQ(state().preview_queue.size(), ids_.size() - limit);
  EXPECT_EQ(state().small_pending.size(), ids_.size()) << "waiting requests count as pending";
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    EXPECT_EQ(running(ids_[i]), i >= ids_.size() - limit) << "the last asked run first: " << i;
  }

  // Asked again, the first photo becomes the newest and goes next.
  ask(ids_[0], false);
  EXPECT_EQ(pending_jobs(), limit) << "nothing more starts while every worker is busy";
  cx_.dispatcher().tick();  // one generation
  cx_.dispatcher().tick();  // its completion, which starts the next
  EXPECT_TRUE(running(ids_[0]));
  EXPECT_FALSE(running(ids_[5]));

  settle();
  EXPECT_EQ(state().small_previews.size(), ids_.size());
  EXPECT_EQ(state().jobs.count(JobKind::PreviewGeneration), 0u);
  EXPECT_TRUE(state().preview_queue.empty());
}

TEST_F(PreviewScheduling, AGenerationFromBeforeAClearOrAnEvictionIsDroppedAndAskedAgain) {
  start_with_photos(2);
  // A thumbnail to measure and clear.
  ask(ids_[1], false);
  settle();
  ASSERT_GT(state().cache_usage_bytes, 0u);

  struct Case {
    const char* what;
    std::function<void(StudioApp&, StudioApp::Cx&)> act;
    bool dropped;
  };
  const Case cases[] = {
      {"the cache cleared", [](StudioApp& me, StudioApp::Cx& c) { me.clear_preview_cache(c); }, true},
      {"a cap that evicts nothing", [](StudioApp& me, StudioApp::Cx& c) { me.set_cache_cap(20, c); }, false},
      // A cap of nothing deletes every preview, the one in flight too once
      // it is written.
      {"a cap that evicts", [](StudioApp& me, StudioApp::Cx& c) { me.set_cache_cap(0, c); }, true},
  };
  for (const Case& c : cases) {
    with([](StudioApp& me, StudioApp::Cx&) {
      me.large_previews.clear();
      me.cache_usage_bytes = std::max<std::uint64_t>(me.cache_usage_bytes, 1);
    });
    // Something to evict besides the preview in flight.
    ask(ids_[1], true);
    settle();
    ask(ids_[0], true);
    ASSERT_EQ(pending_jobs(), 1u) << c.what;
    with(c.act);
    settle();
    EXPECT_EQ(state().large_previews.contains(ids_[0]), !c.dropped) << c.what;
    EXPECT_FALSE(state().large_pending.contains(ids_[0])) << c.what;
    EXPECT_FALSE(state().large_failed.contains(ids_[0])) << c.what;
    if (!c.dropped) {
      EXPECT_TRUE(fs::exists(state().large_previews.at(ids_[0]))) << c.what;
      continue;
    }
    // Asked again, it is made again.
    with([](StudioApp& me, StudioApp::Cx& cx) { me.set_cache_cap(20, cx); });
    ask(ids_[0], true);
    EXPECT_EQ(pending_jobs(), 2u) << c.what << ": the generation and a measurement";
    settle();
    ASSERT_TRUE(state().large_previews.contains(ids_[0])) << c.what;
    EXPECT_TRUE(fs::exists(state().large_previews.at(ids_[0]))) << c.what;
  }
}

TEST_F(PreviewScheduling, OneMeasurementRunsAtATimeAndOneFromBeforeAClearIsDropped) {
  start_with_photos(3);
  for (const std::string& id : ids_) ask(id, false);
  cx_.dispatcher().run_background_only();  // the three generations
  for (int i = 0; i < 3; ++i) cx_.dispatcher().tick();  // their completions
  EXPECT_EQ(pending_jobs(), 1u) << "three completions, one measurement";
  settle();
  std::uint64_t total = 0;
  for (const auto& [id, path] : state().small_previews) total += fs::file_size(path);
  EXPECT_EQ(state().cache_usage_bytes, total) << "the last measurement saw every file";

  // A measurement made before the clear lands after it.
  with([](StudioApp& me, StudioApp::Cx& c) { me.refresh_cache_usage(c); });
  ASSERT_EQ(pending_jobs(), 1u);
  cx_.dispatcher().run_background_only();
  with([](StudioApp& me, StudioApp::Cx& c) { me.clear_preview_cache(c); });
  cx_.dispatcher().run_background_only();  // the clear
  cx_.dispatcher().run_main_only();  // both completions, and no other work
  EXPECT_EQ(state().cache_usage_bytes, 0u) << "not the total from before the clear";
  EXPECT_EQ(pending_jobs(), 1u) << "a new measurement instead";
  settle();
  EXPECT_EQ(state().cache_usage_bytes, 0u);
}

// A generation that starts while a clear runs may have its file deleted by
// that clear: once the clear has ended, it lands as dropped and is asked
// for again.
TEST_F(PreviewScheduling, AGenerationStartedWhileAClearRunsIsDroppedOnceTheClearEnded) {
  start_with_photos(1);
  ask(ids_[0], false);
  settle();
  ASSERT_GT(state().cache_usage_bytes, 0u);

  with([](StudioApp& me, StudioApp::Cx& c) { me.clear_preview_cache(c); });
  ask(ids_[0], true);
  ASSERT_EQ(pending_jobs(), 2u) << "the clear and the generation";
  cx_.dispatcher().run_background_only();
  cx_.dispatcher().run_main_only();  // the clear lands, then the generation
  EXPECT_EQ(status_text(), "已清理大图预览缓存");
  EXPECT_FALSE(state().large_previews.contains(ids_[0]));
  EXPECT_FALSE(state().large_pending.contains(ids_[0]));
  EXPECT_FALSE(state().large_failed.contains(ids_[0]));
  settle();
  ask(ids_[0], true);
  settle();
  ASSERT_TRUE(state().large_previews.contains(ids_[0]));
  EXPECT_TRUE(fs::exists(state().large_previews.at(ids_[0])));
}

// A folder of tens of thousands of previews takes longer to list than a
// preview takes to make: the measurement after each generation reads the
// cache's running total. Start-up and the settings card list the folder, and
// so see what changed behind the studio's back.
TEST_F(PreviewScheduling, TheMeasurementAfterAGenerationDoesNotListTheFolder) {
  start_with_photos(4);
  const std::uint64_t at_start = state().preview_cache.folder_listings();
  EXPECT_EQ(at_start, 1u) << "start-up measures with a listing";

  for (const std::string& id : ids_) ask(id, false);
  settle();
  ASSERT_EQ(state().small_previews.size(), ids_.size());
  std::uint64_t total = 0;
  for (const auto& [id, path] : state().small_previews) total += fs::file_size(path);
  EXPECT_EQ(state().cache_usage_bytes, total);
  EXPECT_EQ(state().preview_cache.folder_listings(), at_start) << "four generations and their measurements";

  // A preview put there by something else shows once the card lists.
  const fs::path planted = state().preview_cache.dir / "0123456789abcdef0123456789abcdef.jpg";
  { std::ofstream(planted) << std::string(1000, 'x'); }
  click(&StudioApp::on_click_open_settings);
  settle();
  EXPECT_EQ(state().preview_cache.folder_listings(), at_start + 1);
  EXPECT_EQ(state().cache_usage_bytes, total + 1000);
}

}  // namespace
}  // namespace tovani::app::testing
