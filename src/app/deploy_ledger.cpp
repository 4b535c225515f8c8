/*
 * Tracks deploys through begin, start, finish and take under one mutex: running_ counts begun
 * deploys, reaching_ those that started, and landed_ holds finished records until the studio's
 * completion takes them or studio_closed applies them to the workspace it hands over.
 * wait_until_recorded sets ending_, after which start refuses, and blocks on idle_ until reaching_
 * is zero.
 */
#include "app/deploy_ledger.hpp"

#include <utility>

namespace tovani::app {

void DeployLedger::begin() {
  std::lock_guard lock(mutex_);
  ++running_;
}

bool DeployLedger::start() {
  std::lock_guard lock(mutex_);
  // A refused deploy undoes begin's count; reaching_ never rose for it, so it holds up no waiter.
  if (ending_) {
    --running_;
    idle_.notify_all();
    return false;
  }
  ++reaching_;
  return true;
}

void DeployLedger::record_and_save(const Record& record) {
  record(closed_->workspace, closed_->has_token);
  // Nobody is left to show a failed save; the account keeps the site either
  // way, and the next start reads the file as it is.
  (void)closed_->store.save(closed_->workspace);
}

void DeployLedger::finish(std::uint64_t ticket, Record record) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    record_and_save(record);
  } else {
    landed_.emplace(ticket, std::move(record));
  }
  --running_;
  --reaching_;
  idle_.notify_all();
}

void DeployLedger::take(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  landed_.erase(ticket);
}

void DeployLedger::studio_closed(model::WorkspaceState workspace, store::WorkspaceStore store, bool has_token) {
  std::lock_guard lock(mutex_);
  closed_ = Closed{std::move(workspace), std::move(store), has_token};
  // No landed records means no save.
  if (landed_.empty()) return;
  for (const auto& [ticket, record] : landed_) record(closed_->workspace, closed_->has_token);
  landed_.clear();
  (void)closed_->store.save(closed_->workspace);
}

void DeployLedger::wait_until_recorded() {
  std::unique_lock lock(mutex_);
  ending_ = true;
  idle_.wait(lock, [&] { return reaching_ == 0; });
}

std::size_t DeployLedger::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace tovani::app
