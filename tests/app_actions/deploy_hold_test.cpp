// A publish waits until the photos of every gallery it puts or keeps online
// are known: before the first folder scan has landed, while a scan that may
// still bring them runs, or while a folder cannot be examined (an unplugged
// drive), a deploy would take those photos off the live site. Taking a
// gallery down (withdraw, delete with redeploy) never waits for scans or
// folders: it goes, and says which galleries it showed without photos. A
// folder no online gallery uses holds nothing.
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
  // Puts galleries online, so waits for their photos; takedowns do not.
  bool waits_for_photos;
};

// Deleting takes the last gallery each time, so every press deletes one.
void delete_last(StudioApp& me, Cx& cx) { me.delete_gallery(me.workspace.galleries.back().id, cx); }

const DeployingAction kActions[] = {
    {"publish", [](StudioApp& me, Cx& cx) { me.publish_gallery(cx); }, "已发布「Trip」（上传 ", "发布", true},
    {"withdraw", [](StudioApp& me, Cx& cx) { me.unpublish_gallery(cx); }, "「Trip」已撤回下线", "撤回", false},
    {"site redeploy", [](StudioApp& me, Cx& cx) { me.publish_site(cx); }, "已发布站点署名", "发布署名", true},
    {"delete with redeploy", delete_last, nullptr, nullptr, false},
};

// Four published galleries showing the two photos of one folder, connected.
class HeldDeploys : public StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    trip_ = photo_folder("trip", 2);
    ids_ = {scanner::photo_id(trip_, "trip-0"), scanner::photo_id(trip_, "trip-1")};
    model::WorkspaceState ws;
    ws.folders = {trip_};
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

  fs::path trip_;
  std::vector<std::string> ids_;
};

class DeployHold : public HeldDeploys, public ::testing::WithParamInterface<DeployingAction> {
 protected:
  std::string done_message() {
    return GetParam().press == delete_last
               ? "已删除画廊「" + state().workspace.galleries.back().title + "」并更新线上站点"
               : std::string(GetParam().done_prefix);
  }
  // Presses once nothing holds the deploy back: it runs to its end and
  // says so.
  void press_and_deploy() {
    const std::string done = done_message();
    press();
    EXPECT_TRUE(state().jobs.running(app::HostingJob::Deploy));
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

TEST_P(DeployHold, BeforeTheFirstScanOnlyPublishingWaits) {
  // Pressed right after start-up, before the first scan has landed.
  start(/*settle=*/false);
  const std::size_t start_up_jobs = pending_jobs();
  if (GetParam().waits_for_photos) {
    press();
    EXPECT_EQ(status_text(), std::string("「Trip」的照片目录正在扫描，请稍候再") + GetParam().verb);
    EXPECT_FALSE(state().jobs.running(app::HostingJob::Deploy));
    EXPECT_EQ(pending_jobs(), start_up_jobs) << "no deploy";
    settle();
    ASSERT_EQ(state().photos.size(), 2u);
    EXPECT_FALSE(anything_deployed());
    press_and_deploy();
    EXPECT_TRUE(anything_deployed());
    return;
  }
  // A takedown goes at once; the galleries it keeps online lack their
  // photos, so they are marked as changed and the message counts them.
  const std::string done = done_message();
  press();
  EXPECT_TRUE(state().jobs.running(app::HostingJob::Deploy));
  settle();
  ASSERT_TRUE(status_text());
  EXPECT_TRUE(status_text()->starts_with(done)) << *status_text();
  EXPECT_NE(status_text()->find("；「G2」缺少 2 张照片（已标为有未发布改动）"), std::string::npos) << *status_text();
  for (const model::Gallery& g : state().workspace.galleries) {
    EXPECT_TRUE(!g.published || g.dirty) << g.id << " went up without its photos";
  }
  EXPECT_TRUE(anything_deployed());
}

TEST_P(DeployHold, AnUnreadableFolderHoldsOnlyPublishesOfTheGalleriesItFeeds) {
  start();
  ASSERT_EQ(state().photos.size(), 2u);
  // A folder on a drive that is not plugged in.
  const fs::path drive = scratch_ / "drive" / "2024";
  with([&](StudioApp& me, Cx& cx) {
    me.workspace.folders.push_back(drive);
    me.rescan_folders(cx);
  });
  settle();
  ASSERT_EQ(state().unreachable_folders, std::vector<fs::path>{drive});
  // No gallery shows its photos: nothing waits for it.
  press_and_deploy();

  // G2 shows a photo of it: a publish (which keeps G2 online) waits, names
  // both and scans again; a takedown goes.
  const std::string harbour = scanner::photo_id(drive, "harbour");
  with([&](StudioApp& me, Cx&) {
    me.workspace.galleries[0].published = true;  // online again after a withdraw
    me.workspace.galleries[1].items.push_back(harbour);
  });
  if (GetParam().waits_for_photos) {
    press();
    EXPECT_EQ(status_text(), "无法读取「G2」的照片目录「" + drive.string() +
                                 "」，请接好或移除该目录，或从画廊移出不在磁盘上的照片后再" + GetParam().verb);
    EXPECT_FALSE(state().jobs.running(app::HostingJob::Deploy));
    EXPECT_EQ(pending_jobs(), 1u) << "only the new scan";
    // The drive is back: that scan finds it, and the press deploys.
    fs::create_directories(drive);
    fixtures::write_jpeg(drive / "harbour.jpg", 64, 48);
    settle();
    EXPECT_TRUE(state().unreachable_folders.empty());
    EXPECT_EQ(state().photos.size(), 3u);
    press_and_deploy();
    EXPECT_EQ(status_text()->find("缺少"), std::string::npos) << *status_text();
    return;
  }
  press_and_deploy();
  EXPECT_NE(status_text()->find("；「G2」缺少 1 张照片（已标为有未发布改动）"), std::string::npos) << *status_text();
  EXPECT_TRUE(state().workspace.galleries[1].dirty);
}

TEST_P(DeployHold, AScanThatRunsHoldsOnlyGalleriesMissingPhotos) {
  start();
  // A rescan that has not come back (a slow network mount): the photos of
  // every online gallery are known, so nothing waits for it.
  with([](StudioApp& me, Cx& cx) { me.rescan_folders(cx); });
  ASSERT_TRUE(state().photo_list_pending());
  press();
  EXPECT_TRUE(state().jobs.running(app::HostingJob::Deploy));
  settle();
  ASSERT_TRUE(status_text());
  EXPECT_EQ(status_text()->find("缺少"), std::string::npos) << *status_text();

  // A photo it may still bring: publishes wait.
  with([&](StudioApp& me, Cx& cx) {
    me.workspace.galleries[0].published = true;  // online again after a withdraw
    me.workspace.galleries[0].items.push_back(scanner::photo_id(trip_, "trip-9"));
    me.rescan_folders(cx);
  });
  press();
  EXPECT_EQ(state().jobs.running(app::HostingJob::Deploy), !GetParam().waits_for_photos);
  if (GetParam().waits_for_photos) {
    EXPECT_EQ(status_text(), std::string("「Trip」的照片目录正在扫描，请稍候再") + GetParam().verb);
  }
  settle();
}

TEST_P(DeployHold, WhileADomainChangeRunsSoThatTheNewBindingStays) {
  start();
  fake_cloudflare().set_state(kZoneServing);
  with([](StudioApp& me, Cx& cx) { me.publish_site(cx); });
  settle();
  ASSERT_EQ(status_text(), "已发布站点署名");

  bind_domain(kBoundDomain);
  ASSERT_TRUE(state().jobs.running(app::HostingJob::DomainChange));
  ASSERT_EQ(pending_jobs(), 1u);
  const std::size_t galleries = state().workspace.galleries.size();
  const std::string expected =
      GetParam().press == delete_last
          ? "已删除画廊「" + state().workspace.galleries.back().title + "」；正在更改域名，线上站点将在下次发布时更新"
          : std::string("正在更改域名，请稍候再") + GetParam().verb;
  press();
  EXPECT_EQ(status_text(), expected);
  EXPECT_FALSE(state().jobs.running(app::HostingJob::Deploy));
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
  ASSERT_TRUE(state().jobs.running(app::HostingJob::Deploy));
  bind_domain(kBoundDomain);
  EXPECT_EQ(status_text(), "线上站点正在更新，请稍候再绑定域名");
  EXPECT_FALSE(state().jobs.running(app::HostingJob::DomainChange));
  EXPECT_EQ(pending_jobs(), 1u) << "only the deploy";
  settle();
  EXPECT_TRUE(bound_hosts().empty());
  EXPECT_FALSE(state().workspace.use_custom_domain);
  bind_domain(kBoundDomain);
  EXPECT_TRUE(state().jobs.running(app::HostingJob::DomainChange));
  settle();
  EXPECT_EQ(bound_hosts(), std::vector<std::string>{kBoundDomain});
  EXPECT_TRUE(state().workspace.use_custom_domain);

  // Switching back while a deploy (which binds the domain again) runs.
  publish();
  ASSERT_TRUE(state().jobs.running(app::HostingJob::Deploy));
  with([](StudioApp& me, Cx& cx) { me.use_default_domain(cx); });
  EXPECT_EQ(status_text(), "线上站点正在更新，请稍候再切回默认域名");
  EXPECT_FALSE(state().jobs.running(app::HostingJob::DomainChange));
  EXPECT_EQ(pending_jobs(), 1u) << "only the deploy";
  settle();
  EXPECT_EQ(bound_hosts(), std::vector<std::string>{kBoundDomain});
  EXPECT_TRUE(state().workspace.use_custom_domain);
  with([](StudioApp& me, Cx& cx) { me.use_default_domain(cx); });
  EXPECT_TRUE(state().jobs.running(app::HostingJob::DomainChange));
  settle();
  EXPECT_TRUE(bound_hosts().empty());
  EXPECT_FALSE(state().workspace.use_custom_domain);
  EXPECT_EQ(state().published_host(), "kestrova-gallery.tester.workers.dev");
}

}  // namespace
}  // namespace tovani::app::testing
