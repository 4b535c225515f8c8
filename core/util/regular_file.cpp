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

bool has_nul_byte(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::error_code not_a_regular_file() {
  static const FileKindCategory category;
  return {1, category};
}

std::expected<RegularFile, std::error_code> open_regular_file(int directory, const std::filesystem::path& name,
                                                              FinalLink final_link) {
  if (has_nul_byte(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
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
  if (!S_ISREG(file.info.st_mode)) return std::unexpected(not_a_regular_file());
  return file;
}

std::expected<RegularFile, std::error_code> open_regular_file(const std::filesystem::path& path) {
  return open_regular_file(AT_FDCWD, path, FinalLink::follow);
}

}  // namespace tovani
