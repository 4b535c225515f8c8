#include "util/whole_file.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "util/unique_fd.hpp"

namespace tovani {
namespace {

std::error_code errno_code(int error) { return {error, std::system_category()}; }

// Fresh memory costs a page fault per page as a read first writes it, and
// for files of hundreds of kilobytes (the site's previews, read by the
// thousand) those faults cost more than the copy. Asking for every page of
// the buffer at once is far cheaper. Kernels without the request (before
// Linux 5.14) refuse it, and the read faults the pages in as before.
void populate_for_writing(char* data, std::size_t size) {
  constexpr std::size_t kWorthIt = 64 * 1024;
  if (size < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                            std::size_t max_bytes) {
  const UniqueFd fd = open_for_reading(path);
  if (!fd.is_open()) return std::unexpected(errno_code(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno_code(errno));
  const auto too_large = std::unexpected(std::make_error_code(std::errc::file_too_large));
  const auto stated = static_cast<std::uintmax_t>(std::max<off_t>(info.st_size, 0));
  if (stated > max_bytes) return too_large;
  // Read straight into a result sized by the file: no zero-filling first and
  // no spare capacity after. A file that grew meanwhile is still read whole,
  // up to the limit.
  std::string bytes;
  int read_error = 0;
  const auto size = static_cast<std::size_t>(stated);
  bytes.resize_and_overwrite(size, [&](char* data, std::size_t room) {
    populate_for_writing(data, room);
    std::size_t used = 0;
    while (used < room) {
      const ssize_t n = ::read(fd.get(), data + used, room - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) read_error = errno;
      if (n <= 0) break;
      used += static_cast<std::size_t>(n);
    }
    return used;
  });
  if (read_error == 0 && bytes.size() == size) {
    char tail[65536];
    // One byte beyond the limit is enough to know the file is too large.
    while (bytes.size() <= max_bytes) {
      const std::size_t room = max_bytes - bytes.size();
      const std::size_t wanted = room < sizeof tail ? room + 1 : sizeof tail;
      const ssize_t n = ::read(fd.get(), tail, wanted);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) read_error = errno;
      if (n <= 0) break;
      bytes.append(tail, static_cast<std::size_t>(n));
    }
  }
  if (read_error != 0) return std::unexpected(errno_code(read_error));
  if (bytes.size() > max_bytes) return too_large;
  return bytes;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tovani
