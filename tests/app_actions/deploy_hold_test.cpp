// Deploys wait for a complete photo list. Before the first folder scan has
// landed, or while a workspace folder cannot be examined (an unplugged
// drive), the photo list lacks photos that galleries show, and a deploy
// would take them off the live site: every deploying action says why it
// waits and deploys nothing; deleting still deletes locally.
#include "fixtures/pictures.hpp"
#include "scanner/folder_scanner.hpp"
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;
using Cx = StudioApp::Cx;

struct DeployingAction {
  const char* name;
  void (*press)(StudioApp&, Cx&);
  // The message of a deploy that went through.
  const char* done_prefix;
  // What the held message says to do again later.
  const char* verb;
};

// Deleting takes the last gallery each time, so every press deletes one.
void delete_last(StudioApp& me, Cx& cx) { me.delete_gallery(me.workspace.galleries.back().id, cx); }

const DeployingAction kActions[] = {
    {"publish", [](StudioApp& me, Cx& cx) { me.publish_gallery(cx); }, "已发布「Trip」（上传 ", "发布"},
    {"withdraw", [](StudioApp& me, Cx& cx) { me.unpublish_gallery(cx); }, "「Trip」已撤回下线", "撤回"},
    {"site redeploy", [](StudioApp& me, Cx& cx) { me.publish_site(cx); }, "已发布站点署名", "发布署名"},
    {"delete with redeploy", delete_last, "已删除画廊「G2」并更新线上站点", nullptr},
};

class DeployHold : public StudioTest, public ::testing::WithParamInterface<DeployingAction> {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    const fs::path trip = photo_folder("trip", 2);
    ids_ = {scanner::photo_id(trip, "trip-0"), scanner::photo_id(trip, "trip-1")};
    model::WorkspaceState ws;
    ws.folders = {trip};
    ws.galleries = {gallery("g1", "Trip", ids_), gallery("g2", "G2", ids_), gallery("g3", "G3", ids_),
                    gallery("g4", "G4", ids_)};
    for (model::Gallery& g : ws.galleries) g.published = true;
    ws.open_tab_ids = {"g1"};
    ws.active_gallery_id = "g1";
    write_workspace(ws);
    tokens_->token = "test-token";
  }

  // The message a press shows while `reason` holds deploys back; `advice`
  // ends with the action's own verb.
  std::string held_message(const std::string& reason, const std::string& advice) {
    if (GetParam().press == delete_last) {
      return "已删除画廊「" + state().workspace.galleries.back().title + "」；" + reason + "，线上站点将在下次发布时更新";
    }
    return reason + "，" + advice + GetParam().verb;
  }
  void press() {
    with([](StudioApp& me, Cx& cx) { GetParam().press(me, cx); });
  }
  bool anything_deployed() {
    for (const std::string& call : fake_calls()) {
      if (call.find("/workers/scripts/") != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> ids_;
};

TEST_P(DeployHold, UntilTheFirstScanLandsAndWhileAFolderCannotBeExamined) {
  // Pressed right after start-up, before the first scan has landed.
  start(/*settle=*/false);
  const std::size_t galleries = state().workspace.galleries.size();
  const std::size_t start_up_jobs = pending_jobs();
  std::string expected = held_message("照片目录正在扫描", "请稍候再");
  press();
  EXPECT_EQ(status_text(), expected);
  EXPECT_FALSE(state().deploying);
  EXPECT_EQ(pending_jobs(), start_up_jobs) << "no deploy";
  if (GetParam().press == delete_last) {
    EXPECT_EQ(state().workspace.galleries.size(), galleries - 1) << "deleted here all the same";
  }
  settle();
  ASSERT_EQ(state().photos.size(), 2u);
  EXPECT_FALSE(anything_deployed());

  // A folder that cannot be examined: named, and scanned again on the press.
  const fs::path drive = scratch_ / "drive" / "2024";
  with([&](StudioApp& me, Cx& cx) {
    me.workspace.folders.push_back(drive);
    me.rescan_folders(cx);
  });
  settle();
  ASSERT_EQ(state().unreachable_folders, std::vector<fs::path>{drive});
  expected = held_message("无法读取照片目录「" + drive.string() + "」", "请接好或移除该目录后再");
  press();
  EXPECT_EQ(status_text(), expected);
  EXPECT_FALSE(state().deploying);
  EXPECT_EQ(pending_jobs(), 1u) << "only the new scan";

  // The drive is back: that scan finds it, and the press deploys.
  fs::create_directories(drive);
  fixtures::write_jpeg(drive / "harbour.jpg", 64, 48);
  settle();
  EXPECT_TRUE(state().unreachable_folders.empty());
  EXPECT_EQ(state().photos.size(), 3u);
  EXPECT_FALSE(anything_deployed());
  press();
  EXPECT_TRUE(state().deploying);
  settle();
  ASSERT_TRUE(status_text());
  EXPECT_TRUE(status_text()->starts_with(GetParam().done_prefix)) << *status_text();
  EXPECT_TRUE(anything_deployed());
}

INSTANTIATE_TEST_SUITE_P(EveryDeployingAction, DeployHold, ::testing::ValuesIn(kActions),
                         [](const ::testing::TestParamInfo<DeployingAction>& action) {
                           std::string name = action.param.name;
                           std::erase(name, ' ');
                           return name;
                         });

}  // namespace
}  // namespace tovani::app::testing
