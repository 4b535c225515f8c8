// The studio at a photographer's years: a workspace of many galleries and a
// gallery as large as a whole shoot, in the headless window (1280 x 820)
// with 20,000 photo records, every preview ready.
//
// - galleries: 200 galleries of 2,000 (a workspace file of about 11 MB)
//   against 3 galleries of 2,000, in the same run: the "add to gallery" key
//   ("a") from the keystroke to its frame on the main thread (the workspace
//   is written on the pool, timed apart), and how many item lists it
//   compared item by item; a save with nothing changed (what every edit's
//   save costs to find what changed); frames at rest with the publish
//   popover open (the file estimate) and with it closed;
// - stage: a gallery of 20,000 on the stage against one of 2,000 showing
//   the same kind of photos, each in a process of its own: a click on its
//   tab to the frame (the first time, then again from another tab, then
//   again after a rescan, when it is laid out afresh), frames
//   at rest and scrolling the stage, and a new photo list arriving (as a
//   rescan hands it over) while the gallery is on the stage.
//
// The harness runs everything on this one thread; the figures are the main
// thread's time, wall and CPU (the machine may be shared: CPU time is what
// other processes do not inflate). Pool work (writes, decodes) runs apart
// and is not counted in a frame.
//
// - lightbox: a gallery of 2,000, 20,000 and 100,000 on the stage (in a
//   library of 20,000, or of 100,000 for the largest), each in a process of
//   its own: opening the lightbox from a stage photo and from the contact
//   sheet, its "a" (the shown photo out of the gallery and in again) and
//   its step to the next photo, to the frame. Each is a function of its own
//   for callgrind, whose instruction counts the shared machine does not
//   inflate.
//
// Usage: bench_studio_workspace [galleries|stage|lightbox]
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
#include "ui/window_input.hpp"
#include "ui_test/harness.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovani;
using namespace tovani::bench::studio;
using app::StudioApp;

constexpr int kPhotos = 20000;
constexpr int kThumbnails = 64;

class Scene {
 public:
  Scene(const fs::path& root, const std::vector<fs::path>& thumbnails, int photos = kPhotos) : photos_(photos) {
    use_folders(root);
    window_ = &cx_.open_window({1280, 820}, [&](ui::Window& w, ui::App& a) {
      studio_ = StudioApp::create(w, a, services());
      return ui::any_view(studio_);
    });
    cx_.run_until_parked();
    studio_.read(cx_.app()).focus_handle.focus(*window_);
    list_ = records(photos_, {});
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx&) {
      for (std::size_t i = 0; i < list_.size(); ++i) {
        me.small_previews[list_[i].id] = thumbnails[i % thumbnails.size()];
        me.large_previews[list_[i].id] = thumbnails[i % thumbnails.size()];
      }
    });
    app::PhotoList scanned(list_);
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& c) { hand_over(me, std::move(scanned), c); });
    cx_.run_until_parked();
  }

  // Replaces the galleries (`sizes[g]` photos each, from photo `g * shift`
  // on) as one saved change, and lets the write land.
  void set_galleries(const std::vector<int>& sizes, int shift) {
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& c) {
      me.workspace.galleries.clear();
      me.workspace.open_tab_ids.clear();
      for (std::size_t g = 0; g < sizes.size(); ++g) {
        model::Gallery gallery;
        gallery.id = "g" + std::to_string(g);
        gallery.slug = "gallery-" + std::to_string(g);
        gallery.title = "Gallery " + std::to_string(g);
        gallery.published = g % 2 == 0;
        for (int i = 0; i < sizes[g]; ++i) {
          gallery.items.push_back(list_[static_cast<std::size_t>((static_cast<int>(g) * shift + i) % photos_)].id);
        }
        if (g < 10) me.workspace.open_tab_ids.push_back(gallery.id);
        me.workspace.galleries.push_back(std::move(gallery));
      }
      me.workspace.active_gallery_id = "g0";
      me.save(c);
      c.notify();
    });
    cx_.run_until_parked();
  }

  // Runs `ask`, then the main thread until nothing is queued there; the
  // time (wall, CPU), and whether a frame was drawn.
  Elapsed timed(const std::function<void()>& ask) {
    const std::uint64_t drawn = window_->frames_drawn();
    const Stopwatch watch;
    ask();
    cx_.dispatcher().run_main_only();
    const Elapsed took{watch.wall(), watch.cpu()};
    if (window_->frames_drawn() == drawn) std::printf("  (no frame drawn)\n");
    return took;
  }
  double main_thread(const std::function<void()>& ask) { return timed(ask).wall; }
  // The pool's queued work (the write, decodes), timed apart.
  double pool() {
    const auto start = Clock::now();
    cx_.run_until_parked();
    return ms_since(start);
  }
  double refresh() {
    return main_thread([&] { window_->refresh(); });
  }
  Elapsed key(const char* name) {
    return timed([&] {
      ui::Keystroke k = ui::Keystroke::parse(name);
      k.text = name;
      window_->input().key_down({k, false});
    });
  }
  double change(const std::function<void(StudioApp&, StudioApp::Cx&)>& f) {
    return main_thread([&] {
      studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& c) {
        f(me, c);
        c.notify();
      });
    });
  }
  Elapsed wheel(ui::Point at, float dy) {
    return timed([&] { window_->input().scroll_wheel({at, {0, dy}, {}}); });
  }
  Elapsed refresh_timed() {
    return timed([&] { window_->refresh(); });
  }
  // A click in the middle of an element of the last frame, press and
  // release, to the frame it asks for.
  Elapsed click(const ui::ElementId& id) {
    const ui::Node* node = window_->find(id);
    if (!node) {
      std::printf("  (no %s to click)\n", id.key().c_str());
      return {};
    }
    const ui::Point at{node->bounds.x + node->bounds.width / 2, node->bounds.y + node->bounds.height / 2};
    return timed([&] {
      window_->input().mouse_down({ui::MouseButton::Left, at, {}, 0});
      cx_.dispatcher().run_main_only();
      window_->input().mouse_up({ui::MouseButton::Left, at, {}, 0});
    });
  }
  // The photo list arrives again, as a rescan hands it over.
  Elapsed rescan() {
    app::PhotoList scanned(list_);
    return timed([&] {
      studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& c) { hand_over(me, std::move(scanned), c); });
    });
  }
  // A save with nothing changed, on its own (no frame): the commit that
  // finds what changed, and the write handed to the pool.
  Elapsed save_unchanged() {
    Elapsed took;
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx& c) {
      const Stopwatch watch;
      me.save(c);
      took = {watch.wall(), watch.cpu()};
    });
    cx_.run_until_parked();
    return took;
  }
  const StudioApp& state() { return studio_.read(cx_.app()); }
  void select(int photo) {
    studio_.update(cx_.app(), [&](StudioApp& me, StudioApp::Cx&) {
      me.selected_photo = list_[static_cast<std::size_t>(photo)].id;
    });
    cx_.run_until_parked();
  }

 private:
  int photos_;
  ui_test::TestAppContext cx_;
  ui::Window* window_ = nullptr;
  ui::Entity<StudioApp> studio_;
  std::vector<scanner::PhotoRecord> list_;
};

void line(const char* what, const std::vector<double>& small, const std::vector<double>& large, const char* small_name,
          const char* large_name) {
  const Figures s = figures(small), l = figures(large);
  std::printf("  %-34s %s: median %7.2f p95 %7.2f ms | %s: median %7.2f p95 %7.2f ms | x%.2f\n", what, small_name,
              s.median, s.p95, large_name, l.median, l.p95, l.median / s.median);
}

struct GalleryFigures {
  std::vector<double> key, key_cpu, write, save, save_cpu, rest_popover, rest;
  double lists_compared_per_key = 0, lists_compared_per_save = 0;
  std::size_t file_bytes = 0;
};

GalleryFigures measure_galleries(const fs::path& root, const std::vector<fs::path>& thumbnails, int galleries) {
  Scene scene(root, thumbnails);
  scene.set_galleries(std::vector<int>(static_cast<std::size_t>(galleries), 2000), 97);
  GalleryFigures f;
  for (int i = 0; i < 100; ++i) scene.refresh();
  for (int i = 0; i < 200; ++i) f.rest.push_back(scene.refresh());
  const std::uint64_t compared = model::PhotoIds::contents_compared();
  for (int i = 0; i < 40; ++i) {
    // Each key adds the selected photo, one the active gallery does not
    // hold yet (selected untimed).
    scene.select(kPhotos - 1 - i);
    const Elapsed key = scene.key("a");
    f.key.push_back(key.wall);
    f.key_cpu.push_back(key.cpu);
    f.write.push_back(scene.pool());
  }
  f.lists_compared_per_key = static_cast<double>(model::PhotoIds::contents_compared() - compared) / 40;
  const std::uint64_t compared_by_keys = model::PhotoIds::contents_compared();
  for (int i = 0; i < 40; ++i) {
    const Elapsed save = scene.save_unchanged();
    f.save.push_back(save.wall);
    f.save_cpu.push_back(save.cpu);
  }
  f.lists_compared_per_save = static_cast<double>(model::PhotoIds::contents_compared() - compared_by_keys) / 40;
  if (scene.state().workspace.galleries[0].items.size() != 2040) std::printf("  (a key did not add its photo)\n");
  scene.change([](StudioApp& me, StudioApp::Cx&) { me.open_popover = app::OpenPopover::Publish; });
  for (int i = 0; i < 10; ++i) scene.refresh();
  for (int i = 0; i < 200; ++i) f.rest_popover.push_back(scene.refresh());
  f.file_bytes = static_cast<std::size_t>(fs::file_size(root / "data" / "kestrova" / "workspace.json"));
  return f;
}

void run_galleries(const fs::path& scratch, const std::vector<fs::path>& thumbnails) {
  std::printf("== galleries: 200 galleries of 2,000 against 3 (load average %.2f)\n", load_average());
  const GalleryFigures few = measure_galleries(scratch / "few", thumbnails, 3);
  const GalleryFigures many = measure_galleries(scratch / "many", thumbnails, 200);
  std::printf("  workspace file: %.1f MB against %.1f MB\n", static_cast<double>(many.file_bytes) / 1e6,
              static_cast<double>(few.file_bytes) / 1e6);
  line("\"a\" key to frame (main thread)", few.key, many.key, "3", "200");
  line("the same, CPU", few.key_cpu, many.key_cpu, "3", "200");
  std::printf("  item lists compared item by item per key: %.1f against %.1f\n", many.lists_compared_per_key,
              few.lists_compared_per_key);
  line("its write on the pool", few.write, many.write, "3", "200");
  line("save, nothing changed (main thread)", few.save, many.save, "3", "200");
  line("the same, CPU", few.save_cpu, many.save_cpu, "3", "200");
  std::printf("  item lists compared item by item per save: %.1f against %.1f\n", many.lists_compared_per_save,
              few.lists_compared_per_save);
  line("frame at rest", few.rest, many.rest, "3", "200");
  line("frame at rest, publish popover", few.rest_popover, many.rest_popover, "3", "200");
  std::printf("  (load average after: %.2f)\n", load_average());
}

// Wall and CPU samples of one figure.
struct Samples {
  std::vector<double> wall, cpu;
  void add(Elapsed e) {
    wall.push_back(e.wall);
    cpu.push_back(e.cpu);
  }
  void print(const char* name) const {
    for (const auto& [kind, values] : {std::pair{"wall", &wall}, std::pair{"cpu", &cpu}}) {
      std::printf("%s-%s", name, kind);
      for (double v : *values) std::printf(" %.4f", v);
      std::printf("\n");
    }
  }
};

// In a process of its own: g0 is empty, g1 holds the gallery measured; both
// are open tabs, g0 on the stage.
int stage_child(const fs::path& root, const std::vector<fs::path>& thumbnails, int size) {
  Scene scene(root, thumbnails);
  scene.set_galleries({0, size}, 0);
  for (int i = 0; i < 10; ++i) scene.refresh();
  const ui::ElementId empty_tab("gallery-tab", 0), measured_tab("gallery-tab", 1);
  Samples first, again, afresh, rest, scroll, rescan;
  first.add(scene.click(measured_tab));
  scene.pool();
  for (int i = 0; i < 10; ++i) {
    scene.click(empty_tab);
    scene.pool();
    again.add(scene.click(measured_tab));
    scene.pool();
  }
  // After a rescan (untimed), nothing laid out before is of use.
  for (int i = 0; i < 10; ++i) {
    scene.click(empty_tab);
    scene.rescan();
    scene.pool();
    afresh.add(scene.click(measured_tab));
    scene.pool();
  }
  for (int i = 0; i < 20; ++i) scene.refresh();
  for (int i = 0; i < 300; ++i) rest.add(scene.refresh_timed());
  for (int i = 0; i < 200; ++i) {
    scroll.add(scene.wheel({800, 500}, i < 100 ? 120.0f : -120.0f));
    scene.pool();
  }
  for (int i = 0; i < 5; ++i) {
    rescan.add(scene.rescan());
    scene.pool();
  }
  first.print("first-switch");
  again.print("switch");
  afresh.print("afresh");
  rest.print("rest");
  scroll.print("scroll");
  rescan.print("rescan");
  std::fflush(stdout);
  return 0;
}

// The lightbox's steps, each in a function of its own that is never
// inlined, so that callgrind can count one of them alone
// (--collect-atstart=no --toggle-collect='*lightbox_open_step*').
[[gnu::noinline]] Elapsed lightbox_open_step(Scene& scene, const ui::ElementId& tile) { return scene.click(tile); }
[[gnu::noinline]] Elapsed lightbox_open_by_key_step(Scene& scene) { return scene.key("space"); }
[[gnu::noinline]] Elapsed lightbox_pick_step(Scene& scene) { return scene.key("a"); }
[[gnu::noinline]] Elapsed lightbox_next_step(Scene& scene) { return scene.key("right"); }

// In a process of its own: a library of max(20,000, size) photos and a
// gallery of `size` of them on the stage; the lightbox opened from a stage
// photo and from the contact sheet ("space"), its "a" (the shown photo out
// of the gallery, then in again) and its steps.
int lightbox_child(const fs::path& root, const std::vector<fs::path>& thumbnails, int size) {
  Scene scene(root, thumbnails, std::max(kPhotos, size));
  scene.set_galleries({size, 0}, 0);
  for (int i = 0; i < 10; ++i) scene.refresh();
  Samples open, open_by_key, pick, next;
  for (int i = 0; i < 10; ++i) {
    open.add(lightbox_open_step(scene, ui::ElementId("stage-photo", 1)));
    scene.key("escape");
  }
  scene.select(size % kPhotos + 1);
  for (int i = 0; i < 10; ++i) {
    open_by_key.add(lightbox_open_by_key_step(scene));
    scene.key("escape");
  }
  lightbox_open_step(scene, ui::ElementId("stage-photo", 1));
  for (int i = 0; i < 20; ++i) {
    pick.add(lightbox_pick_step(scene));
    scene.pool();
  }
  for (int i = 0; i < 20; ++i) next.add(lightbox_next_step(scene));
  if (!scene.state().lightbox) std::printf("  (the lightbox closed)\n");
  open.print("open");
  open_by_key.print("open-by-key");
  pick.print("pick");
  next.print("next");
  std::fflush(stdout);
  return 0;
}

void run_lightbox(const fs::path& scratch) {
  std::printf("== lightbox: galleries of 2,000, 20,000 and 100,000 on the stage (load average %.2f)\n", load_average());
  const std::vector<int> sizes{2000, 20000, 100000};
  std::vector<ChildFigures> runs;
  for (const int size : sizes) {
    runs.push_back(child_figures("lightbox, gallery of " + std::to_string(size),
                                 {"child-lightbox", std::to_string(size), scratch.string()}));
    if (!runs.back().ok) return;
  }
  for (const auto& [what, name] :
       {std::pair{"open from a stage photo", "open"}, std::pair{"open from the sheet (space)", "open-by-key"},
        std::pair{"\"a\" (out, then in again)", "pick"}, std::pair{"next photo", "next"}}) {
    for (const char* kind : {"cpu", "wall"}) {
      const std::vector<double>* base = runs[0].find(std::string(name) + "-" + kind);
      if (!base || base->empty()) continue;
      const Figures b = figures(*base);
      std::printf("  %-28s %-4s", what, kind);
      for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::vector<double>* v = runs[r].find(std::string(name) + "-" + kind);
        if (!v || v->empty()) continue;
        const Figures f = figures(*v);
        std::printf(" | %d: median %6.2f ms x%.2f", sizes[r], f.median, f.median / b.median);
      }
      std::printf("\n");
    }
  }
  std::printf("  (load average after: %.2f; target: x1.2 of the gallery of 2,000 at any size)\n", load_average());
}

void run_stage(const fs::path& scratch) {
  std::printf("== stage: a gallery of 20,000 against 2,000 (load average %.2f)\n", load_average());
  const ChildFigures small = child_figures("stage of 2,000", {"child-stage", "2000", scratch.string()});
  const ChildFigures large = child_figures("stage of 20,000", {"child-stage", "20000", scratch.string()});
  if (!small.ok || !large.ok) return;
  auto line_of = [&](const char* what, const std::string& name) {
    for (const char* kind : {"cpu", "wall"}) {
      const std::vector<double>* s = small.find(name + "-" + kind);
      const std::vector<double>* l = large.find(name + "-" + kind);
      if (!s || !l || s->empty() || l->empty()) continue;
      const Figures fs = figures(*s), fl = figures(*l);
      std::printf("  %-28s %-4s 2,000: median %7.2f p95 %7.2f ms | 20,000: median %7.2f p95 %7.2f ms | x%.2f\n", what,
                  kind, fs.median, fs.p95, fl.median, fl.p95, fl.median / fs.median);
    }
  };
  for (const char* kind : {"cpu", "wall"}) {
    const std::string name = std::string("first-switch-") + kind;
    const std::vector<double>* s = small.find(name);
    const std::vector<double>* l = large.find(name);
    if (!s || !l || s->empty() || l->empty()) continue;
    std::printf("  %-28s %-4s 2,000: %7.2f ms | 20,000: %7.2f ms (target <= 50)%s\n", "first click on its tab", kind,
                s->front(), l->front(), l->front() <= 50 ? "" : "  << MISSED");
  }
  line_of("click on its tab again", "switch");
  line_of("the same, laid out afresh", "afresh");
  line_of("frame at rest", "rest");
  line_of("scrolling the stage", "scroll");
  line_of("photo list arrives (rescan)", "rescan");
  std::printf("  (load average after: %.2f)\n", load_average());
}

std::vector<fs::path> make_thumbnails(const fs::path& scratch) {
  std::vector<fs::path> thumbnails;
  for (int i = 0; i < kThumbnails; ++i) {
    const fs::path file = scratch / "thumbnails" / ("thumb-" + std::to_string(i) + ".jpg");
    fs::create_directories(file.parent_path());
    const bool upright = i % 5 == 2;
    if (!fs::exists(file)) fixtures::write_photo_like_jpeg(file, upright ? 320 : 480, upright ? 480 : 320, 82);
    thumbnails.push_back(file);
  }
  return thumbnails;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "child-lightbox" && argc == 4) {
    const int size = std::atoi(argv[2]);
    const fs::path scratch = argv[3];
    return lightbox_child(scratch / ("lightbox-" + std::to_string(size)), make_thumbnails(scratch), size);
  }
  if (mode == "child-stage" && argc == 4) {
    const int size = std::atoi(argv[2]);
    const fs::path scratch = argv[3];
    return stage_child(scratch / ("stage-" + std::to_string(size)), make_thumbnails(scratch), size);
  }
  fixtures::TempDir scratch("bench-studio-workspace");
  const std::vector<fs::path> thumbnails = make_thumbnails(scratch.path());
  if (mode.empty() || mode == "galleries") run_galleries(scratch.path(), thumbnails);
  if (mode.empty() || mode == "stage") run_stage(scratch.path());
  if (mode.empty() || mode == "lightbox") run_lightbox(scratch.path());
  return 0;
}
