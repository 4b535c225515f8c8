/*
 * Shared setup for the studio benchmarks: it points the studio's data and cache folders at a
 * scratch root, makes synthetic photo records and a library of hard-linked JPEGs, and opens a real
 * Qt-backed studio window. Measurements can run in a fresh copy of the same binary: in_child
 * re-executes it with given arguments, and child_figures parses what it prints, one name and its
 * numbers per line, so separate runs can be compared.
 */
#include "studio_setup.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "fixtures/pictures.hpp"
#include "support/bench_support.hpp"
#include "ui_test/harness.hpp"
#include "util/allocator.hpp"

namespace tovani::bench::studio {

namespace fs = std::filesystem;

// Time this thread alone has spent on a CPU: 2 s and 500,000 ns give 2000.5 ms.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// ru_maxrss is the process's peak in KiB on Linux, so this is whole MiB, truncated.
long peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Sorts a copy. For 200 samples the median is index 100 and p95 index 190; for 10 samples p95 is
// index 9. At least one sample is expected.
Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 95 / 100)]};
}

namespace {

// No keyring in a benchmark.
class NoTokens final : public app::TokenStore {
 public:
  // An empty optional: no stored token, and save and remove succeed without keeping anything.
  Result<std::optional<std::string>> load() override { return std::optional<std::string>(); }
  Result<void> save(std::string_view) override { return {}; }
  Result<void> remove() override { return {}; }
};

}  // namespace

app::StudioServices services() {
  app::StudioServices s;
  s.token_store = std::make_shared<NoTokens>();
  // Nothing leaves the machine: the update check goes nowhere.
  s.routing.routes.push_back({"tovani.app", "127.0.0.1:9"});
  return s;
}

// Overwrites both XDG variables process-wide, so anything resolving them afterwards lands under
// root.
void use_folders(const fs::path& root) {
  fs::create_directories(root / "data");
  fs::create_directories(root / "cache");
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
}

// Ids are the index in 16 hex digits, so they are unique: 255 becomes 00000000000000ff. Every
// fifth photo from index 2 is portrait, 2000 x 3000. Files are reused round-robin; with none,
// rendered_path stays unset.
std::vector<scanner::PhotoRecord> records(int count, const std::vector<fs::path>& files) {
  std::vector<scanner::PhotoRecord> list;
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    scanner::PhotoRecord p;
    char id[17];
    std::snprintf(id, sizeof id, "%016x", i);
    p.id = id;
    p.name = "DSC_" + std::to_string(10000 + i);
    p.taken_at = "2025-07-01 10:00:00";
    p.camera = "X100V";
    p.exif = "23mm · f/2 · 1/250s · ISO 160";
    const bool upright = i % 5 == 2;
    p.width = upright ? 2000 : 3000;
    p.height = upright ? 3000 : 2000;
    if (!files.empty()) p.rendered_path = files[static_cast<std::size_t>(i) % files.size()];
    list.push_back(std::move(p));
  }
  return list;
}

// Delivers the list as a finished folder scan would: it begins a FolderScan job and hands that job
// with the photos to on_folders_scanned.
void hand_over(app::StudioApp& me, app::PhotoList photos, app::StudioApp::Cx& cx) {
  me.on_folders_scanned(me.begin_job(app::JobKind::FolderScan, cx.app()), app::FolderScan{std::move(photos), {}}, cx);
}

// Only `distinct` JPEGs are written; name i is a hard link to picture i % distinct, so 20,000
// names over 300 pictures occupy the disk of 300. create_hard_link throws if a name exists, so dir
// must be fresh.
std::vector<fs::path> make_library(const fs::path& dir, int count, int distinct) {
  fs::create_directories(dir / "pictures");
  fs::create_directories(dir / "library");
  std::vector<fs::path> pictures;
  for (int i = 0; i < distinct; ++i) {
    pictures.push_back(dir / "pictures" / ("picture-" + std::to_string(i) + ".jpg"));
    fixtures::write_photo_like_jpeg(pictures.back(), 3000, 2000, 88);
  }
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(dir / "library" / ("DSC_" + std::to_string(10000 + i) + ".jpg"));
    fs::create_hard_link(pictures[static_cast<std::size_t>(i % distinct)], files.back());
  }
  bench::warm_page_cache(pictures);
  return files;
}

// The same names make_library linked, rebuilt without touching the disk.
std::vector<fs::path> library_files(const fs::path& dir, int count) {
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) files.push_back(dir / "library" / ("DSC_" + std::to_string(10000 + i) + ".jpg"));
  return files;
}

// The Qt application exists before the dispatcher and App are made. With views false the window
// draws an empty div, yet the StudioApp is still created.
LiveStudio::LiveStudio(bool views, app::StudioServices with) {
  // As the studio's own program does before its threads start.
  configure_allocator();
  ui_test::ensure_qt_application();
  dispatcher = std::make_unique<ui::QtDispatcher>();
  app = std::make_unique<ui::App>(platform, *dispatcher);
  ui::WindowOptions options;
  options.bounds = {0, 0, 1280, 820};
  options.title = "tovani";
  auto opened = app->open_window(options, [&](ui::Window& w, ui::App& a) {
    studio = app::StudioApp::create(w, a, std::move(with));
    if (views) return ui::any_view(studio);
    return ui_test::function_view(a, [](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
  });
  if (!opened) std::exit(1);
  window = *opened;
}

// Flushing before fork keeps buffered text from printing twice. The parent drains the pipe before
// waitpid, so a child with much output cannot block. Returns -1 on a pipe failure or a signal,
// else the exit status.
int in_child(const std::string& what, const std::vector<std::string>& args, std::string* output) {
  int pipe_fds[2];
  if (output && pipe(pipe_fds) != 0) return -1;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (output) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
    }
    std::vector<char*> argv;
    std::string self = "bench_studio";
    argv.push_back(self.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed execv leaves the child with 127.
    execv("/proc/self/exe", argv.data());
    std::_Exit(127);
  }
  if (output) {
    close(pipe_fds[1]);
    char buffer[256];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    std::printf("%s: CRASHED (signal %d: %s)\n", what.c_str(), WTERMSIG(status), strsignal(WTERMSIG(status)));
    return -1;
  }
  if (WEXITSTATUS(status) != 0) std::printf("%s: exited with %d\n", what.c_str(), WEXITSTATUS(status));
  return WEXITSTATUS(status);
}

const std::vector<double>* ChildFigures::find(const std::string& name) const {
  for (const auto& [n, values] : figures) {
    if (n == name) return &values;
  }
  return nullptr;
}

// Lines are parsed even when ok is false; "rest-cpu 0.41 0.39" gives ("rest-cpu", {0.41, 0.39}),
// and values stop at the first word that is not a number.
ChildFigures child_figures(const std::string& what, const std::vector<std::string>& args) {
  std::string output;
  ChildFigures r;
  r.ok = in_child(what, args, &output) == 0;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    std::vector<double> values;
    double value;
    while (words >> value) values.push_back(value);
    r.figures.emplace_back(name, std::move(values));
  }
  return r;
}

}  // namespace tovani::bench::studio
