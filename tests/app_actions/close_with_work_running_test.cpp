// The window closes while scans and preview generations run, on the real
// application path: Qt's event loop, the studio's thread pool and the end of
// the process as the program has it. Each case runs in a child process (this
// program again, running the child test below), which must end on its own;
// the file it leaves must hold the last change.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "fixtures/child_process.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "store/workspace_store.hpp"
#include "ui/application.hpp"
#include "views/root_view.hpp"

namespace tovani::app::testing {
namespace {

namespace fs = std::filesystem;
using Cx = StudioApp::Cx;

constexpr const char* kCaseVariable = "TOVANI_CLOSE_CASE";
constexpr const char* kPreviewsRunning = "a scan that never ends and previews being made";
constexpr const char* kEveryWorkerHeld = "scans that never end asked for past the workers, and a withdraw";
constexpr const char* kEditedTitle = "Harbour at dusk";

class Tokens final : public TokenStore {
 public:
  Result<std::optional<std::string>> load() override { return std::optional<std::string>("test-token"); }
  Result<void> save(std::string_view) override { return {}; }
  Result<void> remove() override { return {}; }
};

// The parent: a workspace with a folder of photos and a published gallery,
// then the child; every wait is bounded by the child's time limit.
TEST(CloseWithWorkRunning, TheProcessEndsOnItsOwnWithTheLastStateInTheFile) {
  fixtures::TempDir photos("close-with-work-photos");
  const fs::path folder = photos.path();
  // Large enough that making their previews takes a while.
  for (int i = 0; i < 48; ++i) {
    fixtures::write_jpeg(folder / ("p-" + std::to_string(i) + ".jpg"), 2400 + 8 * i, 1600);
  }
  for (const char* name : {kPreviewsRunning, kEveryWorkerHeld}) {
    SCOPED_TRACE(name);
    fixtures::TempDir scratch("close-with-work");
    model::WorkspaceState ws;
    ws.folders = {folder};
    model::Gallery trip;
    trip.id = "g1";
    trip.slug = "trip";
    trip.title = "Trip";
    trip.items = {"p-unknown"};
    trip.published = true;
    trip.published_at = "已发布 · 2026-01-01";
    ws.galleries = {trip};
    ws.open_tab_ids = {"g1"};
    ws.active_gallery_id = "g1";
    ws.cf_account_id = "acc1";
    ws.signing_secret = std::string(32, 'a');
    const fs::path file = scratch / "data" / "kestrova" / "workspace.json";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(store::WorkspaceStore(file).save(ws));

    const auto ended = fixtures::run_test_again(
        "CloseWithWorkRunning.ChildProcess",
        {std::string(kCaseVariable) + "=" + name, "XDG_DATA_HOME=" + (scratch / "data").string(),
         "XDG_CACHE_HOME=" + (scratch / "cache").string(), "QT_QPA_PLATFORM=offscreen",
         "HOME=" + scratch.path().string()});
    ASSERT_TRUE(ended) << ended.error() << " (exit codes: see the child)";
    ASSERT_EQ(*ended, "");

    const auto saved = store::WorkspaceStore(file).load_or_default();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->galleries.size(), 1u);
    EXPECT_EQ(saved->galleries[0].title, kEditedTitle) << "the last edit is in the file";
    EXPECT_TRUE(saved->galleries[0].published) << "no withdraw reached an account";
    EXPECT_EQ(saved->signing_secret, ws.signing_secret);
  }
}

// The child of the test above: runs only when that test starts it. Exit
// codes say what went wrong; gtest reports nothing from here.
TEST(CloseWithWorkRunning, ChildProcess) {
  const char* which = std::getenv(kCaseVariable);
  if (which == nullptr)
    GTEST_SKIP() << "started by CloseWithWorkRunning.TheProcessEndsOnItsOwnWithTheLastStateInTheFile";
  const std::string name = which;
  const bool every_worker = name == kEveryWorkerHeld;
  std::ostringstream err;
  auto lock = claim_workspace(err);
  if (!lock) std::_Exit(10);

  auto deploys = std::make_shared<DeployLedger>();
  // Scans return until the hold is on, then never, as a walk on a network
  // mount that stopped answering.
  auto hold = std::make_shared<std::atomic<bool>>(every_worker);
  auto walking = std::make_shared<std::atomic<unsigned>>(0);
  StudioServices services;
  services.deploys = deploys;
  services.token_store = std::make_shared<Tokens>();
  for (const char* host : {"tovani.app", "api.cloudflare.com"})
    services.routing.routes.push_back({host, "127.0.0.1:9"});
  services.folder_scan = [hold, walking](std::vector<fs::path> folders) {
    if (hold->load()) {
      ++*walking;
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return run_scan_job(std::move(folders));
  };

  int argc = 1;
  std::string program = "tovani";
  char* argv[] = {program.data(), nullptr};
  // Weak, as the program holds none: the window owns the studio.
  ui::WeakEntity<StudioApp> studio;
  auto poll = std::make_shared<std::function<void(ui::App&)>>();
  int polls = 0;
  // First what starts the work (the photos on the stage, whose large
  // previews are made; or more scans that never end than there are workers,
  // and a withdraw, which must still run and end beside them), then, once
  // it runs, the last edit and the close.
  bool work_started = false;
  *poll = [&](ui::App& app) {
    // A bound, not a timing: the child fails rather than waits for ever.
    if (++polls > 3000) std::_Exit(12);
    const std::optional<ui::Entity<StudioApp>> state = studio.upgrade();
    if (!state) std::_Exit(15);
    const unsigned workers = app.dispatcher().background_threads();
    state->update(app, [&](StudioApp& me, Cx& cx) {
      if (!work_started && every_worker) {
        work_started = true;
        // With the scan of the start, one more than there are workers.
        for (unsigned i = 1; i <= workers; ++i) me.rescan_folders(cx);
        me.unpublish_gallery(cx);
        if (!me.jobs.running(HostingJob::Deploy) || deploys->running() != 1) std::_Exit(14);
      } else if (!work_started && !me.photo_list_pending()) {
        work_started = true;
        model::Gallery& trip = me.workspace.galleries.front();
        me.edit_gallery(trip, [&](model::Gallery& g) { g.items = collect_photo_ids(me.photos); });
        me.save(cx);
        cx.notify();
        hold->store(true);
        me.rescan_folders(cx);
      }
    });
    const StudioApp& now = state->read(app);
    // The withdraw has ended (nothing listens where it goes) while the
    // scans hang on every worker they may take.
    const bool running = every_worker ? walking->load() >= workers - 1 && !now.jobs.running(HostingJob::Deploy)
                                      : walking->load() >= 1 && now.jobs.count(JobKind::PreviewGeneration) > 0;
    if (!running) {
      app.timer(std::chrono::milliseconds(10), [poll](ui::App& a) { (*poll)(a); });
      return;
    }
    state->update(app, [&](StudioApp& me, Cx& cx) {
      // Its write waits behind the work on the pool.
      me.on_title_input(me.title_input, {text_input::TextInputEvent::Submitted, kEditedTitle}, cx);
    });
    for (QWindow* window : QGuiApplication::topLevelWindows()) window->close();
  };
  ui::run_application(
      argc, argv,
      [&](ui::App& app) {
        const std::optional<ui::Entity<StudioApp>> launched = launch_studio(app, services, views::studio_root_view);
        if (!launched) std::_Exit(11);
        studio = launched->downgrade();
        // From inside the event loop: a window closed before it runs would
        // not end it.
        app.timer(std::chrono::milliseconds(10), [poll](ui::App& a) { (*poll)(a); });
      },
      "", [deploys](int code) { end_studio_process(*deploys, code); });
  std::_Exit(13);
}

}  // namespace
}  // namespace tovani::app::testing
