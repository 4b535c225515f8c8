#pragma once
// Deploys outlive the window: the site changes on the account whether or not
// the studio is still there when the deploy ends. The ledger keeps the
// workspace file in step with the account: while the studio lives, each
// deploy's completion records it; once the window is gone, the ledger
// records landed deploys into the workspace the studio left behind and saves
// it, and the process waits for the deploys still running (each bounded by
// the API timeouts) before it ends. A deploy still queued behind other work
// on the pool then (scans of a mount that stopped answering may hold every
// worker) never starts: it has not reached the account, so the file already
// agrees with it, and nothing on the pool keeps the process.
//
// Safe from any thread: deploys finish on the background pool.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "model/workspace.hpp"
#include "store/workspace_store.hpp"

namespace tovani::app {

class DeployLedger {
 public:
  // Changes a landed deploy makes to a workspace; `has_token` says whether
  // the studio still held a token (was still connected to an account).
  using Record = std::function<void(model::WorkspaceState&, bool has_token)>;

  // A deploy is handed to the pool; finish and take name it by its ticket
  // among the studio's running jobs (RunningJobs).
  void begin();
  // On the pool, before the deploy reaches the account: false once the
  // process is ending, and the deploy must not run (it is forgotten).
  bool start();
  // The deploy's work has ended (on the pool). While the studio lives, the
  // record waits for its completion (take); once the studio is gone it is
  // applied to the workspace left behind, which is saved.
  void finish(std::uint64_t ticket, Record record);
  // The completion records the deploy itself: the ledger forgets it.
  void take(std::uint64_t ticket);
  // The studio is gone with this workspace: deploys that landed and whose
  // completion did not run are recorded now, the rest when they end.
  void studio_closed(model::WorkspaceState workspace, store::WorkspaceStore store, bool has_token);
  // The process ends: blocks until no started deploy runs and every landed
  // one is recorded; those not started by then never start.
  void wait_until_recorded();
  // Deploys begun (queued or running) and not yet finished.
  std::size_t running() const;

 private:
  struct Closed {
    model::WorkspaceState workspace;
    store::WorkspaceStore store;
    bool has_token = false;
  };
  void record_and_save(const Record& record);

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  std::size_t reaching_ = 0;  // started on the pool, not finished
  bool ending_ = false;
  std::map<std::uint64_t, Record> landed_;  // finished, completion not run yet
  std::optional<Closed> closed_;
};

}  // namespace tovani::app
