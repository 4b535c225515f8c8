// A workspace file that cannot be written: every change stays in the window,
// the status line says that it was not saved (instead of the action's own
// message), and the next change writes the whole state once the disk takes
// it again, and takes the error, which no longer holds, off the status line.
#include <fstream>

#include "store/workspace_store.hpp"
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;
using Cx = StudioApp::Cx;
using text_input::TextInputEvent;

class FailedSaves : public StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    model::WorkspaceState ws;
    ws.folders = {photo_folder("trip", 2)};
    ws.galleries = {gallery("g1", "Trip"), gallery("g2", "City"), gallery("g3", "Old")};
    // Online galleries: deleting them redeploys the site.
    ws.galleries[1].published = true;
    ws.galleries[2].published = true;
    ws.open_tab_ids = {"g1"};
    ws.active_gallery_id = "g1";
    write_workspace(ws);
    tokens_->token = "test-token";
  }

  // The workspace's folder becomes a file, so that every save fails as on a
  // disk that refuses writes (the tests run as root, which ignores modes).
  void break_disk() {
    const fs::path folder = workspace_file().parent_path();
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
  }
  void mend_disk() {
    const fs::path folder = workspace_file().parent_path();
    fs::remove(folder);
    fs::create_directories(folder);
  }
  // What a save onto the broken disk fails with, as the store reports it.
  std::string save_error() {
    store::WorkspaceStore probe(workspace_file());
    return probe.save(model::WorkspaceState{}).error().display();
  }
};

TEST_F(FailedSaves, KeepEveryChangeShowTheErrorAndRetryWithTheNextSave) {
  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<bool(const StudioApp&)> changed;
  };
  const Case cases[] = {
      {"a new gallery (own message)",
       [this] { with([&](StudioApp& me, Cx& c) { me.new_gallery(*window_, c); }); },
       [](const StudioApp& me) { return me.workspace.galleries.size() == 4; }},
      {"a photo added (own message)",
       [this] {
         with([](StudioApp& me, Cx& c) {
           me.open_gallery("g1", c);
           me.add_to_gallery(me.photos.at(0).id, c);
         });
       },
       [](const StudioApp& me) { return me.workspace.galleries[0].items.size() == 1; }},
      {"an expiry chosen (no message of its own)",
       [this] { with([](StudioApp& me, Cx& c) { me.set_expiry(model::Expiry::SevenDays, c); }); },
       [](const StudioApp& me) { return me.workspace.galleries[0].expires == model::Expiry::SevenDays; }},
      {"the site name typed",
       [this] {
         with([](StudioApp& me, Cx& c) {
           me.on_site_name_input(me.site_name_input, TextInputEvent{TextInputEvent::Changed, "Atelier"}, c);
         });
       },
       [](const StudioApp& me) { return me.workspace.site_profile.name == "Atelier"; }},
      {"a publish that went up",
       [this] {
         with([](StudioApp& me, Cx& c) { me.publish_gallery(c); });
         settle();
       },
       [](const StudioApp& me) { return me.workspace.galleries[0].published && me.workspace.cf_account_id == "acc1"; }},
      {"a deletion (own message)",
       [this] { with([](StudioApp& me, Cx& c) { me.delete_gallery(me.workspace.galleries.back().id, c); }); },
       [](const StudioApp& me) { return me.workspace.galleries.size() == 3; }},
      {"a deletion whose redeploy goes while a scan runs (own message as it starts)",
       [this] {
         with([](StudioApp& me, Cx& c) {
           me.rescan_folders(c);
           me.delete_gallery("g3", c);
         });
       },
       [](const StudioApp& me) { return me.workspace.galleries.size() == 2 && me.jobs.running(app::HostingJob::Deploy); }},
      {"a deletion with redeploy (own message as it starts)",
       [this] {
         settle();
         with([](StudioApp& me, Cx& c) { me.delete_gallery("g2", c); });
       },
       [](const StudioApp& me) { return me.workspace.galleries.size() == 1 && me.jobs.running(app::HostingJob::Deploy); }},
  };
  start();
  ASSERT_EQ(state().photos.size(), 2u);
  break_disk();
  const std::string shown = "更改未能保存：" + save_error() + "（下次修改时会重试）";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_TRUE(c.changed(state())) << "the change stays in the window";
    EXPECT_EQ(status_text(), shown);
  }
  // The redeploy lands: the site is up, the file still refuses.
  settle();
  EXPECT_FALSE(state().jobs.running(app::HostingJob::Deploy));
  EXPECT_EQ(status_text(), shown);
  EXPECT_FALSE(fs::is_directory(workspace_file().parent_path()));

  // The disk takes writes again: the next change writes everything so far,
  // and the error no longer holds; a change without a message of its own
  // takes it away.
  mend_disk();
  with([](StudioApp& me, Cx& c) { me.set_visibility(model::Visibility::Unlisted, c); });
  EXPECT_EQ(status_text(), std::nullopt);
  const auto saved = saved_workspace();
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, state().workspace);
  EXPECT_EQ(saved->galleries.size(), 1u);
  EXPECT_EQ(saved->site_profile.name, "Atelier");
  EXPECT_TRUE(saved->galleries[0].published);

  with([](StudioApp& me, Cx& c) { me.remove_from_gallery(0, c); });
  EXPECT_EQ(status_text(), "已从画廊移出");

  // A message shown after the error is not the error's: a save leaves it.
  break_disk();
  with([](StudioApp& me, Cx& c) { me.set_expiry(model::Expiry::ThirtyDays, c); });
  EXPECT_EQ(status_text(), shown);
  with([](StudioApp& me, Cx& c) {
    me.clear_input(me.token_input, c);
    me.connect_cloudflare(c);
  });
  EXPECT_EQ(status_text(), "请先粘贴 API Token");
  mend_disk();
  with([](StudioApp& me, Cx& c) { me.set_expiry(model::Expiry::Never, c); });
  EXPECT_EQ(status_text(), "请先粘贴 API Token");
  EXPECT_EQ(saved_workspace()->galleries[0].expires, model::Expiry::Never);
}

}  // namespace
}  // namespace tovani::app::testing
