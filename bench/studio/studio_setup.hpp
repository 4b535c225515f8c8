#pragma once
// What the studio benchmarks share: the studio's services without keyring
// or network, folders of their own, a library's photo records, the photo
// list handed over as a finished scan hands it, frame-time figures, peak
// memory, and runs of this program again in a fresh process.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/studio_app.hpp"

namespace tovani::bench::studio {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's peak resident memory so far.
long peak_rss_mb();

// The one-minute load average, printed with each figure: the machine is
// shared.
double load_average();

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

// Runs this program again with `args` (a fresh process: libvips and Qt
// keep threads that a fork would not carry); its exit status, or the signal
// that ended it, is reported, and its standard output kept in `output`.
int in_child(const std::string& what, const std::vector<std::string>& args, std::string* output = nullptr);

}  // namespace tovani::bench::studio
