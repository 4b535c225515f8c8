#include "store/workspace_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace tovani::store {
namespace {

constexpr std::errc kHeldElsewhere = std::errc::resource_unavailable_try_again;

}  // namespace

std::filesystem::path WorkspaceLock::lock_path(const std::filesystem::path& workspace_file) {
  std::filesystem::path lock = workspace_file;
  lock += ".lock";
  return lock;
}

Result<WorkspaceLock> WorkspaceLock::acquire(const std::filesystem::path& workspace_file) {
  std::filesystem::path folder = workspace_file.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(CoreError::io(ec));

  // The lock file is never removed: a process that opened it just before a
  // removal would lock a file no longer in the folder while a third process
  // locks a new one under the same name. An empty file left behind is
  // harmless. Not through a link, so the lock stays the workspace folder's own.
  const std::filesystem::path path = lock_path(workspace_file);
  UniqueFd file;
  do {
    file.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
  } while (!file.is_open() && errno == EINTR);
  if (!file.is_open()) return fail(CoreError::io_from_errno());

  int locked = -1;
  do {
    locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) {
      return fail(CoreError::io(std::make_error_code(kHeldElsewhere), "the workspace is in use by another process"));
    }
    return fail(CoreError::io_from_errno());
  }
  return WorkspaceLock(std::move(file));
}

bool WorkspaceLock::held_elsewhere(const CoreError& error) {
  const auto* io = error.get_if<CoreError::Io>();
  return io != nullptr && io->code == kHeldElsewhere;
}

}  // namespace tovani::store
