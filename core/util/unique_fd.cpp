/*
 * Closes descriptors for UniqueFd and opens files read-only into it; open_for_reading retries
 * while open reports EINTR, and on any failure returns an empty UniqueFd with errno set.
 */
#include "util/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/regular_file.hpp"

namespace tovani {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool UniqueFd::close() {
  const int fd = std::exchange(fd_, -1);
  return fd < 0 || ::close(fd) == 0;
}

UniqueFd open_for_reading(const std::filesystem::path& path) {
  if (has_nul_byte(path)) {
    errno = EINVAL;
    return UniqueFd();
  }
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

}  // namespace tovani
