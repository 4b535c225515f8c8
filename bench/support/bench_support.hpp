#pragma once
// What the benchmarks share besides the test fixtures (pictures, scratch
// folders): a stopwatch, and running the command-line tools they compare
// against.
#include <chrono>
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

// Single-quoted for the shell.
std::string quoted(const std::filesystem::path& path);

// Reads every file once so the timed runs start from a warm page cache.
void warm_page_cache(const std::vector<std::filesystem::path>& files);

}  // namespace tovani::bench
