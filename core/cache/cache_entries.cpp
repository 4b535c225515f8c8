#include "cache/cache_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "cache/cache_folder.hpp"
#include "util/unique_fd.hpp"

namespace tovani::cache {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_missing(const CoreError& error) {
  const auto* io = error.get_if<CoreError::Io>();
  return io != nullptr && io->code == std::errc::no_such_file_or_directory;
}

}  // namespace

Uint128 nanoseconds_since_epoch(const struct timespec& time) {
  if (time.tv_sec < 0) return 0;
  return static_cast<Uint128>(time.tv_sec) * 1'000'000'000U + static_cast<Uint128>(time.tv_nsec);
}

Result<std::vector<CacheEntry>> list_cache_entries(const std::filesystem::path& dir, const ListingPace& pace) {
  std::vector<CacheEntry> entries;
  auto opened = open_cache_folder(dir);
  if (!opened) {
    if (is_missing(opened.error())) return entries;
    return fail(opened.error());
  }
  // Reading a folder sets its access time, a journalled write that the
  // next fsync on the file system carries: the fsync of a preview written
  // while the folder is listed. The folder is the user's own (checked on
  // opening), so its access time may stay as it was.
  if (const int flags = ::fcntl(opened->get(), F_GETFL); flags >= 0) {
    (void)::fcntl(opened->get(), F_SETFL, flags | O_NOATIME);
  }
  std::unique_ptr<DIR, DirCloser> stream(::fdopendir(opened->get()));
  if (!stream) return fail(CoreError::io_from_errno());
  const int fd = opened->release();  // the stream closes it from now on
  for (;;) {
    if (pace) pace();
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(CoreError::io_from_errno());
      break;
    }
    const std::string_view name = entry->d_name;
    if (!is_preview_file_name(name)) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    entries.push_back(CacheEntry{nanoseconds_since_epoch(info.st_mtim), dir / name,
                                 static_cast<std::uint64_t>(info.st_size)});
  }
  return entries;
}

}  // namespace tovani::cache
