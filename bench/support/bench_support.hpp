#pragma once
// What the benchmarks share besides the test fixtures (pictures, scratch
// folders): a stopwatch, and running the command-line tools they compare
// against.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovani::bench {

// Runs a shell command line (output discarded unless redirected in it) and
// returns its wall time in seconds; exits the benchmark when it fails.
double run_timed(const std::string& command);

// Seconds since `start`.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// vipsthumbnail on every core, as its users run it over a folder:
// `xargs -P<cores>` starts a process per core, each with one libvips worker
// thread (VIPS_CONCURRENCY=1), since the processes already fill the cores;
// and, for comparison, the same with libvips' default of a thread per core
// in each process (cores x cores threads). A comparison is made against the
// faster of the two.
struct VipsthumbnailTimes {
  double one_thread = 0;       // seconds, VIPS_CONCURRENCY=1
  double library_default = 0;  // seconds, libvips' default threads
  double fairest() const { return one_thread < library_default ? one_thread : library_default; }
};
// Runs both over the files of `folder` (`per_call` names per process) with
// `options` (e.g. "-s 480 -o <out>/%s.jpg"), `out` emptied before each run.
VipsthumbnailTimes run_vipsthumbnail_on_every_core(const std::filesystem::path& folder, unsigned cores,
                                                   std::size_t per_call, const std::string& options,
                                                   const std::filesystem::path& out);
// One line per run: its time, and `ours_seconds` against it.
void print_vipsthumbnail_times(const VipsthumbnailTimes& times, unsigned cores, double ours_seconds,
                               const char* indent = "  ");

// Single-quoted for the shell.
std::string quoted(const std::filesystem::path& path);

// Reads every file once so the timed runs start from a warm page cache.
void warm_page_cache(const std::vector<std::filesystem::path>& files);

// The process's resident memory now and at its peak (VmRSS and VmHWM of
// /proc/self/status), in bytes; 0 when they cannot be read.
std::uint64_t resident_bytes();
std::uint64_t peak_resident_bytes();
// Starts the peak over from the memory resident now, so that a step's own
// peak can be read after it; false where the kernel does not allow it.
bool reset_peak_resident();

// The one-minute load average (-1 when unknown), printed beside each
// figure: the machine is shared.
double load_average();

inline double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace tovani::bench
