// The studio's peak resident memory in its real window (Qt's event loop, the
// studio's thread pool, the offscreen platform) at a photographer's scale:
// 20,000 photos (real 3000 x 2000 JPEGs, a few hundred distinct pictures
// under 20,000 names, so every name is its own preview to make), a gallery
// of 2,000 on the stage, a fresh preview cache. The user scrolls the contact
// sheet and the stage (thumbnails and large previews are made and decoded
// as they come into view), publishes a gallery of 150 whose large previews
// are not made yet to the local fake Cloudflare, and goes on scrolling both
// panes on the stage's gallery until the deploy has landed.
//
// Reported: the peak resident memory (VmHWM) of the studio's process and
// what was resident after each phase, the window's decoded pictures, the
// bytes the published site carried, and the load average. Target: below
// 400 MB. It runs in a process of its own, started from a fresh one.
//
// Usage: bench_studio_memory [photos (20000)] [stage gallery (2000)] [published gallery (150)]
//                            [distinct pictures (300)]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/studio_app.hpp"
#include "fake_cloudflare/fake_cloudflare.hpp"
#include "fixtures/temp_dir.hpp"
#include "studio_setup.hpp"
#include "support/bench_support.hpp"
#include "ui/image_cache.hpp"
#include "ui/window_input.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovani;
using namespace tovani::bench::studio;
using app::StudioApp;

constexpr ui::Point kOverSheet{180, 400};
constexpr ui::Point kOverStage{800, 500};
// A deploy that has not landed by then has failed the run.
constexpr double kDeployBoundMs = 15 * 60 * 1000;

// The token the fake Cloudflare takes.
class BenchTokens final : public app::TokenStore {
 public:
  Result<std::optional<std::string>> load() override { return std::optional<std::string>("test-token"); }
  Result<void> save(std::string_view) override { return {}; }
  Result<void> remove() override { return {}; }
};

void phase(const char* name, double load_before) {
  std::printf("  %-44s resident %4.0f MiB, peak so far %4.0f MiB (load %.1f -> %.1f)\n", name,
              bench::mib(bench::resident_bytes()), bench::mib(bench::peak_resident_bytes()), load_before,
              load_average());
  std::fflush(stdout);
}

int run(const fs::path& dir, int count, int stage_size, int published_size) {
  use_folders(dir / "studio");
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  testing::FakeCloudflare fake;
  fake.set_state({{"logBodies", false}});
  app::StudioServices with = services();
  with.token_store = std::make_shared<BenchTokens>();
  with.routing = fake.routing();
  with.routing.routes.push_back({"tovani.app", "127.0.0.1:9"});
  LiveStudio live(true, with);
  double load = load_average();
  live.spin([&] {
    const StudioApp& s = live.state();
    return live.window->frames_drawn() > 0 && !s.jobs.running(app::JobKind::UpdateCheck) &&
           !s.jobs.running(app::JobKind::TokenCheck);
  });
  if (!live.state().cf_connected) {
    std::printf("not connected to the local Cloudflare\n");
    return 2;
  }
  phase("window open", load);

  // The photo list arrives; the stage shows a gallery of 2,000 and the
  // gallery to publish is open in the other tab.
  load = load_average();
  // The harness's own list of file names (some 18 MB of paths at 20,000)
  // is gone before the studio works: the records carry their own.
  std::vector<scanner::PhotoRecord> list = records(count, library_files(dir, count));
  std::vector<std::string> ids;
  for (const auto& photo : list) ids.push_back(photo.id);
  live.studio.update(*live.app, [&](StudioApp& me, StudioApp::Cx& c) {
    hand_over(me, app::PhotoList(std::move(list)), c);
    model::Gallery stage;
    stage.id = "stage";
    stage.slug = "archive";
    stage.title = "Archive";
    for (int i = 0; i < stage_size; ++i) stage.items.push_back(ids[static_cast<std::size_t>(i)]);
    model::Gallery published;
    published.id = "client";
    published.slug = "client";
    published.title = "Client";
    for (int i = 0; i < published_size; ++i) {
      published.items.push_back(ids[static_cast<std::size_t>((count / 2 + i) % count)]);
    }
    me.workspace.galleries = {std::move(stage), std::move(published)};
    me.workspace.open_tab_ids = {"stage", "client"};
    me.open_gallery("stage", c);
  });
  live.run_for(2000);
  phase("20,000 photos, a gallery of 2,000 on the stage", load);

  // Wheel steps over a pane, each followed by a frame's worth of the event
  // loop: down, then back up.
  const auto scroll = [&](ui::Point at, int steps) {
    for (int i = 0; i < steps; ++i) {
      const float dy = i < steps / 2 ? 240.0f : -240.0f;
      live.window->input().scroll_wheel({at, {0, dy}, {}});
      live.run_for(16);
    }
  };
  load = load_average();
  scroll(kOverSheet, 200);
  scroll(kOverStage, 200);
  phase("after scrolling both panes", load);

  // Publish the gallery of 150, then back to the stage's gallery and on
  // scrolling while the deploy runs.
  load = load_average();
  const auto pressed = Clock::now();
  live.studio.update(*live.app, [&](StudioApp& me, StudioApp::Cx& c) {
    me.open_gallery("client", c);
    me.publish_gallery(c);
    me.open_gallery("stage", c);
  });
  if (!live.state().jobs.running(app::HostingJob::Deploy)) {
    std::printf("the publish did not start: %s\n",
                live.state().status ? live.state().status->text.c_str() : "(no message)");
    return 2;
  }
  int rounds = 0;
  while (live.state().jobs.running(app::HostingJob::Deploy) && ms_since(pressed) < kDeployBoundMs) {
    scroll(rounds % 2 == 0 ? kOverSheet : kOverStage, 40);
    ++rounds;
  }
  const double deploy_ms = ms_since(pressed);
  if (live.state().jobs.running(app::HostingJob::Deploy)) {
    std::printf("the deploy had not landed after %.0f s\n", deploy_ms / 1000);
    return 2;
  }
  const std::string outcome = live.state().status ? live.state().status->text : "(no message)";
  const auto counters = fake.counters();
  std::printf(
      "  publish of %d photos landed in %.1f s while scrolling (%d x 40 wheel steps): %s; "
      "%.0f MiB received by the local Cloudflare\n",
      published_size, deploy_ms / 1000, rounds, outcome.c_str(),
      bench::mib(counters["bytesReceived"].get<std::uint64_t>()));
  phase("after the publish", load);
  std::printf("  window's decoded pictures: %.0f MiB in %zu images\n", bench::mib(live.app->image_cache().bytes()),
              live.app->image_cache().entries());
  const double peak = bench::mib(bench::peak_resident_bytes());
  std::printf("  peak resident memory: %.0f MiB = %.0f MB (target < 400 MB)%s\n", peak, peak * 1.048576,
              peak * 1.048576 < 400 ? "" : "  << MISSED");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "child" && argc == 6) {
    return run(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int stage = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int published = argc > 3 ? std::atoi(argv[3]) : 150;
  const int distinct = argc > 4 ? std::atoi(argv[4]) : 300;
  fixtures::TempDir scratch("bench-studio-memory");
  make_library(scratch.path(), count, distinct);
  std::printf(
      "studio memory: real window 1280 x 820 (offscreen), %d photos over %d distinct 3000 x 2000 pictures, "
      "a gallery of %d on the stage, a first publish of %d (load %.1f)\n",
      count, distinct, stage, published, load_average());
  std::fflush(stdout);
  const int status = in_child("studio", {"child", scratch.path().string(), std::to_string(count), std::to_string(stage),
                                         std::to_string(published)});
  return status == 0 ? 0 : 1;
}
