/*
 * Reads preview files on a small pool of worker threads. read() queues a path under the mutex,
 * returns the earlier slot for a path queued before, and starts a new worker while fewer than the
 * thread count exist. Each worker pops slots in queue order and stores the result in that slot's
 * job. finish() closes the queue and joins the workers, which first drain whatever is still
 * pending, then moves the results out by slot.
 */
#include "bundle/preview_reader.hpp"

#include <algorithm>
#include <span>

#include "bundle/site_assembler.hpp"
#include "util/whole_file.hpp"

namespace tovani::bundle {
namespace {

Result<ReadPreview> read_preview(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(CoreError::io(bytes.error()));
  ReadPreview read;
  read.size = scanner::read_image_size(
      std::span(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()));
  read.asset_path = asset_path_for(*bytes);
  read.bytes = std::move(*bytes);
  return read;
}

}  // namespace

PreviewReader::PreviewReader(unsigned threads)
    : threads_(threads != 0 ? threads : std::max(1U, std::thread::hardware_concurrency())) {}

PreviewReader::~PreviewReader() { stop_workers(); }

std::size_t PreviewReader::read(const std::filesystem::path& preview) {
  const std::lock_guard lock(mutex_);
  // The slot is the job's index, which is jobs_.size() before the push. The first path gets slot
  // 0, and a repeated path gets that same number back.
  const auto [known, added] = slots_.try_emplace(preview.native(), jobs_.size());
  if (!added) return known->second;
  jobs_.push_back(Job{preview, std::nullopt});
  pending_.push_back(known->second);
  if (workers_.size() < threads_) {
    workers_.emplace_back([this] { work(); });
  }
  queued_.notify_one();
  return known->second;
}

bool PreviewReader::failed() const {
  const std::lock_guard lock(mutex_);
  return failed_;
}

std::vector<Result<ReadPreview>> PreviewReader::finish() {
  stop_workers();
  std::vector<Result<ReadPreview>> results;
  results.reserve(jobs_.size());
  // Every job has a result by this point: a worker returns only once pending_ is empty, and the
  // first read always started a worker, which the join waited for.
  for (Job& job : jobs_) results.push_back(std::move(*job.result));
  jobs_.clear();
  slots_.clear();
  return results;
}

void PreviewReader::work() {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return closing_ || !pending_.empty(); });
      if (pending_.empty()) return;  // closing, and nothing left to read
      job = &jobs_[pending_.front()];
      pending_.pop_front();
    }
    // Only this worker touches this job until the workers are joined.
    job->result = read_preview(job->path);
    if (!*job->result) {
      const std::lock_guard lock(mutex_);
      failed_ = true;
    }
  }
}

void PreviewReader::stop_workers() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_all();
  workers_.clear();  // joins: every queued read is done
}

}  // namespace tovani::bundle
