// Saving off the main thread: an edit only queues the workspace, the write
// (encoding included) runs as a background job, writes land one at a time
// in order, saves made meanwhile coalesce into one write of the latest
// state, a write that lands after a newer state was queued never overwrites
// it, a failed write is reported, and a studio that goes writes what is
// still queued before it does.
#include <fstream>

#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;
using Cx = StudioApp::Cx;

class BackgroundSaves : public StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    model::WorkspaceState ws;
    ws.galleries = {gallery("g1", "Trip"), gallery("g2", "City")};
    ws.open_tab_ids = {"g1", "g2"};
    ws.active_gallery_id = "g1";
    write_workspace(ws);
    start();
  }

  std::vector<std::string> saved_items() {
    const auto saved = saved_workspace();
    if (!saved) return {"(no file)"};
    const model::PhotoIds& items = saved->galleries.at(0).items;
    return {items.begin(), items.end()};
  }
  void add(const std::string& photo_id) {
    with_write_queued([&](StudioApp& me, Cx& c) { me.add_to_gallery(photo_id, c); });
  }
  // Runs what the pool holds (the writes), leaving the completions queued on
  // the main thread.
  void run_pool() { cx_.dispatcher().run_background_only(); }
  std::uint64_t writes() { return state().workspace_writes(); }
};

TEST_F(BackgroundSaves, AnEditQueuesTheWriteOnThePoolAndTheMainThreadNeverWrites) {
  ASSERT_EQ(cx_.dispatcher().pending_background(), 0u);
  const std::uint64_t before = writes();
  add("p1");
  EXPECT_EQ(state().workspace.galleries[0].items, std::vector<std::string>{"p1"});
  EXPECT_EQ(status_text(), "已加入「Trip」第 1 位");
  // Nothing written yet: the write waits on the pool.
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(saved_items(), std::vector<std::string>{});
  EXPECT_TRUE(state().workspace_write_queued());
  EXPECT_EQ(cx_.dispatcher().pending_background(), 1u);
  // Running the main thread alone writes nothing.
  cx_.dispatcher().run_main_only();
  EXPECT_EQ(writes(), before);
  run_pool();
  EXPECT_EQ(writes(), before + 1);
  EXPECT_EQ(saved_items(), std::vector<std::string>{"p1"});
  settle();
  EXPECT_EQ(*saved_workspace(), state().workspace);
  EXPECT_EQ(status_text(), "已加入「Trip」第 1 位");
}

TEST_F(BackgroundSaves, SavesInQuickSuccessionCoalesceIntoOneWriteOfTheLatestState) {
  const std::uint64_t before = writes();
  add("p1");
  add("p2");
  add("p3");
  with_write_queued([](StudioApp& me, Cx& c) { me.move_in_gallery("p3", 0, c); });
  EXPECT_EQ(cx_.dispatcher().pending_background(), 1u) << "one write at a time";
  settle();
  EXPECT_EQ(writes(), before + 1);
  EXPECT_EQ(saved_items(), (std::vector<std::string>{"p3", "p1", "p2"}));
  EXPECT_EQ(*saved_workspace(), state().workspace);
}

TEST_F(BackgroundSaves, AWriteThatLandsAfterANewerStateWasQueuedLeavesItToTheNextWrite) {
  const std::uint64_t before = writes();
  add("p1");
  run_pool();  // the first write lands; its completion still waits
  EXPECT_EQ(saved_items(), std::vector<std::string>{"p1"});
  add("p2");
  add("p3");
  // No second write while the first one's completion is out.
  run_pool();
  EXPECT_EQ(writes(), before + 1);
  EXPECT_EQ(saved_items(), std::vector<std::string>{"p1"});
  // The first completion lands, starts the next write, which takes the
  // latest state; the message of the latest action stays.
  settle();
  EXPECT_EQ(writes(), before + 2);
  EXPECT_EQ(saved_items(), (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_EQ(status_text(), "已加入「Trip」第 3 位");
  EXPECT_EQ(cx_.dispatcher().pending_background(), 0u);
}

TEST_F(BackgroundSaves, AFailedWriteIsReportedAndTheNextOneThatLandsTakesTheErrorAway) {
  // The workspace's folder becomes a file: every write fails.
  const fs::path folder = workspace_file().parent_path();
  fs::remove_all(folder);
  std::ofstream(folder) << "not a folder";
  add("p1");
  EXPECT_EQ(status_text(), "已加入「Trip」第 1 位") << "the write has not failed yet";
  settle();
  ASSERT_TRUE(status_text());
  EXPECT_TRUE(status_text()->starts_with("更改未能保存：")) << *status_text();
  EXPECT_TRUE(status_text()->ends_with("（下次修改时会重试）")) << *status_text();
  const std::string shown = *status_text();
  // While the disk is known to refuse, an action's own message does not
  // claim a change the file does not hold.
  add("p2");
  EXPECT_EQ(status_text(), shown);

  fs::remove(folder);
  fs::create_directories(folder);
  add("p3");
  settle();
  EXPECT_EQ(status_text(), std::nullopt);
  EXPECT_EQ(saved_items(), (std::vector<std::string>{"p1", "p2", "p3"}));
}

TEST_F(BackgroundSaves, AStudioThatGoesWritesWhatIsStillQueued) {
  add("p1");
  run_pool();
  add("p2");  // queued behind the first write's completion
  with_write_queued([](StudioApp& me, Cx& c) { me.set_expiry(model::Expiry::SevenDays, c); });
  EXPECT_EQ(saved_items(), std::vector<std::string>{"p1"});
  // The window closes with the last change still queued: the studio is
  // gone before any of its jobs runs again.
  cx_.app().close_window(window_);
  window_ = nullptr;
  studio_ = {};
  const auto saved = saved_workspace();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->galleries[0].items, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(saved->galleries[0].expires, model::Expiry::SevenDays);
  // The first write's completion finds no studio; nothing else is written.
  settle();
  EXPECT_EQ(saved_workspace(), saved);
}

}  // namespace
}  // namespace tovani::app::testing
