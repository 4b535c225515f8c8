/*
 * Opens files for reading and keeps them only if they are regular files, returning the descriptor
 * together with its fstat data. The name is opened relative to a directory descriptor, and the
 * final link may be refused. A whole path that the kernel rejects as too long is opened one folder
 * at a time instead. Errors are system errno codes, invalid_argument for a name with a NUL byte,
 * or the single "not a regular file" code.
 */
#include "util/regular_file.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace tovani {
namespace {

class FileKindCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file kind"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

// `c_str` would cut such a path short at the NUL, so such paths are refused.
bool has_nul_byte(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// A single static category, so codes from different calls compare equal.
std::error_code not_a_regular_file() {
  static const FileKindCategory category;
  return {1, category};
}

std::expected<RegularFile, std::error_code> open_regular_file(int directory, const std::filesystem::path& name,
                                                              FinalLink final_link) {
  if (has_nul_byte(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // With O_NONBLOCK, opening a FIFO does not block before the kind check rejects it.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (final_link == FinalLink::refuse) flags |= O_NOFOLLOW;
  RegularFile file;
  int fd = -1;
  do {
    fd = ::openat(directory, name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  file.fd.reset(fd);
  if (::fstat(fd, &file.info) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  // fstat on the open descriptor checks the very file that was opened.
  if (!S_ISREG(file.info.st_mode)) return std::unexpected(not_a_regular_file());
  return file;
}

namespace {

// A path longer than one system call takes (PATH_MAX, 4,096 bytes) is
// opened a folder at a time, each relative to the one before, following
// links as the whole path would. Such paths exist: the folder walk reaches
// them with openat.
std::expected<RegularFile, std::error_code> open_long_path(const std::filesystem::path& path) {
  UniqueFd folder;
  int at = AT_FDCWD;
  if (path.is_absolute()) {
    folder.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_open()) return std::unexpected(std::error_code(errno, std::system_category()));
    at = folder.get();
  }
  const std::filesystem::path relative = path.relative_path();
  const std::filesystem::path name = relative.filename();
  // A path that ends in a separator has an empty filename.
  if (name.empty()) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  // Each folder is opened relative to the one before, so no single call sees the full length.
  // `folder` keeps only the current one.
  for (const std::filesystem::path& step : relative.parent_path()) {
    if (step.empty()) continue;
    int fd = -1;
    do {
      fd = ::openat(at, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    folder.reset(fd);
    at = fd;
  }
  return open_regular_file(at, name, FinalLink::follow);
}

}  // namespace

std::expected<RegularFile, std::error_code> open_regular_file(const std::filesystem::path& path) {
  auto file = open_regular_file(AT_FDCWD, path, FinalLink::follow);
  // The walk is used only for ENAMETOOLONG. Other errors are returned as they are.
  if (!file && file.error() == std::errc::filename_too_long && !has_nul_byte(path)) return open_long_path(path);
  return file;
}

}  // namespace tovani
