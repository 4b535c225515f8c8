#include "scanner/folder_reach.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "util/regular_file.hpp"
#include "util/unique_fd.hpp"

namespace tovani::scanner {

bool folder_reachable(const std::filesystem::path& folder) {
  // A path cut short at a NUL would name another folder: it is examined by
  // no scan, so it counts as unreachable.
  if (has_nul_byte(folder)) return false;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode)) return true;
  if (!S_ISDIR(info.st_mode)) return false;
  const UniqueFd listing(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return listing.is_open();
}

}  // namespace tovani::scanner
