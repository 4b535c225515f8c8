#pragma once
// Reads the site's preview files on worker threads while the build goes on
// asking the cache for the next ones: each file is read whole, its asset
// path hashed from its bytes and its pixel size taken from its header.
// Reading and hashing every preview is most of a build's work, and it runs
// on every core this way; the build stays in charge of order (it walks the
// results in the order a one-thread build would meet them), so the site's
// files, bytes and errors are the same either way.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "model/error.hpp"
#include "scanner/image_size.hpp"

namespace tovani::bundle {

struct ReadPreview {
  std::string asset_path;                       // "/assets/" + 16 hex digits + ".jpg"
  std::optional<scanner::PixelSize> size;       // from the JPEG header, when it can be read
  std::string bytes;                            // the whole file
};

class PreviewReader {
 public:
  // `threads` 0: one per core. Threads start with the first read.
  explicit PreviewReader(unsigned threads = 0);
  // Waits for the reads in progress; results not taken are dropped.
  ~PreviewReader();
  PreviewReader(const PreviewReader&) = delete;
  PreviewReader& operator=(const PreviewReader&) = delete;

  // Queues a read of `preview` and returns its slot among the results. A
  // file queued before is not read again: it keeps its first slot.
  std::size_t read(const std::filesystem::path& preview);

  // True once any read has failed: the build can stop asking for more.
  bool failed() const;

  // Waits for every queued read and hands over the results by slot; a read
  // that failed holds its I/O error. Nothing may be queued afterwards.
  std::vector<Result<ReadPreview>> finish();

 private:
  struct Job {
    std::filesystem::path path;
    std::optional<Result<ReadPreview>> result;
  };
  void work();
  void stop_workers();

  const unsigned threads_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Job> jobs_;  // a deque: a worker's job stays put while more are queued
  std::deque<std::size_t> pending_;
  std::unordered_map<std::string, std::size_t> slots_;
  bool closing_ = false;
  bool failed_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace tovani::bundle
