#pragma once
// Makes and reads the site's previews on every core while the build goes on
// planning: for each photo the cache is asked for its large preview (which
// may mean decoding and encoding it, a first publish's main cost), then the
// file is read whole, its asset path (SHA-256) and asset hash (BLAKE3)
// computed from its bytes and its pixel size taken from its header. The
// build stays in charge of order (it walks the results in the order a
// one-thread build would meet them), so the site's files, bytes and errors
// are the same either way.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "model/error.hpp"
#include "scanner/image_size.hpp"

namespace tovani::bundle {

// The path of the large preview of a source file, generated when missing.
// Called from several threads at once.
using LargePreview =
    std::function<Result<std::filesystem::path>(const std::filesystem::path& source, std::uint8_t orientation)>;

struct ReadPreview {
  std::string asset_path;  // "/assets/" + 16 hex digits + ".jpg"
  // crypto::compute_cf_asset_hash of the bytes and asset path; empty, like
  // the bytes, when another slot holds them.
  std::string asset_hash;
  std::optional<scanner::PixelSize> size;  // from the JPEG header, when it can be read
  // The whole file; empty when another slot read the same asset first and
  // holds its bytes (a second copy of a photo, or two with identical
  // previews), so that each asset is held once while the site is built.
  std::string bytes;
  std::optional<std::size_t> bytes_held_by;  // that slot
};

class PreviewPool {
 public:
  // `threads` 0: one per core. Threads start with the first photo added.
  explicit PreviewPool(LargePreview large_preview, unsigned threads = 0);
  // Waits for the work in progress; results not taken are dropped.
  ~PreviewPool();
  PreviewPool(const PreviewPool&) = delete;
  PreviewPool& operator=(const PreviewPool&) = delete;

  // Queues the preview of `source` and returns its slot among the results.
  // A source queued before (with the same orientation) is not made again:
  // it keeps its first slot.
  std::size_t add(const std::filesystem::path& source, std::uint8_t orientation);

  // True once any preview failed (the cache's error or a failed read): the
  // build can stop adding more.
  bool failed() const;

  // Waits for the queued work and hands over the results by slot: the read
  // preview, or the cache's or the read's error. After a failure the slots
  // queued behind it are not made (a build in order stops there); they hold
  // an error too. Nothing may be added afterwards.
  std::vector<Result<ReadPreview>> finish();

 private:
  struct Job {
    std::filesystem::path source;
    std::uint8_t orientation = 1;
    std::optional<Result<ReadPreview>> result;
  };
  void work();
  void stop_workers();

  const LargePreview large_preview_;
  const unsigned threads_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Job> jobs_;  // a deque: a worker's job stays put while more are queued
  std::deque<std::size_t> pending_;
  std::unordered_map<std::string, std::size_t> slots_;
  std::unordered_map<std::string, std::size_t> asset_holders_;  // asset path -> slot holding its bytes
  bool closing_ = false;
  std::optional<std::size_t> first_failed_;  // the lowest failed slot
  std::vector<std::jthread> workers_;
};

}  // namespace tovani::bundle
