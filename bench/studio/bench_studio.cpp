// The studio at a photographer's scale.
//
// Frames: the studio window in the headless harness with 20,000 photo
// records in the contact sheet and a gallery of 2,000 on the stage, then the
// same with 100,000 records: the first frame after the photo list arrives,
// frames at rest, and frames while the wheel scrolls the contact sheet and
// the stage (each frame's main-thread work: render, layout, paint and what
// it defers; image decodes run on the background lane and are left out),
// and the peak resident memory. Each size runs in a process of its own.
//
// Previews: a fresh library of real 3000 x 2000 JPEGs (a few hundred
// distinct camera-like pictures, hard-linked under 20,000 names: every name
// is its own cache entry and is decoded in full, while the disk holds only
// the distinct pictures): the time from the photo list's arrival to the
// first thumbnail on screen, in the real window on the real thread pool;
// then all 20,000 thumbnails through the studio's own path (preview
// requests, the queue, the pool, the completions) against
// `xargs -P<cores> vipsthumbnail -s 480` over the same files, measured in
// the same run (with one libvips thread per process, as its users run it
// under xargs, and with libvips' default; the faster is the peer); three full runs of the studio, each in its own
// process, so that a crash is seen and counted; then one more into a cache folder that already holds as many previews
// (vipsthumbnail's, under cache names), where a write that listed or stat'ed the folder would show. Each figure comes
// with the machine's load average when it was taken.
//
// Usage: bench_studio [frames] [previews [photos (20000)] [distinct pictures (200)]]
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/studio_app.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "studio_setup.hpp"
#include "support/bench_support.hpp"
#include "ui/image_cache.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/window_input.hpp"
#include "ui_test/fake_platform.hpp"
#include "ui_test/harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovani;
using namespace tovani::bench::studio;
using app::StudioApp;

// ------------------------------------------------------------------ frames

int run_frames(int photos, int gallery) {
  fixtures::TempDir scratch("bench-studio-frames");
  use_folders(scratch.path());
  // Ready thumbnails: a few real files shared by every photo, so that the
  // pictures are drawn and their decodes are done after the first pass.
  std::vector<fs::path> thumbnails;
  for (int i = 0; i < 48; ++i) {
    thumbnails.push_back(scratch.path() / ("thumb-" + std::to_string(i) + ".jpg"));
    fixtures::write_photo_like_jpeg(thumbnails.back(), i % 5 == 2 ? 320 : 480, i % 5 == 2 ? 480 : 320, 82);
  }
  ui_test::TestAppContext cx;
  ui::Entity<StudioApp> studio;
  ui::Window& window = cx.open_window({1280, 820}, [&](ui::Window& w, ui::App& a) {
    studio = StudioApp::create(w, a, services());
    return ui::any_view(studio);
  });
  cx.run_until_parked();
  std::vector<scanner::PhotoRecord> list = records(photos, {});
  studio.update(cx.app(), [&](StudioApp& me, StudioApp::Cx&) {
    for (int i = 0; i < photos; ++i) {
      const fs::path& file = thumbnails[static_cast<std::size_t>(i) % thumbnails.size()];
      me.small_previews[list[static_cast<std::size_t>(i)].id] = file;
      if (i < gallery) me.large_previews[list[static_cast<std::size_t>(i)].id] = file;
    }
    model::Gallery g;
    g.id = "g1";
    g.slug = "archive";
    g.title = "Archive";
    for (int i = 0; i < gallery; ++i) g.items.push_back(list[static_cast<std::size_t>(i)].id);
    me.workspace.galleries = {std::move(g)};
    me.workspace.open_tab_ids = {"g1"};
    me.workspace.active_gallery_id = "g1";
  });
  cx.run_until_parked();

  // The photo list arrives, as a finished scan hands it over (indexed on
  // the pool, as the scan's job does).
  app::PhotoList scanned(std::move(list));
  const std::uint64_t drawn = window.frames_drawn();
  const auto arrival = Clock::now();
  studio.update(cx.app(), [&](StudioApp& me, StudioApp::Cx& c) { hand_over(me, std::move(scanned), c); });
  while (window.frames_drawn() == drawn && cx.dispatcher().tick()) {
  }
  const double first_frame = ms_since(arrival);
  cx.run_until_parked();

  // A frame: asked for, then drawn with what it defers on the main thread;
  // the decodes it starts run afterwards, off the clock.
  auto frame = [&](auto&& ask) {
    ask();
    const auto start = Clock::now();
    cx.dispatcher().run_main_only();
    const double took = ms_since(start);
    cx.run_until_parked();
    return took;
  };
  constexpr int kFrames = 300;
  std::vector<double> rest, contact, stage;
  for (int i = 0; i < kFrames; ++i) rest.push_back(frame([&] { window.refresh(); }));
  for (int i = 0; i < kFrames; ++i) {
    const float dy = i < kFrames / 2 ? 120.0f : -120.0f;
    contact.push_back(frame([&] { window.input().scroll_wheel({{180, 400}, {0, dy}, {}}); }));
  }
  for (int i = 0; i < kFrames; ++i) {
    const float dy = i < kFrames / 2 ? 120.0f : -120.0f;
    stage.push_back(frame([&] { window.input().scroll_wheel({{800, 500}, {0, dy}, {}}); }));
  }
  const Figures r = figures(rest), c = figures(contact), s = figures(stage);
  std::printf(
      "%d photos, gallery of %d: first frame %.2f ms; at rest median %.2f p95 %.2f; "
      "scrolling the sheet median %.2f p95 %.2f; scrolling the stage median %.2f p95 %.2f; peak RSS %ld MB\n",
      photos, gallery, first_frame, r.median, r.p95, c.median, c.p95, s.median, s.p95, peak_rss_mb());
  std::fflush(stdout);
  return 0;
}

// ---------------------------------------------------------------- previews

// Fills the cache folder under `root` (as use_folders sets it) with a hard
// link to each of `previews` under a name of the cache's form that no photo
// of the library maps to.
void fill_cache_folder(const fs::path& root, const fs::path& previews) {
  const fs::path cache = root / "cache" / "kestrova" / "previews";
  fs::create_directories(cache);
  std::uint64_t n = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(previews)) {
    char name[40];
    std::snprintf(name, sizeof name, "f111%028llx.jpg", static_cast<unsigned long long>(n++));
    fs::create_hard_link(entry.path(), cache / name);
  }
}

int run_first_thumbnail(const std::vector<fs::path>& files, const fs::path& root) {
  use_folders(root);
  LiveStudio live(true);
  live.spin([&] { return live.window->frames_drawn() > 0 && !live.state().jobs.running(app::JobKind::UpdateCheck); });
  app::PhotoList scanned(records(static_cast<int>(files.size()), files));
  const auto arrival = Clock::now();
  live.studio.update(*live.app, [&](StudioApp& me, StudioApp::Cx& c) { hand_over(me, std::move(scanned), c); });
  // On screen: a decoded picture, and a frame drawn after it.
  std::uint64_t frames_then = 0;
  live.spin([&] {
    if (frames_then == 0 && live.app->image_cache().entries() > 0) frames_then = live.window->frames_drawn();
    return frames_then > 0 && live.window->frames_drawn() > frames_then;
  });
  std::printf("first visible thumbnail on screen %.0f ms after the photo list arrived (load %.1f)\n", ms_since(arrival),
              load_average());
  std::fflush(stdout);
  return 0;
}

int run_all_previews(const std::vector<fs::path>& files, const fs::path& root) {
  use_folders(root);
  LiveStudio live(false);
  const std::size_t count = files.size();
  live.studio.update(
      *live.app, [&](StudioApp& me, StudioApp::Cx& c) { hand_over(me, records(static_cast<int>(count), files), c); });
  const auto start = Clock::now();
  live.studio.update(*live.app, [&](StudioApp& me, StudioApp::Cx& c) {
    for (const auto& photo : me.photos) me.preview_path(photo.id, false, c);
  });
  live.spin([&] { return live.state().small_previews.size() + live.state().small_failed.size() >= count; });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.3f %llu\n", seconds, static_cast<unsigned long long>(live.state().preview_cache.folder_listings()));
  std::fflush(stdout);
  return live.state().small_failed.empty() ? 0 : 3;
}

void bench_frames() {
  std::printf("== frames (headless harness, 1280 x 820)\n");
  in_child("20,000 photos", {"child-frames", "20000", "2000"});
  in_child("100,000 photos", {"child-frames", "100000", "2000"});
  std::printf(
      "targets at 20,000: first frame <= 50 ms, median <= 8 ms, p95 <= 16 ms, peak RSS < 400 MB; "
      "100,000 within x1.2\n");
}

void bench_previews(int count, int distinct) {
  std::printf("== previews: %d photos of 3000 x 2000 over %d distinct pictures\n", count, distinct);
  fixtures::TempDir scratch("bench-studio-previews");
  const std::vector<fs::path> files = make_library(scratch.path(), count, distinct);

  const std::string dir = scratch.path().string(), photos = std::to_string(count);
  in_child("first thumbnail", {"child-first", dir, photos});

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const fs::path out = scratch.path() / "vipsthumbnail";
  const std::size_t per_call = std::max<std::size_t>(1, files.size() / (cores * 8));
  const bench::VipsthumbnailTimes tool = bench::run_vipsthumbnail_on_every_core(
      scratch.path() / "library", cores, per_call, "-s 480 -o " + bench::quoted(out) + "/%s.jpg", out);
  const double vips = tool.fairest();
  std::printf(
      "xargs -P%u -n%zu vipsthumbnail -s 480: %.1f s, %.0f photos/s with VIPS_CONCURRENCY=1; %.1f s, "
      "%.0f photos/s with libvips' default threads (load %.1f); the studio is set against the faster\n",
      cores, per_call, tool.one_thread, static_cast<double>(count) / tool.one_thread, tool.library_default,
      static_cast<double>(count) / tool.library_default, load_average());

  // Runs 1-3 start from an empty cache folder, run "full" from one holding
  // `count` previews already.
  int crashes = 0;
  for (const std::string run : {"1", "2", "3", "full"}) {
    const bool full = run == "full";
    if (full) fill_cache_folder(scratch.path() / ("run-" + run), out);
    std::string output;
    const std::string what = "studio run " + run;
    const int status = in_child(what, {"child-all", dir, photos, run}, &output);
    if (status < 0) {
      ++crashes;
      continue;
    }
    double seconds = 0;
    unsigned long long listings = 0;
    std::sscanf(output.c_str(), "%lf %llu", &seconds, &listings);
    std::printf(
        "%s: all %d thumbnails through the studio's path%s in %.1f s, %.0f photos/s: x%.2f vipsthumbnail's "
        "throughput (target >= x1.5); %llu listings of the cache folder (load %.1f)%s\n",
        what.c_str(), count, full ? (" into a folder of " + photos + " previews").c_str() : "", seconds,
        static_cast<double>(count) / seconds, vips / seconds, listings, load_average(),
        status == 0 ? "" : " (some failed)");
    fs::remove_all(scratch.path() / ("run-" + run));
  }
  std::printf("crashes in 4 full runs: %d\n", crashes);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The parts that run in processes of their own.
  if (mode == "child-frames" && argc == 4) return run_frames(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "child-first" && argc == 4) {
    return run_first_thumbnail(library_files(argv[2], std::atoi(argv[3])), fs::path(argv[2]) / "first");
  }
  if (mode == "child-all" && argc == 5) {
    return run_all_previews(library_files(argv[2], std::atoi(argv[3])),
                            fs::path(argv[2]) / ("run-" + std::string(argv[4])));
  }
  if (mode.empty() || mode == "frames") bench_frames();
  if (mode.empty() || mode == "previews") {
    const int count = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int distinct = argc > 3 ? std::atoi(argv[3]) : 200;
    bench_previews(count, distinct);
  }
  return 0;
}
