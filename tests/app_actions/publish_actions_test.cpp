// Publishing, withdrawing, deleting and redeploying against the local
// Cloudflare, with every check, message and the one deploy that runs at a time.
#include "model/slug.hpp"
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;
using Cx = StudioApp::Cx;
using nlohmann::json;

// Builds a reply in the hosting API's error shape: `success` false, a single error with the given
// code and message, an empty `messages` array and a null `result`. The domain cases hand it to the
// fake as the body of a refused call.
json api_failure(int code, const std::string& message) {
  return {{"success", false}, {"errors", {{{"code", code}, {"message", message}}}}, {"messages", json::array()},
          {"result", nullptr}};
}

// Fixture for publish, withdraw, delete and redeploy tests. SetUp writes a workspace holding one
// three-photo folder and a site profile. open_studio then starts the studio and puts three
// galleries in place. press, edit and g wrap access to the live app and to its state snapshot.
class Publishing : public StudioTest {
 protected:
  // The base SetUp runs first. The workspace written here is then on disk before open_studio calls
  // start(), which scans its folder into three photos.
  void SetUp() override {
    StudioTest::SetUp();
    folder_ = photo_folder("trip", 3);
    model::WorkspaceState ws;
    ws.folders = {folder_};
    ws.site_profile = {"Studio Test", "Light and shade", "mailto:hello@example.com"};
    // The profile starts out unpublished, so the tests can check that a gallery publish or a site
    // redeploy clears this flag and that other cases leave it set.
    ws.site_profile_dirty = true;
    write_workspace(ws);
  }

  // Starts the studio (connected with the fake's token unless told
  // otherwise) with galleries "g1" Trip (active, two photos), "g2" City and
  // "g3" Old, all open in tabs.
  void open_studio(bool connected = true) {
    // `connected = false` only skips storing the fake's token. A token a test has already put in
    // tokens_ is still used, as the failed-deploy test does with a revoked one.
    if (connected) tokens_->token = "test-token";
    start();
    ASSERT_EQ(state().photos.size(), 3u);
    ids_ = collect_photo_ids(state().photos);
    with([&](StudioApp& me, Cx& c) {
      // g1 holds the first two photos and g2 the third. g3 is empty, so it is the gallery with no
      // photos.
      me.workspace.galleries = {gallery("g1", "Trip", {ids_[0], ids_[1]}), gallery("g2", "City", {ids_[2]}),
                                gallery("g3", "Old")};
      me.workspace.open_tab_ids = {"g1", "g2", "g3"};
      me.workspace.active_gallery_id = "g1";
      // The workspace was changed directly, so the text inputs are refilled from the active
      // gallery. Later tests compare `title_input` with the active gallery's title.
      me.sync_gallery_inputs(c);
    });
    // Clears the fake's call log after start-up. fake_calls(), script_uploaded() and the "no calls
    // at all" checks then see only what the test body did.
    fake_cloudflare().reset_log();
  }

  // edit gives the mutable gallery inside a `with` callback, and g reads the state snapshot. Both
  // use at(), so an index past the list throws instead of reading past it.
  model::Gallery& edit(StudioApp& me, std::size_t i) { return me.workspace.galleries.at(i); }
  const model::Gallery& g(std::size_t i) { return state().workspace.galleries.at(i); }
  // Runs a `StudioApp` action that takes only the context, the way a button handler would, but
  // without a click event or window.
  void press(void (StudioApp::*action)(Cx&)) {
    with([&](StudioApp& me, Cx& c) { (me.*action)(c); });
  }
  // True once the log holds a PUT of the worker script under account acc1. A deploy to any other
  // account is not counted.
  bool script_uploaded() {
    for (const auto& call : fake_calls()) {
      if (call.starts_with("PUT /client/v4/accounts/acc1/workers/scripts/kestrova-gallery")) return true;
    }
    return false;
  }

  fs::path folder_;
  std::vector<std::string> ids_;
};

// For each case the workspace, status and redeploy tickets are reset and the connection is set.
// The press must then end at the expected status (nullopt means no message), start no job, and
// leave the signing secret uncreated.
TEST_F(Publishing, PublishChecksComeInOrderAndStartNothing) {
  struct Case {
    const char* name;
    bool connected;
    std::function<void(StudioApp&)> setup;
    std::optional<std::string> status;
  };
  // The expected text is taken from the validator itself, so the case follows its wording rather
  // than a copy of it.
  const std::string invalid_slug = model::validate_slug("Bad Slug", "g1", {}).error().display();
  std::vector<model::Gallery> taken_by = {gallery("g1", "Trip"), gallery("g2", "City")};
  // g2 claims the slug "g1", so validating g1's own slug against this list reports it as taken.
  taken_by[1].slug = "g1";
  const std::string taken = model::validate_slug("g1", "g1", taken_by).error().display();
  // The order is the rule under test. Several cases also break a later check that must not report:
  // "not connected" empties the photos, and "no photos" also has a bad slug. Only the first
  // failing check may speak.
  const Case cases[] = {
      {"a deploy runs", false, [](StudioApp& me) { me.jobs.start(JobKind::SiteRedeploy); }, std::nullopt},
      {"not connected", false, [&](StudioApp& me) { me.workspace.galleries[0].items.clear(); },
       "请先在设置中配置在线托管"},
      {"no active gallery", true, [](StudioApp& me) { me.workspace.active_gallery_id.reset(); }, std::nullopt},
      {"active id of no gallery", true, [](StudioApp& me) { me.workspace.active_gallery_id = "gone"; },
       std::nullopt},
      {"no photos", true,
       [](StudioApp& me) {
         me.workspace.galleries[0].items.clear();
         me.workspace.galleries[0].slug = "Bad Slug";
       },
       "至少选入 1 张照片后可发布"},
      {"invalid slug", true,
       [](StudioApp& me) {
         me.workspace.galleries[0].slug = "Bad Slug";
         me.workspace.galleries[0].visibility = model::Visibility::Private;
       },
       invalid_slug},
      {"slug of another gallery", true, [](StudioApp& me) { me.workspace.galleries[1].slug = "g1"; }, taken},
      {"private without passcode", true,
       [](StudioApp& me) {
         me.workspace.galleries[0].visibility = model::Visibility::Private;
         me.workspace.galleries[0].passcode = " \t";
       },
       "私密画廊必须设置访问口令"},
  };
  open_studio();
  const model::WorkspaceState original = state().workspace;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    with([&](StudioApp& me, Cx&) {
      me.workspace = original;
      me.status.reset();
      // Finishes the redeploy job the first case started. Otherwise every later case would also
      // hit the "a deploy runs" check.
      for (const JobTicket deploy : me.jobs.tickets(JobKind::SiteRedeploy)) me.jobs.finish(deploy);
      me.cf_connected = c.connected;
      c.setup(me);
    });
    // Goes through the click handler with an empty event and the test window, not through press,
    // so the handler's own checks are covered.
    with([&](StudioApp& me, Cx& cx) { me.on_click_do_publish(ui::ClickEvent{}, *window_, cx); });
    EXPECT_EQ(status_text(), c.status);
    EXPECT_EQ(pending_jobs(), 0u);
    // No failing check makes a secret. The secret appears only once a deploy is actually started.
    EXPECT_TRUE(state().workspace.signing_secret.empty());
  }
}

TEST_F(Publishing, APublishDeploysTheWholeSiteAndMarksTheGalleryWhenItIsUp) {
  open_studio();
  with([](StudioApp& me, Cx&) {
    model::Gallery& trip = me.workspace.galleries[0];
    trip.expires = model::Expiry::SevenDays;
    trip.dirty = true;
    trip.published_at = std::nullopt;
    // City is online with edits that are not published yet.
    model::Gallery& city = me.workspace.galleries[1];
    city.published = true;
    city.dirty = true;
    city.title = "City, edited";
    me.unpublish_confirm = true;
  });
  // Taken before the press. Seven days is 7 × 86400 = 604800 seconds, and the expiry must be this
  // value plus 604800, not the instant the deploy lands 90 seconds later (which would give pressed
  // + 604890).
  const std::uint64_t pressed = now_seconds();
  press(&StudioApp::publish_gallery);
  EXPECT_TRUE(state().jobs.running(app::HostingJob::Deploy));
  EXPECT_EQ(pending_jobs(), 1u);
  // The signing secret is made, 32 characters long, at the press, before the deploy has run.
  EXPECT_EQ(state().workspace.signing_secret.size(), 32u);
  EXPECT_FALSE(g(0).published) << "the live gallery changes only when the deploy is done";

  // The deploy takes a while: the expiry counts from the press.
  cx_.dispatcher().run_background_only();
  // The clock moves between the background work and the main-thread landing. This is what
  // separates a press-time expiry from a landing-time one.
  cx_.dispatcher().test_clock().advance(std::chrono::seconds(90));
  settle();
  EXPECT_FALSE(state().jobs.running(app::HostingJob::Deploy));
  ASSERT_TRUE(status_text());
  EXPECT_TRUE(status_text()->starts_with("已发布「Trip」（上传 ")) << *status_text();
  EXPECT_TRUE(g(0).published);
  EXPECT_FALSE(g(0).dirty);
  EXPECT_EQ(g(0).expires_at_epoch, pressed + 604800);
  // Unlike the expiry, the published date is read at landing, after the clock has moved.
  EXPECT_EQ(g(0).published_at, "已发布 · " + *format_date_ymd(now_seconds()));
  EXPECT_TRUE(g(1).dirty) << "other galleries keep their unpublished flag";
  EXPECT_FALSE(state().workspace.site_profile_dirty);
  EXPECT_FALSE(state().unpublish_confirm);
  // The account id and worker host are learned from the deploy; neither was set before.
  EXPECT_EQ(state().workspace.cf_account_id, "acc1");
  EXPECT_EQ(state().workspace.worker_domain, "kestrova-gallery.tester.workers.dev");
  EXPECT_TRUE(script_uploaded());

  auto saved = saved_workspace();
  ASSERT_TRUE(saved);
  // The whole landed state is what the saved file holds.
  EXPECT_EQ(*saved, state().workspace);

  // The same site again: the platform holds every file already.
  press(&StudioApp::publish_gallery);
  settle();
  ASSERT_TRUE(status_text());
  // The fake keeps the files from the first deploy, so a second deploy of the same site uploads
  // zero items and reuses the rest.
  EXPECT_TRUE(status_text()->starts_with("已发布「Trip」（上传 0 项，复用 ")) << *status_text();
}

TEST_F(Publishing, EditsMadeWhileADeployRunsStayUnpublished) {
  using text_input::TextInputEvent;
  struct Case {
    const char* name;
    void (StudioApp::*press)(Cx&);
    std::function<void(StudioApp&, Cx&)> edit;
    bool gallery_dirty;
    bool profile_dirty;
    // The gallery's visibility at the press. Only the passcode case needs Private, so the passcode
    // edit there changes what is online.
    model::Visibility at_press = model::Visibility::Public;
  };
  // Edits that change what went online leave the gallery dirty. An edit undone before landing, or
  // a passcode on a public gallery, does not. A site redeploy never publishes the gallery, so it
  // stays dirty there whatever the edit.
  const Case cases[] = {
      {"no edit", &StudioApp::publish_gallery, [](StudioApp&, Cx&) {}, false, false},
      {"title", &StudioApp::publish_gallery,
       [](StudioApp& me, Cx& c) { me.on_title_input(me.title_input, {TextInputEvent::Submitted, "Trip II"}, c); },
       true, false},
      {"description", &StudioApp::publish_gallery,
       [](StudioApp& me, Cx& c) {
         me.on_description_input(me.description_input, {TextInputEvent::Submitted, "Late summer light"}, c);
       },
       true, false},
      {"link path", &StudioApp::publish_gallery,
       [](StudioApp& me, Cx& c) { me.on_slug_input(me.slug_input, {TextInputEvent::Changed, "trip-2"}, c); }, true,
       false},
      {"passcode", &StudioApp::publish_gallery,
       [](StudioApp& me, Cx& c) { me.on_passcode_input(me.passcode_input, {TextInputEvent::Changed, "harbour"}, c); },
       true, false, model::Visibility::Private},
      {"a public gallery's passcode", &StudioApp::publish_gallery,
       [](StudioApp& me, Cx& c) { me.on_passcode_input(me.passcode_input, {TextInputEvent::Changed, "harbour"}, c); },
       false, false},
      {"made private", &StudioApp::publish_gallery,
       [](StudioApp& me, Cx& c) { me.set_visibility(model::Visibility::Private, c); }, true, false},
      {"a photo removed", &StudioApp::publish_gallery, [](StudioApp& me, Cx& c) { me.remove_from_gallery(1, c); },
       true, false},
      {"expiry", &StudioApp::publish_gallery, [](StudioApp& me, Cx& c) { me.set_expiry(model::Expiry::SevenDays, c); },
       true, false},
      {"title changed and changed back", &StudioApp::publish_gallery,
       [](StudioApp& me, Cx& c) {
         me.on_title_input(me.title_input, {TextInputEvent::Submitted, "Trip II"}, c);
         me.on_title_input(me.title_input, {TextInputEvent::Submitted, "Trip"}, c);
       },
       false, false},
      {"site name during a publish", &StudioApp::publish_gallery,
       [](StudioApp& me, Cx& c) { me.on_site_name_input(me.site_name_input, {TextInputEvent::Changed, "Atelier"}, c); },
       false, true},
      {"site name during a site redeploy", &StudioApp::publish_site,
       [](StudioApp& me, Cx& c) { me.on_site_name_input(me.site_name_input, {TextInputEvent::Changed, "Atelier"}, c); },
       true, true},
  };
  open_studio();
  const model::WorkspaceState original = state().workspace;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    with([&](StudioApp& me, Cx& cx) {
      me.workspace = original;
      // The gallery and profile are both dirty at the press. The passcode lets the Private case
      // pass the publish checks.
      me.workspace.galleries[0].dirty = true;
      me.workspace.galleries[0].visibility = c.at_press;
      me.workspace.galleries[0].passcode = "lantern";
      me.workspace.site_profile_dirty = true;
      me.sync_gallery_inputs(cx);
    });
    press(c.press);
    // The edit must land while the deploy is still running, so this stops the case if the press
    // started nothing.
    ASSERT_TRUE(state().jobs.running(app::HostingJob::Deploy));
    with(c.edit);
    settle();
    ASSERT_FALSE(state().jobs.running(app::HostingJob::Deploy));
    if (c.press == &StudioApp::publish_gallery) {
      EXPECT_TRUE(g(0).published) << "the deploy did put it online";
    }
    EXPECT_EQ(g(0).dirty, c.gallery_dirty);
    EXPECT_EQ(state().workspace.site_profile_dirty, c.profile_dirty);
    // The saved file must agree with memory on both flags, so a restart shows the same state.
    EXPECT_EQ(saved_workspace()->galleries[0].dirty, c.gallery_dirty);
    EXPECT_EQ(saved_workspace()->site_profile_dirty, c.profile_dirty);
    // A link is handed out only for what is online.
    cx_.platform().clipboard.reset();
    press(&StudioApp::copy_share_link);
    // copy_share_link copies only when the gallery is online as it stands, that is, exactly when
    // it is not dirty.
    EXPECT_EQ(cx_.platform().clipboard.has_value(), !c.gallery_dirty);
  }
}

// The deploy went up on the account the studio was connected to at the
// press; once it lands under another connection, nothing it carried is online
// where the studio publishes now, so the gallery and the profile wait for a
// new publish and no link is handed out.
TEST_F(Publishing, ADeployLandingUnderAnotherAccountLeavesEverythingToRepublish) {
  struct Case {
    const char* name;
    void (StudioApp::*press)(Cx&);
  };
  const Case cases[] = {{"publish", &StudioApp::publish_gallery}, {"site redeploy", &StudioApp::publish_site}};
  open_studio();
  const model::WorkspaceState original = state().workspace;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At the press the fake knows both tokens, lists only acc1, and has a subdomain for each
    // account. Calling this again at each case start undoes the account list the previous case
    // changed.
    fake_cloudflare().set_state({{"tokens", {"test-token", "test-token-2"}},
                                 {"accounts", {{{"id", "acc1"}, {"name", "Old"}}}},
                                 {"subdomains", {{"acc1", "tester"}, {"acc2", "newer"}}}});
    with([&](StudioApp& me, Cx& cx) {
      me.workspace = original;
      // Online and dirty on acc1, with the profile dirty too, so both could be cleared by a
      // landing on the right account.
      me.workspace.galleries[0].published = true;
      me.workspace.galleries[0].dirty = true;
      me.workspace.site_profile_dirty = true;
      me.workspace.cf_account_id = "acc1";
      me.cf_token = "test-token";
      me.cf_connected = true;
      me.sync_gallery_inputs(cx);
    });
    press(c.press);
    ASSERT_TRUE(state().jobs.running(app::HostingJob::Deploy));
    // The user switches to a token of another account while it runs.
    fake_cloudflare().set_state({{"accounts", {{{"id", "acc2"}, {"name", "New"}}, {{"id", "acc1"}, {"name", "Old"}}}}});
    // Disconnect, new token, connect, in that order, so the landing happens under the new
    // connection.
    with([](StudioApp& me, Cx& cx) {
      me.disconnect_cloudflare(cx);
      me.set_input_text(me.token_input, "test-token-2", cx);
      me.connect_cloudflare(cx);
    });
    settle();
    ASSERT_FALSE(state().jobs.running(app::HostingJob::Deploy));
    ASSERT_TRUE(state().cf_connected);
    ASSERT_EQ(state().workspace.cf_account_id, "acc2");
    EXPECT_TRUE(g(0).dirty) << "online only on the old account's site";
    EXPECT_TRUE(state().workspace.site_profile_dirty);
    EXPECT_TRUE(saved_workspace()->galleries[0].dirty);
    EXPECT_TRUE(saved_workspace()->site_profile_dirty);
    cx_.platform().clipboard.reset();
    press(&StudioApp::copy_share_link);
    EXPECT_FALSE(cx_.platform().clipboard) << "no link to the new account's host";
  }
  // A publish under the new connection puts it online there.
  press(&StudioApp::publish_gallery);
  settle();
  // The same publish, now made under the acc2 connection, clears both flags.
  EXPECT_FALSE(g(0).dirty);
  EXPECT_FALSE(state().workspace.site_profile_dirty);
  EXPECT_EQ(state().workspace.cf_account_id, "acc2");
}

TEST_F(Publishing, ANeverExpiringGalleryHasNoExpiryInstant) {
  open_studio();
  // A stale expiry instant. A gallery left with its default expiry setting must come out of the
  // publish with none.
  with([](StudioApp& me, Cx&) { me.workspace.galleries[0].expires_at_epoch = 5; });
  press(&StudioApp::publish_gallery);
  settle();
  EXPECT_TRUE(g(0).published);
  EXPECT_EQ(g(0).expires_at_epoch, std::nullopt);
}

TEST_F(Publishing, AFailedDeployShowsItsErrorAndChangesNoGallery) {
  // The studio counts itself connected with this stored token even though the fake refuses it, so
  // the failure shows only at deploy time.
  tokens_->token = "revoked-token";
  open_studio(false);
  ASSERT_TRUE(state().cf_connected);
  press(&StudioApp::publish_gallery);
  settle();
  EXPECT_FALSE(state().jobs.running(app::HostingJob::Deploy));
  ASSERT_TRUE(status_text());
  EXPECT_FALSE(status_text()->starts_with("已发布")) << *status_text();
  EXPECT_FALSE(g(0).published);
  // A failed deploy learns no account.
  EXPECT_TRUE(state().workspace.cf_account_id.empty());
  // The secret made for the attempt is in the file before any deploy signs
  // with it, and the next attempt signs with the same one.
  EXPECT_EQ(state().workspace.signing_secret.size(), 32u);
  EXPECT_EQ(saved_workspace()->signing_secret, state().workspace.signing_secret);
}

TEST_F(Publishing, APhotoWithoutPreviewFailsTheBuildBeforeAnyUpload) {
  open_studio();
  // The photo's rendered file is deleted. The preview cache is then asked directly for the error
  // the site build will meet, so the expected status comes from the cache.
  const fs::path gone = state().photos[0].rendered_path.value();
  fs::remove(gone);
  const auto expected = state().preview_cache.get_or_generate(gone, 1, true);
  ASSERT_FALSE(expected);
  press(&StudioApp::publish_gallery);
  settle();
  EXPECT_EQ(status_text(), expected.error().display());
  EXPECT_FALSE(g(0).published);
  // The build fails before any call reaches the fake.
  EXPECT_TRUE(fake_calls().empty());
}

TEST_F(Publishing, DomainProblemsAfterTheDeployStillPublish) {
  struct Case {
    const char* name;
    json state;
    json rules;
    cloudflare::AttachOutcome::Kind kind;
    std::string status_prefix;
  };
  // A zone covering the bound domain, for the cases where the account has one.
  const json zone = {{{"id", "z1"}, {"name", "example.com"}}};
  const Case cases[] = {
      {"no zone", json::object(), json::array(), cloudflare::AttachOutcome::Kind::NoMatchingZone,
       std::string("已发布「Trip」，但账号下未找到 ") + kBoundDomain + " 对应的 Cloudflare 域名"},
      {"zone, no certificate yet", {{"zones", zone}}, json::array(), cloudflare::AttachOutcome::Kind::Pending,
       "已发布「Trip」，自定义域名已提交绑定（证书约 30 秒内生效）"},
      {"zone and live", {{"zones", zone}, {"serving", {kBoundDomain}}}, json::array(),
       cloudflare::AttachOutcome::Kind::Live, "已发布「Trip」（上传 "},
      {"no zone permission", json::object(),
       {{{"method", "GET"}, {"pathPrefix", "/client/v4/zones"}, {"status", 403},
         {"json", api_failure(10000, "Authentication error")}}},
       cloudflare::AttachOutcome::Kind::MissingPermission,
       "已发布「Trip」（当前 Token 缺少域名权限，请在设置中更新 Token）"},
      {"binding refused", {{"zones", zone}},
       {{{"method", "PUT"}, {"path", "/client/v4/accounts/acc1/workers/domains"}, {"status", 409},
         {"json", api_failure(100117, "hostname already has externally managed DNS records")}}},
       cloudflare::AttachOutcome::Kind::Failed, "已发布「Trip」，自定义域名绑定失败："},
  };
  open_studio();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is reset before each case and given only that case's state and, if any, its rules.
    fake_cloudflare().reset();
    fake_cloudflare().set_state(c.state);
    if (!c.rules.empty()) fake_cloudflare().add_rules(c.rules);
    with([](StudioApp& me, Cx&) {
      me.workspace.use_custom_domain = true;
      me.workspace.custom_domain = kBoundDomain;
      // Unpublished again and with no domain outcome, so each case's publish and outcome are its
      // own.
      me.workspace.galleries[0].published = false;
      me.domain_outcome.reset();
    });
    press(&StudioApp::publish_gallery);
    settle();
    ASSERT_TRUE(status_text());
    // Every prefix starts with the publish-success text. A domain problem only adds to the message
    // and never stops the publish.
    EXPECT_TRUE(status_text()->starts_with(c.status_prefix)) << *status_text();
    EXPECT_TRUE(g(0).published);
    ASSERT_TRUE(state().domain_outcome);
    EXPECT_EQ(state().domain_outcome->kind, c.kind);
  }
}

TEST_F(Publishing, TheDomainFieldIsADraftUntilABindingSucceeds) {
  open_studio();
  fake_cloudflare().set_state({{"zones", {{{"id", "z1"}, {"name", "example.com"}}}}, {"serving", {kBoundDomain}}});
  with([](StudioApp& me, Cx& c) {
    me.workspace.custom_domain = kBoundDomain;
    me.workspace.use_custom_domain = true;
    me.workspace.galleries[0].published = true;
    // The bound domain is saved first; the draft checks compare against this saved value.
    me.save(c);
  });
  // Lists the hostnames the fake currently holds as bound.
  auto bound_hosts = [] {
    std::vector<std::string> hosts;
    const json site = fake_cloudflare().state();
    for (const auto& d : site.at("domains")) hosts.push_back(d.at("hostname").get<std::string>());
    return hosts;
  };
  // Sets the field and sends Changed, as typing would, with no bind click.
  auto type_domain = [&](const std::string& text) {
    with([&](StudioApp& me, Cx& c) {
      me.set_input_text(me.domain_input, text, c);
      me.on_custom_domain_input(me.domain_input, text_input::TextInputEvent{text_input::TextInputEvent::Changed, text},
                                c);
    });
  };
  const std::string live_link = std::string("https://") + kBoundDomain + "/g/g1/";

  // Typed, or emptied, without "btn-bind-domain": links and deploys keep the
  // live domain, and nothing of the draft reaches the file.
  for (const std::string& draft : {std::string(kOtherDomain), std::string()}) {
    SCOPED_TRACE("draft \"" + draft + "\"");
    type_domain(draft);
    with([&](StudioApp& me, Cx& c) {
      // A blur does not commit the draft either.
      me.on_custom_domain_input(me.domain_input, {text_input::TextInputEvent::Blurred, draft}, c);
    });
    EXPECT_EQ(state().published_host(), kBoundDomain);
    EXPECT_EQ(saved_workspace()->custom_domain, kBoundDomain);
    EXPECT_TRUE(saved_workspace()->use_custom_domain);
    press(&StudioApp::publish_gallery);
    settle();
    ASSERT_TRUE(status_text());
    EXPECT_TRUE(status_text()->starts_with("已发布「Trip」（上传 ")) << *status_text();
    // The deploy leaves the binding as it was: only the saved domain is bound.
    EXPECT_EQ(bound_hosts(), std::vector<std::string>{kBoundDomain});
    cx_.platform().clipboard.reset();
    press(&StudioApp::copy_share_link);
    EXPECT_EQ(cx_.platform().clipboard, live_link);
  }

  // Bound: now it is the live domain.
  type_domain(kOtherDomain);
  // Only the bind button turns the draft into the live domain, in memory, in the file and in
  // published_host().
  click(&StudioApp::on_click_bind_domain);
  settle();
  EXPECT_EQ(state().workspace.custom_domain, kOtherDomain);
  EXPECT_EQ(saved_workspace()->custom_domain, kOtherDomain);
  EXPECT_EQ(state().published_host(), kOtherDomain);
}

TEST_F(Publishing, ADeployOutlivingTheWindowIsRecordedInTheFile) {
  open_studio();
  press(&StudioApp::publish_gallery);
  ASSERT_EQ(pending_jobs(), 1u);
  const std::string secret = state().workspace.signing_secret;
  // The window and studio are gone before the deploy runs. The landing must still write the file
  // on its own.
  cx_.app().close_window(window_);
  window_ = nullptr;
  studio_ = {};
  settle();
  // The site went up after the window was gone: the file says what the
  // account serves, signed with the secret it holds.
  EXPECT_TRUE(script_uploaded());
  const auto saved = saved_workspace();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->cf_account_id, "acc1");
  EXPECT_TRUE(saved->galleries.at(0).published);
  EXPECT_FALSE(saved->galleries.at(0).dirty);
  // The file holds the same secret the deploy signed with.
  EXPECT_EQ(saved->signing_secret, secret);
}

TEST_F(Publishing, OneDeployAtATime) {
  open_studio();
  with([](StudioApp& me, Cx&) {
    me.workspace.galleries[1].published = true;
    me.workspace.galleries[0].published = true;
  });
  press(&StudioApp::publish_gallery);
  ASSERT_EQ(pending_jobs(), 1u);
  // next_status_seq is compared because an unchanged counter means none of the three later presses
  // posted a message.
  const auto seq = state().next_status_seq;
  press(&StudioApp::publish_gallery);
  press(&StudioApp::publish_site);
  press(&StudioApp::unpublish_gallery);
  EXPECT_EQ(pending_jobs(), 1u);
  EXPECT_EQ(state().next_status_seq, seq) << "no message either";

  // A delete still deletes, and leaves the site to one more deploy once the
  // running one has landed.
  with([](StudioApp& me, Cx& c) { me.delete_gallery("g2", c); });
  // The delete happens at once, even while a deploy runs, and does not start a second job yet.
  EXPECT_EQ(status_text(), "已删除画廊「City」");
  EXPECT_EQ(state().workspace.galleries.size(), 2u);
  EXPECT_EQ(pending_jobs(), 1u);
  settle();
  // After the running deploy lands, one more deploy carries the delete, and only then does the
  // message name the site update.
  EXPECT_EQ(status_text(), "已删除画廊「City」并更新线上站点");
}

TEST_F(Publishing, WithdrawingDeploysTheSiteWithoutTheGallery) {
  open_studio();
  with([&](StudioApp& me, Cx&) {
    model::Gallery& trip = me.workspace.galleries[0];
    trip.published = true;
    trip.published_at = "已发布 · 2026-01-01";
    trip.expires_at_epoch = now_seconds() + 1000;
  });
  // The first click only asks for confirmation.
  click(&StudioApp::on_click_unpublish);
  EXPECT_TRUE(state().unpublish_confirm);
  EXPECT_EQ(pending_jobs(), 0u);
  // The confirmation starts the deploy. The gallery counts as published until the deploy lands.
  click(&StudioApp::on_click_unpublish_confirm);
  EXPECT_TRUE(state().jobs.running(app::HostingJob::Deploy));
  EXPECT_TRUE(g(0).published);
  settle();
  EXPECT_EQ(status_text(), "「Trip」已撤回下线");
  EXPECT_FALSE(g(0).published);
  // Withdrawn means dirty again, with no expiry and the offline label.
  EXPECT_TRUE(g(0).dirty);
  EXPECT_EQ(g(0).expires_at_epoch, std::nullopt);
  EXPECT_EQ(g(0).published_at, "已下线");
  EXPECT_FALSE(state().unpublish_confirm);
  EXPECT_TRUE(script_uploaded());
  // The saved gallery matches the one in memory, field for field.
  EXPECT_EQ(saved_workspace()->galleries[0], g(0));

  // Not online: nothing to withdraw.
  press(&StudioApp::unpublish_gallery);
  // Once it is offline, a withdraw starts nothing.
  EXPECT_EQ(pending_jobs(), 0u);
}

TEST_F(Publishing, WithdrawingWhileNotConnectedIsLocal) {
  open_studio(false);
  with([](StudioApp& me, Cx&) {
    me.workspace.galleries[0].published = true;
    me.unpublish_confirm = true;
  });
  // The confirmation is already set, so the press acts directly.
  press(&StudioApp::unpublish_gallery);
  EXPECT_EQ(pending_jobs(), 0u);
  // Not "已撤回下线": the site keeps serving it until a deploy carries it.
  EXPECT_EQ(status_text(), "「Trip」已在本地撤回；线上站点仍在展示它，连接后请在设置中点「发布署名」下线");
  EXPECT_FALSE(g(0).published);
  EXPECT_TRUE(g(0).dirty);
  EXPECT_EQ(g(0).published_at, "已下线");
  // The profile is marked dirty so the site redeploy is offered; that redeploy is what takes the
  // gallery off the site.
  EXPECT_TRUE(state().workspace.site_profile_dirty) << "the site redeploy is offered";
  EXPECT_FALSE(state().unpublish_confirm);
  EXPECT_TRUE(state().workspace.signing_secret.empty());
  EXPECT_FALSE(saved_workspace()->galleries.at(0).published);
  EXPECT_TRUE(saved_workspace()->site_profile_dirty);
  settle();
  // Even after settling, nothing was sent to the hosting API.
  EXPECT_TRUE(fake_calls().empty());
}

TEST_F(Publishing, DeletingPicksTheNeighbourTabAsActive) {
  struct Case {
    std::vector<std::string> tabs;
    std::string active;
    std::string deleted;
    std::optional<std::string> active_after;
  };
  // Deleting the last tab activates the one before it. Deleting a middle tab activates the next
  // one. Deleting a tab that is not active keeps the active gallery. Deleting the only tab leaves
  // no active gallery.
  const Case cases[] = {
      {{"g1", "g2", "g3"}, "g3", "g3", "g2"},
      {{"g1", "g2", "g3"}, "g2", "g2", "g3"},
      {{"g1", "g2", "g3"}, "g1", "g3", "g1"},
      {{"g2"}, "g2", "g2", std::nullopt},
  };
  open_studio(false);
  const model::WorkspaceState original = state().workspace;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted + " of active " + c.active);
    with([&](StudioApp& me, Cx& cx) {
      me.workspace = original;
      me.workspace.open_tab_ids = c.tabs;
      me.workspace.active_gallery_id = c.active;
      me.pending_delete_id = c.deleted;
      me.sync_gallery_inputs(cx);
    });
    // Goes through the library's confirm handler, which must also clear `pending_delete_id`.
    with([&](StudioApp& me, Cx& cx) { me.on_click_library_delete_confirm(c.deleted, ui::ClickEvent{}, *window_, cx); });
    EXPECT_EQ(state().workspace.active_gallery_id, c.active_after);
    EXPECT_FALSE(state().pending_delete_id);
    EXPECT_EQ(std::ranges::count(state().workspace.open_tab_ids, c.deleted), 0);
    EXPECT_EQ(state().workspace.galleries.size(), 2u);
    // Maps the new active id to its title. An empty title means no active gallery, so the inputs
    // were cleared too.
    const std::string title_after =
        c.active_after ? std::string(*c.active_after == "g1" ? "Trip" : *c.active_after == "g2" ? "City" : "Old")
                       : std::string();
    EXPECT_EQ(input_text(state().title_input), title_after);
    EXPECT_EQ(saved_workspace()->galleries.size(), 2u);
    EXPECT_EQ(pending_jobs(), 0u);
  }
  // Each case starts from the original workspace, so this message comes from the last case's
  // delete of g2.
  EXPECT_EQ(status_text(), "已删除画廊「City」");
}

TEST_F(Publishing, DeletingAnOnlineGalleryRedeploysTheSite) {
  open_studio();
  with([](StudioApp& me, Cx&) {
    me.workspace.galleries[0].published = true;
    me.workspace.galleries[1].published = true;
  });
  // Both galleries are online, so deleting g2 starts a deploy at once and makes a signing secret
  // for it.
  with([](StudioApp& me, Cx& c) { me.delete_gallery("g2", c); });
  EXPECT_EQ(status_text(), "已删除「City」，正在更新线上站点…");
  EXPECT_TRUE(state().jobs.running(app::HostingJob::Deploy));
  EXPECT_EQ(state().workspace.signing_secret.size(), 32u);
  settle();
  EXPECT_EQ(status_text(), "已删除画廊「City」并更新线上站点");
  EXPECT_EQ(state().workspace.cf_account_id, "acc1");
  EXPECT_TRUE(script_uploaded());
  EXPECT_EQ(saved_workspace()->signing_secret, state().workspace.signing_secret);

  // An unknown id deletes nothing.
  with([](StudioApp& me, Cx& c) { me.delete_gallery("no-such-gallery", c); });
  EXPECT_EQ(state().workspace.galleries.size(), 2u);
}

TEST_F(Publishing, TheSiteRedeployClearsTheProfileFlagAndKeepsTheHost) {
  open_studio(false);
  // Not connected: a message, and no job.
  press(&StudioApp::publish_site);
  EXPECT_EQ(status_text(), "请先配置在线托管");
  EXPECT_EQ(pending_jobs(), 0u);

  with([](StudioApp& me, Cx&) {
    me.cf_token = "test-token";
    me.cf_connected = true;
    me.workspace.galleries[0].published = true;
  });
  // The current host is kept so the redeploy can be shown to leave it unchanged.
  const std::string host = state().workspace.worker_domain;
  click(&StudioApp::on_click_publish_site);
  EXPECT_TRUE(state().jobs.running(app::HostingJob::Deploy));
  // The status still holds the earlier message, which shows starting the redeploy posts none.
  EXPECT_EQ(status_text(), "请先配置在线托管") << "no message when the redeploy starts";
  settle();
  EXPECT_EQ(status_text(), "已发布站点署名");
  EXPECT_FALSE(state().workspace.site_profile_dirty);
  EXPECT_EQ(state().workspace.cf_account_id, "acc1");
  EXPECT_EQ(state().workspace.worker_domain, host) << "only a gallery publish takes the default host";
  EXPECT_FALSE(saved_workspace()->site_profile_dirty);
}

TEST_F(Publishing, TheFileEstimateCountsTheActiveGalleryAsIfPublishedNow) {
  open_studio(false);
  with([](StudioApp& me, Cx&) { me.workspace.galleries[0].items.clear(); });
  // With no photos in the active gallery there is nothing to publish, so the estimate is zero.
  EXPECT_EQ(state().estimate_publish_files(now_seconds()), 0u);

  with([&](StudioApp& me, Cx&) { me.workspace.galleries[0].items = {ids_[0], ids_[1]}; });
  // One page, two photos, the style sheet and the gallery script.
  EXPECT_EQ(state().estimate_publish_files(now_seconds()), 5u);
  EXPECT_FALSE(g(0).published) << "the estimate changes nothing";

  // With no active gallery the estimate is zero again.
  with([](StudioApp& me, Cx&) { me.workspace.active_gallery_id.reset(); });
  EXPECT_EQ(state().estimate_publish_files(now_seconds()), 0u);
}

TEST(PublishedDates, AreTheUtcCalendarDate) {
  // Each case is epoch seconds and the expected date, and nullopt in gives nullopt out. 86399 is
  // the last second of the epoch's first day, so it gives the same date as 0. The leap-day pair
  // checks a day boundary, and the last two check that the year is not clamped to four digits.
  const std::pair<std::optional<std::uint64_t>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {0, "1970-01-01"},
      {86399, "1970-01-01"},
      {951782400, "2000-02-29"},
      {951868800, "2000-03-01"},
      {1767225600, "2026-01-01"},
      {253402300799, "9999-12-31"},
      {253402300800, "10000-01-01"},
  };
  // Each case is checked against format_date_ymd on its own, and a failure names the seconds that
  // gave the wrong date.
  for (const auto& [seconds, date] : cases) EXPECT_EQ(format_date_ymd(seconds), date);
}

}  // namespace
}  // namespace tovani::app::testing
