#pragma once
// Writes the workspace file off the main thread, one write at a time and
// always the latest state: a save queues its state, replacing one not yet
// taken, and a write takes whatever is queued when it starts, so saves in
// quick succession coalesce and an older state never lands after a newer
// one. Shared by the main thread, which queues, and the background pool,
// which writes; the last owner to go (the studio, when its window closes)
// waits for a write in progress and writes what is still queued, so a
// close never loses the last change.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "app/workspace_commits.hpp"
#include "model/error.hpp"
#include "store/workspace_store.hpp"

namespace tovani::app {

class WorkspaceWriter {
 public:
  explicit WorkspaceWriter(store::WorkspaceStore store) : store_(std::move(store)) {}

  // Queues `snapshot` as the state to write next; gives its number (1, 2,
  // ... in queueing order). Any thread.
  std::uint64_t queue(WorkspaceSnapshot snapshot);

  // What one write did: the number of the state it wrote and the store's
  // result.
  struct Landed {
    std::uint64_t number = 0;
    Result<void> result;
  };
  // Waits for a write in progress, then takes the queued state, if any, and
  // writes it (encoding included). None when nothing was queued. Any thread.
  std::optional<Landed> write_latest();

  // Whether a state waits to be written.
  bool has_queued() const;
  // A write job was handed to the pool and has not started yet.
  void job_queued();
  bool job_waiting() const;
  // How many writes reached the store, all told.
  std::uint64_t writes() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  store::WorkspaceStore store_;  // used by one write at a time
  std::optional<WorkspaceSnapshot> queued_;
  std::uint64_t queued_number_ = 0;
  std::uint64_t writes_ = 0;
  bool writing_ = false;
  bool job_waiting_ = false;
};

}  // namespace tovani::app
