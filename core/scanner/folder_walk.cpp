#include "scanner/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace tovani::scanner {
namespace {

struct Listing {
  std::vector<std::string> files;
  std::vector<std::string> directories;
};

bool is_walked_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && text::is_valid_utf8(name);
}

// Reads the entries of the open directory `fd` (which stays open). A read
// error ends the listing with what was read so far.
Listing list_directory(int fd) {
  Listing listing;
  UniqueFd own(::dup(fd));
  if (!own.is_open()) return listing;
  DIR* stream = ::fdopendir(own.get());
  if (stream == nullptr) return listing;
  own.release();  // closedir closes it
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    // Also drops "." and "..".
    if (!is_walked_name(name)) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems do not report the kind while listing.
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG) listing.files.emplace_back(name);
    else if (type == DT_DIR) listing.directories.emplace_back(name);
  }
  ::closedir(stream);
  return listing;
}

struct Frame {
  UniqueFd fd;
  std::filesystem::path path;
  std::vector<std::string> directories;
  std::size_t next = 0;
};

}  // namespace

void walk_photo_tree(const std::filesystem::path& root,
                     const std::function<void(const std::filesystem::path&, std::string_view)>& on_file) {
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) return;
  if (S_ISREG(info.st_mode)) {
    on_file(root.parent_path(), root.filename().native());
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;

  UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd.is_open()) return;

  // Depth first; a directory's files are reported before its subdirectories
  // are entered. Each open frame holds its directory open so children are
  // opened relative to it, never through a path that could have changed.
  std::vector<Frame> stack;
  const auto enter = [&](UniqueFd fd, std::filesystem::path path) {
    Listing listing = list_directory(fd.get());
    for (const std::string& name : listing.files) on_file(path, name);
    if (listing.directories.empty()) return;
    stack.push_back(Frame{std::move(fd), std::move(path), std::move(listing.directories)});
  };
  enter(std::move(root_fd), root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.directories.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = top.directories[top.next++];
    // O_NOFOLLOW: a directory replaced by a link since it was listed is not entered.
    UniqueFd fd(::openat(top.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.is_open()) continue;
    enter(std::move(fd), top.path / name);  // may grow the stack; `top` is not used after this
  }
}

}  // namespace tovani::scanner
