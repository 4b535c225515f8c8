#pragma once
// What the benchmarks share: test pictures made with libvips, a stopwatch,
// and running the command-line tools they compare against.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tovani::bench {

// A camera-like JPEG: smooth colour fields with fine grain, so that it
// compresses and decodes like a photo rather than a flat test card.
// `exif` holds libvips field names and values.
void write_photo_jpeg(const std::filesystem::path& path, int width, int height, int quality,
                      const std::map<std::string, std::string>& exif = {});

// Runs a shell command line (output discarded unless redirected in it) and
// returns its wall time in seconds; exits the benchmark when it fails.
double run_timed(const std::string& command);

// Seconds since `start`.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Single-quoted for the shell.
std::string quoted(const std::filesystem::path& path);

// A fresh folder under the temporary directory, removed at the end.
class BenchDir {
 public:
  explicit BenchDir(const std::string& name);
  ~BenchDir();
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads every file once so the timed runs start from a warm page cache.
void warm_page_cache(const std::vector<std::filesystem::path>& files);

}  // namespace tovani::bench
