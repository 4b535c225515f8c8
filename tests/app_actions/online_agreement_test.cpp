// What is online is what the studio shows, in every order the dispatcher
// allows: deletions made while a deploy runs reach the site, a gallery that
// went up without some of its photos is not handed out as current, a new
// token for the same account is the same connection, and a deploy that
// outlives the window is in the workspace file the next start reads.
#include <cstdlib>
#include <sstream>

#include "app/startup.hpp"
#include "fixtures/child_process.hpp"
#include "scanner/folder_scanner.hpp"
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;
using Cx = StudioApp::Cx;
using nlohmann::json;

constexpr const char* kScript = "kestrova-gallery";

// "Trip" (g1) shows two photos of the folder "trip", "City" (g2) one of the
// folder "city"; connected to the fake's account acc1.
class OnlineAgreement : public StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    trip_ = photo_folder("trip", 2);
    // Three photos whose previews differ from the trip's (the site keeps
    // one file per distinct preview); City shows the last.
    city_ = photo_folder("city", 3);
    model::WorkspaceState ws;
    ws.folders = {trip_, city_};
    ws.galleries = {gallery("g1", "Trip", {scanner::photo_id(trip_, "trip-0"), scanner::photo_id(trip_, "trip-1")}),
                    gallery("g2", "City", {scanner::photo_id(city_, "city-2")})};
    for (model::Gallery& g : ws.galleries) g.visibility = model::Visibility::Public;
    ws.open_tab_ids = {"g1", "g2"};
    ws.active_gallery_id = "g1";
    write_workspace(ws);
    tokens_->token = "test-token";
  }

  const model::Gallery* find(const std::string& id) { return state().gallery_by_id(id); }
  void publish(const char* id) {
    with([&](StudioApp& me, Cx& cx) {
      me.open_gallery(id, cx);
      me.publish_gallery(cx);
    });
  }
  // Runs the jobs queued now and the completions they bring, but not the
  // jobs those completions start.
  void land_queued() {
    cx_.dispatcher().run_background_only();
    while (cx_.dispatcher().pending_main() > 0) cx_.dispatcher().tick();
  }
  std::optional<std::string> share_link(const char* id) {
    with([&](StudioApp& me, Cx& cx) { me.open_gallery(id, cx); });
    cx_.platform().clipboard.reset();
    with([](StudioApp& me, Cx& cx) { me.copy_share_link(cx); });
    return cx_.platform().clipboard;
  }
  // The window closes and the studio starts again on the same workspace,
  // with `token` in the keychain (none: disconnected).
  void restart(std::optional<std::string> token) {
    cx_.app().close_window(window_);
    studio_ = {};
    tokens_->token = std::move(token);
    start();
  }
  // Ends one order of a table: the next starts from the fixture's workspace.
  void next_order() {
    cx_.app().close_window(window_);
    studio_ = {};
    SetUp();
  }
  void withdraw(const char* id) {
    with([&](StudioApp& me, Cx& cx) {
      me.open_gallery(id, cx);
      me.unpublish_gallery(cx);
    });
  }

  fs::path trip_;
  fs::path city_;
};

// Press publish on one gallery, delete a gallery while the deploy runs, let
// it land: the deleted gallery is never announced as published, and one more
// deploy takes it off the site.
TEST_F(OnlineAgreement, AGalleryDeletedWhileADeployRunsGoesOffline) {
  struct Order {
    const char* name;
    std::function<void(StudioApp&)> before;  // state before the press
    const char* published;                   // the gallery pressed
    const char* deleted;
    const char* deleted_title;
    std::vector<std::string> pages_after;
  };
  const Order orders[] = {
      {"publish a gallery, delete it", [](StudioApp&) {}, "g1", "g1", "Trip", {"g2"}},
      {"publish an edited online gallery, delete it",
       [](StudioApp& me) {
         me.workspace.galleries[0].published = true;
         me.workspace.galleries[0].dirty = true;
         me.workspace.galleries[0].title = "Trip, edited";
       },
       "g1", "g1", "Trip, edited", {"g2"}},
      {"publish a gallery, delete another online one", [](StudioApp&) {}, "g1", "g2", "City", {"g1"}},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    fake_cloudflare().reset();
    start();
    publish("g2");
    settle();
    ASSERT_EQ(served().pages, std::vector<std::string>{"g2"});
    with([&](StudioApp& me, Cx& cx) {
      order.before(me);
      me.save(cx);
    });

    publish(order.published);
    ASSERT_TRUE(state().jobs.running(app::HostingJob::Deploy));
    with([&](StudioApp& me, Cx& cx) { me.delete_gallery(order.deleted, cx); });
    EXPECT_EQ(status_text(), std::string("已删除画廊「") + order.deleted_title + "」");

    // The deploy lands with the deleted gallery online again: no "已发布"
    // of it, and the follow-up starts.
    land_queued();
    EXPECT_EQ(status_text(), std::string("已删除「") + order.deleted_title + "」，正在更新线上站点…");
    EXPECT_TRUE(state().jobs.running(app::HostingJob::Deploy));
    EXPECT_EQ(pending_jobs(), 1u);
    EXPECT_TRUE(state().workspace.site_profile_dirty) << "the site is behind until it lands";
    settle();
    EXPECT_EQ(status_text(), std::string("已删除画廊「") + order.deleted_title + "」并更新线上站点");
    EXPECT_EQ(served().pages, order.pages_after);
    EXPECT_FALSE(state().workspace.site_profile_dirty);
    EXPECT_TRUE(state().takedowns_waiting.empty());
    EXPECT_EQ(find(order.deleted), nullptr);
    // The gallery pressed is online as the studio holds it.
    if (const model::Gallery* pressed = find(order.published)) {
      EXPECT_TRUE(pressed->published);
      EXPECT_FALSE(pressed->dirty);
    }
    EXPECT_EQ(saved_workspace()->galleries, state().workspace.galleries);

    cx_.app().close_window(window_);
    studio_ = {};
    SetUp();
  }
}

// The follow-up cannot go (disconnected) or fails: the deletion waits, the
// file says the site is behind ("发布署名" shows), and the site redeploy takes
// the gallery down, also after a restart.
TEST_F(OnlineAgreement, ADeletionNoDeployCouldCarryWaitsForTheSiteRedeploy) {
  struct Order {
    const char* name;
    std::function<void(StudioApp&, Cx&)> meanwhile;
    bool follow_up_fails;
  };
  const Order orders[] = {
      {"disconnected while the deploy ran", [](StudioApp& me, Cx& cx) { me.disconnect_cloudflare(cx); }, false},
      {"the follow-up deploy fails", [](StudioApp&, Cx&) {}, true},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    fake_cloudflare().reset();
    tokens_->token = "test-token";
    start();
    publish("g2");
    settle();
    publish("g1");
    ASSERT_TRUE(state().jobs.running(app::HostingJob::Deploy));
    with([&](StudioApp& me, Cx& cx) {
      me.delete_gallery("g2", cx);
      order.meanwhile(me, cx);
    });
    if (order.follow_up_fails) {
      land_queued();
      ASSERT_EQ(pending_jobs(), 1u) << "the follow-up";
      // Refused before the script goes out: a failure, not an unknown outcome.
      fake_cloudflare().add_rule({{"method", "POST"},
                                  {"pathPrefix", "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery"},
                                  {"status", 500},
                                  {"times", 1},
                                  {"json", {{"success", false}, {"errors", {{{"code", 10013}, {"message", "down"}}}}}}});
    }
    settle();
    EXPECT_FALSE(state().jobs.running(app::HostingJob::Deploy));
    if (order.follow_up_fails) {
      EXPECT_EQ(status_text(), "Cloudflare API 错误: [10013] down");
      EXPECT_EQ(state().takedowns_waiting, (std::vector<WaitingTakedown>{{"g2", "City"}})) << "it still waits";
    } else {
      // No takedown is tried without a token: the publish's own message
      // stays, and no further deploy ran.
      ASSERT_TRUE(status_text());
      EXPECT_TRUE(status_text()->starts_with("已发布「Trip」（上传 ")) << *status_text();
      EXPECT_EQ(state().jobs.newest(JobKind::DeleteRedeploy), 0u);
      EXPECT_EQ(pending_jobs(), 0u);
    }
    EXPECT_EQ(served().pages, (std::vector<std::string>{"g1", "g2"})) << "City is still online";
    EXPECT_TRUE(state().workspace.site_profile_dirty);
    EXPECT_TRUE(saved_workspace()->site_profile_dirty);

    // A restart on the same workspace: the site redeploy takes it down.
    cx_.app().close_window(window_);
    studio_ = {};
    tokens_->token = "test-token";
    start();
    ASSERT_TRUE(state().workspace.site_profile_dirty);
    with([](StudioApp& me, Cx& cx) { me.publish_site(cx); });
    settle();
    EXPECT_EQ(status_text(), "已发布站点署名");
    EXPECT_EQ(served().pages, std::vector<std::string>{"g1"});
    EXPECT_FALSE(state().workspace.site_profile_dirty);

    cx_.app().close_window(window_);
    studio_ = {};
    SetUp();
  }
}

// Photos of an online gallery that no scan can bring back: a deploy of
// another gallery takes them off the site, so the gallery is marked as
// changed, the message counts them, and its link is not handed out.
TEST_F(OnlineAgreement, AGalleryThatLostPhotosOnTheSiteIsMarkedChanged) {
  struct Loss {
    const char* name;
    std::function<void()> lose;
    std::size_t missing;
  };
  const Loss losses[] = {
      {"a drive below a library folder unplugged",
       [this] {
         // The mount point stays, empty: the folder is reachable.
         for (const auto& entry : fs::directory_iterator(trip_)) fs::remove(entry.path());
         with([](StudioApp& me, Cx& cx) { me.rescan_folders(cx); });
         settle();
       },
       2},
      {"the library folder removed in the settings",
       [this] {
         with([this](StudioApp& me, Cx& cx) { me.remove_folder(trip_, cx); });
         settle();
       },
       2},
  };
  for (const Loss& loss : losses) {
    SCOPED_TRACE(loss.name);
    fake_cloudflare().reset();
    start();
    publish("g1");
    settle();
    publish("g2");
    settle();
    ASSERT_EQ(served().assets, 3u);
    ASSERT_TRUE(share_link("g1"));

    loss.lose();
    publish("g2");
    settle();
    ASSERT_TRUE(status_text());
    EXPECT_TRUE(status_text()->starts_with("已发布「City」（上传 ")) << *status_text();
    EXPECT_NE(status_text()->find("；「Trip」缺少 " + std::to_string(loss.missing) + " 张照片（已标为有未发布改动）"),
              std::string::npos)
        << *status_text();
    EXPECT_EQ(served().assets, 1u);
    EXPECT_TRUE(find("g1")->published);
    EXPECT_TRUE(find("g1")->dirty);
    EXPECT_TRUE(saved_workspace()->galleries.at(0).dirty);
    EXPECT_FALSE(share_link("g1")) << "no link to a page without its photos";
    EXPECT_FALSE(find("g2")->dirty);

    // Publishing the very gallery that lost them puts up a page without
    // them too: it stays changed, and its link is not handed out.
    publish("g1");
    settle();
    ASSERT_TRUE(status_text());
    EXPECT_TRUE(status_text()->starts_with("已发布「Trip」（上传 ")) << *status_text();
    EXPECT_NE(status_text()->find("；「Trip」缺少 "), std::string::npos) << *status_text();
    EXPECT_TRUE(find("g1")->dirty);
    EXPECT_TRUE(saved_workspace()->galleries.at(0).dirty);
    EXPECT_FALSE(share_link("g1"));

    cx_.app().close_window(window_);
    studio_ = {};
    SetUp();
  }
}

// A new token of the same account, checked while a hosting job runs: the
// job's result belongs to the connection the studio has.
TEST_F(OnlineAgreement, ANewTokenForTheSameAccountIsTheSameConnection) {
  const json same_account = {{"tokens", {"test-token", "test-token-2"}},
                             {"zones", {{{"id", "z1"}, {"name", "example.com"}}}},
                             {"serving", {kBoundDomain}}};
  auto enter_new_token = [this] {
    click(&StudioApp::on_click_reauth_cf_token);
    with([](StudioApp& me, Cx& cx) {
      me.set_input_text(me.token_input, "test-token-2", cx);
      me.connect_cloudflare(cx);
    });
  };
  struct Order {
    const char* name;
    std::function<void()> begin;
    std::function<void()> check;
  };
  const Order orders[] = {
      {"during a publish",
       [this] { publish("g1"); },
       [this] {
         EXPECT_TRUE(find("g1")->published);
         EXPECT_FALSE(find("g1")->dirty) << "it went up unchanged";
         EXPECT_TRUE(share_link("g1"));
       }},
      {"during a domain binding",
       [this] {
         with([](StudioApp& me, Cx& cx) {
           me.set_input_text(me.domain_input, kBoundDomain, cx);
           me.apply_custom_domain(cx);
         });
       },
       [this] {
         EXPECT_TRUE(state().workspace.use_custom_domain);
         EXPECT_EQ(state().published_host(), kBoundDomain);
         // The next publish keeps the binding.
         publish("g1");
         settle();
         EXPECT_EQ(share_link("g1"), std::string("https://") + kBoundDomain + "/g/g1/");
         const json site = fake_cloudflare().state();
         ASSERT_EQ(site.at("domains").size(), 1u);
         EXPECT_EQ(site.at("domains")[0].at("hostname"), kBoundDomain);
         EXPECT_EQ(site.at("defaultRoutes").value(kScript, true), false);
       }},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    fake_cloudflare().reset();
    tokens_->token = "test-token";
    start();
    publish("g2");
    settle();
    fake_cloudflare().set_state(same_account);
    // The check is asked first and lands first; the job lands after it.
    enter_new_token();
    order.begin();
    settle();
    ASSERT_EQ(state().cf_token, "test-token-2");
    order.check();

    cx_.app().close_window(window_);
    studio_ = {};
    SetUp();
  }
}

constexpr const char* kScriptUpload = "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery";

// The platform applies the script upload, then the connection drops.
json applied_then_dropped() {
  return {{"method", "PUT"}, {"path", kScriptUpload}, {"times", 1}, {"applyThenDrop", true}};
}

// The platform applies it, then a gateway in front of it answers `status`.
json applied_then_gateway(int status) {
  return {{"method", "PUT"},
          {"path", kScriptUpload},
          {"times", 1},
          {"applyThenStatus", status},
          {"body", "<html><h1>Bad gateway</h1></html>"}};
}

// How the studio shows Trip (g1): online as it holds it, online but changed
// since (a withdraw can take it down, no link is handed out), withdrawn, or
// deleted.
enum class Trip : std::uint8_t { Current, Changed, Withdrawn, Gone };

// The platform applied the script upload and its answer was lost: the studio
// cannot tell whether the site changed. Nothing is shown as known, what the
// deploy would have put up or taken down waits for a redeploy, and the
// redeploy the studio offers, in the same window or after a restart, brings
// the site and the studio together.
TEST_F(OnlineAgreement, ADeployWhoseAnswerIsLostIsNeverShownAsKnown) {
  auto expect_trip = [this](Trip trip) {
    const model::Gallery* g1 = find("g1");
    if (trip == Trip::Gone) {
      EXPECT_EQ(g1, nullptr);
      return;
    }
    ASSERT_NE(g1, nullptr);
    const bool online = trip == Trip::Current || trip == Trip::Changed;
    EXPECT_EQ(g1->published, online);
    if (online) {
      EXPECT_EQ(g1->dirty, trip == Trip::Changed);
    }
    EXPECT_EQ(share_link("g1").has_value(), trip == Trip::Current) << "a link only to what is online as shown";
  };
  auto site_redeploy = [this] { with([](StudioApp& me, Cx& cx) { me.publish_site(cx); }); };
  struct Order {
    const char* name;
    bool trip_online_before;
    json rule;
    std::function<void()> act;
    const char* status_prefix;
    Trip trip;
    bool site_behind;  // "发布署名" is offered
    std::vector<std::string> served;
    // What the studio offers then, pressed after a restart.
    std::function<void()> redeploy;
    Trip trip_after;
    std::vector<std::string> served_after;
  };
  const Order orders[] = {
      {"a first publish, the connection dropped",
       false,
       applied_then_dropped(),
       [this] { publish("g1"); },
       "Cloudflare API 错误: 部署 Worker 脚本的结果未知（脚本已发出但未收到回复，网站可能已更新），请重新发布以确认: ",
       Trip::Changed,
       false,
       {"g1", "g2"},
       [this] { publish("g1"); },
       Trip::Current,
       {"g1", "g2"}},
      {"a first publish, a gateway's 504",
       false,
       applied_then_gateway(504),
       [this] { publish("g1"); },
       "Cloudflare API 错误: 部署 Worker 脚本的结果未知（脚本已发出但未收到回复，网站可能已更新），请重新发布以确认: "
       "HTTP 504: ",
       Trip::Changed,
       false,
       {"g1", "g2"},
       [this] { withdraw("g1"); },
       Trip::Withdrawn,
       {"g2"}},
      {"a withdraw, the connection dropped",
       true,
       applied_then_dropped(),
       [this] { withdraw("g1"); },
       "撤回「Trip」的结果未知（脚本已发出但未收到回复，网站可能仍在展示它），已在本地撤回；请在设置中点「发布署名」确"
       "认下线: ",
       Trip::Withdrawn,
       true,
       {"g2"},
       site_redeploy,
       Trip::Withdrawn,
       {"g2"}},
      {"a withdraw, a gateway's 502",
       true,
       applied_then_gateway(502),
       [this] { withdraw("g1"); },
       "撤回「Trip」的结果未知（脚本已发出但未收到回复，网站可能仍在展示它），已在本地撤回；请在设置中点「发布署名」确"
       "认下线: "
       "HTTP 502: ",
       Trip::Withdrawn,
       true,
       {"g2"},
       site_redeploy,
       Trip::Withdrawn,
       {"g2"}},
      {"a gallery deleted while its first publish runs",
       false,
       applied_then_dropped(),
       [this] {
         publish("g1");
         with([](StudioApp& me, Cx& cx) { me.delete_gallery("g1", cx); });
       },
       "已删除画廊「Trip」，但更新线上站点的结果未知（脚本已发出但未收到回复）；请在设置中点「发布署名」确认下线: ",
       Trip::Gone,
       true,
       {"g1", "g2"},
       site_redeploy,
       Trip::Gone,
       {"g2"}},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    fake_cloudflare().reset();
    tokens_->token = "test-token";
    start();
    publish("g2");
    settle();
    if (order.trip_online_before) {
      publish("g1");
      settle();
    }
    fake_cloudflare().add_rule(order.rule);

    order.act();
    settle();
    ASSERT_TRUE(status_text());
    EXPECT_TRUE(status_text()->starts_with(order.status_prefix)) << *status_text();
    EXPECT_FALSE(state().jobs.running(app::HostingJob::Deploy));
    expect_trip(order.trip);
    EXPECT_EQ(state().workspace.site_profile_dirty, order.site_behind);
    EXPECT_TRUE(share_link("g2")) << "City went up unchanged either way";
    EXPECT_EQ(served().pages, order.served);
    const auto saved = saved_workspace();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->galleries, state().workspace.galleries);
    EXPECT_EQ(saved->site_profile_dirty, order.site_behind);

    restart("test-token");
    expect_trip(order.trip);
    EXPECT_EQ(state().workspace.site_profile_dirty, order.site_behind);
    order.redeploy();
    settle();
    EXPECT_EQ(served().pages, order.served_after);
    expect_trip(order.trip_after);
    EXPECT_FALSE(state().workspace.site_profile_dirty);
    EXPECT_FALSE(saved_workspace()->site_profile_dirty);
    next_order();
  }
}

// The account is part of what is online: galleries that went up on one
// account are not online on another, so once the studio publishes to
// another one (a token of another account checked, or a deploy that landed
// after a disconnect) they wait for a publish there, and no link of them is
// handed out until it lands.
TEST_F(OnlineAgreement, GalleriesOnlineOnOneAccountAreNotCurrentOnAnother) {
  const json two_accounts = {{"tokens", {"test-token", "test-token-2"}},
                             {"accounts", {{{"id", "acc2"}, {"name", "New"}}, {{"id", "acc1"}, {"name", "Old"}}}},
                             {"subdomains", {{"acc1", "tester"}, {"acc2", "newer"}}},
                             {"zones", {{{"id", "z1"}, {"name", "example.com"}}}},
                             {"serving", {kBoundDomain}}};
  auto enter_other_token = [this] {
    click(&StudioApp::on_click_reauth_cf_token);
    with([](StudioApp& me, Cx& cx) {
      me.set_input_text(me.token_input, "test-token-2", cx);
      me.connect_cloudflare(cx);
    });
  };
  const std::string other_account =
      "已连接 Cloudflare；这是另一个账号：原账号上的站点保持原样，已发布的画廊需在此账号重新发布";
  const std::string landed_elsewhere = "（此次更新落在先前连接的账号上，该账号的站点保持现状；当前账号上需重新发布）";
  struct Order {
    const char* name;
    std::function<void()> act;
    std::function<bool(const std::string&)> status;
    std::optional<std::string> token_after;  // in the keychain
  };
  const Order orders[] = {
      {"another account's token checked, nothing running", enter_other_token,
       [&](const std::string& text) { return text == other_account; }, "test-token-2"},
      {"another account's token checked during a domain binding",
       [&] {
         // The check is asked first and lands first; the binding after it.
         enter_other_token();
         with([](StudioApp& me, Cx& cx) {
           me.set_input_text(me.domain_input, kBoundDomain, cx);
           me.apply_custom_domain(cx);
         });
       },
       [&](const std::string& text) { return text == other_account; }, "test-token-2"},
      {"a republish to the first account landing after the check",
       [&] {
         enter_other_token();
         publish("g1");
       },
       [&](const std::string& text) {
         return text.starts_with("已发布「Trip」（上传 0 项，复用 ") && text.ends_with(landed_elsewhere);
       },
       "test-token-2"},
      {"a republish landing after a disconnect",
       [&] {
         publish("g1");
         with([](StudioApp& me, Cx& cx) { me.disconnect_cloudflare(cx); });
       },
       [&](const std::string& text) {
         return text.starts_with("已发布「Trip」（上传 0 项，复用 ") && text.ends_with(landed_elsewhere);
       },
       std::nullopt},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    fake_cloudflare().reset();
    tokens_->token = "test-token";
    start();
    publish("g1");
    settle();
    ASSERT_EQ(share_link("g1"), "https://kestrova-gallery.tester.workers.dev/g/g1/");
    fake_cloudflare().set_state(two_accounts);

    order.act();
    settle();
    ASSERT_TRUE(status_text());
    EXPECT_TRUE(order.status(*status_text())) << *status_text();
    EXPECT_TRUE(find("g1")->published);
    EXPECT_TRUE(find("g1")->dirty) << "not online where the studio publishes";
    EXPECT_FALSE(share_link("g1"));
    EXPECT_FALSE(state().workspace.use_custom_domain) << "a binding on the first account is not this one's";
    EXPECT_TRUE(saved_workspace()->galleries.at(0).dirty);
    // The site stays on the first account.
    EXPECT_EQ(served().pages, std::vector<std::string>{"g1"});
    EXPECT_EQ(served().account, "acc1");

    restart(order.token_after);
    EXPECT_TRUE(find("g1")->published);
    EXPECT_TRUE(find("g1")->dirty);
    EXPECT_FALSE(share_link("g1"));
    if (order.token_after) {
      // A publish on the account the studio publishes to now puts it online
      // there, and its link points there.
      publish("g1");
      settle();
      EXPECT_FALSE(find("g1")->dirty);
      EXPECT_EQ(share_link("g1"), "https://kestrova-gallery.newer.workers.dev/g/g1/");
      EXPECT_EQ(served().account, "acc2");
      EXPECT_EQ(served().pages, std::vector<std::string>{"g1"});
    }
    next_order();
  }
}

// Withdrawn or deleted while disconnected: nothing could be deployed, so the
// site still serves the gallery and the studio says so, and the site
// redeploy that takes it down is offered once connected again, in the same
// window or after a restart.
TEST_F(OnlineAgreement, AWithdrawOrDeletionWhileDisconnectedWaitsForTheSiteRedeploy) {
  struct Order {
    const char* name;
    std::function<void()> act;
    const char* status;
    bool restart;
  };
  auto withdraw_trip = [this] { withdraw("g1"); };
  auto delete_trip = [this] { with([](StudioApp& me, Cx& cx) { me.delete_gallery("g1", cx); }); };
  const char* withdrawn = "「Trip」已在本地撤回；线上站点仍在展示它，连接后请在设置中点「发布署名」下线";
  const Order orders[] = {
      {"a withdraw, then reconnecting", withdraw_trip, withdrawn, false},
      {"a withdraw, then a restart", withdraw_trip, withdrawn, true},
      {"a deletion, then reconnecting", delete_trip, "已删除画廊「Trip」", false},
      {"a deletion, then a restart", delete_trip, "已删除画廊「Trip」", true},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    fake_cloudflare().reset();
    tokens_->token = "test-token";
    start();
    publish("g1");
    settle();
    publish("g2");
    settle();
    with([](StudioApp& me, Cx& cx) { me.disconnect_cloudflare(cx); });

    order.act();
    EXPECT_EQ(status_text(), order.status);
    EXPECT_EQ(pending_jobs(), 0u);
    EXPECT_TRUE(state().workspace.site_profile_dirty);
    EXPECT_TRUE(saved_workspace()->site_profile_dirty);
    EXPECT_EQ(served().pages, (std::vector<std::string>{"g1", "g2"})) << "nothing was deployed";

    if (order.restart) {
      restart("test-token");
    } else {
      with([](StudioApp& me, Cx& cx) {
        me.set_input_text(me.token_input, "test-token", cx);
        me.connect_cloudflare(cx);
      });
      settle();
      EXPECT_EQ(status_text(), "已连接 Cloudflare") << "the same account";
    }
    EXPECT_TRUE(state().workspace.site_profile_dirty) << "the site redeploy is offered";
    EXPECT_TRUE(share_link("g2")) << "City is online as it was";
    with([](StudioApp& me, Cx& cx) { me.publish_site(cx); });
    settle();
    EXPECT_EQ(status_text(), "已发布站点署名");
    EXPECT_EQ(served().pages, std::vector<std::string>{"g2"});
    EXPECT_FALSE(state().workspace.site_profile_dirty);
    EXPECT_FALSE(saved_workspace()->site_profile_dirty);
    next_order();
  }
}

// A follow-up deploy that takes galleries deleted meanwhile down fails: the
// deletions still wait, and the next hosting change that lands (a domain
// binding here) carries them to the site.
TEST_F(OnlineAgreement, AFailedFollowUpKeepsItsDeletionsWaiting) {
  start();
  publish("g2");
  settle();
  publish("g1");
  with([](StudioApp& me, Cx& cx) { me.delete_gallery("g2", cx); });
  land_queued();
  ASSERT_EQ(status_text(), "已删除「City」，正在更新线上站点…");
  fake_cloudflare().add_rule({{"method", "POST"},
                              {"path", std::string(kScriptUpload) + "/assets-upload-session"},
                              {"status", 500},
                              {"times", 1},
                              {"json", {{"success", false}, {"errors", {{{"code", 10013}, {"message", "down"}}}}}}});
  settle();
  EXPECT_EQ(status_text(), "Cloudflare API 错误: [10013] down");
  EXPECT_EQ(served().pages, (std::vector<std::string>{"g1", "g2"}));
  EXPECT_TRUE(state().workspace.site_profile_dirty);

  fake_cloudflare().set_state({{"zones", {{{"id", "z1"}, {"name", "example.com"}}}}, {"serving", {kBoundDomain}}});
  with([](StudioApp& me, Cx& cx) {
    me.set_input_text(me.domain_input, kBoundDomain, cx);
    me.apply_custom_domain(cx);
  });
  settle();
  EXPECT_TRUE(state().workspace.use_custom_domain);
  EXPECT_EQ(status_text(), "已删除画廊「City」并更新线上站点");
  EXPECT_EQ(served().pages, std::vector<std::string>{"g1"});
  EXPECT_FALSE(state().workspace.site_profile_dirty);
}

// An idle window re-renders when the link of an online gallery runs out, so
// that it does not show the gallery live after that.
TEST_F(OnlineAgreement, AnExpiryPassingWhileTheWindowIsIdleRendersIt) {
  start();
  with([](StudioApp& me, Cx& cx) {
    me.workspace.galleries[0].expires = model::Expiry::SevenDays;
    me.publish_gallery(cx);
  });
  settle();
  // The message of the publish clears itself first.
  cx_.dispatcher().advance_clock(std::chrono::seconds(3));
  ASSERT_FALSE(state().status);
  ASSERT_TRUE(find("g1")->expires_at_epoch);
  const std::uint64_t left = *find("g1")->expires_at_epoch - now_seconds();
  int renders = 0;
  ui::Subscription watch = cx_.app().observe_raw(studio_.id(), [&] { ++renders; });
  cx_.dispatcher().advance_clock(std::chrono::seconds(left - 1));
  EXPECT_EQ(renders, 0) << "nothing changed yet";
  EXPECT_FALSE(link_expired(*find("g1"), now_seconds()));
  cx_.dispatcher().advance_clock(std::chrono::seconds(1));
  EXPECT_TRUE(link_expired(*find("g1"), now_seconds()));
  EXPECT_EQ(renders, 1);
}

// The window closes while a deploy runs; the process ends as the program's
// does, in a child (a fresh process of this program, which runs the child
// test below), and a new start on the same workspace finds the deploy
// recorded, signed with the secret in the file.
TEST_F(OnlineAgreement, ADeployRunningAtCloseIsInTheFileTheNextStartReads) {
  for (const char* close : {"before the deploy ends", "before its completion"}) {
    SCOPED_TRACE(close);
    fake_cloudflare().reset();
    std::string routes;
    for (const net::Routing::Route& route : fake_cloudflare().routing().routes) {
      routes += route.host + "=" + route.target + ",";
    }
    const auto ended = fixtures::run_test_again(
        "CloseDuringDeploy.ChildProcess",
        {"TOVANI_CHILD_ROUTES=" + routes, "TOVANI_CHILD_CA=" + fake_cloudflare().routing().ca_file,
         std::string("TOVANI_CHILD_CLOSE=") + close, "XDG_DATA_HOME=" + (scratch_ / "data").string(),
         "XDG_CACHE_HOME=" + (scratch_ / "cache").string(), "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(ended) << ended.error() << " (exit codes: see the child)";
    ASSERT_EQ(*ended, "");

    // The child's lock went with it.
    std::ostringstream err;
    EXPECT_TRUE(claim_workspace(err)) << err.str();
    const auto saved = saved_workspace();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->signing_secret.size(), 32u);
    EXPECT_NE(served().module.find(saved->signing_secret), std::string::npos) << "the site is signed with it";
    EXPECT_EQ(saved->cf_account_id, "acc1");

    // The next start shows it online, with a withdraw that works, and the
    // next deploy signs with the same secret.
    start();
    const model::Gallery* trip = find("g1");
    ASSERT_TRUE(trip);
    EXPECT_TRUE(trip->published);
    EXPECT_FALSE(trip->dirty);
    click(&StudioApp::on_click_unpublish_confirm);
    EXPECT_TRUE(state().jobs.running(app::HostingJob::Deploy));
    settle();
    EXPECT_EQ(status_text(), "「Trip」已撤回下线");
    EXPECT_EQ(served().pages, std::vector<std::string>{});
    EXPECT_EQ(state().workspace.signing_secret, saved->signing_secret);
    EXPECT_NE(served().module.find(saved->signing_secret), std::string::npos);

    cx_.app().close_window(window_);
    studio_ = {};
    SetUp();
  }
}

// The child of the test above: runs only when that test starts it. Exit
// codes say what went wrong; gtest reports nothing from here.
TEST(CloseDuringDeploy, ChildProcess) {
  const char* routes = std::getenv("TOVANI_CHILD_ROUTES");
  if (routes == nullptr) GTEST_SKIP() << "started by OnlineAgreement.ADeployRunningAtCloseIsInTheFileTheNextStartReads";
  const bool before_end = std::string(std::getenv("TOVANI_CHILD_CLOSE")) == "before the deploy ends";
  std::ostringstream err;
  auto lock = claim_workspace(err);
  if (!lock) std::_Exit(10);

  StudioServices services;
  auto tokens = std::make_shared<MemoryTokenStore>();
  tokens->token = "test-token";
  services.token_store = tokens;
  std::istringstream listed(routes);
  for (std::string route; std::getline(listed, route, ',');) {
    if (route.empty()) continue;
    const std::size_t eq = route.find('=');
    services.routing.routes.push_back({route.substr(0, eq), route.substr(eq + 1)});
  }
  services.routing.ca_file = std::getenv("TOVANI_CHILD_CA");
  ui_test::TestAppContext cx;
  ui::Entity<StudioApp> studio;
  ui::WindowOptions options;
  options.bounds = {0, 0, 1280, 820};
  auto window = cx.app().open_window(options, [&](ui::Window& w, ui::App& app) {
    studio = StudioApp::create(w, app, services);
    return ui_test::function_view(app, [](ui::Window&, ui::App&) -> ui::AnyElement { return ui::div(); });
  });
  if (!window) std::_Exit(11);
  cx.run_until_parked();
  std::shared_ptr<DeployLedger> ledger;
  studio.update(cx.app(), [&](StudioApp& me, Cx& c) {
    me.workspace.galleries[0].visibility = model::Visibility::Private;
    me.workspace.galleries[0].passcode = "harbour";
    me.publish_gallery(c);
    ledger = me.deploy_ledger();
    // A scan that never comes back does not keep the process.
    me.rescan_folders(c);
  });
  if (!ledger || ledger->running() != 1) std::_Exit(12);
  if (!before_end) cx.dispatcher().run_background_only();
  cx.app().close_window(*window);
  studio = {};
  if (before_end) {
    // Only the jobs up to the deploy (the workspace write queued before it,
    // then the deploy): the scan queued after it stays queued.
    cx.dispatcher().run_main_only();
    for (int jobs = 0; ledger->running() > 0; ++jobs) {
      if (jobs == 8 || !cx.dispatcher().tick()) std::_Exit(13);
    }
  }
  end_studio_process(*ledger, 0);
}

}  // namespace
}  // namespace tovani::app::testing
