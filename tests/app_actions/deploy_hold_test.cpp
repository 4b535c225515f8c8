// Deploys wait for a complete photo list. Before the first folder scan has
// landed, or while a workspace folder cannot be examined (an unplugged
// drive), the photo list lacks photos that galleries show, and a deploy
// would take them off the live site: every deploying action says why it
// waits and deploys nothing; deleting still deletes locally.
//
// Deploys and domain changes wait for each other: both decide where the site
// is served, and a deploy whose snapshot predates a binding would switch the
// default domain back on and unbind the new domain.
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
  // The message of a deploy that went through (a deletion names the
  // gallery it takes).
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
    {"delete with redeploy", delete_last, nullptr, nullptr},
};

// Four published galleries showing the two photos of one folder, connected.
class HeldDeploys : public StudioTest {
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

  // The custom domains bound on the local Cloudflare.
  std::vector<std::string> bound_hosts() {
    std::vector<std::string> hosts;
    const nlohmann::json site = fake_cloudflare().state();
    for (const auto& d : site.at("domains")) hosts.push_back(d.at("hostname").get<std::string>());
    return hosts;
  }
  void bind_domain(const char* domain) {
    with([&](StudioApp& me, Cx& cx) {
      me.set_input_text(me.domain_input, domain, cx);
      me.apply_custom_domain(cx);
    });
  }

  std::vector<std::string> ids_;
};

class DeployHold : public HeldDeploys, public ::testing::WithParamInterface<DeployingAction> {
 protected:
  // The message a press shows while `reason` holds deploys back; `advice`
  // ends with the action's own verb.
  std::string held_message(const std::string& reason, const std::string& advice) {
    if (GetParam().press == delete_last) {
      return "已删除画廊「" + state().workspace.galleries.back().title + "」；" + reason + "，线上站点将在下次发布时更新";
    }
    return reason + "，" + advice + GetParam().verb;
  }
  // Presses once nothing holds the deploy back: it runs to its end and
  // says so.
  void press_and_deploy() {
    const std::string done = GetParam().press == delete_last
                                 ? "已删除画廊「" + state().workspace.galleries.back().title + "」并更新线上站点"
                                 : std::string(GetParam().done_prefix);
    press();
    EXPECT_TRUE(state().deploying);
    settle();
    ASSERT_TRUE(status_text());
    EXPECT_TRUE(status_text()->starts_with(done)) << *status_text();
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
};

const nlohmann::json kZoneServing = {{"zones", {{{"id", "z1"}, {"name", "example.com"}}}},
                                     {"serving", {kBoundDomain, kOtherDomain}}};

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
  press_and_deploy();
  EXPECT_TRUE(anything_deployed());
}

TEST_P(DeployHold, WhileADomainChangeRunsSoThatTheNewBindingStays) {
  start();
  fake_cloudflare().set_state(kZoneServing);
  with([](StudioApp& me, Cx& cx) { me.publish_site(cx); });
  settle();
  ASSERT_EQ(status_text(), "已发布站点署名");

  bind_domain(kBoundDomain);
  ASSERT_TRUE(state().domain_busy);
  ASSERT_EQ(pending_jobs(), 1u);
  const std::size_t galleries = state().workspace.galleries.size();
  const std::string expected = held_message("正在更改域名", "请稍候再");
  press();
  EXPECT_EQ(status_text(), expected);
  EXPECT_FALSE(state().deploying);
  EXPECT_EQ(pending_jobs(), 1u) << "only the binding";
  if (GetParam().press == delete_last) {
    EXPECT_EQ(state().workspace.galleries.size(), galleries - 1) << "deleted here all the same";
  }
  settle();
  EXPECT_TRUE(state().workspace.use_custom_domain);
  EXPECT_EQ(bound_hosts(), std::vector<std::string>{kBoundDomain});

  // The binding is done: the deploy goes, and keeps the domain bound.
  press_and_deploy();
  EXPECT_EQ(bound_hosts(), std::vector<std::string>{kBoundDomain});
  EXPECT_EQ(fake_cloudflare().state().at("defaultRoutes").value("kestrova-gallery", true), false)
      << "the default domain stays off";
  EXPECT_TRUE(state().workspace.use_custom_domain);
  EXPECT_EQ(state().published_host(), kBoundDomain);
}

INSTANTIATE_TEST_SUITE_P(EveryDeployingAction, DeployHold, ::testing::ValuesIn(kActions),
                         [](const ::testing::TestParamInfo<DeployingAction>& action) {
                           std::string name = action.param.name;
                           std::erase(name, ' ');
                           return name;
                         });

// The other order: a deploy runs, and the domain actions wait for it.
using DomainChangeWaits = HeldDeploys;

TEST_F(DomainChangeWaits, ForTheDeployThatRuns) {
  start();
  fake_cloudflare().set_state(kZoneServing);
  auto publish = [this] { with([](StudioApp& me, Cx& cx) { me.publish_gallery(cx); }); };
  publish();
  settle();

  // Binding while a deploy runs.
  publish();
  ASSERT_TRUE(state().deploying);
  bind_domain(kBoundDomain);
  EXPECT_EQ(status_text(), "线上站点正在更新，请稍候再绑定域名");
  EXPECT_FALSE(state().domain_busy);
  EXPECT_EQ(pending_jobs(), 1u) << "only the deploy";
  settle();
  EXPECT_TRUE(bound_hosts().empty());
  EXPECT_FALSE(state().workspace.use_custom_domain);
  bind_domain(kBoundDomain);
  EXPECT_TRUE(state().domain_busy);
  settle();
  EXPECT_EQ(bound_hosts(), std::vector<std::string>{kBoundDomain});
  EXPECT_TRUE(state().workspace.use_custom_domain);

  // Switching back while a deploy (which binds the domain again) runs.
  publish();
  ASSERT_TRUE(state().deploying);
  with([](StudioApp& me, Cx& cx) { me.use_default_domain(cx); });
  EXPECT_EQ(status_text(), "线上站点正在更新，请稍候再切回默认域名");
  EXPECT_FALSE(state().domain_busy);
  EXPECT_EQ(pending_jobs(), 1u) << "only the deploy";
  settle();
  EXPECT_EQ(bound_hosts(), std::vector<std::string>{kBoundDomain});
  EXPECT_TRUE(state().workspace.use_custom_domain);
  with([](StudioApp& me, Cx& cx) { me.use_default_domain(cx); });
  EXPECT_TRUE(state().domain_busy);
  settle();
  EXPECT_TRUE(bound_hosts().empty());
  EXPECT_FALSE(state().workspace.use_custom_domain);
  EXPECT_EQ(state().published_host(), "kestrova-gallery.tester.workers.dev");
}

}  // namespace
}  // namespace tovani::app::testing
