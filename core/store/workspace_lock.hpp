#pragma once
// One studio per workspace. Two studios saving the same workspace file would
// each replace the other's galleries with their own; the lock lets a second
// start see that another process has the workspace open.
#include <filesystem>

#include "model/error.hpp"
#include "util/unique_fd.hpp"

namespace tovani::store {

class WorkspaceLock {
 public:
  // Holds nothing.
  WorkspaceLock() = default;

  // Takes the lock of `workspace_file` for as long as the result lives: an
  // exclusive advisory lock (flock) on the lock file beside it, which is
  // created with its folder when missing. Never waits. Fails with
  // CoreError::Io: the error for which held_elsewhere is true when another
  // process holds the lock, else the error of creating or locking the file.
  static Result<WorkspaceLock> acquire(const std::filesystem::path& workspace_file);

  // "<workspace file name>.lock" in the workspace file's folder.
  static std::filesystem::path lock_path(const std::filesystem::path& workspace_file);

  // Whether `error`, from acquire, says another process holds the lock.
  static bool held_elsewhere(const CoreError& error);

  bool held() const { return file_.is_open(); }

 private:
  explicit WorkspaceLock(UniqueFd file) : file_(std::move(file)) {}

  // Closing the file releases the lock. The descriptor is close-on-exec, so
  // a program the studio starts (a browser, say) never keeps it locked.
  UniqueFd file_;
};

}  // namespace tovani::store
