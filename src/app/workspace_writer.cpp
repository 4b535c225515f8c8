/*
 * Holds at most one queued snapshot, which each queue() replaces and numbers. write_latest() waits
 * for any write in progress, takes the snapshot under the lock and saves it with the lock
 * released, so only one write runs at a time.
 */
#include "app/workspace_writer.hpp"

#include <utility>

namespace tovani::app {

std::uint64_t WorkspaceWriter::queue(WorkspaceSnapshot snapshot) {
  std::lock_guard lock(mutex_);
  queued_ = std::move(snapshot);
  return ++queued_number_;
}

std::optional<WorkspaceWriter::Landed> WorkspaceWriter::write_latest() {
  std::unique_lock lock(mutex_);
  job_waiting_ = false;
  idle_.wait(lock, [&] { return !writing_; });
  if (!queued_) return std::nullopt;
  WorkspaceSnapshot snapshot = std::move(*queued_);
  queued_.reset();
  const std::uint64_t number = queued_number_;
  writing_ = true;
  ++writes_;
  lock.unlock();

  // Encoding and saving run unlocked, so the main thread can queue meanwhile; a state queued then
  // waits for the next write.
  Landed landed{number, store_.save(snapshot.whole())};

  lock.lock();
  writing_ = false;
  lock.unlock();
  idle_.notify_all();
  return landed;
}

bool WorkspaceWriter::has_queued() const {
  std::lock_guard lock(mutex_);
  return queued_.has_value();
}

void WorkspaceWriter::job_queued() {
  std::lock_guard lock(mutex_);
  job_waiting_ = true;
}

bool WorkspaceWriter::job_waiting() const {
  std::lock_guard lock(mutex_);
  return job_waiting_;
}

std::uint64_t WorkspaceWriter::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace tovani::app
