// The studio's frames at a photographer's scale, as the user meets them.
//
// The studio window in the headless harness, 1280 x 820, with 20,000 photo
// records in the contact sheet and galleries of 2,000, then the same with
// 100,000 records, in three scenes, each in a process of its own (for its
// peak resident memory):
//
// - thumbnails: every photo has a thumbnail file of its own (files exist
//   for every photo the run scrolls past), so each row scrolled into view
//   decodes new pictures;
// - tabs: ten open tabs, each a gallery of 2,000 photos, the stage showing
//   one of them; frames, then a click on each tab in turn;
// - overlays: the settings card (five folders), the publish popover and the
//   library popover (ten galleries of 2,000) open in turn.
//
// Each step (a refresh, a wheel step, a click) is run until nothing is left
// to do: the frame it asks for, the picture decodes that frame starts,
// their completions and the frames they ask for in turn. The harness runs
// everything on this one thread, so the figures are: per frame drawn, the
// main thread's time for it with the completions that asked for it (the
// target); per step, the main thread's time for all its frames, and that
// with the decodes added, which the studio runs on its pool beside the main
// thread (an upper bound for one core).
//
// Usage: bench_studio_frames [thumbnails|tabs|overlays]
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/studio_app.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "studio_setup.hpp"
#include "ui/image_cache.hpp"
#include "ui/window_input.hpp"
#include "ui_test/harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovani;
using namespace tovani::bench::studio;
using app::StudioApp;

// Photos that own a thumbnail file: more than the wheel runs below scroll
// past in either pane (150 steps of 120 px: about 160 rows of the sheet,
// about 90 rows of the stage), and the first photos of every tab's gallery,
// so that every picture drawn is decoded from its own file.
constexpr int kThumbnailFiles = 1200;
constexpr int kTabHead = 100;
constexpr int kFolders = 5;
constexpr int kTabs = 10;

fs::path thumbnail_of(const fs::path& dir, int i) { return dir / ("thumb-" + std::to_string(i) + ".jpg"); }

void make_thumbnails(const fs::path& dir, int gallery) {
  fs::create_directories(dir);
  auto make = [&](int i) {
    const bool upright = i % 5 == 2;
    if (!fs::exists(thumbnail_of(dir, i))) {
      fixtures::write_photo_like_jpeg(thumbnail_of(dir, i), upright ? 320 : 480, upright ? 480 : 320, 82);
    }
  };
  for (int i = 0; i < kThumbnailFiles; ++i) make(i);
  for (int g = 1; g < kTabs; ++g) {
    for (int i = 0; i < kTabHead; ++i) make(g * gallery + i);
  }
}

// Per step (a refresh, a wheel step, a click, until all is settled): the
// main thread's time, and that with the decodes; per frame drawn: the main
// thread's time for the frame with the completions that asked for it.
struct Times {
  std::vector<double> main, all, frames;
  std::size_t steps = 0;
};

// The studio in the harness with its library, galleries and previews.
class Scene {
 public:
  Scene(const std::string& mode, int photos, int gallery, const fs::path& thumbnails, const fs::path& root) {
    use_folders(root);
    window_ = &cx_.open_window({1280, 820}, [&](ui::Window& w, ui::App& a) {
      studio_ = StudioApp::create(w, a, services());
      return ui::any_view(studio_);
    });
    cx_.run_until_parked();
    failures_ = cx_.app().image_cache().on_decode_failed([this](const std::string&) { ++decode_failures_; });

    // Photos in five folders (their originals are never read: every preview
    // is ready), each with a thumbnail of its own.
    std::vector<scanner::PhotoRecord> list = records(photos, {});
    std::vector<fs::path> folders;
    for (int f = 0; f < kFolders; ++f) folders.push_back(root / "photos" / ("folder-" + std::to_string(f)));
    for (std::size_t i = 0; i < list.size(); ++i) {
      list[i].folder = "folder-" + std::to_string(i % kFolders);
      list[i].rendered_path = folders[i % kFolders] / (list[i].name + ".jpg");
    }
    const int galleries = mode == "thumbnails" ? 1 : kTabs;
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& c) {
      for (int i = 0; i < photos; ++i) {
        const scanner::PhotoRecord& p = list[static_cast<std::size_t>(i)];
        me.small_previews[p.id] = thumbnail_of(thumbnails, i);
        me.large_previews[p.id] = thumbnail_of(thumbnails, i);
      }
      for (int g = 0; g < galleries; ++g) {
        model::Gallery gallery_g;
        gallery_g.id = "g" + std::to_string(g);
        gallery_g.slug = "gallery-" + std::to_string(g);
        gallery_g.title = "Gallery " + std::to_string(g);
        for (int i = 0; i < gallery; ++i) {
          gallery_g.items.push_back(list[static_cast<std::size_t>((g * gallery + i) % photos)].id);
        }
        me.workspace.open_tab_ids.push_back(gallery_g.id);
        me.workspace.galleries.push_back(std::move(gallery_g));
      }
      me.workspace.folders = folders;
      me.workspace.active_gallery_id = "g0";
      // Saved as every change is: the kept lists go by what saves commit.
      me.save(c);
    });
    cx_.run_until_parked();

    // The photo list arrives, as a finished scan hands it over.
    app::PhotoList scanned(std::move(list));
    const std::uint64_t drawn = window_->frames_drawn();
    const auto arrival = Clock::now();
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& c) { hand_over(me, std::move(scanned), c); });
    while (window_->frames_drawn() == drawn && cx_.dispatcher().tick()) {
    }
    first_frame_ = ms_since(arrival);
    cx_.run_until_parked();
    first_complete_ = ms_since(arrival);
  }

  // Asks for a frame and runs it to the end.
  void frame(Times& times, const std::function<void()>& ask) {
    ask();
    double main = 0, decodes = 0;
    for (;;) {
      const std::uint64_t drawn = window_->frames_drawn();
      auto start = Clock::now();
      cx_.dispatcher().run_main_only();
      const double took = ms_since(start);
      main += took;
      if (window_->frames_drawn() > drawn) times.frames.push_back(took / static_cast<double>(window_->frames_drawn() - drawn));
      if (cx_.dispatcher().pending_background() == 0) break;
      start = Clock::now();
      cx_.dispatcher().run_background_only();
      decodes += ms_since(start);
    }
    times.main.push_back(main);
    times.all.push_back(main + decodes);
    ++times.steps;
  }
  void refresh(Times& times) {
    frame(times, [&] { window_->refresh(); });
  }
  // Wheel steps down, then as many back up, over a window point.
  void wheel(Times& times, ui::Point at, int steps) {
    for (int i = 0; i < steps; ++i) {
      const float dy = i < steps / 2 ? 120.0f : -120.0f;
      frame(times, [&] { window_->input().scroll_wheel({at, {0, dy}, {}}); });
    }
  }
  void change(Times& times, const std::function<void(StudioApp&, StudioApp::Cx&)>& f) {
    frame(times, [&] {
      studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& c) {
        f(me, c);
        c.notify();
      });
    });
  }

  double first_frame() const { return first_frame_; }
  double first_complete() const { return first_complete_; }
  std::size_t decoded() { return cx_.app().image_cache().entries(); }
  int decode_failures() const { return decode_failures_; }

 private:
  ui_test::TestAppContext cx_;
  ui::Window* window_ = nullptr;
  ui::Entity<StudioApp> studio_;
  ui::Subscription failures_;
  int decode_failures_ = 0;
  double first_frame_ = 0, first_complete_ = 0;
};

constexpr ui::Point kOverSheet{180, 400};
constexpr ui::Point kOverStage{800, 500};

// One line per figure: "<name>" and the frames' median and p95, the steps'
// main-thread and all-work medians and p95s, and the frames per step.
void print(const std::string& name, const Times& t) {
  const Figures f = figures(t.frames), m = figures(t.main), a = figures(t.all);
  std::printf("%s %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", name.c_str(), f.median, f.p95, m.median, m.p95, a.median,
              a.p95, static_cast<double>(t.frames.size()) / static_cast<double>(t.steps));
}

int run_scene(const std::string& mode, int photos, int gallery, const fs::path& thumbnails, const fs::path& root) {
  if (mode == "thumbnails") {
    // What freeing the photo list would cost the main thread (a rescan frees
    // the old one on the pool).
    app::PhotoList list(records(photos, {}));
    const auto start = Clock::now();
    list = app::PhotoList();
    std::printf("free-list %.3f\n", ms_since(start));
  }
  Scene scene(mode, photos, gallery, thumbnails, root);
  std::printf("first-frame %.3f %.3f\n", scene.first_frame(), scene.first_complete());
  if (mode == "thumbnails" || mode == "tabs") {
    Times rest, sheet, stage;
    for (int i = 0; i < 300; ++i) scene.refresh(rest);
    scene.wheel(sheet, kOverSheet, 300);
    scene.wheel(stage, kOverStage, 300);
    print("at-rest", rest);
    print("scrolling-the-sheet", sheet);
    print("scrolling-the-stage", stage);
  }
  if (mode == "tabs") {
    Times switches;
    for (int round = 0; round < 3; ++round) {
      for (int g = 1; g <= kTabs; ++g) {
        const std::string id = "g" + std::to_string(g % kTabs);
        scene.change(switches, [&](StudioApp& me, StudioApp::Cx& c) { me.open_gallery(id, c); });
      }
    }
    print("switching-tabs", switches);
  }
  if (mode == "overlays") {
    const std::pair<const char*, std::function<void(StudioApp&)>> overlays[] = {
        {"settings-card", [](StudioApp& me) { me.settings_open = true; }},
        {"publish-popover", [](StudioApp& me) { me.open_popover = app::OpenPopover::Publish; }},
        {"library-popover", [](StudioApp& me) { me.open_popover = app::OpenPopover::Library; }},
    };
    auto close = [](StudioApp& me, StudioApp::Cx&) {
      me.settings_open = false;
      me.open_popover = app::OpenPopover::None;
    };
    for (const auto& [name, open] : overlays) {
      auto opened = [&](StudioApp& me, StudioApp::Cx&) { open(me); };
      // The first opening shapes and lays out the overlay's texts for the
      // first time; later ones find them in the toolkit's caches.
      Times first_opening, opening, rest, closing;
      scene.change(first_opening, opened);
      for (int i = 0; i < 200; ++i) scene.refresh(rest);
      scene.change(closing, close);
      for (int i = 0; i < 10; ++i) {
        scene.change(opening, opened);
        scene.change(closing, close);
      }
      print(std::string(name) + "-first-opening", first_opening);
      print(std::string(name) + "-opening", opening);
      print(std::string(name) + "-at-rest", rest);
      print(std::string(name) + "-closing", closing);
    }
  }
  std::printf("decoded %zu failed %d\n", scene.decoded(), scene.decode_failures());
  std::printf("peak-rss %ld\n", peak_rss_mb());
  std::fflush(stdout);
  return 0;
}

// ---------------------------------------------------------------- report

ChildFigures run_child(const std::string& mode, int photos, int gallery, const fs::path& thumbnails,
                       const fs::path& root) {
  return child_figures(mode + " at " + std::to_string(photos) + " photos",
                       {"child", mode, std::to_string(photos), std::to_string(gallery), thumbnails.string(), root.string()});
}

const char* mark(bool met) { return met ? "" : "  << MISSED"; }

void report(const std::string& mode, int gallery, const fs::path& thumbnails, const fs::path& scratch) {
  std::printf("== %s (load average %.2f)\n", mode.c_str(), load_average());
  const ChildFigures small = run_child(mode, 20000, gallery, thumbnails, scratch / (mode + "-20000"));
  const ChildFigures large = run_child(mode, 100000, gallery, thumbnails, scratch / (mode + "-100000"));
  if (!small.ok || !large.ok) return;
  for (const auto& [name, at_20k] : small.figures) {
    const std::vector<double>* found = large.find(name);
    if (!found) continue;
    const std::vector<double>& at_100k = *found;
    if (name == "first-frame") {
      std::printf("  first frame after the photo list arrives: %.1f ms (target <= 50)%s; with its decodes %.1f ms; "
                  "100,000: %.1f ms (x%.2f)%s, with decodes %.1f ms\n",
                  at_20k[0], mark(at_20k[0] <= 50), at_20k[1], at_100k[0], at_100k[0] / at_20k[0],
                  mark(at_100k[0] <= 1.2 * at_20k[0]), at_100k[1]);
    } else if (name == "peak-rss") {
      std::printf("  peak RSS: %.0f MB (target < 400)%s; 100,000: %.0f MB\n", at_20k[0], mark(at_20k[0] < 400),
                  at_100k[0]);
    } else if (name == "free-list") {
      std::printf("  freeing the photo list (now done on the pool): %.1f ms; 100,000: %.1f ms\n", at_20k[0],
                  at_100k[0]);
    } else if (name == "decoded") {
      std::printf("  pictures decoded: %.0f (failed %.0f); 100,000: %.0f (failed %.0f)\n", at_20k[0], at_20k[1],
                  at_100k[0], at_100k[1]);
    } else if (at_20k.size() == 7 && at_100k.size() == 7) {
      const bool met = at_20k[0] <= 8 && at_20k[1] <= 16;
      const bool flat = at_100k[0] <= 1.2 * at_20k[0];
      std::printf("  %-30s frame median %6.2f p95 %6.2f ms%s; per step main %6.2f / %6.2f, with decodes %6.2f / %6.2f, "
                  "%.2f frames\n"
                  "  %-30s 100,000: frame median %6.2f p95 %6.2f ms (median x%.2f)%s; per step main %6.2f / %6.2f, "
                  "with decodes %6.2f / %6.2f\n",
                  name.c_str(), at_20k[0], at_20k[1], mark(met), at_20k[2], at_20k[3], at_20k[4], at_20k[5], at_20k[6],
                  "", at_100k[0], at_100k[1], at_100k[0] / at_20k[0], mark(flat), at_100k[2], at_100k[3], at_100k[4],
                  at_100k[5]);
    }
  }
  std::printf("  (load average after: %.2f)\n", load_average());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "child" && argc == 7) {
    return run_scene(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
  }
  fixtures::TempDir scratch("bench-studio-frames");
  const fs::path thumbnails = scratch.path() / "thumbnails";
  constexpr int kGallery = 2000;
  make_thumbnails(thumbnails, kGallery);
  std::printf("studio frames, headless 1280 x 820; targets at 20,000 photos (galleries of 2,000): main median <= 8 ms, "
              "p95 <= 16 ms, first frame <= 50 ms, peak RSS < 400 MB; 100,000 photos within x1.2\n");
  for (const char* scene : {"thumbnails", "tabs", "overlays"}) {
    if (mode.empty() || mode == scene) report(scene, kGallery, thumbnails, scratch.path());
  }
  return 0;
}
