#include "bundle/preview_pool.hpp"

#include <algorithm>
#include <span>
#include <system_error>

#include "bundle/site_assembler.hpp"
#include "util/allocator.hpp"
#include "util/asset_hash.hpp"
#include "util/whole_file.hpp"

namespace tovani::bundle {
namespace {

Result<ReadPreview> read_preview(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(CoreError::io(bytes.error()));
  ReadPreview read;
  read.size = scanner::read_image_size(std::span(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()));
  read.asset_path = asset_path_for(*bytes);
  read.bytes = std::move(*bytes);
  return read;
}

// The same source asked for with another orientation is another preview.
std::string slot_key(const std::filesystem::path& source, std::uint8_t orientation) {
  std::string key = source.native();
  key += '\0';
  key += static_cast<char>(orientation);
  return key;
}

// Held by the slots behind a failure, which nobody reads.
CoreError not_made() {
  return CoreError::io(std::make_error_code(std::errc::operation_canceled), "not made: an earlier preview failed");
}

}  // namespace

PreviewPool::PreviewPool(LargePreview large_preview, unsigned threads)
    : large_preview_(std::move(large_preview)),
      threads_(threads != 0 ? threads : std::max(1U, std::thread::hardware_concurrency())) {}

PreviewPool::~PreviewPool() { stop_workers(); }

std::size_t PreviewPool::add(const std::filesystem::path& source, std::uint8_t orientation) {
  const std::lock_guard lock(mutex_);
  const auto [known, added] = slots_.try_emplace(slot_key(source, orientation), jobs_.size());
  if (!added) return known->second;
  jobs_.push_back(Job{source, orientation, std::nullopt});
  pending_.push_back(known->second);
  if (workers_.size() < threads_) {
    workers_.emplace_back([this] { work(); });
  }
  queued_.notify_one();
  return known->second;
}

bool PreviewPool::failed() const {
  const std::lock_guard lock(mutex_);
  return first_failed_.has_value();
}

std::vector<Result<ReadPreview>> PreviewPool::finish() {
  stop_workers();
  // The workers' arenas keep what their decodes and encodes freed; the
  // site is held from here on, and a studio that published goes on without
  // that memory.
  release_free_memory();
  std::vector<Result<ReadPreview>> results;
  results.reserve(jobs_.size());
  for (Job& job : jobs_) {
    if (job.result) {
      results.push_back(std::move(*job.result));
    } else {
      results.push_back(fail(not_made()));
    }
  }
  jobs_.clear();
  slots_.clear();
  asset_holders_.clear();
  return results;
}

void PreviewPool::work() {
  for (;;) {
    std::size_t slot = 0;
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return closing_ || !pending_.empty(); });
      if (pending_.empty()) return;  // closing, and nothing left to make
      slot = pending_.front();
      pending_.pop_front();
      // Behind a failure: a build in order would never get this far.
      if (first_failed_ && slot > *first_failed_) continue;
      job = &jobs_[slot];
    }
    // Only this worker touches this job until the workers are joined.
    auto preview = large_preview_(job->source, job->orientation);
    if (preview) {
      job->result = read_preview(*preview);
    } else {
      job->result = fail(preview.error());
    }
    bool holds_asset = false;
    {
      const std::lock_guard lock(mutex_);
      if (!*job->result) {
        first_failed_ = std::min(first_failed_.value_or(slot), slot);
        continue;
      }
      ReadPreview& read = **job->result;
      const auto [holder, first] = asset_holders_.try_emplace(read.asset_path, slot);
      if (first) {
        holds_asset = true;
      } else {
        // Given back, not only emptied: assigning an empty string keeps the
        // buffer, and a site of many copies would hold each copy's bytes.
        std::string().swap(read.bytes);
        read.bytes_held_by = holder->second;
      }
    }
    // Only the slot that holds an asset's bytes hashes them for the
    // platform: a second copy of the same bytes needs no hash of its own.
    if (holds_asset) {
      ReadPreview& read = **job->result;
      read.asset_hash = crypto::compute_cf_asset_hash(read.bytes, read.asset_path);
    }
  }
}

void PreviewPool::stop_workers() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_all();
  workers_.clear();  // joins: every queued preview is made or skipped
}

}  // namespace tovani::bundle
