#pragma once
// What the studio benchmarks share: the studio's services without keyring
// or network, folders of their own, a library's photo records, the photo
// list handed over as a finished scan hands it, frame-time figures, peak
// memory, a library of real pictures, the studio in its real window, and
// runs of this program again in a fresh process.
#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/studio_app.hpp"
#include "support/bench_support.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui_test/fake_platform.hpp"

namespace tovani::bench::studio {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This thread's CPU time in ms: the harness runs the studio's main thread
// (and, when asked, its pool) on the calling thread, so on a shared machine
// this is the figure that other processes do not inflate.
double thread_cpu_ms();

struct Elapsed {
  double wall = 0, cpu = 0;
};

// Wall and CPU time since it was made, in ms.
class Stopwatch {
 public:
  Stopwatch() : wall_(Clock::now()), cpu_(thread_cpu_ms()) {}
  double wall() const { return ms_since(wall_); }
  double cpu() const { return thread_cpu_ms() - cpu_; }

 private:
  Clock::time_point wall_;
  double cpu_;
};

// The process's peak resident memory so far.
long peak_rss_mb();

using tovani::bench::load_average;

struct Figures {
  double median, p95;
};
Figures figures(std::vector<double> samples);

// The studio's services: no keyring, and an update check that goes nowhere.
app::StudioServices services();

// Workspace and cache folders of their own under `root`.
void use_folders(const std::filesystem::path& root);

// `count` photo records (3000 x 2000, every fifth upright), ids "%016x" of
// their number; their files taken from `files` in turn (none when empty).
std::vector<scanner::PhotoRecord> records(int count, const std::vector<std::filesystem::path>& files);

// The photo list arrives as the latest scan's completion hands it over.
void hand_over(app::StudioApp& me, app::PhotoList photos, app::StudioApp::Cx& cx);

// A library of `count` names over `distinct` real 3000 x 2000 pictures
// ("library/DSC_<10000 + i>.jpg" under `dir`, hard links of
// "pictures/picture-<i % distinct>.jpg"): every name is its own cache entry
// and is decoded in full, while the disk holds only the distinct pictures.
std::vector<std::filesystem::path> make_library(const std::filesystem::path& dir, int count, int distinct);
// The library's names, as make_library made them.
std::vector<std::filesystem::path> library_files(const std::filesystem::path& dir, int count);

// The studio in a real application: Qt's event loop, the real thread pool,
// a window on the platform plugin in use (offscreen in the benchmarks).
struct LiveStudio {
  ui_test::FakePlatform platform;
  std::unique_ptr<ui::QtDispatcher> dispatcher;
  std::unique_ptr<ui::App> app;
  ui::Entity<app::StudioApp> studio;
  ui::Window* window = nullptr;

  // `views`: the studio's own window; otherwise a window that draws none of
  // its views, so that nothing but the caller asks for previews.
  explicit LiveStudio(bool views, app::StudioServices with = services());
  const app::StudioApp& state() { return studio.read(*app); }
  // Runs the event loop until `done` (checked between events).
  template <class Until>
  void spin(Until done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // Runs the event loop for `ms` milliseconds.
  void run_for(double ms) {
    const auto start = Clock::now();
    spin([&] { return ms_since(start) >= ms; });
  }
};

// Runs this program again with `args` (a fresh process: libvips and Qt
// keep threads that a fork would not carry); its exit status, or the signal
// that ended it, is reported, and its standard output kept in `output`.
int in_child(const std::string& what, const std::vector<std::string>& args, std::string* output = nullptr);

// What a child printed, one figure a line: a name, then numbers.
struct ChildFigures {
  std::vector<std::pair<std::string, std::vector<double>>> figures;
  bool ok = false;  // the child exited with 0
  // The numbers of the first line with `name`, or none.
  const std::vector<double>* find(const std::string& name) const;
};

// Runs this program again with `args` (see in_child) and reads its figures.
ChildFigures child_figures(const std::string& what, const std::vector<std::string>& args);

}  // namespace tovani::bench::studio
