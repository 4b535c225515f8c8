#include "util/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tovani::user_dirs {
namespace {

std::optional<std::filesystem::path> from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

// The XDG rules say a relative path in these variables is invalid and
// must be ignored.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* below_home) {
  if (auto dir = from_environment(variable); dir && dir->is_absolute()) return dir;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / below_home;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  // A relative HOME would put the user's folders below whatever the
  // working directory happens to be: as good as none.
  if (auto home = from_environment("HOME"); home && home->is_absolute()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> data_local_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace tovani::user_dirs
