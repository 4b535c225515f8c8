#pragma once
// Ownership of one POSIX file descriptor, and the one way the library opens
// a file it only reads.
#include <filesystem>
#include <utility>

namespace tovani {

// Closes the descriptor it holds when it goes out of scope (unless released
// or closed first). A negative value holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

  // Closes the held descriptor (if any) and takes `fd` instead.
  void reset(int fd = -1);

  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }

  // Closes now and reports the result of close itself (errno is set when it
  // fails), which on some file systems is where a failed write-back shows.
  bool close();

 private:
  int fd_ = -1;
};

// Opens `path` read-only and close-on-exec. Non-blocking, so that a FIFO in
// the place of a file fails or reads as empty instead of hanging the caller;
// regular files read the same either way. Interrupted opens are retried. On
// failure the result holds nothing and errno says why (EINVAL for a path
// holding a NUL byte, which would name another file).
UniqueFd open_for_reading(const std::filesystem::path& path);

}  // namespace tovani
