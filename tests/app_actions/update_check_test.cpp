// The update check at start and on request, against a release manifest
// served by the local fake in place of the update host.
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

using Cx = StudioApp::Cx;
using nlohmann::json;

// Wraps StudioTest with helpers that set the manifest the fake serves, click the check button and
// count manifest requests.
class UpdateCheck : public StudioTest {
 protected:
  // The manifest the update host answers with from now on.
  void serve_release(const std::string& version) {
    // Resetting first drops any earlier rule, so each call replaces what is served instead of
    // adding a second rule for the same path.
    fake_cloudflare().reset();
    fake_cloudflare().add_rule({{"method", "GET"},
                                {"path", "/latest.json"},
                                {"host", kUpdateHost},
                                {"status", 200},
                                {"json",
                                 {{"version", version},
                                  {"notes", "Faster previews"},
                                  {"downloads", {{"macos_arm64", "https://tovani.app/download/mac"}}}}}});
  }
  void serve_failure() {
    fake_cloudflare().reset();
    // Unlike serve_release's rule, this one carries no host key.
    fake_cloudflare().add_rule({{"method", "GET"}, {"path", "/latest.json"}, {"status", 503}, {"body", "down"}});
  }
  // Goes through click, so the workspace write the handler queues lands when it is the only
  // background job.
  void check() { click(&StudioApp::on_click_check_update); }
  int manifest_requests() {
    int n = 0;
    // Matches only GET requests to the update host's manifest path; fake_calls puts the host first
    // because it is not the API host.
    for (const auto& call : fake_calls()) n += call == std::string("GET ") + kUpdateHost + "/latest.json";
    return n;
  }

  // Expected whenever 0.2.0 is served; its notes and download link are the ones serve_release
  // places in the manifest.
  const update::UpdateInfo newer_{"0.2.0", "Faster previews", "https://tovani.app/download/mac"};
};

TEST_F(UpdateCheck, StartUpFindsANewerReleaseSilently) {
  serve_release("0.2.0");
  start(false);
  // start(false) leaves the queued start-up work unrun, yet the check already counts as running
  // before any settle.
  EXPECT_TRUE(state().jobs.running(JobKind::UpdateCheck)) << "the start-up check runs from the first moment";
  settle();
  EXPECT_FALSE(state().jobs.running(JobKind::UpdateCheck));
  EXPECT_EQ(state().available_update, newer_);
  EXPECT_FALSE(state().update_message);
  EXPECT_FALSE(state().status);
  EXPECT_EQ(manifest_requests(), 1);

  click(&StudioApp::on_click_download_update);
  // Opening the download leaves the offer in place: available_update is still set afterwards.
  EXPECT_EQ(cx_.platform().opened_urls, std::vector<std::string>{"https://tovani.app/download/mac"});
  EXPECT_EQ(state().available_update, newer_);
}

TEST_F(UpdateCheck, AFailedOrEmptyStartUpCheckShowsNothing) {
  serve_failure();
  start();
  EXPECT_FALSE(state().available_update);
  EXPECT_FALSE(state().update_message);
  EXPECT_FALSE(state().status);

  click(&StudioApp::on_click_download_update);
  // With no update on offer, the download click opens nothing.
  EXPECT_TRUE(cx_.platform().opened_urls.empty());
}

TEST_F(UpdateCheck, AClickDuringTheStartUpCheckDoesNothing) {
  serve_release("0.1.0");
  start(false);
  // The message is set while the start-up check is still queued, so the test can see whether the
  // click or the check's completion clears it.
  with([](StudioApp& me, Cx&) { me.update_message = "检查失败，请稍后重试"; });
  check();
  EXPECT_EQ(state().update_message, "检查失败，请稍后重试") << "the message is not cleared";
  settle();
  // A single request shows the click did not start a second check.
  EXPECT_EQ(manifest_requests(), 1);
  EXPECT_EQ(state().update_message, "检查失败，请稍后重试") << "an automatic check leaves the message";
  // Serving 0.1.0 produces no offer, the same outcome as the up-to-date step in the next test.
  EXPECT_FALSE(state().available_update);
}

TEST_F(UpdateCheck, ManualChecksReportInTheirOwnLine) {
  serve_release("0.2.0");
  start();
  ASSERT_EQ(state().available_update, newer_);

  // Failed: the release found before stays on offer.
  serve_failure();
  check();
  EXPECT_TRUE(state().jobs.running(JobKind::UpdateCheck));
  check();
  // pending_jobs leaves out the queued workspace write, so a count of 1 means the second click
  // added nothing beside the first check.
  EXPECT_EQ(pending_jobs(), 1u) << "two quick clicks start one check";
  settle();
  EXPECT_EQ(state().update_message, "检查失败，请稍后重试");
  EXPECT_EQ(state().available_update, newer_);

  // Up to date: the offer goes, the line says so.
  serve_release("0.1.0");
  check();
  // A manual click clears the line at once, before any result arrives.
  EXPECT_FALSE(state().update_message) << "cleared while the check runs";
  settle();
  EXPECT_EQ(state().update_message, "已是最新版本");
  EXPECT_FALSE(state().available_update);

  // A newer release clears the line again.
  serve_release("1.0.0");
  // Passing false takes the automatic path, which keeps the line until the result comes and only
  // then clears it for a newer release.
  with([](StudioApp& me, Cx& c) { me.check_updates(false, c); });
  EXPECT_EQ(state().update_message, "已是最新版本");
  settle();
  EXPECT_FALSE(state().update_message);
  ASSERT_TRUE(state().available_update);
  EXPECT_EQ(state().available_update->version, "1.0.0");
  EXPECT_FALSE(state().status) << "the status line is never used";
}

}  // namespace
}  // namespace tovani::app::testing
